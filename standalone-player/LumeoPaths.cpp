/*
 * Builds the two base folders and finds files of the program folder as CP949 texts, with
 * ProgramFolderText giving FindData the root of its search.
 */
#include "standalone-player/LumeoPaths.h"

#include "platform/Folders.h"
#include "platform/Text.h"

namespace tn::lumeo {

LumeoPaths LumeoPaths::Standard() {
    return {platform::programDir(), platform::specialFolder(platform::SpecialFolder::Data) / "lumeo"};
}

std::optional<std::string> LumeoPaths::ProgramFolderText() const {
    auto text = platform::utf8ToCp949(programDir.string());
    if (!text) return std::nullopt;
    // Names can then be appended directly: "/opt/x" becomes "/opt/x/", and an empty text becomes
    // "/".
    if (text->empty() || text->back() != '/') *text += '/';
    return text;
}

std::string LumeoPaths::FindData(const std::string& relative) const {
    const auto folder = ProgramFolderText();
    if (!folder) return {};
    // Each step of the path is matched on its own: "Skin/DEFAULT/UI.TXT" is as good.
    std::string found = *folder;
    // For "skin/default/ui.txt" the rounds look for "skin", then "default" inside that match, then
    // "ui.txt"; the first part without a match ends the search with an empty text.
    for (size_t from = 0; from <= relative.size();) {
        const size_t slash = relative.find('/', from);
        const std::string part = relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const std::string next = platform::findFileIgnoringCase(found, part);
        if (next.empty()) return {};
        if (slash == std::string::npos) return next;
        found = next + "/";
        from = slash + 1;
    }
    return {};
}

}  // namespace tn::lumeo
