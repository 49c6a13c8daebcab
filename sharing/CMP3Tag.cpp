/*
 * Reads one MP3 file through a descriptor held by the reader, without decoding the audio. Open
 * takes the descriptor, ReadStreamInfo fills the tag texts, sizes and audio span, and the digest
 * calls then hash that span. The order matters, because until ReadStreamInfo has run the span is 0
 * bytes long. Close gives up the descriptor but keeps the path and the fields, so the getters and
 * a later digest still work. Digests go through one file at a time or up to eight side by side,
 * and in both cases a record's digest is written only once its whole span has been hashed.
 */
#include "sharing/CMP3Tag.h"

#include "audio/mpeg/StreamInfo.h"
#include "platform/Md5.h"
#include "sharing/DiskText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kId3v1Size = 128;
constexpr size_t kDigestPiece = 65536;
constexpr size_t kLanePiece = 131072;  // per file of a side-by-side digest: fewer reads a file

// Copies a 30-byte tag text, ended early by a NUL, with trailing blanks cut.
void copyTagText(char (&out)[31], const uint8_t* field) {
    size_t n = 0;
    while (n < 30 && field[n] != 0) ++n;
    std::memcpy(out, field, n);
    // n is at most 30, so the terminator still fits the 31-byte array.
    out[n] = '\0';
    // Only a field padded with blanks up to its end loses them; NUL padding already ended it.
    if (n == 30)
        while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
}

// Writes two digits a byte, high half first: 0xa3 becomes "a3". The 33rd character is the
// terminator.
void toHex(const uint8_t (&digest)[16], char (&hex)[33]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[32] = '\0';
}

// A path that cannot be converted gives -1 just like a failed open, so callers test one value.
int openPath(const std::string& path, int flags) {
    const auto disk = tn::sharing::ToDiskPath(path);
    return disk ? tn::mpeg::OpenSongFile(disk->c_str(), flags) : -1;
}

}  // namespace

void ClearFileMd5(FileMd5& record) {
    record.hex[0] = '\0';
    std::memset(record.digest, 0, sizeof record.digest);
    record.stop = 0;
}

namespace {

// Hashes the span in pieces and writes digest and hex only after the loop, so a stop or a read
// error leaves the record's earlier values in place. Both stop flags are looked at before each
// piece, which bounds the delay to one read.
bool digestRange(FileMd5& record, int fd, int64_t offset, int64_t count, const std::atomic<int>* alsoStop) {
    if (count > 0) posix_fadvise(fd, offset, count, POSIX_FADV_SEQUENTIAL);
    tn::platform::Md5 md5;
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kDigestPiece);
    int64_t done = 0;
    while (done < count) {
        if (record.stop.load(std::memory_order_relaxed) || (alsoStop && alsoStop->load(std::memory_order_relaxed)))
            return false;  // a partial digest would name the wrong song
        // The last piece is cut to what is left: a count of 150000 is asked for as 65536, 65536
        // and 18928 bytes.
        const size_t want = static_cast<size_t>(std::min<int64_t>(kDigestPiece, count - done));
        // pread takes its own offset and leaves the descriptor's position alone. A short read only
        // moves done forward by what came, and the next turn asks for the rest.
        const ssize_t got = ::pread(fd, buffer.get(), want, offset + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;  // the file ends before the span does
        md5.Update(buffer.get(), static_cast<size_t>(got));
        done += got;
    }
    md5.Final(record.digest);
    toHex(record.digest, record.hex);
    return true;
}

}  // namespace

bool FileRangeMd5(FileMd5& record, const std::string& path, int64_t offset, int64_t count,
                  const std::atomic<int>* alsoStop) {
    // The record's own flag is cleared on entry, so only a stop set while the digest runs counts.
    // The caller's alsoStop is not cleared and ends the work even when it was set beforehand.
    record.stop = 0;
    const int fd = openPath(path, O_RDONLY);
    if (fd < 0) return false;
    const bool ok = digestRange(record, fd, offset, count, alsoStop);
    ::close(fd);
    return ok;
}

CMP3Tag::CMP3Tag() {
    ClearFileMd5(md5_);
    Reset();
}

CMP3Tag::~CMP3Tag() { Close(); }

// Puts back the values of an unread file. The descriptor, the path and the digest record are not
// touched. With kind_ at 0 the getters answer fixed defaults instead of the fields.
void CMP3Tag::Reset() {
    title_[0] = artist_[0] = album_[0] = fileTime_[0] = '\0';
    track_ = 0;
    genre_ = 255;
    bitrate_ = duration_ = channels_ = fileSize_ = audioSize_ = audioOffset_ = 0;
    kind_ = 0;
}

