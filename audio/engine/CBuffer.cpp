/*
 * Turns a decoder's stereo floats into one block of output. Mix() drives the path: RequestSize()
 * decides how much source to read, the decoder fills samples_, gain and pan are applied there in
 * place, and the result is copied, added or resampled into the accumulator. When the file runs
 * out, Mix() stops the deck and lets the owner's callback supply a successor. Init() has to
 * succeed first, as it sets the owner and the buffer; Open() followed by Start() then makes the
 * deck audible. StepRamps() works on the volume, speed and pan that Mix() reads.
 */
#include "audio/engine/CBuffer.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/engine/CSound.h"
#include "audio/mpeg/CDec.h"

namespace tn::player {

namespace {

// Below this magnitude a sample counts as quiet (16-bit scale).
constexpr float kQuiet = 1000.0f;

}  // namespace

CBuffer::CBuffer(std::unique_ptr<CDec> decoder, bool linearConverter) : decoder_(std::move(decoder)) {
    Clear();
    if (linearConverter) {
        int error = 0;
        // A failed src_new gives null, which the class treats as having no converter, so
        // Resample() falls back to nearest neighbour.
        converter_ = src_new(SRC_LINEAR, 2, &error);
    }
}

CBuffer::~CBuffer() {
    decoder_.reset();
    Clear();
    if (converter_) src_delete(converter_);
}

int CBuffer::Init(CSound* owner, int blockSamples, int channels) {
    Clear();
    if (!owner || blockSamples <= 0) return 0;
    try {
        samples_.assign(size_t(blockSamples) * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    owner_ = owner;
    blockSamples_ = blockSamples;
    channels_ = channels;
    return 1;
}

void CBuffer::Clear() {
    samples_.clear();
    samples_.shrink_to_fit();
    owner_ = nullptr;
    blockSamples_ = channels_ = playing_ = 0;
    ResetGains();
    ClearRamps();
    position_ = 0.0f;
}

int CBuffer::Open(const char* path) {
    Stop();
    if (!decoder_ || !decoder_->Open(path)) return 0;
    ResetConverter();  // the new file's samples do not follow the old one's
    ApplyEffects();
    return 1;
}

void CBuffer::ApplyEffects() {
    if (!decoder_ || !owner_) return;
    const SoundEffects e = owner_->Effects();
    decoder_->SetReverb(e.reverb);
    decoder_->SetEnhance(e.enhance);
    decoder_->SetVocalCancel(e.vocalCancel);
    decoder_->SetPhaseInvert(e.phaseInvert);
    decoder_->SetEqualizerOn(e.equalizerOn);
    decoder_->SetEqualizer(e.equalizerGains);
}

void CBuffer::Stop() {
    if (!playing_) return;
    playing_ = 0;
    CloseDecoder();
}

void CBuffer::CloseDecoder() {
    if (decoder_) decoder_->Close();
}

void CBuffer::SetRamp(int slot, float factor, float target, int stopWhenReached) {
    if (slot < 0 || slot >= kRamps) return;
    ramps_[slot] = Ramp{Ramp::Volume, factor, target, stopWhenReached};
}

void CBuffer::ClearRamps() {
    for (Ramp& r : ramps_) r = Ramp{};
}

void CBuffer::ResetGains() {
    volume_ = 1.0f;
    speed_ = 1.0f;
    pan_ = 0.0f;
}

void CBuffer::StepRamps() {
    for (Ramp& r : ramps_) {
        bool finished = false;
        if (r.kind == Ramp::Volume) {
            // The ramp ends once the product passes the target: from 1.0 with factor 0.5 and
            // target 0.2 the volume goes 0.5, 0.25, then 0.125, which is replaced by 0.2.
            volume_ *= r.step;
            // A factor of exactly 1 would never pass the target, so it jumps there at once, as
            // does a volume that is no longer finite.
            finished = (r.step > 1.0f && volume_ > r.target) || (r.step < 1.0f && volume_ < r.target) ||
                       r.step == 1.0f || !std::isfinite(volume_);
            if (finished) volume_ = r.target;
        } else if (r.kind == Ramp::Speed || r.kind == Ramp::Pan) {
            float& v = r.kind == Ramp::Speed ? speed_ : pan_;
            v += r.step;
            if ((r.step > 0.0f && v > r.target) || (r.step < 0.0f && v < r.target)) v = r.target;
            finished = r.step == 0.0f || v == r.target || !std::isfinite(v);
        }
        if (!finished) continue;
        const int stop = r.stopWhenReached;
        r = Ramp{};
        if (stop) Stop();
    }
}

int CBuffer::RequestSize(int wanted, int have) const {
    if (wanted <= 0) return 0;
    // Source samples per output sample, times both speeds: a 22,050 Hz file on a 44,100 Hz mixer
    // at speed and pitch 1 needs 576 samples for 1,152 of output.
    double w = double(decoder_->Rate()) / double(owner_->Rate()) * wanted * double(speed_) * double(owner_->Pitch());
    if (!std::isfinite(w) || w <= 0.0) return 0;
    // Room in the sample buffer, with three samples to spare.
    w = std::min(w, double(4 * blockSamples_ - 3 - have));
    const int n = int(w);
    return n / 2 * 2;
}

// Walks back two stereo pairs at a time, so the result is a multiple of four and cutting the tail
// keeps left and right aligned. With 12 samples and the last loud one at index 5, group 8-11 is
// quiet and group 4-7 is not, which gives 4.
int CBuffer::CountTrailingQuiet(const float* data, int count) {
    int i = count;
    for (; i >= 4; i -= 4) {
        const float* g = data + i - 4;
        if (std::fabs(g[0]) >= kQuiet || std::fabs(g[1]) >= kQuiet || std::fabs(g[2]) >= kQuiet ||
            std::fabs(g[3]) >= kQuiet)
            break;
    }
    return count - std::max(i, 0);
}

int CBuffer::Mix(float* accumulator, int n) {
    if (!playing_ || !decoder_ || !decoder_->IsOpen() || !owner_ || samples_.empty() || n <= 0 || n > blockSamples_)
        return 0;
    float* buf = samples_.data();
    int t = n;  // output samples still wanted
    int k = 0;  // samples kept in the buffer
    int m = 0;  // samples to mix
    bool followedOn = false;
    for (;;) {
        const int w = RequestSize(t, k);
        if (w <= 0) {
            m = k;
            break;
        }
        const int bytes = k == 0 ? decoder_->Read(buf, w * 4) : decoder_->ReadTrimmed(buf + k, w * 4);
        // Eight bytes hold one pair of floats: 4,604 bytes contain 575 full pairs, hence 1,150
        // samples. The clamp turns a negative result into no samples.
        const int g = std::clamp(bytes, 0, w * 4) / 8 * 2;  // whole stereo pairs
        position_ = float(decoder_->Position()) * 0.01f;
        if (g == w) {
            m = k + g;
            break;
        }
        // The file ran out.
        Stop();
        const SoundEventCallback& callback = owner_->Callback();
        if (!callback && k + g == 0) return 0;
        if (callback) {
            // The deck is already stopped, so playing_ is set afterwards only if the callback
            // started a file. Stopping after the callback would close that new file.
            const int next = callback(owner_, CSound::kDeckEnded, this, 0, 0, 0);
            // The callback opened and started the next file in this deck: its samples follow the
            // old ones without their quiet tail. Once per block; a second end gives silence.
            if (next != 0 && playing_ && !followedOn && decoder_->IsOpen()) {
                followedOn = true;
                const int kept = g - CountTrailingQuiet(buf + k, g);
                k += kept;
                t -= kept;
                continue;
            }
        }
        // Padding to the full request keeps m in the usual proportion to n, so the last samples of
        // a file are not stretched over the whole block.
        std::fill(buf + k + g, buf + k + w, 0.0f);
        m = k + w;
        break;
    }
    if (m <= 0) return 0;
    if (owner_->AutoGainOn()) ApplyAutoGain(m);
    ApplyGainAndPan(m);
    // True once an earlier deck has delivered in this block: the first deck may overwrite the
    // accumulator, later ones must add to it.
    const bool add = owner_->Mixed();
    if (m == n) {
        if (add)
            for (int i = 0; i < n; ++i) accumulator[i] += buf[i];
        else
            std::memcpy(accumulator, buf, size_t(n) * sizeof(float));
    } else {
        Resample(accumulator, m, n, add);
    }
    return n;
}

void CBuffer::ApplyAutoGain(int m) {
    const float* buf = samples_.data();
    const float c = owner_->MasterGain() * volume_ * (decoder_->EqualizerOn() ? decoder_->PreampFactor() : 1.0f);
    float hi = 0.0f, lo = 0.0f;
    for (int i = 0; i < m; ++i) {
        hi = std::max(hi, buf[i]);
        lo = std::min(lo, buf[i]);
    }
    hi *= c;
    lo *= c;
    // Scaled peaks of 40,000 and -20,000 give about 0.82 and 1.64; the smaller is the gain at
    // which neither side exceeds the 16-bit range.
    const float up = hi != 0.0f ? 32767.0f / hi : 0.0f;
    const float down = lo != 0.0f ? -32768.0f / lo : 0.0f;
    // The side that comes nearer to full scale sets the factor; a block with samples of one sign
    // only is limited by that side.
    float factor = 1.0f;
    if (up != 0.0f && down != 0.0f)
        factor = std::min(up, down);
    else if (up != 0.0f)
        factor = up;
    else if (down != 0.0f)
        factor = down;
    AutoGainState& s = owner_->GainState();
    s.history[s.index] = factor;
    // The minimum is refreshed once per 32 calls. All decks share this state, so two sounding
    // decks fill the history in 16 blocks. Starting from 1.0 keeps quiet passages from being
    // boosted.
    if (++s.index == AutoGainState::kHistory) {
        s.index = 0;
        s.minimum = 1.0f;
        for (float f : s.history) s.minimum = std::min(s.minimum, f);
    }
    // A sixteenth of the way towards the minimum, as four halvings.
    float x = (s.current + s.minimum) * 0.5f;
    // With current 1.0 and minimum 0.5, x runs through 0.75, 0.875 and 0.9375, and current becomes
    // 0.96875.
    x = (s.current + x) * 0.5f;
    x = (s.current + x) * 0.5f;
    s.current = (x + s.current) * 0.5f;
}

void CBuffer::ApplyGainAndPan(int m) {
    float gain = owner_->MasterGain() * volume_ * (decoder_->EqualizerOn() ? decoder_->PreampFactor() : 1.0f);
    if (owner_->AutoGainOn()) gain *= owner_->GainState().current;
    const float sum = owner_->MasterPan() + pan_;
    if (gain == 1.0f && sum == 0.0f) return;
    // The two pans add up and saturate: 0.8 and 0.5 act as 1. Panning lowers the far side and
    // leaves the near one at full gain, so 0.5 halves the left channel.
    const float p = std::clamp(sum, -1.0f, 1.0f);
    const float left = p > 0.0f ? gain * (1.0f - p) : gain;
    const float right = p < 0.0f ? gain * (1.0f + p) : gain;
    float* buf = samples_.data();
    for (int i = 0; i + 1 < m; i += 2) {
        buf[i] *= left;
        buf[i + 1] *= right;
    }
}

void CBuffer::Resample(float* accumulator, int m, int n, bool add) {
    const float* buf = samples_.data();
    const int inFrames = m / 2;
    const int outFrames = n / 2;
    // The converter overwrites its output and carries state from one block to the next, so it
    // cannot serve decks that add to the accumulator; those use the loop below.
    if (!add && converter_) {
        SRC_DATA d{};
        d.data_in = buf;
        d.data_out = accumulator;
        d.input_frames = inFrames;
        d.output_frames = outFrames;
        d.src_ratio = double(n) / double(m);
        d.end_of_input = 0;
        converterResult_ = src_process(converter_, &d);
        if (converterResult_ != 0) return;  // the accumulator stays as it was
        // The converter holds its last input frame back; the block is completed with the last
        // frame it gave, so that it has no hole.
        const long gen = d.output_frames_gen;
        if (gen > 0)
            for (long j = gen; j < outFrames; ++j) {
                accumulator[2 * j] = accumulator[2 * gen - 2];
                accumulator[2 * j + 1] = accumulator[2 * gen - 1];
            }
        return;
    }
    if (inFrames <= 0) return;
    // Nearest neighbour: output frame j takes source frame floor(j x inFrames / outFrames).
    for (int j = 0; j < outFrames; ++j) {
        // With 3 source and 4 output frames, j = 0, 1, 2, 3 picks frames 0, 0, 1, 2. The 64-bit
        // product cannot overflow, and s stays below inFrames.
        const int s = int(int64_t(j) * inFrames / outFrames);
        if (add) {
            accumulator[2 * j] += buf[2 * s];
            accumulator[2 * j + 1] += buf[2 * s + 1];
        } else {
            accumulator[2 * j] = buf[2 * s];
            accumulator[2 * j + 1] = buf[2 * s + 1];
        }
    }
}

void CBuffer::ResetConverter() {
    if (converter_) src_reset(converter_);
}

}  // namespace tn::player
