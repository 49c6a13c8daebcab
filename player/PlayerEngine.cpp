/*
 * Passes the player's playback commands to one CSound and turns its deck events into a kind and a
 * slot number. The constructor initialises the engine and creates both decks before it starts the
 * thread. After that the calls forward directly, and the state of deck 0 is read from a snapshot.
 */
#include "player/PlayerEngine.h"

#include "audio/engine/CSound.h"
#include "audio/mpeg/CDecMP3.h"

namespace tn::player {

bool PlayerEngine::CanDecode(const std::string& diskPath) const {
    CDecMP3 probe;
    return probe.ProbeFile(diskPath.c_str()) != 0;
}

SoundEngine::SoundEngine(EventFn onEvent) : onEvent_(std::move(onEvent)), sound_(std::make_unique<CSound>()) {
    sound_->Init(kBlockSamples, kRate, kChannels, [this](CSound* s, int kind, CBuffer* deck, int, int, int) {
        // Runs under the deck lock, so deck 0 cannot move while it is compared.
        if (onEvent_) onEvent_(kind, deck == s->Deck(0) ? 0 : 1);
        return 0;
    });
    sound_->CreateDeck(0, kBlockSamples, kChannels);
    sound_->CreateDeck(1, kBlockSamples, kChannels);
    sound_->StartThread();
}

// The thread stops while onEvent_ and sound_ still exist, since the callback reaches onEvent_
// through this object.
SoundEngine::~SoundEngine() { sound_->StopThread(); }

void SoundEngine::QueuePlay(const std::string& diskPath) { sound_->QueuePlay(diskPath.c_str()); }
void SoundEngine::QueueCrossfadeOut() { sound_->QueueCrossfadeOut(); }
void SoundEngine::QueueCrossfadeTo(float seconds, const std::string& diskPath) {
    sound_->QueueCrossfadeTo(seconds, diskPath.c_str());
}
void SoundEngine::StopNow() { sound_->StopNow(); }
void SoundEngine::SetMasterVolume(float gain) { sound_->SetMasterVolume(gain); }

DeckState SoundEngine::Deck0() const {
    const SoundSnapshot s = sound_->Snapshot();
    return {s.deck0Open, s.deck0Volume, s.deck0Length, s.deck0Position};
}

}  // namespace tn::player
