#pragma once
// Decoding core of the MPEG audio decoder: layers I, II and III of MPEG-1, MPEG-2 and MPEG-2.5,
// turning one frame body into interleaved stereo floats on the 16-bit scale (full scale +-32768).
// All buffers live in the object; decoding allocates nothing.

#include <cstdint>

#include "audio/mpeg/MpegDsp.h"
#include "audio/mpeg/MpegReader.h"

namespace tn::mpeg {

// Receives the two channels' 576 spectral lines of every layer III granule, after stereo
// processing and before alias reduction (the equaliser and spectral effects hang here). Short
// blocks come in the standard order: line 3f + w holds frequency f of window w. With one channel
// the second holds no lines of this granule and is not synthesised.
class SpectrumHook {
public:
    // Returns true when it changed lines (the core then looks for the last non-zero one again).
    virtual bool ProcessGranule(double* left, double* right, int channels) = 0;

protected:
    ~SpectrumHook() = default;
};

class BitReader;

class MpegCore {
public:
    static constexpr int kMaxSamples = 1152;  // per channel and frame
    static constexpr int kMaxBody = 4096;     // frame body bytes after the header

    MpegCore();

    // Empties the synthesis and overlap buffers and the bit reservoir.
    void Reset();
    // Forgets the bit reservoir only (after a jump in the stream).
    void ClearReservoir() { resvLen_ = 0; }

    // Decode one frame body (after the header and the checksum) of `size` bytes, followed in
    // memory by at least 8 readable bytes. `out` receives SamplesPerFrame(h) stereo pairs.
    // Return the pairs written, or -1 for a frame that cannot be decoded (invalid side
    // information, main data out of reach): then nothing is written and the synthesis state
    // stays as it was.
    int DecodeLayer1(const FrameHeader& h, const uint8_t* body, int size, float* out);
    int DecodeLayer2(const FrameHeader& h, const uint8_t* body, int size, float* out);
    int DecodeLayer3(const FrameHeader& h, const uint8_t* body, int size, float* out);
    int Decode(const FrameHeader& h, const uint8_t* body, int size, float* out);

    // Alias-reduction butterfly coefficients (rebuilt by the decoder's enhance switch).
    void SetAliasCoefficients(const double cs[8], const double ca[8]);
    void StandardAliasCoefficients();

    void SetSpectrumHook(SpectrumHook* hook) { hook_ = hook; }

private:
    struct Granule {
        int part23 = 0, bigValues = 0, globalGain = 0, sfCompress = 0;
        int windowSwitching = 0, blockType = 0, mixed = 0;
        int tableSelect[3] = {0, 0, 0};
        int subblockGain[3] = {0, 0, 0};
        int region1Start = 0, region2Start = 0;
        int preflag = 0, sfScale = 0, count1Table = 0;
    };

    // Synthesis of `slots` time slots of 32 subband samples per channel into 32 stereo output
    // samples each (a single channel is copied into both).
    void SynthesizeFrame(int channels, const double (*sb)[2][32], int slots, float* out);

    // Layer III pieces.
    bool ReadSideInfo(const FrameHeader& h, const uint8_t* body, int siSize, int& mainDataBegin);
    void ReadScaleFactors(const FrameHeader& h, int gr, int ch, BitReader& br);
    int DecodeSpectrum(const Granule& g, uint64_t pos, uint64_t end, double* xr);
    void Requantize(const FrameHeader& h, const Granule& g, int ch, int nz, double* xr);
    void Stereo(const FrameHeader& h, int gr, double (*xr)[576], int* nz);
    void Hybrid(const Granule& g, int ch, double* xr, int nz, double (*out)[2][32]);

    // Synthesis state: a ring of vectors of 64 values per channel, newest at vpos_.
    alignas(64) double v_[2][kRingVectors][64];
    int vpos_[2];

    // Layer III state.
    alignas(64) double overlap_[2][18][32];  // by time sample, then subband
    double cs_[8], ca_[8];
    uint8_t md_[512 + kMaxBody + 32];  // reservoir then this frame's main data, zero-padded
    int resvLen_ = 0;
    Granule gi_[2][2];  // [granule][channel]
    int scfsi_[2][4];
    int sfl_[2][23];      // long-block scale factors per channel
    int sfs_[2][13][3];   // short-block scale factors per channel
    int isMaxL_[23];      // MPEG-2 intensity: illegal position per band of the right channel
    int isMaxS_[13];
    SpectrumHook* hook_ = nullptr;
    const DspKernels* dsp_;
};

}  // namespace tn::mpeg
