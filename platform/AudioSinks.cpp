// The devices behind WaveOut: ALSA, the null device (paced or not) and the WAV file.

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/UniqueFd.h"
#include "platform/WaveOut.h"

namespace tn::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A paced device sleeps in short steps so that a stop is seen promptly.
constexpr auto kStopPoll = std::chrono::milliseconds(5);

// Reports a problem once per process and kind, so that a device reopened after every pause does
// not repeat it.
void reportOnce(std::atomic<bool>& said, const std::string& line) {
    if (!said.exchange(true)) std::fprintf(stderr, "tavenora: audio: %s\n", line.c_str());
}

class NullSink final : public AudioSink {
public:
    explicit NullSink(bool paced) : paced_(paced) {}

    bool open(const PcmFormat& format, int, std::string&) override {
        format_ = format;
        started_ = false;
        return true;
    }

    bool play(const uint8_t*, int bytes, const std::atomic<bool>& stop) override {
        if (!paced_) return !stop;
        const auto length = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(bytes / format_.frameBytes()) / format_.rate));
        const auto now = Clock::now();
        // The device plays its buffers back to back; one that comes more than half a buffer after
        // the previous one ended finds it silent.
        if (!started_ || now > end_ + length / 2) {
            if (started_) underruns_.fetch_add(1);
            end_ = now;
            started_ = true;
        }
        end_ += length;
        for (auto t = Clock::now(); t < end_; t = Clock::now()) {
            if (stop) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(end_ - t, kStopPoll));
        }
        return !stop;
    }

    void close() override {}
    uint64_t underruns() const override { return underruns_.load(); }

private:
    const bool paced_;
    PcmFormat format_;
    bool started_ = false;
    Clock::time_point end_;
    std::atomic<uint64_t> underruns_{0};
};

// Appends to a WAV file. A file that already holds our header with the same format is continued;
// its sizes are written at every close (and taken from the file's length when they are stale).
class WavSink final : public AudioSink {
public:
    explicit WavSink(std::string path) : path_(std::move(path)) {}

    bool open(const PcmFormat& format, int, std::string& error) override {
        UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        struct stat st{};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            error = path_ + ": " + std::strerror(errno);
            return false;
        }
        uint64_t data = 0;
        if (st.st_size == 0) {
            if (!writeAll(fd.get(), wavHeader(format, 0), 0)) {
                error = path_ + ": " + std::strerror(errno);
                return false;
            }
        } else {
            std::string head(kWavHeaderBytes, '\0');
            const auto info = ::pread(fd.get(), head.data(), head.size(), 0) == kWavHeaderBytes
                                  ? parseWavHeader(head)
                                  : std::nullopt;
            if (!info || !(info->format == format)) {
                error = path_ + ": not a WAV file of this format; not appending to it";
                return false;
            }
            // Whole frames only: a write cut short by a crash leaves a partial one behind.
            data = uint64_t(st.st_size - kWavHeaderBytes) / uint64_t(format.frameBytes()) * uint64_t(format.frameBytes());
        }
        if (data > kMaxData) {
            error = path_ + ": the file is full";
            return false;
        }
        fd_ = std::move(fd);
        format_ = format;
        data_ = data;
        return true;
    }

    bool play(const uint8_t* samples, int bytes, const std::atomic<bool>& stop) override {
        if (stop) return false;
        if (data_ + uint64_t(bytes) > kMaxData) {
            reportOnce(fullSaid_, path_ + ": reached the largest size a WAV file can have; the rest is dropped");
            return false;
        }
        if (!writeAll(fd_.get(), std::string_view(reinterpret_cast<const char*>(samples), size_t(bytes)),
                      off_t(kWavHeaderBytes + data_)))
            return false;
        data_ += uint64_t(bytes);
        return true;
    }

    void close() override {
        if (!fd_) return;
        writeAll(fd_.get(), wavHeader(format_, uint32_t(data_)), 0);
        fd_.reset();
    }

private:
    static constexpr uint64_t kMaxData = UINT32_MAX - 36;

    static bool writeAll(int fd, std::string_view bytes, off_t at) {
        while (!bytes.empty()) {
            const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
            at += n;
        }
        return true;
    }

    const std::string path_;
    UniqueFd fd_;
    PcmFormat format_;
    uint64_t data_ = 0;
    static inline std::atomic<bool> fullSaid_{false};
};

// ALSA writes its own complaints to stderr; we say what matters in one line of our own.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Another program holds the device: it may come free.
bool alsaDeviceBusy(int error) { return error == -EBUSY || error == -EAGAIN; }

// The default ALSA device, a buffer per period and two periods in the device; the waits for room
// poll the device so that a stop is seen. A device another program holds fails the open, so the
// engine tries again a second later; one that cannot be used here at all (no card, no such PCM,
// a format it refuses) gives way to the paced null device.
class AlsaSink final : public AudioSink {
public:
    explicit AlsaSink(int refuse) : refuse_(refuse) {}
    ~AlsaSink() override { AlsaSink::close(); }

