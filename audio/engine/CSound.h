#pragma once
// The mixer of the audio engine: up to four decks, a queue of commands that any thread fills,
// and an output thread that, block by block, runs the commands, mixes the decks into a float
// accumulator, converts it to 16-bit PCM and writes it to the wave output.
//
// Threads. Setup (the constructor, Init, Reset, SetDecoderFactory, SetBufferDoneCallback,
// Output) runs while the output thread is stopped. The queue, the settings, Snapshot and
// Position may be used from any thread. The output thread holds the deck lock while it runs
// commands and mixes (not while it writes to the device); every other thread that touches a
// deck goes through StopNow, StopDeck, ApplyEffects, Rename, WaitRamps or LockDecks, which take
// that lock, so they act between blocks and are done when they return. The event callback runs
// with the deck lock held: it may queue commands and call RunCommands, but must not stop the
// thread or create, free or move decks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/EngineProfile.h"
#include "audio/mpeg/ReverbRing.h"
#include "platform/WaveOut.h"

class CDec;

namespace tn::player {

class CBuffer;
class CSound;

// (mixer, event kind, deck, value, 0, 0). Kind 0: the deck's decoder delivered less than it was
// asked for; a nonzero return says the callback opened and started the next file in that deck.
// Kind 1: deck 0's position in hundredths of a second.
using SoundEventCallback = std::function<int(CSound* sound, int kind, CBuffer* deck, int value, int, int)>;
// Makes the decoder of a new deck in place of the profile's (tests give fakes).
using DecoderFactory = std::function<std::unique_ptr<CDec>()>;

struct SoundCommand {
    static constexpr int kMaxPath = 4096;
    int kind = 0;
    float seconds = 0.0f;
    char path[kMaxPath + 1] = {};
};

// The settings a deck copies into its decoder when it opens a file (or on ApplyEffects).
struct SoundEffects {
    int enhance = 0;
    int reverb = 0;  // 0 off, 1 light, 2 deep
    int vocalCancel = 0;
    int phaseInvert = 0;
    int equalizerOn = 0;
    // 16 band gains, then the preamp value; 1.0 is flat.
    float equalizerGains[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// The automatic gain of all decks of one mixer.
struct AutoGainState {
    static constexpr int kHistory = 32;
    float current = 1.0f;
    float minimum = 1.0f;
    float history[kHistory] = {};
    int index = 0;
};

// What a display reads, as it stood after the latest block.
struct SoundSnapshot {
    float position = 0.0f;  // seconds, deck 0
    bool deckPlaying[4] = {};
    bool deck0Open = false;
    float deck0Volume = 0.0f;
    int deck0Length = 0;    // seconds
    int deck0Position = 0;  // hundredths of a second, the decoder's
    int deck0Rate = 0;
    int deck0Bitrate = 0;
    int deck0Channels = 0;
    int queued = 0;            // commands waiting
    uint64_t blocks = 0;       // blocks mixed so far, with sound or without
    uint64_t blocksWithSound = 0;
};

class CSound {
public:
    enum EventKind { kDeckEnded = 0, kPosition = 1 };
    enum CommandKind { kPlay = 1, kStopAndPlay = 2, kCrossfadeOut = 3, kFadeOut = 4, kCrossfadeTo = 5 };
    static constexpr int kQueueSlots = 128;
    static constexpr int kDecks = 4;
    static constexpr float kFadeFloor = 0.01f;
    static constexpr int kOpenRetryMs = 1000;
    static constexpr int kRetryRampSteps = 100;
    static constexpr int kSilentPollMs = 200;

    explicit CSound(const EngineProfile& profile = EngineProfile::Main());
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // ---- setup ----
    // Stores the block size (samples, channels interleaved), rate, channels and callback and
    // allocates the output block and the accumulator; returns 1.
    int Init(int blockSamples, int rate, int channels, SoundEventCallback callback);
    // Stops the thread, frees the buffers and decks, and restores every default.
    void Reset();
    void SetDecoderFactory(DecoderFactory factory);
    // Called on the wave output's thread with each buffer once it has been played.
    void SetBufferDoneCallback(platform::WaveOut::DoneFn fn);
    platform::WaveOut& Output() { return wave_; }

    // ---- decks (under the deck lock; refused inside the mixing loop) ----
    int CreateDeck(int index, int blockSamples, int channels);
    void FreeDeck(int index);
    // 0 <= to < from <= 3: the deck in `from` goes to `to`, those in between move up by one.
    void MoveDeck(int to, int from);
    CBuffer* Deck(int index) const;

    // ---- the output thread (not from the output thread itself) ----
    void StartThread();
    // Ends the thread: ends a wait for the device, lets queued audio play (bounded) and joins.
    void StopThread();
    bool Running() const { return run_.load(); }
    bool ThreadAlive() const { return alive_.load(); }

    // ---- the queue (any thread) ----
    // False when the command was dropped: the queue holds 128 commands, or the path is null or
    // longer than 4,096 bytes.
    bool QueuePlay(const char* path);
    bool QueueStopAndPlay(const char* path);
    bool QueueCrossfadeOut();
    bool QueueFadeOut();
    bool QueueCrossfadeTo(float seconds, const char* path);
    // Any kind (the output thread skips kinds outside 1-5); `path` may be null.
    bool Queue(int kind, float seconds, const char* path);
    int QueuedCommands() const;
    // Runs the queued commands in order. Inside the mixing loop (from the event callback) it
    // stops before a command that moves decks, which then waits for the next block.
    void RunCommands();

    // ---- deck operations from any thread other than the callback's ----
    // Stops decks 0 and 1 at once; position 0, event 1 with value 0.
    void StopNow();
    void StopDeck(int index);
    void ApplyEffects(int index);
    // Renames the file open in deck 0 or 1 (CDec::Rename); 1 when one was renamed.
    int Rename(const char* path);
    // Before shut-down: waits while the first ramp of deck 0, then deck 1, is running.
    void WaitRamps();
    std::unique_lock<std::recursive_mutex> LockDecks() { return std::unique_lock(deckMutex_); }

    // ---- settings (any thread; decks read them every block) ----
    void SetMasterVolume(float gain) { masterGain_ = gain; }
    float MasterGain() const { return masterGain_; }
    void SetMasterPan(float pan) { masterPan_ = pan; }
    float MasterPan() const { return masterPan_; }
    void SetPitch(float pitch) { pitch_ = pitch; }
    float Pitch() const { return pitch_; }
    void SetAutoGain(int on) { autoGain_ = on; }
    int AutoGainOn() const { return autoGain_; }
    // Reach a deck's decoder when it next opens a file, or through ApplyEffects.
    void SetEffects(const SoundEffects& effects);
    SoundEffects Effects() const;

    // ---- mixing (the output thread, or a holder of the deck lock) ----
    // One block: commands, decks, conversion. The block size when the decks produced sound
    // (the output block holds it), 0 when none did (the output block keeps its old contents).
    int MixBlock();
    bool Mixed() const { return mixed_ != 0; }
    AutoGainState& GainState() { return gain_; }
    ReverbRing& Reverb() { return *reverb_; }
    const SoundEventCallback& Callback() const { return callback_; }
    const int16_t* OutputBlock() const { return output_.data(); }
    const float* Accumulator() const { return accumulator_.data(); }

    // ---- reading (any thread) ----
    const EngineProfile& Profile() const { return profile_; }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    int BlockSize() const { return blockSize_; }
    float Position() const { return position_; }
    SoundSnapshot Snapshot() const;
    uint64_t Underruns() const { return wave_.underruns(); }
    // CPU time the output thread has used, in seconds.
    double ThreadCpuSeconds() const { return double(cpuNanos_.load()) * 1e-9; }

private:
    void RunCommand(const SoundCommand& c);
    void PlayInDeck0(const char* path);
    void RaiseEvent(int kind, CBuffer* deck, int value);
    void TakeSnapshot();
    void ThreadProc();
    // Sleeps up to `ms`, waking early for a stop (and, when `wakeOnCommand`, for a command).
    void Doze(int ms, bool wakeOnCommand);

    const EngineProfile& profile_;
    DecoderFactory factory_;
    SoundEventCallback callback_;
    int rate_ = 44100;
    int channels_ = 0;
    int blockSize_ = 0;
    std::vector<int16_t> output_;
    std::vector<float> accumulator_;
    std::unique_ptr<CBuffer> decks_[kDecks];
    int mixed_ = 0;
    std::atomic<float> masterGain_{1.0f};
    std::atomic<float> masterPan_{0.0f};
    std::atomic<float> pitch_{1.0f};
    std::atomic<int> autoGain_{0};
    std::atomic<float> position_{0.0f};

    // The deck lock (recursive: the callback, run under it, may run commands).
    std::recursive_mutex deckMutex_;
    bool inMix_ = false;  // under the deck lock: the decks are being mixed

    mutable std::mutex queueMutex_;
    std::unique_ptr<SoundCommand[]> slots_;
    int count_ = 0;  // slots filled since the queue was last emptied
    int head_ = 0;   // next slot to run

    mutable std::mutex effectsMutex_;
    SoundEffects effects_;

    mutable std::mutex snapshotMutex_;
    SoundSnapshot snapshot_;
    uint64_t blocks_ = 0;
    uint64_t blocksWithSound_ = 0;

    // The process-wide state of the original engine, one set per mixer.
    platform::WaveOut wave_;
    platform::WaveOut::DoneFn bufferDone_;
    AutoGainState gain_;
    std::unique_ptr<ReverbRing> reverb_;

    std::thread thread_;
    std::atomic<bool> run_{false};
    std::atomic<bool> alive_{false};
    std::atomic<int64_t> cpuNanos_{0};
    std::mutex dozeMutex_;
    std::condition_variable dozeCv_;
    bool wake_ = false;
};

}  // namespace tn::player
