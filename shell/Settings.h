#pragma once
// The program's settings: values under HKEY_CURRENT_USER "Software\TAVENORA" in the registry
// store, read with a default that is written back when the value is missing.
//
// Every value's name, default and clamp is in ProgramSettings' loader (Settings.cpp); the windows
// get the loaded values and hand theirs back at quit. Names are upper-cased before use (the
// store keeps "MAXDOWNLOAD"); texts are CP949. Safe from any thread: each call opens the key,
// and the store locks its hive.

#include <array>
#include <string>
#include <vector>

namespace tn {

inline constexpr char kSettingsKey[] = "Software\\TAVENORA";

// The stored text, or `value` when it is missing, of another type or cannot be read; `value`
// is then written. With force the value is written and returned whatever was stored. Texts of
// any length are read.
std::string RegReadString(const std::string& name, const std::string& value, bool force = false);
// The same for a signed 32-bit number (REG_DWORD).
int RegReadDword(const std::string& name, int value, bool force = false);
// Both under another key of HKEY_CURRENT_USER (the stand-alone player keeps "Software\lumeo").
std::string RegReadStringAt(const std::string& keyPath, const std::string& name, const std::string& value,
                            bool force = false);
int RegReadDwordAt(const std::string& keyPath, const std::string& name, int value, bool force = false);

// Shell folder identifiers GetSpecialFolder knows.
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_PERSONAL = 0x0005;  // documents
inline constexpr int CSIDL_MYMUSIC = 0x000d;
inline constexpr int CSIDL_APPDATA = 0x001a;

// The native path (CP949, no trailing "/") of a shell folder, mapped to the XDG folders;
// empty for an unknown identifier or a path CP949 cannot hold.
std::string GetSpecialFolder(int csidl);

// rand() modulo n; 0 when n is 0 (the player's shuffle).
int RandomBelow(int n);

// ---- the values the configuration window reads at start and writes at quit ---------------

// Column names of the search result list (flags: Title..Speed; widths: Filename..Speed) and
// of the library list (flags: Title..Filepath; widths: Filename..Filepath).
inline constexpr std::array<const char*, 7> kSearchColumnFlags{"CVSTitle", "CVSArtist", "CVSAlbum", "CVSFilesize",
                                                              "CVSBitrate", "CVSLength", "CVSSpeed"};
inline constexpr std::array<const char*, 9> kSearchColumnWidths{"CWSFilename", "CWSTitle",   "CWSArtist",
                                                               "CWSAlbum",    "CWSFilesize", "CWSBitrate",
                                                               "CWSLength",   "CWSQuantity", "CWSSpeed"};
inline constexpr std::array<const char*, 7> kLibraryColumnFlags{"CVLTitle",   "CVLArtist", "CVLAlbum",   "CVLFilesize",
                                                               "CVLBitrate", "CVLLength", "CVLFilepath"};
inline constexpr std::array<const char*, 8> kLibraryColumnWidths{"CWLFilename", "CWLTitle",   "CWLArtist",
                                                                "CWLAlbum",    "CWLFilesize", "CWLBitrate",
                                                                "CWLLength",   "CWLFilepath"};

// What the defaults depend on.
struct SettingsContext {
    int screenWidth = 1024;
    int screenHeight = 768;
    // The library window's defaults (InitLibraryPaths), native, ending in "/".
    std::string downloadFolder;
    std::string dataFolder;
    // The skin folders beside the program, in the order found.
    std::vector<std::string> skins;
    // The library list's default column width (the file path column's design width).
    int defaultColumnWidth = 100;
};

struct ProgramSettings {
    int left = 50, top = 50, width = 0, height = 0;
    bool maximized = false;
    std::string dirSave;                  // native, ends in "/"
    std::vector<std::string> dirLibrary;  // one shared folder a line
    std::string dirConfiguration;         // native, ends in "/"
    std::string dirOpen;
    int displayMode = 0;
    std::array<bool, 7> searchColumnVisible{};
    std::array<int, 9> searchColumnWidth{};
    std::array<bool, 7> libraryColumnVisible{};
    std::array<int, 8> libraryColumnWidth{};
    int lgHeight = 100;
    int maxDownload = 5;
    int maxUpload = 5;
    int searchSpeed = 1;
    bool banGetLibrary = false;
    bool showHint = false;  // read, then always off
    bool searchStatus = true;
    int scanThreads = 0;  // threads that read files in a library scan: 0 as many as suit the machine
    std::array<std::string, 4> renameFormats;
    std::string skin;  // the skin selected (empty when there is none)
};

// Reads every value in the order the configuration window reads them, creating those that
// are missing with their defaults, and applies the clamps. "UpgradePath" is written empty and
// the selected skin written back.
ProgramSettings LoadProgramSettings(const SettingsContext& context);
// Writes every value back (forced); the window geometry only when not maximised.
void SaveProgramSettings(const ProgramSettings& settings);

// "DirLibrary" as stored: each folder followed by CR LF; and back (empty lines dropped).
std::string JoinFolderLines(const std::vector<std::string>& folders);
std::vector<std::string> SplitFolderLines(const std::string& text);

// The transfer window's upload panel is never lower than this.
inline constexpr int kMinLgHeight = 50;

}  // namespace tn