    bool open(const PcmFormat& format, int bufferBytes, std::string& error) override {
        static const bool quieted = [] { return snd_lib_error_set_handler(quietAlsa) == 0; }();
        (void)quieted;
        std::string why;
        int err = 0;
        if (openAlsa(format, bufferBytes, why, err)) return true;
        AlsaSink::close();
        if (alsaDeviceBusy(err)) {
            static std::atomic<bool> busySaid{false};
            reportOnce(busySaid, "the ALSA device is busy (" + why + "); trying again every second");
            error = "the ALSA device is busy: " + why;
            return false;
        }
        static std::atomic<bool> said{false};
        reportOnce(said, "cannot open the ALSA device (" + why + "); playing to the null device");
        fallback_ = true;
        return null_.open(format, bufferBytes, error);
    }

    bool play(const uint8_t* data, int bytes, const std::atomic<bool>& stop) override {
        if (fallback_) return null_.play(data, bytes, stop);
        if (!pcm_) return false;
        const int frameBytes = format_.frameBytes();
        snd_pcm_uframes_t left = snd_pcm_uframes_t(bytes / frameBytes);
        while (left > 0) {
            if (stop) return false;
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
            if (n == -EAGAIN) {
                snd_pcm_wait(pcm_, kWaitMs);
                continue;
            }
            if (n < 0) {
                if (n == -EPIPE) underruns_.fetch_add(1);
                if (snd_pcm_recover(pcm_, int(n), 1) < 0) return false;
                continue;
            }
            data += n * frameBytes;
            left -= snd_pcm_uframes_t(n);
        }
        return true;
    }

    void drain(int maxMs) override {
        if (fallback_ || !pcm_) return;
        const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
        snd_pcm_sframes_t delay = 0;
        while (Clock::now() < deadline && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
               snd_pcm_delay(pcm_, &delay) == 0 && delay > 0)
            std::this_thread::sleep_for(kStopPoll);
        snd_pcm_drop(pcm_);
    }

    void close() override {
        if (pcm_) snd_pcm_close(pcm_);
        pcm_ = nullptr;
        fallback_ = false;
    }

    uint64_t underruns() const override { return underruns_.load() + null_.underruns(); }

private:
    static constexpr int kWaitMs = 50;

    bool openAlsa(const PcmFormat& format, int bufferBytes, std::string& why, int& err) {
        if (format.bits != 16) {
            why = "only 16-bit samples are supported";
            return false;
        }
        err = refuse_ < 0 ? refuse_ : snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            pcm_ = nullptr;
            why = snd_strerror(err);
            return false;
        }
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_uframes_t period = snd_pcm_uframes_t(bufferBytes / format.frameBytes());
        snd_pcm_uframes_t size = period * 2;
        unsigned rate = unsigned(format.rate);
        if ((err = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
            (err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
            (err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
            (err = snd_pcm_hw_params_set_channels(pcm_, hw, unsigned(format.channels))) < 0 ||
            (err = snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0)) < 0 ||
            (err = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr)) < 0 ||
            (err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &size)) < 0 || (err = snd_pcm_hw_params(pcm_, hw)) < 0) {
            why = snd_strerror(err);
            return false;
        }
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if ((err = snd_pcm_sw_params_current(pcm_, sw)) < 0 ||
            (err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, period)) < 0 ||
            (err = snd_pcm_sw_params_set_avail_min(pcm_, sw, period)) < 0 || (err = snd_pcm_sw_params(pcm_, sw)) < 0 ||
            (err = snd_pcm_prepare(pcm_)) < 0) {
            why = snd_strerror(err);
            return false;
        }
        format_ = format;
        return true;
    }

    const int refuse_;
    snd_pcm_t* pcm_ = nullptr;
    PcmFormat format_;
    bool fallback_ = false;
    NullSink null_{true};
    std::atomic<uint64_t> underruns_{0};
};

}  // namespace

std::unique_ptr<AudioSink> makeAlsaSink(int refuse) { return std::make_unique<AlsaSink>(refuse); }

bool IsAudioSinkSpec(const std::string& spec) {
    return spec == "alsa" || spec == "null" || spec == "null:unpaced" || (spec.rfind("wav:", 0) == 0 && spec.size() > 4);
}

std::unique_ptr<AudioSink> makeAudioSink(const std::string& spec) {
    if (spec.empty() || spec == "alsa") return makeAlsaSink();
    if (spec == "null") return std::make_unique<NullSink>(true);
    if (spec == "null:unpaced") return std::make_unique<NullSink>(false);
    if (IsAudioSinkSpec(spec)) return std::make_unique<WavSink>(spec.substr(4));
    static std::atomic<bool> said{false};
    reportOnce(said, "unknown TAVENORA_AUDIO \"" + spec + "\"; playing to the null device");
    return std::make_unique<NullSink>(true);
}

}  // namespace tn::platform
