#pragma once
// What an MP3 file says of its stream without being decoded: the audio span behind a leading
// ID3v2 block and before a trailing ID3v1 tag, and the bitrate and play length from the first
// frame header (or a Xing or VBRI header behind it). The library's tag reader and the decoder
// both take a song's length from here, so the length a player shows is the library's.
//
// Plain functions on file descriptors and file-system paths; any thread.

#include <cstddef>
#include <cstdint>

namespace tn::mpeg {

// Audio spans are only looked for in files of at least this size; smaller ones are one span.
inline constexpr int32_t kMinSpanFileSize = 32768;

struct StreamInfo {
    int32_t fileSize = 0;
    int32_t audioOffset = 0;
    int32_t audioSize = 0;
    int32_t bitrate = 0;   // kbit/s; -1 for a variable bitrate; 0 when unknown or free format
    int32_t duration = 0;  // whole seconds
    int32_t channels = 0;  // 1 for a mono stream, 2 for any other; 0 when no header was found
};

// Opens a song file for reading (or writing) without blocking on a FIFO named like one (it is
// refused or fails its first read); retries on EINTR. The descriptor, or -1.
int OpenSongFile(const char* diskPath, int flags);

// Reads up to len bytes at offset, retrying short reads; false on a read error. *got is what
// was read (less at the end of the file).
bool ReadFileAt(int fd, int64_t offset, void* buf, size_t len, size_t* got);

// Whether the file ends in a 128-byte ID3v1 tag ("TAG").
bool HasId3v1(int fd);

// Fills `info` from the open file: the sizes and span first (fileSize and audioSize = the file's
// size, offset 0), then bitrate and duration. A file under kMinSpanFileSize, a read error, or no
// frame header in the first 4 KiB of the span gives false; when no header is found, bitrate and
// duration are set to 0, otherwise they keep what `info` held. A free-format stream is found
// (true) with bitrate and duration 0. `hasId3v1`: the last 128 bytes are a tag, not audio.
bool ReadStreamInfo(int fd, bool hasId3v1, StreamInfo& info);

// The play length in whole seconds of the song file at `diskPath` as the library reads it; 0
// for anything that is not a regular file of less than 2 GiB, cannot be read, or shows no
// frame header.
int32_t SongLength(const char* diskPath);

}  // namespace tn::mpeg
