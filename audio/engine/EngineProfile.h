#pragma once
// The two forms of the audio engine: the main program's and lumeo's. One engine runs either;
// the profile holds everything in which they differ.

#include <memory>
#include <string_view>

#include "audio/mpeg/ReverbRing.h"

class CDec;

namespace tn::player {

struct EngineProfile {
    const char* name;
    // Volume factor per block of a deck fading out (commands 3, 4 and 5) and of the deck
    // already fading when a crossfade-out (command 3) comes.
    float fadeOutFactor;
    float otherFadeOutFactor;
    // Volume factor per block of the deck fading in (command 5).
    float fadeInFactor;
    // Buffers of one block each at the wave output.
    int waveBuffers;
    // The first deck of a block whose sample count differs goes through the linear converter;
    // otherwise every deck is resampled by nearest neighbour.
    bool linearConverter;
    // The decoder of a new deck, with the mixer's reverb memory. Lumeo's searches 0x80000
    // positions for a frame, takes the length from the first frame and the file's size, and
    // renames the open file, given its own path, to that path without the last five characters.
    std::unique_ptr<CDec> (*makeDecoder)(ReverbRing& reverb);

    static const EngineProfile& Main();
    static const EngineProfile& Lumeo();
    // "main" or "lumeo"; null for anything else.
    static const EngineProfile* ByName(std::string_view name);
};

}  // namespace tn::player
