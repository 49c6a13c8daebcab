#pragma once
// What the player window drives of the audio engine: the queue operations, the immediate stop,
// the master volume and a look at deck 0. SoundEngine is the real one (a main-profile CSound
// with decks 0 and 1 and its output thread); tests put a recorder in its place.

#include <functional>
#include <memory>
#include <string>

namespace tn::player {

class CSound;

// Deck 0 as it stood after the latest mixed block.
struct DeckState {
    bool open = false;    // its decoder holds a file
    float volume = 0.0f;  // 1.0 when no fade runs
    int length = 0;       // seconds; 0 when the file gives none
    int position = 0;     // hundredths of a second
};

// UI thread.
class PlayerEngine {
public:
    virtual ~PlayerEngine() = default;
    // Paths as the file system spells them.
    virtual void QueuePlay(const std::string& diskPath) = 0;
    virtual void QueueCrossfadeOut() = 0;
    virtual void QueueCrossfadeTo(float seconds, const std::string& diskPath) = 0;
    virtual void StopNow() = 0;
    virtual void SetMasterVolume(float gain) = 0;
    virtual DeckState Deck0() const = 0;
    // Whether a deck could open the file: the decoder finds a frame confirmed by the ones after
    // it. Reads the file's start on the calling thread.
    virtual bool CanDecode(const std::string& diskPath) const;
};

class SoundEngine : public PlayerEngine {
public:
    static constexpr int kBlockSamples = 6464;
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    // (event kind, slot of the deck it concerns: 0, or 1 for any other deck), called on the
    // output thread. The sink comes from TAVENORA_AUDIO at each open of the device.
    using EventFn = std::function<void(int kind, int deckSlot)>;

    explicit SoundEngine(EventFn onEvent);
    // Stops the output thread.
    ~SoundEngine() override;
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    void QueuePlay(const std::string& diskPath) override;
    void QueueCrossfadeOut() override;
    void QueueCrossfadeTo(float seconds, const std::string& diskPath) override;
    void StopNow() override;
    void SetMasterVolume(float gain) override;
    DeckState Deck0() const override;

    CSound& Sound() { return *sound_; }

private:
    EventFn onEvent_;
    std::unique_ptr<CSound> sound_;
};

}  // namespace tn::player
