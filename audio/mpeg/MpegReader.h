#pragma once
// Input side of the MPEG audio decoder: a buffered file reader that can look ahead and step back
// during frame synchronisation, and the 4-byte frame header.

#include <cstdint>
#include <memory>

namespace tn::mpeg {

// The decoded fields of one frame header.
struct FrameHeader {
    int channels = 2;        // 1 for single-channel mode
    int lsf = 0;             // 1 for MPEG-2 and MPEG-2.5 (lower sampling frequencies)
    int mpeg25 = 0;
    int layer = 0;           // 1..3
    int protection = 0;      // 1 when a 16-bit checksum follows the header
    int bitrateIndex = 0;
    int samplingIndex = 0;   // 0..8: MPEG-1 0-2, MPEG-2 3-5, MPEG-2.5 6-8
    int padding = 0;
    int privateBit = 0;
    int mode = 0;
    int modeExt = 0;
    int emphasis = 0;
    int frameSize = 0;       // bytes after the header; 0 for free format
    int sideInfoSize = 0;    // layer III only
    int paddingBytes = 0;    // 4 x padding for layer I, else the padding bit
    int freeFormatSize = 0;  // body size of a free-format stream without padding; 0 for fixed sizes
};

// True when the word can start a frame: sync, a layer, a bitrate index other than 15, a rate.
inline bool HeaderValid(uint32_t w) {
    return (w & 0xFFE00000u) == 0xFFE00000u && ((w >> 17) & 3) != 0 && ((w >> 12) & 15) != 15 &&
           ((w >> 10) & 3) != 3;
}

// Fills h from w (all fields but freeFormatSize); false for an invalid word.
bool DecodeHeader(uint32_t w, FrameHeader& h);

// Samples per channel in a frame of this header.
inline int SamplesPerFrame(const FrameHeader& h) {
    return h.layer == 1 ? 384 : (h.layer == 3 && h.lsf) ? 576 : 1152;
}

// A file read through a sliding window. Bytes after a Mark() stay in the window until Restore()
// returns to them, so a frame search can read several frames ahead and come back.
class MpegReader {
public:
    // Holds the largest look-ahead of a search: five free-format frames and the 3,840-byte slide.
    static constexpr int kWindow = 64 * 1024;

    MpegReader() = default;
    ~MpegReader() { Close(); }
    MpegReader(const MpegReader&) = delete;
    MpegReader& operator=(const MpegReader&) = delete;

    // Opens read-only; on failure reports the path and the error on stderr.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // File size less a trailing 128-byte ID3v1 tag; -1 when unknown.
    int64_t DataLength() const { return dataLength_; }
    // The whole file's size; -1 when unknown.
    int64_t FileSize() const { return fileSize_; }

    // Bytes read (fewer at the end of the file), negative on a read error.
    int ReadBytes(uint8_t* dst, int n);
    // n bytes; a short read is zero-filled and succeeds, nothing at all fails.
    bool ReadExact(uint8_t* dst, int n);
    bool ReadWord(uint32_t& w);
    bool ShiftByte(uint32_t& w);
    // Gives back the word just read.
    void Unread4() { pos_ = pos_ >= 4 ? pos_ - 4 : 0; }

    void Mark() {
        marking_ = true;
        mark_ = pos_;
    }
    void Restore() {
        marking_ = false;
        pos_ = mark_;
    }

    // Moves forward; bytes already buffered are used first.
    bool SkipForward(int64_t n);
    // Moves to an absolute offset and empties the window.
    bool SeekTo(int64_t offset);
    // Offset of the next byte to be read.
    int64_t Tell() const { return base_ + pos_; }

private:
    // Makes at least `need` bytes available at pos_ when the file has them; returns how many are.
    int Fill(int need);

    int fd_ = -1;
    int64_t dataLength_ = -1;
    int64_t fileSize_ = -1;
    std::unique_ptr<uint8_t[]> buf_;
    int64_t base_ = 0;  // file offset of buf_[0]
    int len_ = 0;       // valid bytes in buf_
    int pos_ = 0;       // read position in buf_
    int mark_ = 0;
    bool marking_ = false;
    bool error_ = false;
};

}  // namespace tn::mpeg
