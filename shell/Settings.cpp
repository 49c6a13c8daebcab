/*
 * Keeps the program's settings in the registry through calls that both read and write.
 * RegReadStringAt and RegReadDwordAt return a stored value of the right type, or else write the
 * caller's default and return that; with force they write straight away, which is how
 * SaveProgramSettings uses them. LoadProgramSettings brings odd values into range in memory; apart
 * from the skin, corrected values reach the registry only when SaveProgramSettings stores the
 * struct. A failed write is not reported.
 */
#include "shell/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "shell/Utility.h"

namespace tn {

namespace {

using platform::Registry;

bool openSettingsKey(const std::string& path, platform::RegKey& key) {
    return Registry::standard().createKeyAnsi(platform::HKEY_CURRENT_USER, path, key) == platform::ERROR_SUCCESS;
}

std::string valueName(const std::string& name) { return platform::asciiUpper(name); }

// The length passed excludes the terminating zero; RegReadStringAt accepts text with or without
// one.
void writeString(const platform::RegKey& key, const std::string& name, const std::string& text) {
    Registry::standard().setValueAnsi(key, name, platform::REG_SZ, text.data(), static_cast<uint32_t>(text.size()));
}

void writeDword(const platform::RegKey& key, const std::string& name, int value) {
    Registry::standard().setValueAnsi(key, name, platform::REG_DWORD, &value, sizeof value);
}

}  // namespace

std::string RegReadString(const std::string& name, const std::string& value, bool force) {
    return RegReadStringAt(kSettingsKey, name, value, force);
}

int RegReadDword(const std::string& name, int value, bool force) {
    return RegReadDwordAt(kSettingsKey, name, value, force);
}

std::string RegReadStringAt(const std::string& keyPath, const std::string& name, const std::string& value, bool force) {
    platform::RegKey key;
    // Without the key nothing can be stored, so the default is returned unwritten, even with
    // force.
    if (!openSettingsKey(keyPath, key)) return value;
    const std::string upper = valueName(name);
    if (!force) {
        Registry& reg = Registry::standard();
        uint32_t type = 0, size = 0;
        // This call asks for type and size only; the next one fills a buffer of that size. A
        // stored empty text counts as found and is not replaced by the default.
        if (reg.queryValueAnsi(key, upper, &type, nullptr, &size) == platform::ERROR_SUCCESS && type == platform::REG_SZ) {
            std::string buffer(size, '\0');
            if (reg.queryValueAnsi(key, upper, &type, buffer.data(), &size) == platform::ERROR_SUCCESS) {
                // Drops a stored terminating zero and whatever follows it: "abc" plus a zero, 4
                // bytes, becomes length 3. The string's own terminator stops strlen when none was
                // stored.
                buffer.resize(std::strlen(buffer.c_str()));
                return buffer;
            }
        }
    }
    writeString(key, upper, value);
    return value;
}

int RegReadDwordAt(const std::string& keyPath, const std::string& name, int value, bool force) {
    platform::RegKey key;
    if (!openSettingsKey(keyPath, key)) return value;
    const std::string upper = valueName(name);
    if (!force) {
        int32_t stored = 0;
        // size goes in as the room available and comes back as the bytes stored; anything but a
        // 4-byte REG_DWORD is overwritten with the default.
        uint32_t type = 0, size = sizeof stored;
        if (Registry::standard().queryValueAnsi(key, upper, &type, &stored, &size) == platform::ERROR_SUCCESS &&
            type == platform::REG_DWORD && size == sizeof stored)
            return stored;
    }
    writeDword(key, upper, value);
    return value;
}

std::string GetSpecialFolder(int csidl) {
    platform::SpecialFolder which;
    switch (csidl) {
    case CSIDL_DESKTOPDIRECTORY: which = platform::SpecialFolder::Desktop; break;
    case CSIDL_PERSONAL: which = platform::SpecialFolder::Documents; break;
    case CSIDL_MYMUSIC: which = platform::SpecialFolder::Music; break;
    case CSIDL_APPDATA: which = platform::SpecialFolder::Data; break;
    default: return {};
    }
    // Trailing slashes go, but a lone "/" stays: "/home/a//" becomes "/home/a".
    std::string path = platform::specialFolder(which).string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path.front() != '/') return {};
    return platform::utf8ToCp949(path).value_or(std::string());
}

