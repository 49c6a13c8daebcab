/*
 * Keeps the download folder as UTF-8 text in the current user's registry and hands it out as the
 * UTF-16 string COM uses. Loading tries the registry first and turns to the music folder when that
 * yields no text; storing creates the key if needed.
 */
#include "web-controls/http-downloader/DownloadSettings.h"

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace tn::webctl {

namespace {

constexpr char kKey[] = "Software\\TAVENORA\\HttpDownloader";
constexpr char kValue[] = "DownloadFolder";

}  // namespace

com::BStr LoadDownloadFolder()
{
    auto& registry = platform::Registry::standard();
    platform::RegKey key;
    std::string folder;
    if (registry.openKey(platform::HKEY_CURRENT_USER, kKey, key) == platform::ERROR_SUCCESS)
        folder = registry.readString(key, kValue);
    if (folder.empty()) {
        const auto music = platform::specialFolder(platform::SpecialFolder::Music);
        platform::ensureDir(music);
        folder = music.string();
    }
    return platform::utf8ToUtf16(folder).value_or(com::BStr());
}

void StoreDownloadFolder(const com::BStr& folder)
{
    const auto text = platform::utf16ToUtf8(folder);
    auto& registry = platform::Registry::standard();
    platform::RegKey key;
    // Text that cannot be converted leaves the stored folder as it was; not even the key is
    // created.
    if (text && registry.createKey(platform::HKEY_CURRENT_USER, kKey, key) == platform::ERROR_SUCCESS)
        registry.setString(key, kValue, *text);
}

}  // namespace tn::webctl