bool CMP3Tag::Open(const std::string& path, bool readOnly) {
    Close();
    Reset();
    // Kept for ComputeAudioMd5, which opens the file again by this path once the reader is closed.
    path_ = path;
    // Set before the open is tried, so after a failed open the getters show the fields as Reset
    // left them: track 0 and genre 255, not the -1 and 0 of kind_ 0.
    kind_ = 1;
    fd_ = openPath(path, readOnly ? O_RDONLY : O_RDWR);
    if (fd_ < 0) return false;
    struct stat st;
    // The checks run on the open descriptor, so they hold for the very file that will be read. A
    // folder can be opened read-only and is turned away here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        Close();
        return false;
    }
    return true;
}

void CMP3Tag::Close() {
    if (fd_ >= 0) ::close(fd_);
    // With -1 stored, a second Close does nothing and cannot close a number the system has since
    // given to another file.
    fd_ = -1;
}

bool CMP3Tag::fileSize(int64_t* size) const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    *size = st.st_size;
    return true;
}

bool CMP3Tag::readAt(int64_t offset, void* buf, size_t len, size_t* got) const {
    return tn::mpeg::ReadFileAt(fd_, offset, buf, len, got);
}

// The tag is the last 128 bytes of the file and starts with "TAG". The three texts follow at 3, 33
// and 63, each 30 bytes long.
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
        // A zero at byte 125 marks byte 126 as the track number; otherwise both bytes belong to
        // the comment text. Track 0 thus means a tag without a track, and -1 below means no tag at
        // all.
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
    // The tag is read first because the stream reader is told whether one is there.
    const bool hasId3v1 = ReadId3v1();
    // The initializer goes by position and must follow the member order of StreamInfo. Channels
    // start at 0, not at the value of an earlier read.
    tn::mpeg::StreamInfo info{fileSize_, audioOffset_, audioSize_, bitrate_, duration_, 0};
    const bool found = tn::mpeg::ReadStreamInfo(fd_, hasId3v1, info);
    // The values are copied back whether or not a frame header was found, so the sizes and the
    // span are there for the digest in both cases.
    fileSize_ = info.fileSize;
    audioOffset_ = info.audioOffset;
    audioSize_ = info.audioSize;
    bitrate_ = info.bitrate;
    duration_ = info.duration;
    channels_ = info.channels;
    return found;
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
    // tm_year counts from 1900 and tm_mon from 0: year 124 and month 2 print as 2024/03.
    std::snprintf(text, sizeof text, "%d/%02d/%02d-%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool CMP3Tag::ComputeAudioMd5(const std::atomic<int>* stop) {
    // A closed reader goes by the path with the span it read earlier. FileRangeMd5 clears the stop
    // flag itself, as the open branch does below.
    if (fd_ < 0) return FileRangeMd5(md5_, path_, audioOffset_, audioSize_, stop);
    // The file already open: one renamed or removed since it was opened is still read whole.
    md5_.stop = 0;
    return digestRange(md5_, fd_, audioOffset_, audioSize_, stop);
}

