/*
 * Turns a source description such as "sine:440" into an object that hands out interleaved 16-bit
 * samples. OpenVisSource splits the text at its first colon, checks the argument and builds a
 * generator, a WAVE reader or an MP3 reader, or returns null with a message. WAVE input goes
 * through OpenWaveSource, which walks the RIFF chunks and hands over the open file positioned at
 * its first sample. Apart from silence, the sources carry their position from one read to the
 * next, so successive calls continue the same signal and must be made in order.
 */
#include "tools/tn-vis/VisSource.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "vis-plugins/host/SyntheticWave.h"

namespace tn::vis {

namespace {

constexpr int kRate = 44100;

class SilenceSource : public VisSource {
public:
    int read(int16_t* out, int count) override {
        std::fill_n(out, count, int16_t(0));
        return count;
    }
};

class SineSource : public VisSource {
public:
    // The step is the part of a turn made per sample: 441 Hz gives 0.01, a full wave every 100
    // stereo pairs.
    explicit SineSource(double hz) : step_(hz / kRate) {}
    int read(int16_t* out, int count) override {
        constexpr double kTwoPi = 6.283185307179586;
        // Writes whole pairs only. An odd count leaves its last slot untouched, and the return
        // value leaves it out.
        for (int i = 0; i + 1 < count; i += 2) {
            out[i] = out[i + 1] = int16_t(std::lround(12000.0 * std::sin(kTwoPi * phase_)));
            phase_ += step_;
            // Keeps the phase between 0 and 1. Left to grow, it would lose precision over a long
            // run and the pitch would drift.
            phase_ -= std::floor(phase_);
        }
        return count & ~1;
    }

private:
    double step_;
    double phase_ = 0.0;  // in turns
};

class TriangleSource : public VisSource {
public:
    int read(int16_t* out, int count) override {
        wave_.next(out, count);
        return count;
    }
    // A positive size here makes ValuesPerFrame ignore the frame rate.
    int valuesPerFrame() const override { return SyntheticWave::kValues; }

private:
    SyntheticWave wave_;
};

// xorshift32: the same values for the same seed everywhere.
class NoiseSource : public VisSource {
public:
    // A xorshift state of zero stays zero for good, so seed 0 is replaced by a fixed nonzero
    // value.
    explicit NoiseSource(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    int read(int16_t* out, int count) override {
        for (int i = 0; i < count; ++i) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            // The upper half of the state serves as one signed sample. Left and right take
            // successive values, so the two channels differ.
            out[i] = int16_t(state_ >> 16);
        }
        return count;
    }

private:
    uint32_t state_;
};

// Each byte is widened before its shift, because a top byte of 128 or more shifted by 24 would
// overflow int. The bytes 44 AC 00 00 give 44100.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class WaveSource : public VisSource {
public:
    // Owns the file from here on and closes it in the destructor. The file must stand at the first
    // sample, and dataBytes stops reading before any chunk that follows the sound.
    WaveSource(std::FILE* file, int channels, uint64_t dataBytes) : file_(file), channels_(channels), left_(dataBytes) {}
    ~WaveSource() override { std::fclose(file_); }

    int read(int16_t* out, int count) override {
        const int frames = count / 2;
        // Sized for the file's own layout of two bytes a sample: a count of 4410 is 2205 frames,
        // which take 4410 bytes in mono and 8820 in stereo.
        buffer_.resize(size_t(frames) * size_t(channels_) * 2);
        const size_t want = std::min<uint64_t>(buffer_.size(), left_);
        const size_t got = std::fread(buffer_.data(), 1, want, file_);
        left_ -= got;
        // Bytes that do not fill a whole frame at the end of the data are dropped.
        const int whole = int(got / size_t(2 * channels_));
        for (int f = 0; f < whole; ++f) {
            const uint8_t* p = buffer_.data() + size_t(f) * size_t(2 * channels_);
            out[2 * f] = int16_t(Le16(p));
            out[2 * f + 1] = int16_t(Le16(channels_ == 2 ? p + 2 : p));
        }
        return 2 * whole;
    }

private:
    std::FILE* file_;
    int channels_;
    uint64_t left_;
    std::vector<uint8_t> buffer_;
};

class Mp3Source : public VisSource {
public:
    explicit Mp3Source(std::unique_ptr<CDecMP3> decoder) : decoder_(std::move(decoder)) {}
    int read(int16_t* out, int count) override {
        count &= ~1;
        floats_.resize(size_t(count));
        const int bytes = decoder_->Read(floats_.data(), count * int(sizeof(float)));
        const int values = bytes / int(sizeof(float));
        for (int i = 0; i < values; ++i) {
            // The decoder's floats are taken as already on the 16-bit scale. They are rounded
            // first and clamped after, since 32768 would otherwise turn into -32768 in the
            // conversion.
            const float v = std::nearbyint(floats_[size_t(i)]);
            out[i] = int16_t(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : int(v));
        }
        return values & ~1;
    }

private:
    std::unique_ptr<CDecMP3> decoder_;
    std::vector<float> floats_;
};

// The text after "name:" as a number in [low, high]; false when it is not one.
bool Number(const std::string& text, double low, double high, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that "nan", which strtod accepts, is refused as well.
    if (errno || *end || !(v >= low && v <= high)) return false;
    *out = v;
    return true;
}

}  // namespace

