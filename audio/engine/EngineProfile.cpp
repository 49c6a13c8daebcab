/*
 * Holds the two fixed engine profiles and finds one by name. Each is a function-local static,
 * built at the first call and then shared by reference, and carries a plain function that makes a
 * deck's decoder around the caller's reverb ring.
 */
#include "audio/engine/EngineProfile.h"

#include "audio/mpeg/CDecMP3.h"

namespace tn::player {

namespace {

std::unique_ptr<CDec> MainDecoder(ReverbRing& reverb) {
    CDecMP3::Options o;
    o.reverb = &reverb;
    return std::make_unique<CDecMP3>(o);
}

std::unique_ptr<CDec> LumeoDecoder(ReverbRing& reverb) {
    CDecMP3::Options o;
    o.searchPositions = 0x80000;
    o.firstFrameLength = true;
    o.renameDropsSuffix = true;
    o.reverb = &reverb;
    return std::make_unique<CDecMP3>(o);
}

}  // namespace

const EngineProfile& EngineProfile::Main() {
    static const EngineProfile profile{"main", 0.7f, 0.5f, 1.3f, 8, true, MainDecoder};
    return profile;
}

const EngineProfile& EngineProfile::Lumeo() {
    static const EngineProfile profile{"lumeo", 0.9f, 0.5f, 1.2f, 24, false, LumeoDecoder};
    return profile;
}
const EngineProfile* EngineProfile::ByName(std::string_view name) {
    // Compares the text, case included, so "Main" gives null.
    if (name == Main().name) return &Main();
    if (name == Lumeo().name) return &Lumeo();
    return nullptr;
}

}  // namespace tn::player
