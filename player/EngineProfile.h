#pragma once
// The two forms of the audio engine: the main program's and lumeo's. One engine runs either;
// the profile holds everything in which they differ.

#include <string_view>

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
    // Decoder: header positions tried when looking for the first frame, the length taken from
    // the first frame alone, and Rename(openPath) renaming the open file to its path without the
    // last five characters.
    int frameSearchPositions;
    bool firstFrameLength;
    bool renameDropsSuffix;

    static const EngineProfile& Main();
    static const EngineProfile& Lumeo();
    // "main" or "lumeo"; null for anything else.
    static const EngineProfile* ByName(std::string_view name);
};

}  // namespace tn::player
