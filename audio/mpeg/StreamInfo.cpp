#include "audio/mpeg/StreamInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tn::mpeg {
namespace {

constexpr size_t kId3v1Size = 128;
constexpr size_t kSearchBlock = 4096;

// kbit/s by [MPEG-1 ? 0 : 1][layer column][index]; columns: MPEG-1 Layer I, II, III; MPEG-2/2.5
// Layer I, Layers II and III. Index 0 (free format) and 15 are refused.
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

struct Header {
    int version;       // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer;         // 1, 2 or 3
    uint32_t sampleRate;
    uint32_t bitrateKbps;
    bool mono;
};

// A header with a bitrate (free format and index 15 are refused), or with free format only too
// when `freeFormat` is set (its bitrate is then 0).
bool parseHeader(const uint8_t* h, Header* out, bool freeFormat = false) {
    if (h[0] != 0xFF || h[1] < 0xE0 || h[1] == 0xFF) return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    if (versionBits == 1 || layerBits == 0) return false;
    const int version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    const int layer = 4 - layerBits;
    if (version == 25 && layer != 3) return false;
    const int rateIndex = (h[2] >> 2) & 3;
    if (rateIndex == 3) return false;
    uint32_t rate = kSampleRates[rateIndex];
    if (version == 2) rate /= 2;
    if (version == 25) rate /= 4;
    const int lsf = version == 1 ? 0 : 1;
    const int column = lsf ? (layer == 1 ? 0 : 1) : layer - 1;
    const uint32_t kbps = kBitrates[lsf][column][h[2] >> 4];
    if (kbps == 0 && (!freeFormat || h[2] >> 4 != 0)) return false;
    *out = Header{version, layer, rate, kbps, (h[3] & 0xC0) == 0xC0};
    return true;
}

// A free-format header at `pos` followed, within the block, by another with the same version,
// layer, protection, bitrate index and sampling frequency: a free-format stream, whose frames
// give no bitrate or length. A lone such header is taken for stray bytes.
bool freeFormatStreamAt(const uint8_t* block, size_t pos, size_t got) {
    Header frame{};
    if (!parseHeader(block + pos, &frame, true) || frame.bitrateKbps != 0) return false;
    for (size_t next = pos + 4; next + 4 <= got; ++next)
        if (block[next] == block[pos] && block[next + 1] == block[pos + 1] &&
            (block[next + 2] & 0xFC) == (block[pos + 2] & 0xFC))
            return true;
    return false;
}

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t samplesPerFrame(const Header& f) {
    if (f.layer == 1) return 384;
    if (f.layer == 2 || f.version == 1) return 1152;
    return 576;
}

bool sizeOf(int fd, int64_t* size) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    *size = st.st_size;
    return true;
}

}  // namespace

