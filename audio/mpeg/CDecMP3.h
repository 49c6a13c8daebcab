#pragma once
// MPEG-1, MPEG-2 and MPEG-2.5 audio decoder (layers I, II and III) behind the CDec interface.
// The object is large (its decoding buffers live inside); each deck keeps one on the heap.

#include <cstdint>
#include <memory>

#include "audio/mpeg/CDec.h"
#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegReader.h"
#include "audio/mpeg/ReverbRing.h"

class CDecMP3 : public CDec, private tn::mpeg::SpectrumHook {
public:
    // Where the main program's decoder and lumeo's differ, and the reverb memory to use.
    struct Options {
        // Header positions a frame search tries before it gives up.
        int searchPositions = 0x8000;
        // The length from the first frame's size and the file's size instead of the library's.
        bool firstFrameLength = false;
        // Rename(path) takes the open file's own path and renames it to that path without its
        // last five characters (a download's ".TAVE").
        bool renameDropsSuffix = false;
        // Shared by every decoder of a mixer; null gives the decoder a ring of its own.
        tn::player::ReverbRing* reverb = nullptr;
    };

    CDecMP3();
    explicit CDecMP3(const Options& options);
    ~CDecMP3() override;

    void Reset() override;
    int Open(const char* path) override;
    int Close() override;
    int Read(void* dst, int bytes) override;
    int Seek(float seconds) override;
    int GetFilePosition() override;
    int UpdatePosition() override;
    int ReadTrimmed(void* dst, int bytes) override;
    int Rename(const char* newPath) override;
    void SetEqualizer(const float values[17]) override;
    void SetEnhance(int on) override;
    void SetReverb(int level) override;

    // 1 when the file holds MPEG audio (a frame confirmed by the frames after it). Builds no
    // tables and leaves the decoder closed.
    int ProbeFile(const char* path);

    // One frame: its byte count (9,216 for an MPEG-1 layer II or III frame), 0 at the end of the
    // data, -1 for a frame that could not be decoded. `out` needs room for 1,152 stereo pairs.
    int DecodeFrame(void* out);
    // As DecodeFrame, without the leading quiet samples (below 1000.0), in whole stereo pairs.
    int DecodeFrameTrimmed(void* out);

    // Frame synchronisation: 1 found (the reader stands at the frame), 0 end of data, -1 gave up.
    // Option 1 skips a RIFF/WAVE header, option 4 an ID3v2 tag.
    int FindFrame(int options);
    // The next frame's body into the frame buffer; 0 at the end of the data.
    int ReadFrame();

    const tn::mpeg::FrameHeader& Header() const { return header_; }

    static constexpr int kFrameFloats = 2 * tn::mpeg::MpegCore::kMaxSamples;
    static constexpr int kHoldBytes = 147456;

private:
    // The equaliser and spectral effects on one layer III granule.
    bool ProcessGranule(double* left, double* right, int channels) override;

    // Returns 1 when the header h (decoded into `first`) is followed by four more, 0 when the data
    // ended, -1 when it is rejected.
    int ConfirmFrame(uint32_t h, tn::mpeg::FrameHeader& first);
    int SkipWave();
    int SkipId3();
    // Read and ReadTrimmed: held-over samples, then whole frames; the first frame decoded is
    // trimmed when `trimFirst`.
    int ReadFrames(void* dst, int bytes, bool trimFirst);
    // Copies held-over samples (at most `bytes`); returns the bytes copied.
    int TakeHeld(uint8_t* dst, int bytes);
    // Copies what fits of the frame in frameOut_ and holds the rest; returns the bytes copied.
    int Deliver(uint8_t* dst, int room, int frameBytes);
    // Moves the reader to `offset` and looks for a frame there; false closes the decoder.
    bool SeekToOffset(int64_t offset);
    int64_t AudioBytes() const;
    // The play length the library records for the open file (whole seconds, 0 when none).
    int LibraryLength() const;
    // How long the data lasts at the first frame's size.
    double EstimatedSeconds() const;
    // Whole seconds: the file's size in whole first frames (header included), 0 when none.
    int FirstFrameLength() const;

    Options options_;
    std::unique_ptr<tn::player::ReverbRing> ownRing_;

    tn::mpeg::MpegReader reader_;
    tn::mpeg::FrameHeader header_;
    tn::mpeg::MpegCore core_;
    int64_t audioStart_ = 0;  // offset of the first frame
    // Version, layer and sampling bits of the open stream's headers; a resynchronisation only
    // accepts frames that agree (0 while nothing is open).
    uint32_t streamBits_ = 0;
    double duration_ = 0.0;   // seconds that position and seeking divide, 0 when unknown

    alignas(16) float hold_[kHoldBytes / 4];
    int holdBytes_ = 0;
    int holdOffset_ = 0;
    alignas(16) float frameOut_[kFrameFloats];
    alignas(16) float scratch_[kFrameFloats];
    alignas(16) uint8_t body_[tn::mpeg::MpegCore::kMaxBody + 32];
    int bodySize_ = 0;

    double eqCurve_[576];
    double cs_[8], ca_[8];
};
