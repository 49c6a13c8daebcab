#pragma once
// The wave output: a pool of equal buffers that the writer fills and queues, and a device thread
// that plays them in order through a sink (ALSA, a paced or unpaced null device, a WAV file) and
// reports each buffer once it has been played.
//
// The sink is chosen at every open from TAVENORA_AUDIO:
//   alsa (the default)  the default ALSA PCM; while another program holds it the open fails (the
//                       engine tries again every second); when it cannot be used at all, the
//                       paced null device
//   null                discards the samples in real time (CLOCK_MONOTONIC), counting underruns
//   null:unpaced        discards them at once
//   wav:PATH            appends them to a WAV file at once; its sizes are patched at each close

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WavFormat.h"

namespace tn::platform {

// One output device. open() and close() are called by WaveOut's writer thread while the device
// thread is idle; play() only by the device thread; underruns() by any thread.
class AudioSink {
public:
    virtual ~AudioSink() = default;

    // Opens the device for buffers of `bufferBytes`. On failure returns false with a reason.
    virtual bool open(const PcmFormat& format, int bufferBytes, std::string& error) = 0;
    // Plays one buffer. Returns once the device has taken it; a paced device returns once it has
    // been heard. Returns promptly (false) when `stop` is set. False also when the device failed.
    virtual bool play(const uint8_t* data, int bytes, const std::atomic<bool>& stop) = 0;
    // Lets the device finish what it has taken, waiting at most `maxMs`, then stops it.
    virtual void drain(int maxMs) { (void)maxMs; }
    virtual void close() = 0;
    // Times the device ran dry while open, over the sink's life.
    virtual uint64_t underruns() const { return 0; }
};

// Whether a value names a sink: alsa, null, null:unpaced or wav: followed by a path.
bool IsAudioSinkSpec(const std::string& spec);
// The sink that a TAVENORA_AUDIO value names (empty: alsa). An unknown value gives the paced null
// device, with one line on stderr.
std::unique_ptr<AudioSink> makeAudioSink(const std::string& spec);
// The ALSA sink. `refuse` (tests): a negative errno its device open fails with, as ALSA's would,
// in place of opening the device.
std::unique_ptr<AudioSink> makeAlsaSink(int refuse = 0);

class WaveOut {
public:
    // Runs on the device thread once per buffer, after it was played, with its samples.
    using DoneFn = std::function<void(const int16_t* samples, int bytes)>;
    using SinkFactory = std::function<std::unique_ptr<AudioSink>(const std::string& spec)>;

    static constexpr int kMaxBuffers = 32;
    static constexpr int kFullPoolWaitMs = 20;
    static constexpr int kCloseWaitPerBufferMs = 100;

    WaveOut();
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // open, write, reset and close: one writer thread at a time.

    // Closes any open device, then opens one for `count` buffers of `bufferBytes` each (zeroed).
    // Fails for a count outside 1..32, a size that is not a whole number of frames, or a sink
    // that cannot be opened.
    bool open(int rate, int channels, int bitsPerSample, int bufferBytes, int count, DoneFn onDone = {});
    // Copies samples into the buffer being filled and queues each buffer that becomes full. While
    // every buffer is queued it waits (in steps of 20 ms) for one to be played, unless waits were
    // cancelled: then it returns the bytes taken so far.
    int write(const void* data, int bytes);
    // Drops every queued buffer at once; the device stays open.
    void reset();
    // Lets the queued buffers play, waiting at most 100 ms for each, drops the rest (and the
    // buffer being filled), and closes the device.
    void close();
    bool isOpen() const { return open_; }

    // Any thread: makes a write that waits for a free buffer return now, and every write until
    // the next open return instead of waiting.
    void cancelWait();

    // Where sinks come from (default makeAudioSink). Set while closed.
    void setSinkFactory(SinkFactory factory);

    // Any thread.
    uint64_t underruns() const;
    uint64_t buffersPlayed() const { return played_.load(); }

private:
    enum class State : uint8_t { Free, Queued, Playing, Done };

    void deviceLoop();
    // Index of a free buffer, waiting while none is; -1 when waits were cancelled.
    int takeFreeBuffer();
    int pendingLocked() const;
    uint8_t* buffer(int i) { return pool_.data() + size_t(i) * size_t(bufferBytes_); }

    SinkFactory factory_;
    std::unique_ptr<AudioSink> sink_;
    uint64_t closedUnderruns_ = 0;  // from sinks already closed
    bool open_ = false;
    PcmFormat format_;
    int bufferBytes_ = 0;
    int count_ = 0;
    DoneFn onDone_;
    std::vector<uint8_t> pool_;
    int current_ = -1;  // buffer being filled
    int fill_ = 0;      // bytes in it

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    State state_[kMaxBuffers] = {};
    int fifo_[kMaxBuffers] = {};  // queued buffers in order
    int fifoHead_ = 0, fifoSize_ = 0;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    std::atomic<bool> waitEnabled_{false};
    std::atomic<uint64_t> played_{0};
    std::thread device_;
};

}  // namespace tn::platform