int ValuesPerFrame(const VisSource& source, int fps) {
    constexpr int kMaxValues = 18432;
    if (source.valuesPerFrame() > 0) return source.valuesPerFrame();
    // Divides before doubling, so the result is even. 20 fps gives 2 * 2205 = 4410 values, while 4
    // fps would give 22050 and is held to 18432.
    return std::min(2 * (kRate / std::max(fps, 1)), kMaxValues);
}

std::unique_ptr<VisSource> OpenWaveSource(std::FILE* file, const std::string& name, std::string* error) {
    // Closes the file, so each error return below must go through here. It must not run once a
    // WaveSource has taken the file.
    auto fail = [&](const std::string& why) {
        std::fclose(file);
        *error = name + ": " + why;
        return nullptr;
    };
    if (std::fseek(file, 0, SEEK_END) != 0) return fail("cannot be read");
    const long fileSize = std::ftell(file);
    std::rewind(file);
    uint8_t riff[12];
    // A failed ftell returns -1, which the length test also catches before the size is used as
    // unsigned.
    if (fileSize < 12 || std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail("not a RIFF/WAVE file");
    int channels = 0;
    for (uint64_t at = 12;;) {
        uint8_t head[8];
        if (at + 8 > uint64_t(fileSize) || std::fread(head, 1, 8, file) != 8)
            return fail(channels ? "no data chunk" : "no format chunk");
        // Held in 64 bits so that adding a 32-bit chunk size to the position cannot wrap.
        const uint64_t size = Le32(head + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if (size < 16 || body + 16 > uint64_t(fileSize) || std::fread(fmt, 1, 16, file) != 16)
                return fail("truncated format chunk");
            const int format = Le16(fmt), rate = int(Le32(fmt + 4)), bits = Le16(fmt + 14);
            channels = Le16(fmt + 2);
            if (format != 1 || bits != 16) return fail("not 16-bit PCM");
            if (rate != kRate) return fail("not 44,100 Hz");
            if (channels != 1 && channels != 2) return fail("not mono or stereo");
        } else if (std::memcmp(head, "data", 4) == 0) {
            // A channel count other than 0 doubles as the sign that a valid format chunk was seen.
            if (!channels) return fail("data before the format chunk");
            if (body + size > uint64_t(fileSize)) return fail("truncated: the data chunk ends early");
            // Only the chunk header has been read, so the file stands exactly at the first sample.
            return std::make_unique<WaveSource>(file, channels, size);
        }
        // Seeks from the chunk's start, whatever was read of it, so a format chunk longer than 16
        // bytes is skipped properly. A body at 20 with size 5 puts the next chunk at 26.
        at = body + size + (size & 1);  // chunks are padded to even sizes
        if (at > uint64_t(fileSize) || std::fseek(file, long(at), SEEK_SET) != 0) return fail("truncated chunk");
    }
}

std::unique_ptr<VisSource> OpenVisSource(const std::string& description, std::string* error) {
    const size_t colon = description.find(':');
    // Only the first colon separates, so a path may contain more of them. Without a colon the
    // whole text is the kind.
    const std::string kind = description.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : description.substr(colon + 1);
    const bool hasArg = colon != std::string::npos;
    double v = 0;
    if (kind == "silence" && !hasArg) return std::make_unique<SilenceSource>();
    if (kind == "triangle" && !hasArg) return std::make_unique<TriangleSource>();
    if (kind == "sine" && Number(arg, 1, 22050, &v)) return std::make_unique<SineSource>(v);
    // Every 32-bit integer is exact in a double, so the seed loses nothing on the way. A fraction
    // such as 1.5 is refused.
    if (kind == "noise" && Number(arg, 0, 4294967295.0, &v) && v == std::floor(v))
        return std::make_unique<NoiseSource>(uint32_t(v));
    if (kind == "wav" && !arg.empty()) {
        std::FILE* f = std::fopen(arg.c_str(), "rb");
        if (!f) {
            *error = arg + ": " + std::strerror(errno);
            return nullptr;
        }
        return OpenWaveSource(f, arg, error);
    }
    if (kind == "mp3" && !arg.empty()) {
        auto decoder = std::make_unique<CDecMP3>();
        if (!decoder->Open(arg.c_str())) {
            *error = arg + ": no MPEG audio found";
            return nullptr;
        }
        return std::make_unique<Mp3Source>(std::move(decoder));
    }
    *error = "unknown source \"" + description + "\" (silence, sine:HZ, triangle, noise:SEED, wav:PATH, mp3:PATH)";
    return nullptr;
}

}  // namespace tn::vis