// The test for 0 avoids a division by zero. For positive n the result is 0 to n - 1.
int RandomBelow(int n) { return n == 0 ? 0 : std::rand() % n; }

std::string JoinFolderLines(const std::vector<std::string>& folders) {
    std::string text;
    for (const auto& f : folders) text += f + "\r\n";
    return text;
}

std::vector<std::string> SplitFolderLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The end of the text also ends a line, so a single folder stored without a line end is read
    // back. After "a\r\n" one more pass sees an empty line, which is dropped.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        pos = nl + 1;
    }
    return out;
}

namespace {

int clampTo(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

std::string folderText(std::string folder) {
    NormalizeFolderPath(folder);
    return folder;
}

}  // namespace

ProgramSettings LoadProgramSettings(const SettingsContext& c) {
    ProgramSettings s;
    RegReadString("UpgradePath", "", true);

    s.left = RegReadDword("Left", 50);
    s.top = RegReadDword("Top", 50);
    s.width = RegReadDword("Width", c.screenWidth - 100);
    s.height = RegReadDword("Height", c.screenHeight - 100);
    // On a 1024-wide screen a left edge of 924 or more goes back to 0, so the window cannot open
    // beyond the right side. Negative positions are kept.
    if (s.left >= c.screenWidth - 100) s.left = 0;
    if (s.top >= c.screenHeight - 100) s.top = 0;
    s.maximized = RegReadDword("Maximized", 0) != 0;

    // dirSave is read before dirLibrary and dirOpen, which default to it. The test for empty is
    // needed because a stored empty text is returned as found.
    s.dirSave = folderText(RegReadString("DirSave", c.downloadFolder));
    if (s.dirSave.empty()) s.dirSave = c.downloadFolder;
    s.dirLibrary = SplitFolderLines(RegReadString("DirLibrary", s.dirSave));
    s.dirConfiguration = folderText(RegReadString("DirConfiguration", c.dataFolder));
    if (s.dirConfiguration.empty()) s.dirConfiguration = c.dataFolder;
    s.dirOpen = RegReadString("DirOpen", s.dirSave);

    s.displayMode = RegReadDword("DisplayMode", 0);
    // Each array must keep the order of its name array in Settings.h. Flags and widths do not line
    // up: index 0 is the title among the flags but the file name among the widths.
    static constexpr std::array<int, 7> kSearchVisible{1, 1, 0, 0, 1, 1, 1};
    static constexpr std::array<int, 9> kSearchWidth{243, 110, 86, 58, 58, 58, 58, 58, 58};
    for (size_t i = 0; i < kSearchColumnFlags.size(); ++i)
        s.searchColumnVisible[i] = RegReadDword(kSearchColumnFlags[i], kSearchVisible[i]) != 0;
    for (size_t i = 0; i < kSearchColumnWidths.size(); ++i)
        s.searchColumnWidth[i] = RegReadDword(kSearchColumnWidths[i], kSearchWidth[i]);
    static constexpr std::array<int, 7> kLibraryVisible{1, 1, 1, 1, 1, 1, 0};
    const std::array<int, 8> libraryWidth{150, 80, 80, 42, 39, 40, 38, c.defaultColumnWidth};
    for (size_t i = 0; i < kLibraryColumnFlags.size(); ++i)
        s.libraryColumnVisible[i] = RegReadDword(kLibraryColumnFlags[i], kLibraryVisible[i]) != 0;
    for (size_t i = 0; i < kLibraryColumnWidths.size(); ++i)
        s.libraryColumnWidth[i] = RegReadDword(kLibraryColumnWidths[i], libraryWidth[i]);
    // A width the list cannot show is the design width again.
    for (size_t i = 0; i < s.searchColumnWidth.size(); ++i)
        if (s.searchColumnWidth[i] < 0 || s.searchColumnWidth[i] > 4096) s.searchColumnWidth[i] = kSearchWidth[i];
    // Widths of 0 and 4096 are accepted; -1 and 4097 bring the default back.
    for (size_t i = 0; i < s.libraryColumnWidth.size(); ++i)
        if (s.libraryColumnWidth[i] < 0 || s.libraryColumnWidth[i] > 4096) s.libraryColumnWidth[i] = libraryWidth[i];

    s.lgHeight = std::max(RegReadDword("LGHeight", 100), kMinLgHeight);
    // Values outside go to the nearest limit: 0 becomes 1, 99 becomes 16.
    s.maxDownload = clampTo(RegReadDword("MaxDownload", 5), 1, 16);
    s.maxUpload = clampTo(RegReadDword("MaxUpload", 5), 1, 16);
    s.searchSpeed = RegReadDword("SearchSpeed", 1);
    // Out of range means the default, not the nearest limit: 9 becomes 1, where clampTo would give
    // 3.
    if (s.searchSpeed < 0 || s.searchSpeed > 3) s.searchSpeed = 1;
    s.banGetLibrary = RegReadDword("BanGetLib", 0) != 0;
    // Called to create the value when it is missing; the result is dropped.
    RegReadDword("ShowHint", 1);
    s.showHint = false;  // hints are off at every start, whatever was stored
    s.searchStatus = RegReadDword("SearchStatus", 1) != 0;
    s.scanThreads = clampTo(RegReadDword("ScanThreads", 0), 0, 64);

    static const std::array<std::string, 4> kRename{Ansi("가수 - 제목"), Ansi("제목 - 가수"), Ansi("[가수] 앨범 - 제목"),
                                                   Ansi("[가수] 앨범 (트랙) - 제목")};
    for (size_t i = 0; i < kRename.size(); ++i)
        s.renameFormats[i] = RegReadString("RenameFormat" + std::to_string(i), kRename[i]);

    const std::string skin = RegReadString("Skin", "DEFAULT");
    // The first skin is the fallback when the stored name is ".", empty or not found. Case is
    // ignored and the folder's own spelling wins: stored "DEFAULT" with a folder "Default" selects
    // and stores "Default". With no skins the stored name is left alone.
    if (!c.skins.empty()) {
        s.skin = c.skins.front();
        if (skin != "." && !skin.empty())
            for (const auto& name : c.skins)
                if (platform::iequals(name, skin)) {
                    s.skin = name;
                    break;
                }
        RegReadString("Skin", s.skin, true);
    }
    return s;
}

// Every call here passes force, so it writes and its return value is not needed. The skin is not
// written here; LoadProgramSettings stores it.
void SaveProgramSettings(const ProgramSettings& s) {
    // When maximised, the stored position and size stay as they were, so the next start still has
    // the geometry of the unmaximised window.
    if (s.maximized) {
        RegReadDword("Maximized", 1, true);
    } else {
        RegReadDword("Left", s.left, true);
        RegReadDword("Top", s.top, true);
        RegReadDword("Width", s.width, true);
        RegReadDword("Height", s.height, true);
        RegReadDword("Maximized", 0, true);
    }
    RegReadDword("DisplayMode", s.displayMode, true);
    for (size_t i = 0; i < kSearchColumnFlags.size(); ++i)
        RegReadDword(kSearchColumnFlags[i], s.searchColumnVisible[i] ? 1 : 0, true);
    for (size_t i = 0; i < kSearchColumnWidths.size(); ++i)
        RegReadDword(kSearchColumnWidths[i], s.searchColumnWidth[i], true);
    for (size_t i = 0; i < kLibraryColumnFlags.size(); ++i)
        RegReadDword(kLibraryColumnFlags[i], s.libraryColumnVisible[i] ? 1 : 0, true);
    for (size_t i = 0; i < kLibraryColumnWidths.size(); ++i)
        RegReadDword(kLibraryColumnWidths[i], s.libraryColumnWidth[i], true);
    RegReadDword("LGHeight", s.lgHeight, true);
    RegReadString("DirSave", s.dirSave, true);
    // Goes in as one text in the form SplitFolderLines takes apart at the next load.
    RegReadString("DirLibrary", JoinFolderLines(s.dirLibrary), true);
    RegReadString("DirConfiguration", s.dirConfiguration, true);
    RegReadString("DirOpen", s.dirOpen, true);
    RegReadDword("MaxDownload", s.maxDownload, true);
    RegReadDword("MaxUpload", s.maxUpload, true);
    RegReadDword("SearchSpeed", s.searchSpeed, true);
    RegReadDword("SearchStatus", s.searchStatus ? 1 : 0, true);
    RegReadDword("BanGetLib", s.banGetLibrary ? 1 : 0, true);
    RegReadDword("ShowHint", s.showHint ? 1 : 0, true);
    RegReadDword("ScanThreads", s.scanThreads, true);
    for (size_t i = 0; i < s.renameFormats.size(); ++i)
        RegReadString("RenameFormat" + std::to_string(i), s.renameFormats[i], true);
}

}  // namespace tn
