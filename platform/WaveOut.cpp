/*
 * Passes samples from a writer thread to a device thread through a fixed pool of buffers. write
 * fills a free buffer and queues its index in a ring; deviceLoop plays it through the sink,
 * reports it and marks it done, and takeFreeBuffer makes it free again. Buffer states and the ring
 * are guarded by mutex_, while sample bytes are touched unlocked because a buffer's state says
 * which thread may use it. close lets the queue play for a limited time, then uses reset to stop
 * the rest before it joins the device thread.
 */
#include "platform/WaveOut.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tn::platform {

WaveOut::WaveOut() : factory_(makeAudioSink) {}

WaveOut::~WaveOut() { close(); }

void WaveOut::setSinkFactory(SinkFactory factory) { factory_ = factory ? std::move(factory) : makeAudioSink; }

uint64_t WaveOut::underruns() const {
    std::lock_guard lock(mutex_);
    return closedUnderruns_ + (sink_ ? sink_->underruns() : 0);
}

bool WaveOut::open(int rate, int channels, int bits, int bufferBytes, int count, DoneFn onDone) {
    close();
    const PcmFormat format{rate, channels, bits};
    // The order matters: the earlier tests make a frame at least 1 byte, so the last remainder
    // cannot divide by zero. With 16-bit stereo, 1024 bytes pass and 1022 do not.
    if (count < 1 || count > kMaxBuffers || rate <= 0 || channels <= 0 || bits <= 0 || bits % 8 ||
        bufferBytes <= 0 || bufferBytes % format.frameBytes())
        return false;
    const char* env = std::getenv("TAVENORA_AUDIO");
    std::unique_ptr<AudioSink> sink = factory_(env ? env : "");
    if (!sink) return false;
    std::string error;
    if (!sink->open(format, bufferBytes, error)) return false;

    format_ = format;
    bufferBytes_ = bufferBytes;
    count_ = count;
    onDone_ = std::move(onDone);
    pool_.assign(size_t(count) * size_t(bufferBytes), 0);
    current_ = -1;
    fill_ = 0;
    {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
        for (State& s : state_) s = State::Free;
        fifoHead_ = fifoSize_ = 0;
        stopping_ = false;
    }
    abort_ = false;
    waitEnabled_ = true;
    // Started after everything above is set, because the device thread reads the pool, the buffer
    // size and onDone_ without the lock.
    device_ = std::thread([this] { deviceLoop(); });
    open_ = true;
    return true;
}

void WaveOut::deviceLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || fifoSize_ > 0; });
        if (stopping_) return;
        const int i = fifo_[fifoHead_];
        fifoHead_ = (fifoHead_ + 1) % kMaxBuffers;
        --fifoSize_;
        state_[i] = State::Playing;
        AudioSink* sink = sink_.get();
        lock.unlock();
        // Played unlocked so that the writer can go on queueing and reset can raise abort_ in the
        // meantime.
        const bool played = sink->play(buffer(i), bufferBytes_, abort_);
        // The buffer stays ours until it is marked done, so the callback may read it.
        if (played && !abort_ && onDone_) onDone_(reinterpret_cast<const int16_t*>(buffer(i)), bufferBytes_);
        lock.lock();
        if (played) played_.fetch_add(1);
        // A failed or aborted buffer also ends here, uncounted, so the writer gets it back.
        state_[i] = State::Done;
        cv_.notify_all();
    }
}

int WaveOut::takeFreeBuffer() {
    std::unique_lock lock(mutex_);
    for (;;) {
        int found = -1;
        // The pass does not stop at the first hit: it also turns every Done buffer back into Free.
        for (int i = 0; i < count_; ++i) {
            if (state_[i] == State::Done) state_[i] = State::Free;
            if (found < 0 && state_[i] == State::Free) found = i;
        }
        if (found >= 0) return found;
        if (!waitEnabled_) return -1;
        cv_.wait_for(lock, std::chrono::milliseconds(kFullPoolWaitMs));
    }
}

int WaveOut::write(const void* data, int bytes) {
    if (!open_ || !data || bytes <= 0) return 0;
    const auto* src = static_cast<const uint8_t*>(data);
    int taken = 0;
    while (taken < bytes) {
        // A fill of 0 means that no buffer is in hand. With 1000-byte buffers, writing 2500 bytes
        // queues two and leaves 500 in a third, which waits for later writes to fill it.
        if (fill_ == 0) {
            current_ = takeFreeBuffer();
            if (current_ < 0) return taken;
        }
        const int n = std::min(bytes - taken, bufferBytes_ - fill_);
        std::memcpy(buffer(current_) + fill_, src + taken, size_t(n));
        fill_ += n;
        taken += n;
        if (fill_ == bufferBytes_) {
            std::lock_guard lock(mutex_);
            state_[current_] = State::Queued;
            // The ring wraps at 32: with the head at 30 and 3 queued, the next index goes to slot
            // 1.
            fifo_[(fifoHead_ + fifoSize_) % kMaxBuffers] = current_;
            ++fifoSize_;
            fill_ = 0;
            cv_.notify_all();
        }
    }
    return taken;
}

// The caller must hold mutex_.
int WaveOut::pendingLocked() const {
    int n = 0;
    for (int i = 0; i < count_; ++i) n += state_[i] == State::Queued || state_[i] == State::Playing;
    return n;
}

void WaveOut::cancelWait() {
    {
        std::lock_guard lock(mutex_);
        // Changed under the lock so that takeFreeBuffer cannot miss it between its test and its
        // wait.
        waitEnabled_ = false;
    }
    cv_.notify_all();
}

void WaveOut::reset() {
    if (!open_) return;
    std::unique_lock lock(mutex_);
    // The queue is emptied before the lock is let go, so the device thread finds nothing more to
    // start once its current buffer is aborted.
    for (; fifoSize_ > 0; --fifoSize_, fifoHead_ = (fifoHead_ + 1) % kMaxBuffers) state_[fifo_[fifoHead_]] = State::Free;
    abort_ = true;
    cv_.wait(lock, [this] { return pendingLocked() == 0; });
    // Cleared only when nothing is playing; left set, it would make later buffers stop as well.
    abort_ = false;
    fill_ = 0;
}

void WaveOut::close() {
    if (!open_) return;
    {
        std::unique_lock lock(mutex_);
        // Four buffers pending allow 400 ms in total, not 100 ms for each one separately.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitPerBufferMs * pendingLocked());
        cv_.wait_until(lock, deadline, [this] { return pendingLocked() == 0; });
        const int unplayed = pendingLocked();
        lock.unlock();
        // Once everything was handed over, the device's own queue (ALSA keeps two buffers) may
        // play out too; whatever is still queued otherwise is dropped.
        if (unplayed == 0) sink_->drain(kCloseWaitPerBufferMs * 2);
    }
    // Comes before stopping_ is set, since the device thread may be inside play and only abort_
    // gets it out. It also needs open_ to be still true.
    reset();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    device_.join();
    sink_->close();
    {
        std::lock_guard lock(mutex_);
        // Added up and released under one lock, so underruns() neither loses nor doubles this
        // sink's count.
        closedUnderruns_ += sink_->underruns();
        sink_.reset();
    }
    pool_.clear();
    pool_.shrink_to_fit();
    onDone_ = nullptr;
    current_ = -1;
    fill_ = 0;
    open_ = false;
}

}  // namespace tn::platform
