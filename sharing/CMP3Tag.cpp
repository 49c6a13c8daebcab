#include "sharing/CMP3Tag.h"

#include "sharing/DiskText.h"

#include <fcntl.h>
#include <md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kId3v1Size = 128;
constexpr size_t kSearchBlock = 4096;
constexpr size_t kDigestPiece = 65536;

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

struct FrameHeader {
    int version;       // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer;         // 1, 2 or 3
    uint32_t sampleRate;
    uint32_t bitrateKbps;
    bool mono;
};

// A header with a bitrate (free format and index 15 are refused), or with free format only too
// when `freeFormat` is set (its bitrate is then 0).
bool parseHeader(const uint8_t* h, FrameHeader* out, bool freeFormat = false) {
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
    *out = FrameHeader{version, layer, rate, kbps, (h[3] & 0xC0) == 0xC0};
    return true;
}

// A free-format header at `pos` followed, within the block, by another with the same version,
// layer, protection, bitrate index and sampling frequency: a free-format stream, whose frames
// give no bitrate or length. A lone such header is taken for stray bytes.
bool freeFormatStreamAt(const uint8_t* block, size_t pos, size_t got) {
    FrameHeader frame{};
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

uint32_t samplesPerFrame(const FrameHeader& f) {
    if (f.layer == 1) return 384;
    if (f.layer == 2 || f.version == 1) return 1152;
    return 576;
}

// Copies a 30-byte tag text, ended early by a NUL, with trailing blanks cut.
void copyTagText(char (&out)[31], const uint8_t* field) {
    size_t n = 0;
    while (n < 30 && field[n] != 0) ++n;
    std::memcpy(out, field, n);
    out[n] = '\0';
    // Only a field padded with blanks up to its end loses them; NUL padding already ended it.
    if (n == 30)
        while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
}

void toHex(const uint8_t (&digest)[16], char (&hex)[33]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[32] = '\0';
}

int openPath(const std::string& path, int flags) {
    const auto disk = tn::sharing::ToDiskPath(path);
    if (!disk) return -1;
    int fd;
    // O_NONBLOCK: a FIFO named like a song must not stall the opener; it is refused or fails
    // its first read. Regular files ignore the flag.
    do {
        fd = ::open(disk->c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

void ClearFileMd5(FileMd5& record) {
    record.hex[0] = '\0';
    std::memset(record.digest, 0, sizeof record.digest);
    record.stop = 0;
}

bool FileRangeMd5(FileMd5& record, const std::string& path, int64_t offset, int64_t count) {
    record.stop = 0;
    const int fd = openPath(path, O_RDONLY);
    if (fd < 0) return false;
    if (count > 0) posix_fadvise(fd, offset, count, POSIX_FADV_SEQUENTIAL);

    MD5_CTX ctx;
    MD5Init(&ctx);
    auto buffer = std::make_unique<uint8_t[]>(kDigestPiece);
    int64_t done = 0;
    bool ok = true;
    while (done < count) {
        if (record.stop.load(std::memory_order_relaxed)) {
            ok = false;  // a partial digest would name the wrong song
            break;
        }
        const size_t want = static_cast<size_t>(std::min<int64_t>(kDigestPiece, count - done));
        const ssize_t got = ::pread(fd, buffer.get(), want, offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;  // the file ends before the span does
        MD5Update(&ctx, buffer.get(), static_cast<size_t>(got));
        done += got;
    }
    ::close(fd);
    if (!ok) return false;
    MD5Final(record.digest, &ctx);
    toHex(record.digest, record.hex);
    return true;
}

CMP3Tag::CMP3Tag() {
    ClearFileMd5(md5_);
    Reset();
}

CMP3Tag::~CMP3Tag() { Close(); }

void CMP3Tag::Reset() {
    title_[0] = artist_[0] = album_[0] = fileTime_[0] = '\0';
    track_ = 0;
    genre_ = 255;
    bitrate_ = duration_ = fileSize_ = audioSize_ = audioOffset_ = 0;
    kind_ = 0;
}

bool CMP3Tag::Open(const std::string& path, bool readOnly) {
    Close();
    Reset();
    path_ = path;
    kind_ = 1;
    fd_ = openPath(path, readOnly ? O_RDONLY : O_RDWR);
    if (fd_ < 0) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        Close();
        return false;
    }
    return true;
}

void CMP3Tag::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool CMP3Tag::fileSize(int64_t* size) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    *size = st.st_size;
    return true;
}

bool CMP3Tag::readAt(int64_t offset, void* buf, size_t len, size_t* got) const {
    size_t total = 0;
    while (total < len) {
        const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buf) + total, len - total, offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    *got = total;
    return true;
}

bool CMP3Tag::ReadId3v1() {
    if (fd_ < 0) return false;
    int64_t size = 0;
    uint8_t block[kId3v1Size];
    size_t got = 0;
    if (fileSize(&size) && size >= static_cast<int64_t>(kId3v1Size) &&
        readAt(size - kId3v1Size, block, kId3v1Size, &got) && got == kId3v1Size &&
        std::memcmp(block, "TAG", 3) == 0) {
        copyTagText(title_, block + 3);
        copyTagText(artist_, block + 33);
        copyTagText(album_, block + 63);
        track_ = block[125] == 0 ? block[126] : 0;
        genre_ = block[127];
        return true;
    }
    title_[0] = artist_[0] = album_[0] = '\0';
    track_ = -1;
    genre_ = -1;
    return false;
}

bool CMP3Tag::ReadStreamInfo() {
    if (fd_ < 0) return false;
    const bool hasId3v1 = ReadId3v1();
    int64_t size64 = 0;
    if (!fileSize(&size64) || size64 > INT32_MAX) return false;
    const int32_t size = static_cast<int32_t>(size64);
    fileSize_ = audioSize_ = size;
    audioOffset_ = 0;
    if (size < kMinSpanFileSize) return false;

    uint8_t block[kSearchBlock];
    size_t got = 0;
    if (!readAt(0, block, kSearchBlock, &got)) return false;
    if (got >= 10 && std::memcmp(block, "ID3", 3) == 0) {
        // The size bytes are taken whole (not as 7-bit syncsafe digits): file ids depend on it.
        const int64_t n = (int64_t{block[6]} << 21) + (int64_t{block[7]} << 14) +
                          (int64_t{block[8]} << 7) + block[9];
        // A size past the end of the file leaves an empty span rather than a negative one.
        audioOffset_ = static_cast<int32_t>(std::min<int64_t>(n + 10, size));
        audioSize_ = size - audioOffset_;
        if (!readAt(audioOffset_, block, kSearchBlock, &got)) return false;
    }
    if (hasId3v1) audioSize_ = std::max<int32_t>(audioSize_ - static_cast<int32_t>(kId3v1Size), 0);

    FrameHeader frame{};
    size_t pos = 0;
    bool found = false;
    for (; pos + 4 <= got && pos <= kSearchBlock - 5; ++pos) {
        if (parseHeader(block + pos, &frame)) {
            found = true;
            break;
        }
        if (freeFormatStreamAt(block, pos, got)) {
            bitrate_ = duration_ = 0;
            return true;
        }
    }
    if (!found) {
        bitrate_ = duration_ = 0;
        return false;
    }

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
        duration_ = static_cast<int32_t>(uint64_t{samplesPerFrame(frame)} * frames / frame.sampleRate);
        bitrate_ = -1;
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
    const double n = static_cast<double>(audioSize_ + slot) * frame.sampleRate / (bytesFactor * bps) + 0.5;
    const uint64_t count = static_cast<uint64_t>(n);
    duration_ = static_cast<int32_t>(count * samples / frame.sampleRate);
    bitrate_ = static_cast<int32_t>(frame.bitrateKbps);
    return true;
}

void CMP3Tag::ReadFileTime() {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
    const std::string text = FormatFileTime(st.st_mtime);
    std::snprintf(fileTime_, sizeof fileTime_, "%s", text.c_str());
}

std::string CMP3Tag::FormatFileTime(std::time_t time) {
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d-%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool CMP3Tag::ComputeAudioMd5() { return FileRangeMd5(md5_, path_, audioOffset_, audioSize_); }

const FileMd5& CMP3Tag::GetAudioMd5() const {
    static const FileMd5 kEmpty;
    return kind_ ? md5_ : kEmpty;
}

Mp3Info ReadMp3Info(const std::string& path) {
    CMP3Tag tag;
    if (tag.Open(path, true)) tag.ReadStreamInfo();
    tag.Close();
    return {tag.GetTitle(), tag.GetArtist(), tag.GetAlbum(), tag.GetTrack(),
            tag.GetBitrate(), tag.GetDuration(), tag.GetFileSize()};
}
