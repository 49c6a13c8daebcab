#pragma once
// Reads what the library needs from one MP3 file without decoding it: the ID3v1 tag at the end,
// the audio span, bitrate and play length (the decoder's stream information, audio/mpeg/
// StreamInfo.h), the last-write time, and the file id (MD5 of the audio span).
//
// Paths are program texts (CP949, "/" separators); they are converted to the file system's
// encoding when a file is opened.

#include "audio/mpeg/StreamInfo.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <cstddef>
#include <string>

// The audio-span digest: the file id is `hex`.
struct FileMd5 {
    char hex[33] = {};            // 32 lower-case hex digits, or empty
    uint8_t digest[16] = {};
    std::atomic<int> stop{0};     // non-zero ends a running computation early (it then fails)
};

// Empties the hex text, zeroes the digest bytes and clears the stop flag.
void ClearFileMd5(FileMd5& record);

// MD5 of `count` bytes of the file at `path` from `offset`. A count of 0 or less digests no
// bytes; a file shorter than offset + count contributes what it has. Returns false, leaving the
// record's texts and bytes unchanged, when the file cannot be opened or read, or when the stop
// flag (or `alsoStop`, a caller's flag) ended the computation.
bool FileRangeMd5(FileMd5& record, const std::string& path, int64_t offset, int64_t count,
                  const std::atomic<int>* alsoStop = nullptr);

class CMP3Tag {
public:
    // Audio spans are only looked for in files of at least this size; smaller ones are one span.
    static constexpr int32_t kMinSpanFileSize = tn::mpeg::kMinSpanFileSize;

    CMP3Tag();
    ~CMP3Tag();
    CMP3Tag(const CMP3Tag&) = delete;
    CMP3Tag& operator=(const CMP3Tag&) = delete;

    void Reset();
    // Opens an existing file (read-only, or read-write when readOnly is false). Files of 2 GiB or
    // more are refused: their sizes do not fit the library's 32-bit fields.
    bool Open(const std::string& path, bool readOnly = true);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    bool ReadId3v1();
    // Reads the ID3v1 tag, the sizes, the audio span, bitrate and duration. True when a frame
    // header was found.
    bool ReadStreamInfo();
    void ReadFileTime();
    // Digest of the audio span: of the open file, else of the file at the path (so it may run
    // after Close). A non-zero `stop` ends it early (it then fails).
    bool ComputeAudioMd5(const std::atomic<int>* stop = nullptr);
    // ComputeAudioMd5 of several distinct readers at once: their files are read piece by piece
    // in turn and digested side by side, eight at a time. ok[i] tells how tags[i]'s went.
    static void ComputeAudioMd5s(CMP3Tag* const* tags, size_t count, const std::atomic<int>* stop, bool* ok);

    // "%d/%02d/%02d-%02d:%02d:%02d" in local time.
    static std::string FormatFileTime(std::time_t time);

    const char* GetTitle() const { return kind_ ? title_ : ""; }
    const char* GetArtist() const { return kind_ ? artist_ : ""; }
    const char* GetAlbum() const { return kind_ ? album_ : ""; }
    int32_t GetTrack() const { return kind_ ? track_ : -1; }
    int32_t GetGenre() const { return kind_ ? genre_ : 0; }
    int32_t GetBitrate() const { return kind_ ? bitrate_ : 0; }
    int32_t GetDuration() const { return kind_ ? duration_ : 0; }
    // 1 for a mono stream, 2 for any other; 0 when no frame header was found.
    int32_t GetChannels() const { return kind_ ? channels_ : 0; }
    int32_t GetFileSize() const { return kind_ ? fileSize_ : 0; }
    int32_t GetAudioSize() const { return kind_ ? audioSize_ : 0; }
    int32_t GetAudioOffset() const { return kind_ ? audioOffset_ : 0; }
    const char* GetFileTime() const { return kind_ ? fileTime_ : ""; }
    const FileMd5& GetAudioMd5() const;
    FileMd5& AudioMd5() { return md5_; }

private:
    bool readAt(int64_t offset, void* buf, size_t len, size_t* got) const;
    bool fileSize(int64_t* size) const;

    int fd_ = -1;
    char title_[31];
    char artist_[31];
    char album_[31];
    int32_t track_;
    int32_t genre_;
    int32_t bitrate_;
    int32_t duration_;
    int32_t channels_;
    int32_t fileSize_;
    int32_t audioSize_;
    int32_t audioOffset_;
    char fileTime_[32];
    std::string path_;
    FileMd5 md5_;
    int32_t kind_;
};

// What the program shows of a file it has not scanned: the ID3v1 texts, track (-1 when none),
// bitrate in kbit/s (-1 for a variable bitrate), play length in seconds and file size in bytes.
// A file that cannot be opened gives empty texts and a reset reader's values.
struct Mp3Info {
    std::string title, artist, album;
    int32_t track = 0;
    int32_t bitrate = 0;
    int32_t duration = 0;
    int32_t fileSize = 0;
};
Mp3Info ReadMp3Info(const std::string& path);

// The stream information the stand-alone player shows of a song: the file opened for reading
// and writing (as the player opens it), then ReadStreamInfo. A file that cannot be opened so,
// or holds no frame header, gives bitrate 0, duration 0 and two channels.
struct SongStreamInfo {
    int32_t bitrate = 0;   // kbit/s, -1 for a variable bitrate
    int32_t duration = 0;  // seconds
    int32_t channels = 2;
};
SongStreamInfo ReadSongStreamInfo(const std::string& path);
