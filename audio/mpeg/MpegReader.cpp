/*
 * Reads an MPEG audio file through a sliding 64 KiB window and unpacks 4-byte frame headers into
 * field values and byte sizes. The read methods take bytes from buf_ at pos_, and Fill() tops the
 * window up from the descriptor when they run short. While a file is open, buf_[0] lies at file
 * offset base_ and the descriptor stands at base_ + len_. Mark() keeps Fill() from dropping the
 * bytes that Restore() may go back to, and SeekTo() drops window and mark together.
 */
#include "audio/mpeg/MpegReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/mpeg/MpegTables.h"
#include "audio/mpeg/StreamInfo.h"

namespace tn::mpeg {

// Worked case: 0xFFFB9064 is MPEG-1 layer III with bitrate index 9, sampling index 0 and no
// padding, so 128 kbit/s at 44100 Hz gives 417 - 4 = 413 body bytes. An invalid word leaves h
// untouched.
bool DecodeHeader(uint32_t w, FrameHeader& h) {
    // Must come before the table lookups: layer bits 0 would give layer 4, past the bitrate
    // table's three rows.
    if (!HeaderValid(w)) return false;
    if (w & (1u << 20)) {
        h.lsf = (w & (1u << 19)) ? 0 : 1;
        h.mpeg25 = 0;
    } else {
        h.lsf = 1;
        h.mpeg25 = 1;
    }
    h.layer = 4 - int((w >> 17) & 3);
    h.samplingIndex = int((w >> 10) & 3) + (h.mpeg25 ? 6 : 3 * h.lsf);
    h.protection = (w & (1u << 16)) ? 0 : 1;
    h.bitrateIndex = int((w >> 12) & 15);
    h.padding = int((w >> 9) & 1);
    h.privateBit = int((w >> 8) & 1);
    h.mode = int((w >> 6) & 3);
    h.modeExt = int((w >> 4) & 3);
    h.emphasis = int(w & 3);
    h.channels = h.mode == 3 ? 1 : 2;

    const int kbps = kBitrateKbps[h.lsf][h.layer - 1][h.bitrateIndex];
    const int rate = int(kSampleRateHz[h.samplingIndex]);
    h.paddingBytes = h.layer == 1 ? 4 * h.padding : h.padding;
    h.sideInfoSize = 0;
    if (h.layer == 3) {
        h.sideInfoSize = h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
        // The two checksum bytes precede the side information and are counted with it.
        if (h.protection) h.sideInfoSize += 2;
    }
    if (h.bitrateIndex == 0) {
        h.frameSize = 0;
    } else if (h.layer == 1) {
        h.frameSize = (kbps * 12000 / rate + h.padding) * 4 - 4;
    } else if (h.layer == 2) {
        h.frameSize = kbps * 144000 / rate + h.padding - 4;
    } else {
        // Low-rate layer III frames carry 576 samples instead of 1152, hence the doubled divisor:
        // 64 kbit/s at 22050 Hz gives 208 - 4 = 204 bytes.
        h.frameSize = kbps * 144000 / (rate << h.lsf) + h.padding - 4;
    }
    return true;
}

bool MpegReader::Open(const char* path) {
    Close();
    // Opened without blocking, so a FIFO named like a song cannot hold the player or the scan;
    // only a regular file is read, and its reads block again as a file's do.
    fd_ = OpenSongFile(path, O_RDONLY);
    if (fd_ < 0) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "%s: not a regular file\n", path);
        Close();
        return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    buf_ = std::make_unique<uint8_t[]>(kWindow + 8);
    base_ = 0;
    len_ = pos_ = mark_ = 0;
    marking_ = false;
    error_ = false;

    dataLength_ = fileSize_ = -1;
    if (st.st_size > 0) {
        int64_t size = fileSize_ = st.st_size;
        uint8_t tail[3];
        // pread leaves the descriptor at offset 0, where base_ = 0 expects the first read. A file
        // that is nothing but a tag keeps dataLength_ at -1.
        if (size >= 128 && ::pread(fd_, tail, 3, size - 128) == 3 &&
            (tail[0] | 0x20) == 't' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'g')
            size -= 128;
        if (size > 0) dataLength_ = size;
    }
    return true;
}

void MpegReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buf_.reset();
    base_ = 0;
    len_ = pos_ = mark_ = 0;
    marking_ = false;
}

// Can return less than `need` at the end of the file, on a read error, or when the bytes kept
// since a Mark() fill the window. Moves buf_, so pointers into it do not survive a call.
int MpegReader::Fill(int need) {
    if (len_ - pos_ >= need || fd_ < 0) return len_ - pos_;
    // Keep what a Restore() may still return to, drop everything before it.
    const int keep = marking_ ? mark_ : pos_;
    // Sliding shifts every index by the same amount, so Tell() stays the same: with pos_ 65000 and
    // len_ 65536 unmarked, 536 bytes move to the front and base_ grows by 65000.
    if (keep > 0) {
        std::memmove(buf_.get(), buf_.get() + keep, size_t(len_ - keep));
        base_ += keep;
        len_ -= keep;
        pos_ -= keep;
        mark_ -= keep;
    }
    while (len_ - pos_ < need && len_ < kWindow) {
        const ssize_t got = ::read(fd_, buf_.get() + len_, size_t(kWindow - len_));
        if (got < 0) {
            if (errno == EINTR) continue;
            error_ = true;
            break;
        }
        if (got == 0) break;
        len_ += int(got);
    }
    return len_ - pos_;
}

int MpegReader::ReadBytes(uint8_t* dst, int n) {
    if (fd_ < 0) return -1;
    int done = 0;
    while (done < n) {
        int avail = len_ - pos_;
        if (avail == 0) {
            avail = Fill(n - done < kWindow / 2 ? n - done : kWindow / 2);
            if (avail == 0) break;
        }
        const int take = avail < n - done ? avail : n - done;
        std::memcpy(dst + done, buf_.get() + pos_, size_t(take));
        pos_ += take;
        done += take;
    }
    if (!marking_) mark_ = pos_;
    // Bytes read before an error are still delivered; -1 is returned only when there were none.
    if (done == 0 && error_) return -1;
    return done;
}

bool MpegReader::ReadExact(uint8_t* dst, int n) {
    const int got = ReadBytes(dst, n);
    if (got <= 0) return n == 0;
    if (got < n) std::memset(dst + got, 0, size_t(n - got));
    return true;
}

bool MpegReader::ReadWord(uint32_t& w) {
    if (len_ - pos_ < 4 && Fill(4) < 4) {
        // Consume what is left so that the end is not seen again and again.
        pos_ = len_;
        return false;
    }
    const uint8_t* p = buf_.get() + pos_;
    w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    pos_ += 4;
    if (!marking_) mark_ = pos_;
    return true;
}

// Slides the word one byte along the stream to search for a header: 0x00FFFB90 followed by 0x64
// becomes 0xFFFB9064. On failure w keeps its value.
bool MpegReader::ShiftByte(uint32_t& w) {
    if (len_ - pos_ < 1 && Fill(1) < 1) return false;
    w = (w << 8) | buf_[size_t(pos_++)];
    if (!marking_) mark_ = pos_;
    return true;
}

bool MpegReader::SkipForward(int64_t n) {
    if (fd_ < 0 || n < 0) return false;
    if (n <= len_ - pos_) {
        pos_ += int(n);
        if (!marking_) mark_ = pos_;
        return true;
    }
    if (marking_ && n < kWindow / 2) {
        // Stay inside the window so that Restore() can come back.
        if (Fill(int(n)) < n) return false;
        pos_ += int(n);
        return true;
    }
    // The target is absolute because the descriptor is already ahead of Tell() by the buffered
    // bytes. This path also ends any marking.
    return SeekTo(Tell() + n);
}

bool MpegReader::SeekTo(int64_t offset) {
    if (fd_ < 0 || offset < 0) return false;
    if (::lseek(fd_, offset, SEEK_SET) < 0) return false;
    base_ = offset;
    len_ = pos_ = mark_ = 0;
    marking_ = false;
    error_ = false;
    return true;
}

}  // namespace tn::mpeg
