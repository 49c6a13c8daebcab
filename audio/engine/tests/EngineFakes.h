#pragma once
// Stand-ins for the engine tests: decoders that play samples held in memory, and a sink that
// records what the wave output plays.

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/CSound.h"
#include "audio/mpeg/CDec.h"
#include "platform/WaveOut.h"

namespace tn::enginetest {

using player::CBuffer;
using player::CSound;
using player::EngineProfile;

// The players' block: 3,232 stereo frames, 73.3 ms at 44.1 kHz.
inline constexpr int kBlock = 6464;

// In-memory "files": interleaved stereo floats at a rate.
struct FakeTrack {
    int rate = 44100;
    std::vector<float> samples;
};

class FakeLibrary {
public:
    void Add(const std::string& path, FakeTrack track) {
        std::lock_guard lock(mutex_);
        tracks_[path] = std::make_shared<const FakeTrack>(std::move(track));
    }
    std::shared_ptr<const FakeTrack> Find(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = tracks_.find(path);
        return it == tracks_.end() ? nullptr : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const FakeTrack>> tracks_;
};

// Samples 0, 1, 2, ... scaled: every sample tells where it came from.
inline FakeTrack Ramp(int pairs, int rate = 44100, float scale = 1.0f) {
    FakeTrack t;
    t.rate = rate;
    t.samples.resize(size_t(pairs) * 2);
    for (size_t i = 0; i < t.samples.size(); ++i) t.samples[i] = float(i) * scale;
    return t;
}

inline FakeTrack Constant(int pairs, float left, float right, int rate = 44100) {
    FakeTrack t;
    t.rate = rate;
    t.samples.resize(size_t(pairs) * 2);
    for (int i = 0; i < pairs; ++i) {
        t.samples[size_t(2 * i)] = left;
        t.samples[size_t(2 * i + 1)] = right;
    }
    return t;
}

// What the engine asked of the fake decoders; shared by all decoders of one test.
struct FakeLog {
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<int> readBytes;  // kept only while `keepReads`
    bool keepReads = true;
    std::vector<std::string> effectCalls;
};

class FakeDec : public CDec {
public:
    FakeDec(std::shared_ptr<FakeLibrary> library, std::shared_ptr<FakeLog> log)
        : library_(std::move(library)), log_(std::move(log)) {}

    int Open(const char* path) override {
        Reset();
        if (!path) return 0;
        {
            std::lock_guard lock(log_->mutex);
            log_->opened.push_back(path);
        }
        track_ = library_->Find(path);
        if (!track_) return 0;
        StorePath(path);
        rate_ = track_->rate;
        channels_ = 2;
        length_ = int(track_->samples.size() / 2 / size_t(track_->rate));
        cursor_ = 0;
        open_ = 1;
        return 1;
    }
    int Close() override {
        open_ = 0;
        return 1;
    }
    int Read(void* dst, int bytes) override {
        if (!open_) return 0;
        if (log_->keepReads) {
            std::lock_guard lock(log_->mutex);
            log_->readBytes.push_back(bytes);
        }
        const size_t want = size_t(bytes / 4);
        const size_t n = std::min(want, track_->samples.size() - cursor_);
        std::memcpy(dst, track_->samples.data() + cursor_, n * 4);
        cursor_ += n;
        position_ = int(double(cursor_ / 2) / track_->rate * 100.0);
        return int(n * 4);
    }
    // Drops the quiet pairs at the start, as the decoder does for its first frame.
    int ReadTrimmed(void* dst, int bytes) override {
        if (!open_) return 0;
        while (cursor_ + 1 < track_->samples.size() && std::fabs(track_->samples[cursor_]) < 1000.0f &&
               std::fabs(track_->samples[cursor_ + 1]) < 1000.0f)
            cursor_ += 2;
        return Read(dst, bytes);
    }
    int Seek(float seconds) override {
        if (!open_) return 0;
        cursor_ = std::min(track_->samples.size(), size_t(std::max(0.0f, seconds) * float(track_->rate)) * 2);
        position_ = int(seconds * 100.0f);
        return 0;
    }
    void SetEqualizer(const float values[17]) override {
        CDec::SetEqualizer(values);
        Note("eq");
    }
    void SetEqualizerOn(int on) override {
        CDec::SetEqualizerOn(on);
        Note("eqOn");
    }
    void SetPhaseInvert(int on) override {
        CDec::SetPhaseInvert(on);
        Note("phase");
    }
    void SetVocalCancel(int on) override {
        CDec::SetVocalCancel(on);
        Note("vocal");
    }
    void SetEnhance(int on) override {
        CDec::SetEnhance(on);
        Note("enhance");
    }
    void SetReverb(int level) override {
        CDec::SetReverb(level);
        Note("reverb");
    }
    // The preamp factor as the real decoder would give it (for the gain tests).
    void SetPreamp(float factor) { preamp_ = factor; }

private:
    void Note(const char* what) {
        std::lock_guard lock(log_->mutex);
        log_->effectCalls.push_back(what);
    }

