/*
 * Holds the two profiles as function-local statics built on first use, so the references and
 * pointers handed out stay valid while the program runs.
 */
#include "player/EngineProfile.h"

namespace tn::player {

const EngineProfile& EngineProfile::Main() {
    // The values are positional and must follow the struct's member order.
    static const EngineProfile profile{"main", 0.7f, 0.5f, 1.3f, 8, true, 0x8000, false, false};
    return profile;
}

const EngineProfile& EngineProfile::Lumeo() {
    static const EngineProfile profile{"lumeo", 0.9f, 0.5f, 1.2f, 24, false, 0x80000, true, true};
    return profile;
}

const EngineProfile* EngineProfile::ByName(std::string_view name) {
    if (name == Main().name) return &Main();
    if (name == Lumeo().name) return &Lumeo();
    return nullptr;
}

}  // namespace tn::player
