/*
 * Passes the player's calls on to one CSound and reduces its callback to the three values of
 * EventFn. The constructor prepares the mixer and both decks before it starts the output thread,
 * and the destructor stops that thread before the members go. Playback calls are plain forwards
 * with the path as a C string, while SetMixerValues splits one set of values between the mixer's
 * setters and an effects block.
 */
#include "standalone-player/LumeoEngine.h"

#include <algorithm>

#include "audio/engine/CSound.h"

namespace tn::lumeo {

LumeoEngine::LumeoEngine(EventFn onEvent, platform::WaveOut::DoneFn bufferDone)
    : onEvent_(std::move(onEvent)), sound_(std::make_unique<player::CSound>(player::EngineProfile::Lumeo())) {
    // The lambda holds this and reads onEvent_, which is declared before sound_ and so is ready
    // first. An empty onEvent_ answers 0, as if no next file was started.
    sound_->Init(kBlockSamples, kRate, kChannels,
                 [this](player::CSound* s, int kind, player::CBuffer* deck, int value, int, int) {
                     // Under the deck lock: deck 0 cannot move while it is compared.
                     return onEvent_ ? onEvent_(kind, deck == s->Deck(0), value) : 0;
                 });
    // Set before StartThread, so the callback is in place when the first buffer finishes.
    if (bufferDone) sound_->SetBufferDoneCallback(std::move(bufferDone));
    sound_->CreateDeck(0, kBlockSamples, kChannels);
    sound_->CreateDeck(1, kBlockSamples, kChannels);
    sound_->StartThread();
}

// The thread must end first, because its callback still uses onEvent_ through this.
LumeoEngine::~LumeoEngine() { sound_->StopThread(); }

void LumeoEngine::QueuePlay(const std::string& diskPath) { sound_->QueuePlay(diskPath.c_str()); }
void LumeoEngine::QueueStopAndPlay(const std::string& diskPath) { sound_->QueueStopAndPlay(diskPath.c_str()); }
void LumeoEngine::QueueCrossfadeOut() { sound_->QueueCrossfadeOut(); }
void LumeoEngine::QueueFadeOut() { sound_->QueueFadeOut(); }
void LumeoEngine::QueueCrossfadeTo(float seconds, const std::string& diskPath) {
    sound_->QueueCrossfadeTo(seconds, diskPath.c_str());
}
void LumeoEngine::RunCommands() { sound_->RunCommands(); }
void LumeoEngine::StopNow() { sound_->StopNow(); }
int LumeoEngine::Rename(const std::string& diskPath) { return sound_->Rename(diskPath.c_str()); }
void LumeoEngine::WaitRamps() { sound_->WaitRamps(); }
float LumeoEngine::Position() const { return sound_->Position(); }
bool LumeoEngine::DecksPlaying() const {
    // One snapshot supplies both flags, so they belong to the same moment.
    const player::SoundSnapshot now = sound_->Snapshot();
    return now.deckPlaying[0] || now.deckPlaying[1];
}

void LumeoEngine::SetMixerValues(const MixerValues& values) {
    sound_->SetMasterVolume(values.masterGain);
    sound_->SetMasterPan(values.pan);
    sound_->SetPitch(values.pitch);
    sound_->SetAutoGain(values.autoGain);
    player::SoundEffects effects;
    effects.enhance = values.enhance;
    effects.reverb = values.reverb;
    effects.vocalCancel = values.vocalCancel;
    effects.phaseInvert = values.phaseInvert;
    effects.equalizerOn = values.equalizerOn;
    // All 17 gains are copied, so the target array needs room for at least that many.
    std::copy(values.equalizerGains.begin(), values.equalizerGains.end(), effects.equalizerGains);
    sound_->SetEffects(effects);
    sound_->ApplyEffects(0);
}

}  // namespace tn::lumeo