void CMP3Tag::ComputeAudioMd5s(CMP3Tag* const* tags, size_t count, const std::atomic<int>* stop, bool* ok) {
    // Eight files at a time: the lanes of the digest, and a bound on the buffers.
    constexpr size_t kLanes = 8;
    // Full batches are handed to a call of their own and the last one to eight tags stay here: 20
    // tags run as 8, 8 and 4. The test must stay > and not >=, or a call for eight would call
    // itself without end.
    for (; count > kLanes; tags += kLanes, ok += kLanes, count -= kLanes) ComputeAudioMd5s(tags, kLanes, stop, ok);
    // done counts the bytes read of the whole span; have and used count the bytes of the current
    // piece that were read and already hashed.
    struct Lane {
        CMP3Tag* tag = nullptr;
        bool* ok = nullptr;
        int64_t done = 0;
        size_t have = 0, used = 0;
        uint8_t* buffer = nullptr;
        tn::platform::Md5 md5;
    };
    std::vector<Lane> lanes;
    lanes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CMP3Tag& tag = *tags[i];
        // A closed reader has no descriptor to share in the rounds, so it is digested alone by its
        // path and gets no lane.
        if (tag.fd_ < 0) {
            ok[i] = tag.ComputeAudioMd5(stop);
            continue;
        }
        tag.md5_.stop = 0;
        // Stays false unless the lane reaches its end, so the failure paths need not write it.
        ok[i] = false;
        if (tag.audioSize_ > 0) posix_fadvise(tag.fd_, tag.audioOffset_, tag.audioSize_, POSIX_FADV_SEQUENTIAL);
        lanes.emplace_back();
        lanes.back().tag = &tag;
        lanes.back().ok = &ok[i];
    }
    // A reader thread keeps its buffers from batch to batch: fresh ones are fresh pages to fault in.
    thread_local std::unique_ptr<uint8_t[]> buffers;
    thread_local size_t buffersSize = 0;
    // The buffer only grows. Eight lanes of 131072 bytes bound it to 1 MiB a thread.
    if (buffersSize < lanes.size() * kLanePiece) {
        buffersSize = lanes.size() * kLanePiece;
        buffers = std::make_unique_for_overwrite<uint8_t[]>(buffersSize);
    }
    for (size_t l = 0; l < lanes.size(); ++l) lanes[l].buffer = buffers.get() + l * kLanePiece;
    std::vector<tn::platform::Md5*> streams;
    std::vector<const uint8_t*> data;
    streams.reserve(lanes.size());
    data.reserve(lanes.size());
    std::vector<Lane*> reading;
    // These pointers stay good because lanes gets no more elements from here on.
    for (Lane& lane : lanes) reading.push_back(&lane);
    while (!reading.empty()) {
        // The next piece of each file; one that ends, fails or is stopped leaves the round.
        for (size_t r = 0; r < reading.size();) {
            Lane& lane = *reading[r];
            CMP3Tag& tag = *lane.tag;
            // A span of 300000 bytes gives 131072, 131072, 37856 and then 0, and the 0 is what
            // ends the lane. A negative size is clamped to 0 and finishes at once with the digest
            // of no bytes.
            const size_t want = static_cast<size_t>(std::clamp<int64_t>(tag.audioSize_ - lane.done, 0, kLanePiece));
            bool finished = want == 0, failed = false;
            lane.have = lane.used = 0;
            if (!finished && (tag.md5_.stop.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed))))
                failed = true;  // a partial digest would name the wrong song
            // Short reads are joined until the piece is full. A full piece is 2048 blocks of 64
            // bytes, so only a file's last piece can leave part of a block.
            while (!finished && !failed && lane.have < want) {
                const ssize_t got = ::pread(tag.fd_, lane.buffer + lane.have, want - lane.have, tag.audioOffset_ + lane.done);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) failed = true;
                if (got <= 0) break;  // at 0 the file ends before the span does
                lane.have += static_cast<size_t>(got);
                lane.done += got;
            }
            // Nothing came although bytes were wanted: the file is shorter than its span, and the
            // digest closes over what was read.
            if (!failed && lane.have == 0) finished = true;
            if (finished) {
                lane.md5.Final(tag.md5_.digest);
                toHex(tag.md5_.digest, tag.md5_.hex);
                *lane.ok = true;
            }
            if (finished || failed) {
                // The next lane slides into place r, so r must not move on.
                reading.erase(reading.begin() + static_cast<std::ptrdiff_t>(r));
                continue;
            }
            ++r;
        }
        // Whole blocks side by side while two or more files have some; the rest one by one.
        for (;;) {
            streams.clear();
            data.clear();
            // Each pass takes the smallest block count among the lanes. With 2048, 2048 and 500
            // blocks, the first pass hashes 500 of all three, the second 1548 of the two longer
            // ones, and then no lane has a block left.
            size_t blocks = SIZE_MAX;
            for (Lane* lane : reading)
                if (lane->have - lane->used >= 64) {
                    streams.push_back(&lane->md5);
                    data.push_back(lane->buffer + lane->used);
                    blocks = std::min(blocks, (lane->have - lane->used) / 64);
                }
            if (streams.size() < 2) break;
            tn::platform::Md5::UpdateBlocks(streams.data(), data.data(), streams.size(), blocks);
            // The test is the same as in the collecting loop and used has not changed since, so
            // exactly the lanes just hashed move on.
            for (Lane* lane : reading)
                if (lane->have - lane->used >= 64) lane->used += blocks * 64;
        }
        // Takes the rest of a lane left alone and the tails shorter than a block. After this every
        // piece is used up, and the next round may overwrite the buffers.
        for (Lane* lane : reading) lane->md5.Update(lane->buffer + lane->used, lane->have - lane->used);
    }
}

const FileMd5& CMP3Tag::GetAudioMd5() const {
    static const FileMd5 kEmpty;
    return kind_ ? md5_ : kEmpty;
}

Mp3Info ReadMp3Info(const std::string& path) {
    CMP3Tag tag;
    // The result is not looked at: a file without a frame header still shows its tag texts and
    // size.
    if (tag.Open(path, true)) tag.ReadStreamInfo();
    tag.Close();
    return {tag.GetTitle(), tag.GetArtist(), tag.GetAlbum(), tag.GetTrack(),
            tag.GetBitrate(), tag.GetDuration(), tag.GetFileSize()};
}

SongStreamInfo ReadSongStreamInfo(const std::string& path) {
    CMP3Tag tag;
    // The empty braces take the struct's own defaults, so a failure reports two channels where
    // GetChannels would say 0.
    if (!tag.Open(path, false) || !tag.ReadStreamInfo()) return {};
    return {tag.GetBitrate(), tag.GetDuration(), tag.GetChannels()};
}