int OpenSongFile(const char* diskPath, int flags) {
    int fd;
    // O_NONBLOCK: a FIFO named like a song must not stall the opener; it is refused or fails
    // its first read. Regular files ignore the flag.
    do {
        fd = ::open(diskPath, flags | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool ReadFileAt(int fd, int64_t offset, void* buf, size_t len, size_t* got) {
    size_t total = 0;
    while (total < len) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buf) + total, len - total, offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    *got = total;
    return true;
}

bool HasId3v1(int fd) {
    int64_t size = 0;
    uint8_t head[3];
    size_t got = 0;
    return sizeOf(fd, &size) && size >= static_cast<int64_t>(kId3v1Size) &&
           ReadFileAt(fd, size - kId3v1Size, head, sizeof head, &got) && got == sizeof head &&
           std::memcmp(head, "TAG", 3) == 0;
}

bool ReadStreamInfo(int fd, bool hasId3v1, StreamInfo& info) {
    int64_t size64 = 0;
    if (!sizeOf(fd, &size64) || size64 > INT32_MAX) return false;
    const int32_t size = static_cast<int32_t>(size64);
    info.fileSize = info.audioSize = size;
    info.audioOffset = 0;
    if (size < kMinSpanFileSize) return false;

    info.channels = 0;
    uint8_t block[kSearchBlock];
    size_t got = 0;
    if (!ReadFileAt(fd, 0, block, kSearchBlock, &got)) return false;
    if (got >= 10 && std::memcmp(block, "ID3", 3) == 0) {
        // The size bytes are taken whole (not as 7-bit syncsafe digits): file ids depend on it.
        const int64_t n = (int64_t{block[6]} << 21) + (int64_t{block[7]} << 14) +
                          (int64_t{block[8]} << 7) + block[9];
        // A size past the end of the file leaves an empty span rather than a negative one.
        info.audioOffset = static_cast<int32_t>(std::min<int64_t>(n + 10, size));
        info.audioSize = size - info.audioOffset;
        if (!ReadFileAt(fd, info.audioOffset, block, kSearchBlock, &got)) return false;
    }
    if (hasId3v1) info.audioSize = std::max<int32_t>(info.audioSize - static_cast<int32_t>(kId3v1Size), 0);

    Header frame{};
    size_t pos = 0;
    bool found = false;
    for (; pos + 4 <= got && pos <= kSearchBlock - 5; ++pos) {
        if (parseHeader(block + pos, &frame)) {
            found = true;
            break;
        }
        if (freeFormatStreamAt(block, pos, got)) {
            info.bitrate = info.duration = 0;
            info.channels = (block[pos + 3] & 0xC0) == 0xC0 ? 1 : 2;
            return true;
        }
    }
    if (!found) {
        info.bitrate = info.duration = 0;
        return false;
    }

    info.channels = frame.mono ? 1 : 2;
    const size_t tagDistance = frame.version == 1 ? (frame.mono ? 21 : 36) : (frame.mono ? 13 : 21);
    const size_t tag = pos + tagDistance;
    auto within = [&](size_t end) { return end <= got; };
    uint32_t frames = 0;
    bool vbr = false;
    if (within(tag + 12) && std::memcmp(block + tag, "Xing", 4) == 0) {
        frames = bigEndian32(block + tag + 8);
        vbr = true;
    } else if (within(tag + 18) && std::memcmp(block + tag, "VBRI", 4) == 0) {
        frames = bigEndian32(block + tag + 14);
        vbr = true;
    }
    if (vbr) {
        info.duration = static_cast<int32_t>(uint64_t{samplesPerFrame(frame)} * frames / frame.sampleRate);
        info.bitrate = -1;
        return true;
    }

    // Constant bitrate: count frames of this size in the span. MPEG-1 frames (and Layer I/II of
    // MPEG-2/2.5) hold 1152 samples per 144 * B / R bytes (Layer I's 384 per 48 * B / R gives the
    // same length); MPEG-2/2.5 Layer III frames hold 576 per 72 * B / R.
    const bool halfFrames = frame.version != 1 && frame.layer == 3;
    const double bytesFactor = halfFrames ? 72.0 : 144.0;
    const uint64_t samples = halfFrames ? 576 : 1152;
    const int64_t slot = frame.layer == 1 ? 4 : 1;
    const double bps = frame.bitrateKbps * 1000.0;
    const double n = static_cast<double>(info.audioSize + slot) * frame.sampleRate / (bytesFactor * bps) + 0.5;
    const uint64_t count = static_cast<uint64_t>(n);
    info.duration = static_cast<int32_t>(count * samples / frame.sampleRate);
    info.bitrate = static_cast<int32_t>(frame.bitrateKbps);
    return true;
}

int32_t SongLength(const char* diskPath) {
    const int fd = OpenSongFile(diskPath, O_RDONLY);
    if (fd < 0) return 0;
    StreamInfo info;
    struct stat st;
    // As the library opens songs: regular files whose sizes fit its 32-bit fields.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT32_MAX)
        ReadStreamInfo(fd, HasId3v1(fd), info);
    ::close(fd);
    return info.duration;
}

}  // namespace tn::mpeg
