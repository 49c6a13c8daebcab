#pragma once
// One playback deck of the mixer: a decoder, and per output block the samples it pulls from it
// with volume, pan, automatic gain, volume ramps, reading speed and resampling to the output
// rate, written or added into the mixer's accumulator.
//
// Thread: the mixer's output thread, or any thread holding the mixer's deck lock
// (CSound::LockDecks).

#include <memory>
#include <vector>

class CDec;
struct SRC_STATE_tag;

namespace tn::player {

class CSound;

class CBuffer {
public:
    struct Ramp {
        enum Kind { Idle = 0, Volume = 1, Speed = 2, Pan = 3 };
        int kind = Idle;
        float step = 0.0f;  // volume factor, or speed / pan step
        float target = 0.0f;
        int stopWhenReached = 0;
    };
    static constexpr int kRamps = 4;

    // `linearConverter`: the first deck of a block resamples through libsamplerate's linear
    // converter (the main program's engine); without it every deck uses nearest neighbour.
    CBuffer(std::unique_ptr<CDec> decoder, bool linearConverter);
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Allocates the sample buffer (four blocks); 0 when that fails.
    int Init(CSound* owner, int blockSamples, int channels);
    // Frees the sample buffer and restores the defaults; leaves the decoder as it is.
    void Clear();

    // Stops the deck and opens the path in its decoder, with the mixer's effects; does not start.
    int Open(const char* path);
    // Copies the mixer's effect settings into the decoder.
    void ApplyEffects();
    void Start() { playing_ = 1; }
    // Stops the deck and closes its decoder's file (when it played).
    void Stop();
    void CloseDecoder();

    // Slot 0-3 becomes a volume ramp: the volume is multiplied by `factor` once per block until it
    // passes `target`, then set to it; with `stopWhenReached` the deck then stops.
    void SetRamp(int slot, float factor, float target, int stopWhenReached);
    void ClearRamps();
    void ResetGains();
    // Advances every ramp by one block.
    void StepRamps();

    // Mixes one block of `count` samples into the accumulator; `count` when the deck put samples
    // there, 0 otherwise.
    int Mix(float* accumulator, int count);

    // Samples at the end of `data` in the quiet groups of four (every value below 1000 in
    // magnitude) before the last group holding a louder one.
    static int CountTrailingQuiet(const float* data, int count);

    CDec* Decoder() const { return decoder_.get(); }
    bool Playing() const { return playing_ != 0; }
    float Volume() const { return volume_; }
    float Speed() const { return speed_; }
    float Pan() const { return pan_; }
    void SetVolume(float v) { volume_ = v; }
    void SetSpeed(float v) { speed_ = v; }
    void SetPan(float v) { pan_ = v; }
    const Ramp& RampAt(int slot) const { return ramps_[slot]; }
    // Seconds: the decoder's position after the latest read.
    float Position() const { return position_; }
    void SetPosition(float seconds) { position_ = seconds; }
    int ConverterResult() const { return converterResult_; }

private:
    // Samples to read for `wanted` output samples at the current rates and speeds: even, and
    // small enough to leave room for `have` samples already in the sample buffer.
    int RequestSize(int wanted, int have) const;
    void ApplyAutoGain(int m);
    void ApplyGainAndPan(int m);
    void Resample(float* accumulator, int m, int n, bool add);
    void ResetConverter();

    std::unique_ptr<CDec> decoder_;
    CSound* owner_ = nullptr;
    std::vector<float> samples_;
    int blockSamples_ = 0;
    int channels_ = 0;
    int playing_ = 0;
    float volume_ = 1.0f;
    float speed_ = 1.0f;
    float pan_ = 0.0f;
    Ramp ramps_[kRamps];
    float position_ = 0.0f;
    SRC_STATE_tag* converter_ = nullptr;
    int converterResult_ = 0;
};

}  // namespace tn::player