    std::shared_ptr<FakeLibrary> library_;
    std::shared_ptr<FakeLog> log_;
    std::shared_ptr<const FakeTrack> track_;
    size_t cursor_ = 0;
};

// A sink that keeps everything played, and fails its first `failOpens` opens.
struct CaptureRecord {
    std::mutex mutex;
    std::condition_variable cv;
    int opens = 0;
    int failedOpens = 0;
    int closes = 0;
    std::vector<int> bufferBytes;  // per open
    std::vector<std::vector<int16_t>> buffers;
    std::vector<int> openAtBuffer;  // index into `buffers` at each open
    std::vector<std::chrono::steady_clock::time_point> openAttempts;
    int failOpens = 0;
    // When not negative, the device takes no buffer past this many until the test clears it (or
    // the output stops): the mixer then waits on a full pool, wherever the machine's load is.
    int holdFrom = -1;

    template <class Pred>
    bool WaitFor(Pred pred, int seconds = 60) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(seconds), pred);
    }
};

class CaptureSink : public platform::AudioSink {
public:
    explicit CaptureSink(std::shared_ptr<CaptureRecord> rec) : rec_(std::move(rec)) {}
    bool open(const platform::PcmFormat&, int bufferBytes, std::string& error) override {
        std::lock_guard lock(rec_->mutex);
        rec_->openAttempts.push_back(std::chrono::steady_clock::now());
        if (rec_->failedOpens < rec_->failOpens) {
            ++rec_->failedOpens;
            error = "refused by the test";
            rec_->cv.notify_all();
            return false;
        }
        ++rec_->opens;
        rec_->bufferBytes.push_back(bufferBytes);
        rec_->openAtBuffer.push_back(int(rec_->buffers.size()));
        rec_->cv.notify_all();
        return true;
    }
    bool play(const uint8_t* data, int bytes, const std::atomic<bool>& stop) override {
        std::unique_lock lock(rec_->mutex);
        while (!stop && rec_->holdFrom >= 0 && int(rec_->buffers.size()) >= rec_->holdFrom)
            rec_->cv.wait_for(lock, std::chrono::milliseconds(10));
        if (stop) return false;
        const auto* s = reinterpret_cast<const int16_t*>(data);
        rec_->buffers.emplace_back(s, s + bytes / 2);
        rec_->cv.notify_all();
        return true;
    }
    void close() override {
        std::lock_guard lock(rec_->mutex);
        ++rec_->closes;
        rec_->cv.notify_all();
    }

private:
    std::shared_ptr<CaptureRecord> rec_;
};

// A mixer set up as the players set theirs up (6,464-sample blocks, 44.1 kHz, two decks) over
// fake decoders.
struct FakeEngine {
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    std::unique_ptr<player::CSound> sound;

    static constexpr int kBlock = enginetest::kBlock;

    explicit FakeEngine(const player::EngineProfile& profile = player::EngineProfile::Main(),
                        player::SoundEventCallback callback = {}) {
        sound = std::make_unique<player::CSound>(profile);
        sound->SetDecoderFactory([lib = library, lg = log] { return std::make_unique<FakeDec>(lib, lg); });
        sound->Init(kBlock, 44100, 2, std::move(callback));
        sound->CreateDeck(0, kBlock, 2);
        sound->CreateDeck(1, kBlock, 2);
    }
    FakeDec* Dec(int deck) const { return static_cast<FakeDec*>(sound->Deck(deck)->Decoder()); }
    // The block just mixed, as floats after gain (the accumulator).
    std::vector<float> Accumulator() const {
        return {sound->Accumulator(), sound->Accumulator() + sound->BlockSize()};
    }
};

}  // namespace tn::enginetest
