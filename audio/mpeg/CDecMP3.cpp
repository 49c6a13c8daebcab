#include "audio/mpeg/CDecMP3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mpeg/MpegTables.h"
#include "audio/mpeg/SpectralEffects.h"
#include "audio/mpeg/StreamInfo.h"
#include "platform/Folders.h"

using tn::mpeg::DecodeHeader;
using tn::mpeg::FrameHeader;
using tn::mpeg::HeaderValid;
using tn::mpeg::MpegCore;

namespace {

constexpr uint32_t kStreamMask = 0xFFFE0C00u;  // sync, version, layer, sampling frequency
constexpr int kFreeFormatSlide = 3840;
constexpr int kWarmUpFrames = 10;
// The longest stream we report, so that a position in hundredths of a second fits an int even
// when a damaged header claims billions of frames.
constexpr double kMaxSeconds = 2e7;

uint32_t Fourcc(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

}  // namespace

CDecMP3::CDecMP3() : CDecMP3(Options{}) {}

CDecMP3::CDecMP3(const Options& options) : options_(options) {
    core_.SetSpectrumHook(this);
    CDecMP3::Reset();
}

CDecMP3::~CDecMP3() { CDecMP3::Close(); }

void CDecMP3::Reset() {
    CDec::Reset();
    holdBytes_ = holdOffset_ = 0;
    bodySize_ = 0;
    core_.Reset();
    core_.StandardAliasCoefficients();
    reader_.Close();
    header_ = FrameHeader{};
    audioStart_ = 0;
    streamBits_ = 0;
    duration_ = 0.0;
    for (double& c : eqCurve_) c = 1.0;
}

int CDecMP3::Close() {
    reader_.Close();
    open_ = 0;
    return 1;
}

// ---- frame synchronisation ----

int CDecMP3::SkipWave() {
    uint8_t b[16];
    if (reader_.ReadBytes(b, 16) != 16) return 0;
    if (std::memcmp(b + 4, "WAVEfmt ", 8) != 0) return -1;
    const uint32_t fmtSize = uint32_t(b[12]) | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
    if (!reader_.SkipForward(int64_t(fmtSize))) return 0;
    uint8_t d[8];
    if (reader_.ReadBytes(d, 8) != 8) return 0;
    if ((d[0] | 0x20) != 'd' || (d[1] | 0x20) != 'a' || (d[2] | 0x20) != 't' || (d[3] | 0x20) != 'a') return -1;
    return 1;
}

int CDecMP3::SkipId3() {
    uint8_t b[6];
    if (reader_.ReadBytes(b, 6) != 6) return 0;
    if (b[0] == 0xFF || (b[2] | b[3] | b[4] | b[5]) & 0x80) return -1;
    const int64_t size = int64_t(b[2]) << 21 | int64_t(b[3]) << 14 | int64_t(b[4]) << 7 | b[5];
    return reader_.SkipForward(size) ? 1 : 0;
}

int CDecMP3::ConfirmFrame(uint32_t h, FrameHeader& first) {
    const bool freeFormat = first.bitrateIndex == 0;
    FrameHeader cur = first;
    uint32_t w = 0;
    int freeSize = 0;
    if (!freeFormat) {
        if (!reader_.SkipForward(first.frameSize) || !reader_.ReadWord(w)) return 0;
        if (!HeaderValid(w) || (w >> 16) != (h >> 16) || ((w >> 12) & 15) == 0 || !DecodeHeader(w, cur)) return -1;
    } else {
        if (!reader_.ReadWord(w)) return 0;
        bool found = false;
        for (int slid = 0; slid <= kFreeFormatSlide; ++slid) {
            if (slid > 0 && !reader_.ShiftByte(w)) return 0;
            if (HeaderValid(w) && (w >> 12) == (h >> 12) && slid - first.paddingBytes > 0 && DecodeHeader(w, cur)) {
                freeSize = slid - first.paddingBytes;
                found = true;
                break;
            }
        }
        if (!found) return -1;
    }
    for (int k = 0; k < 3; ++k) {
        const int body = freeFormat ? freeSize + cur.paddingBytes : cur.frameSize;
        if (!reader_.SkipForward(body) || !reader_.ReadWord(w)) return 0;
        FrameHeader next = cur;
        if (!HeaderValid(w) || (w >> 16) != (h >> 16) || !DecodeHeader(w, next)) return -1;
        if ((next.bitrateIndex == 0) != freeFormat) return -1;
        cur = next;
    }
    first.freeFormatSize = freeFormat ? freeSize : 0;
    return 1;
}

int CDecMP3::FindFrame(int options) {
    for (int tries = 0; tries < options_.searchPositions; ++tries) {
        reader_.Mark();
        uint32_t h;
        if (!reader_.ReadWord(h)) return 0;
        FrameHeader first = header_;
        const bool sameStream = !streamBits_ || (h & kStreamMask) == streamBits_;
        if (sameStream && DecodeHeader(h, first)) {
            const int r = ConfirmFrame(h, first);
            if (r == 0) return 0;
            if (r == 1) {
                reader_.Restore();
                header_ = first;
                return 1;
            }
        } else if ((options & 1) && h == Fourcc("RIFF")) {
            const int r = SkipWave();
            if (r == 0) return 0;
            if (r == 1) continue;
        } else if ((options & 4) && (h >> 8) == (Fourcc("ID3 ") >> 8) && (h & 0xFF) != 0xFF) {
            const int r = SkipId3();
            if (r == 0) return 0;
            if (r == 1) continue;
        }
        reader_.Restore();
        uint8_t b;
        if (reader_.ReadBytes(&b, 1) != 1) return 0;
    }
    return -1;
}

int CDecMP3::ReadFrame() {
    for (int resyncs = 0;; ++resyncs) {
        uint32_t h;
        if (!reader_.ReadWord(h)) return 0;
        FrameHeader next = header_;
        if ((!streamBits_ || (h & kStreamMask) == streamBits_) && DecodeHeader(h, next)) {
            header_ = next;
            break;
        }
        reader_.Unread4();
        if (resyncs > 0 && !reader_.SkipForward(1)) return 0;
        if (FindFrame(1 | 4) != 1) return 0;
    }
    int size = header_.bitrateIndex == 0 ? header_.freeFormatSize + header_.paddingBytes : header_.frameSize;
    size = std::clamp(size, 0, MpegCore::kMaxBody);
    if (size > 0 && !reader_.ReadExact(body_, size)) return 0;
    std::memset(body_ + size, 0, 32);
    bodySize_ = size;
    return 1;
}

// ---- decoding ----

int CDecMP3::DecodeFrame(void* out) {
    if (!open_ || !ReadFrame()) return 0;
    const uint8_t* body = body_;
    int size = bodySize_;
    if (header_.protection) {
        body += 2;
        size = std::max(size - 2, 0);
    }
    const int pairs = core_.Decode(header_, body, size, static_cast<float*>(out));
    if (pairs < 0) return -1;
    UpdatePosition();
    return pairs * 8;
}

int CDecMP3::DecodeFrameTrimmed(void* out) {
    const int bytes = DecodeFrame(scratch_);
    if (bytes <= 0) return bytes;
    const int floats = bytes / 4;
    int quiet = 0;
    while (quiet < floats && std::fabs(scratch_[quiet]) < 1000.0f) ++quiet;
    quiet = quiet / 2 * 2;
    std::memcpy(out, scratch_ + quiet, size_t(floats - quiet) * 4);
    return (floats - quiet) * 4;
}

int CDecMP3::TakeHeld(uint8_t* dst, int bytes) {
    const int take = std::min(holdBytes_, bytes);
    if (take <= 0) return 0;
    std::memcpy(dst, reinterpret_cast<const uint8_t*>(hold_) + holdOffset_, size_t(take));
    holdOffset_ += take;
    holdBytes_ -= take;
    return take;
}

int CDecMP3::Deliver(uint8_t* dst, int room, int frameBytes) {
    const int take = std::min(frameBytes, room);
    std::memcpy(dst, frameOut_, size_t(take));
    if (take < frameBytes) {
        std::memcpy(hold_, reinterpret_cast<const uint8_t*>(frameOut_) + take, size_t(frameBytes - take));
        holdOffset_ = 0;
        holdBytes_ = frameBytes - take;
    }
    return take;
}

int CDecMP3::Read(void* dst, int bytes) { return ReadFrames(dst, bytes, false); }

int CDecMP3::ReadTrimmed(void* dst, int bytes) { return ReadFrames(dst, bytes, true); }

int CDecMP3::ReadFrames(void* dst, int bytes, bool trimFirst) {
    if (!open_ || bytes <= 0) return 0;
    bytes &= ~3;
    uint8_t* d = static_cast<uint8_t*>(dst);
    int got = TakeHeld(d, bytes);
    for (bool first = true; got < bytes; first = false) {
        const bool trim = trimFirst && first;
        auto decode = [&] { return trim ? DecodeFrameTrimmed(frameOut_) : DecodeFrame(frameOut_); };
        int n = decode();
        // A frame that fails (such as one whose main data lies before a cut) is followed by up
        // to three more attempts; the first frame that decodes is the one trimmed.
        for (int retry = 0; n < 0 && retry < 3; ++retry) n = decode();
        n = std::max(n, 0);
        // A trimmed frame that was all quiet gives way to the next frame whole. A plain read
        // tries up to four more times at the end of the data.
        if (trim && n == 0) n = std::max(DecodeFrame(frameOut_), 0);
        for (int retry = 0; !trimFirst && n == 0 && retry < 4; ++retry) n = std::max(DecodeFrame(frameOut_), 0);
        if (n == 0) return got;
        got += Deliver(d + got, bytes - got, n);
    }
    return got;
}

// ---- opening, position, seeking ----

int64_t CDecMP3::AudioBytes() const {
    const int64_t total = reader_.DataLength();
    return total > audioStart_ ? total - audioStart_ : 0;
}

double CDecMP3::EstimatedSeconds() const {
    const double rate = tn::mpeg::kSampleRateHz[header_.samplingIndex];
    if (header_.bitrateIndex == 0) {
        const double frameBytes = 4.0 + header_.freeFormatSize + 0.5 * (header_.layer == 1 ? 4 : 1);
        return double(AudioBytes()) / frameBytes * tn::mpeg::SamplesPerFrame(header_) / rate;
    }
    const int kbps = tn::mpeg::kBitrateKbps[header_.lsf][header_.layer - 1][header_.bitrateIndex];
    return kbps > 0 ? double(AudioBytes()) * 8.0 / (kbps * 1000.0) : 0.0;
}

int CDecMP3::FirstFrameLength() const {
    const int frameBytes = 4 + (header_.bitrateIndex == 0 ? header_.freeFormatSize + header_.paddingBytes
                                                          : header_.frameSize);
    const int64_t size = reader_.FileSize();
    const int rate = int(tn::mpeg::kSampleRateHz[header_.samplingIndex]);
    if (frameBytes <= 4 || size <= 0 || rate <= 0) return 0;
    const int64_t frames = size / frameBytes;
    return int(std::min<int64_t>(frames * tn::mpeg::SamplesPerFrame(header_) / rate, int64_t(kMaxSeconds)));
}

int CDecMP3::LibraryLength() const {
    // Free format has no length, as in the library, whose tag reader finds no header there.
    if (header_.bitrateIndex == 0) return 0;
    return tn::mpeg::SongLength(path_.c_str());
}

int CDecMP3::Open(const char* path) {
    if (!path) return 0;
    Reset();
    StorePath(path);
    core_.StandardAliasCoefficients();
    if (!reader_.Open(path)) {
        Close();
        return 0;
    }
    if (FindFrame(1 | 4) != 1) {
        Close();
        return 0;
    }
    audioStart_ = reader_.Tell();
    {
        uint32_t w = 0;
        if (reader_.ReadWord(w)) streamBits_ = w & kStreamMask;
        reader_.Unread4();
    }
    rate_ = int(tn::mpeg::kSampleRateHz[header_.samplingIndex]);
    bitrate_ = tn::mpeg::kBitrateKbps[header_.lsf][header_.layer - 1][header_.bitrateIndex];
    channels_ = header_.channels;
    open_ = 1;
    // The length is the library's for the same file, in whole seconds; position and seeking are
    // proportions of it. A file the library gives no length still shows a position and seeks,
    // by the size of its frames.
    length_ = std::clamp(options_.firstFrameLength ? FirstFrameLength() : LibraryLength(), 0, int(kMaxSeconds));
    duration_ = length_ > 0 ? double(length_) : std::min(EstimatedSeconds(), kMaxSeconds);
    return 1;
}

int CDecMP3::ProbeFile(const char* path) {
    Reset();
    if (!path) return 0;
    StorePath(path);
    if (!reader_.Open(path)) return 0;
    const int found = FindFrame(1 | 4);
    reader_.Close();
    return found == 1 ? 1 : 0;
}

int CDecMP3::GetFilePosition() { return int(reader_.Tell()); }

int CDecMP3::UpdatePosition() {
    const int64_t bytes = AudioBytes();
    if (bytes <= 0 || !reader_.IsOpen()) {
        position_ = 0;
        return 0;
    }
    const double done = double(reader_.Tell() - audioStart_) / double(bytes);
    position_ = int(std::clamp(done, 0.0, 1.0) * duration_ * 100.0);
    return position_;
}

bool CDecMP3::SeekToOffset(int64_t offset) {
    holdBytes_ = holdOffset_ = 0;
    core_.ClearReservoir();
    if (!reader_.SeekTo(offset) || FindFrame(1 | 4) != 1) {
        Close();
        return false;
    }
    return true;
}

int CDecMP3::Seek(float seconds) {
    if (!open_) return 0;
    // Times before the start (and NaN) land at the start, times after the end at the end.
    const double limit = duration_ > 0.0 ? duration_ : kMaxSeconds;
    const double secs = seconds > 0.0f ? std::min(double(seconds), limit) : 0.0;
    // The target is the time's share of the length as a share of the audio bytes (without a
    // length, the current frame's size gives the bytes per second).
    const int64_t bytes = AudioBytes();
    const double frameBytes = 4.0 + std::max(header_.frameSize, header_.freeFormatSize);
    const double bytesPerSecond = duration_ > 0.0 ? double(bytes) / duration_
                                                  : frameBytes * rate_ / tn::mpeg::SamplesPerFrame(header_);
    const int64_t target = int64_t(std::min(secs * bytesPerSecond, double(bytes)));
    // Start the warm-up frames before the target, so that the first samples delivered are the
    // target's.
    const int warmUp = int(std::min<double>(kWarmUpFrames, double(target) / frameBytes));
    const int64_t start = std::max<int64_t>(0, target - int64_t(warmUp * frameBytes));
    if (!SeekToOffset(audioStart_ + start)) return 0;
    if (start == 0) core_.Reset();  // from the very start, as when the file was opened
    for (int i = 0; i < warmUp; ++i)
        if (DecodeFrame(frameOut_) == 0) break;
    position_ = int(float(secs) * 100.0f);
    return 0;
}

int CDecMP3::Rename(const char* newPath) {
    if (!open_ || !newPath) return 0;
    std::string target = newPath;
    if (options_.renameDropsSuffix) {
        // Asked with the open file's own path: the name it gets is that path without its last
        // five characters.
        if (path_ != newPath || path_.size() <= 4) return 0;
        target.resize(path_.size() - 5);
    }
    const int64_t offset = reader_.Tell();
    reader_.Close();
    // Never over another file: a taken name leaves both files as they are.
    const bool renamed = tn::platform::renameNoReplace(path_.c_str(), target.c_str()) == 0;
    if (renamed) StorePath(target.c_str());
    // Carry on from the same byte, under the new name or (when the rename failed) the old one.
    if (!reader_.Open(path_.c_str()) || !reader_.SeekTo(offset)) {
        reader_.Close();
        open_ = 0;
    }
    return renamed ? 1 : 0;
}

// ---- equaliser and spectral effects ----

void CDecMP3::SetEqualizer(const float values[17]) {
    CDec::SetEqualizer(values);
    preamp_ = tn::player::BuildEqualizerCurve(values, eqCurve_);
}

void CDecMP3::SetReverb(int level) {
    CDec::SetReverb(level);
    // A decoder outside a mixer keeps a memory of its own, made when it is first needed.
    if (level != 0 && !options_.reverb) {
        ownRing_ = std::make_unique<tn::player::ReverbRing>();
        options_.reverb = ownRing_.get();
    }
}

void CDecMP3::SetEnhance(int on) {
    CDec::SetEnhance(on);
    // Enhance strengthens the pass-through part of the alias butterflies.
    for (int i = 0; i < 8; ++i) {
        const double c = tn::mpeg::kAliasCoef[i];
        const double s = std::sqrt(1.0 + c * c);
        ca_[i] = c / s;
        cs_[i] = (on ? 1.38 : 1.0) / s;
    }
    core_.SetAliasCoefficients(cs_, ca_);
}

bool CDecMP3::ProcessGranule(double* left, double* right, int channels) {
    tn::player::SpectralSettings fx;
    fx.equalizerOn = equalizerOn_;
    fx.phaseInvert = phaseInvert_;
    fx.vocalCancel = vocalCancel_;
    fx.reverb = reverb_;
    fx.curve = eqCurve_;
    fx.ring = options_.reverb;
    return tn::player::ApplySpectralEffects(fx, left, right, channels);
}
