#pragma once
// What lumeo drives of the audio engine: the mixer's queue, the commands run from the event
// callback, the stops and the rename that act between blocks, and the position deck 0 keeps.
// LumeoEngine (LumeoEngine.h) is the real one; tests put a recorder in its place.
//
// Paths are as the file system spells them (UTF-8).
//
// Threads: the Queue* calls, Position and DecksPlaying never wait for a block, from any thread,
// also under the playlist's mutex. RunCommands only from the event callback (the mixer's
// thread, under its deck lock). StopNow, Rename and WaitRamps wait until the current block is
// mixed: never from the event callback and never while holding the playlist's mutex (the
// callback takes it under the deck lock).

#include <array>
#include <string>

namespace tn::lumeo {

// What the mixer page sets: master gain, pan and speed factor, the automatic gain, and the
// decoders' effects with the equaliser (16 band gains, then the preamp; 1.0 flat).
struct MixerValues {
    float masterGain = 1.0f;
    float pan = 0.0f;
    float pitch = 1.0f;
    int autoGain = 0;
    int enhance = 0, reverb = 0, vocalCancel = 0, phaseInvert = 0;
    int equalizerOn = 0;
    std::array<float, 17> equalizerGains{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

class PlayerEngine {
public:
    virtual ~PlayerEngine() = default;

    virtual void QueuePlay(const std::string& diskPath) = 0;         // stop deck 0, play from 0
    virtual void QueueStopAndPlay(const std::string& diskPath) = 0;  // the same without a fade
    virtual void QueueCrossfadeOut() = 0;                            // stop
    virtual void QueueFadeOut() = 0;                                 // pause: the position stays
    virtual void QueueCrossfadeTo(float seconds, const std::string& diskPath) = 0;  // resume, seek
    virtual void RunCommands() = 0;

    // Stops decks 0 and 1 at once: their files are closed when it returns.
    virtual void StopNow() = 0;
    // The file open in deck 0 or 1 under this path is renamed to the path without its last
    // five characters and read on from the same byte; 1 when one was.
    virtual int Rename(const std::string& diskPath) = 0;
    // Before quitting: until the fades of decks 0 and 1 have settled.
    virtual void WaitRamps() = 0;

    // The position of deck 0 in seconds, as the mixer keeps it (the resume point).
    virtual float Position() const = 0;
    // Whether deck 0 or deck 1 plays, as of the latest block (what the visualisation draws from).
    virtual bool DecksPlaying() const { return false; }
    // The values into the mixer, and the effects into deck 0's decoder at once (UI thread).
    virtual void SetMixerValues(const MixerValues& values) { (void)values; }
};

}  // namespace tn::lumeo
