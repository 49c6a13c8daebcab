#pragma once
// lumeo's mixer: a CSound of the lumeo form of the engine with decks 0 and 1 and its output
// thread, driven through PlayerEngine. Built and destroyed on the UI thread; the event callback
// runs on the mixer's thread under its deck lock. The sink comes from TAVENORA_AUDIO at each open
// of the device.

#include <functional>
#include <memory>

#include "platform/WaveOut.h"
#include "standalone-player/PlayerEngine.h"

namespace tn::player {
class CSound;
}

namespace tn::lumeo {

class LumeoEngine : public PlayerEngine {
public:
    static constexpr int kBlockSamples = 6464;
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    // (kind, the deck is deck 0, value): kind 0 a deck ran out (non-zero: the callback started
    // the next file in it), kind 1 deck 0's position in hundredths of a second.
    using EventFn = std::function<int(int kind, bool deck0, int value)>;

    // Initialises the mixer, makes decks 0 and 1 and starts the output thread.
    explicit LumeoEngine(EventFn onEvent, platform::WaveOut::DoneFn bufferDone = nullptr);
    // Stops the output thread.
    ~LumeoEngine() override;
    LumeoEngine(const LumeoEngine&) = delete;
    LumeoEngine& operator=(const LumeoEngine&) = delete;

    void QueuePlay(const std::string& diskPath) override;
    void QueueStopAndPlay(const std::string& diskPath) override;
    void QueueCrossfadeOut() override;
    void QueueFadeOut() override;
    void QueueCrossfadeTo(float seconds, const std::string& diskPath) override;
    void RunCommands() override;
    void StopNow() override;
    int Rename(const std::string& diskPath) override;
    void WaitRamps() override;
    float Position() const override;
    bool DecksPlaying() const override;
    void SetMixerValues(const MixerValues& values) override;

    player::CSound& Sound() { return *sound_; }

private:
    EventFn onEvent_;
    std::unique_ptr<player::CSound> sound_;
};

}  // namespace tn::lumeo
