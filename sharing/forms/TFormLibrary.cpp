/*
 * Chooses the folders for downloads, cache and library data, creates them and keeps the library
 * file writable. Paths are held in CP949 and converted to UTF-8 only for file system calls.
 * InitLibraryPaths must run before the folder members are used, as the constructor leaves them
 * empty. The other page requests are recorded or shown as a user count.
 */
#include "sharing/forms/TFormLibrary.h"

#include <sys/stat.h>

#include <QLabel>

#include <fstream>

#include "platform/Folders.h"
#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "shell/Settings.h"
#include "shell/Utility.h"
#include "sharing/forms/PageShell.h"

namespace tn::forms {

TFormLibrary* FormLibrary = nullptr;

namespace {

// Takes a copy because NormalizeFolderPath edits its argument in place.
std::string folderOf(std::string path) {
    NormalizeFolderPath(path);
    return path;
}

// False when the name cannot be converted or the folder cannot be made.
bool makeFolder(const std::string& cp949) {
    const auto utf8 = platform::cp949ToUtf8(cp949);
    return utf8 && platform::ensureDir(*utf8);
}

// File managers hide the names a folder's ".hidden" lists.
void hideInFolder(const std::string& folder, const std::string& name) {
    // The folder must end in "/", since the file name is appended directly.
    const auto utf8 = platform::cp949ToUtf8(folder + ".hidden");
    if (!utf8) return;
    std::ifstream in(*utf8);
    // A name already listed ends the call, so repeated starts add no second line. A missing file
    // yields no lines and is created by the append below.
    for (std::string line; std::getline(in, line);)
        if (line == name) return;
    std::ofstream(*utf8, std::ios::app) << name << "\n";
}

}  // namespace

TFormLibrary::TFormLibrary(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("LIBRARY"));
    status_ = MakePageShell(this);
}

// With "/home/u/Music" as base, downloads go to "/home/u/Music/", data to
// "/home/u/Music/Tavenora/" and the cache to "/home/u/Music/Tavenora/Cache/".
void TFormLibrary::InitLibraryPaths() {
    std::string base = GetSpecialFolder(CSIDL_MYMUSIC);
    if (base.empty()) base = GetSpecialFolder(CSIDL_PERSONAL);
    if (!base.empty()) {
        DownloadFolder = folderOf(base);
        DataFolder = DownloadFolder + "Tavenora/";
    } else {
        DownloadFolder = folderOf(platform::utf8ToCp949(platform::homeDir().string()).value_or("/") + "/" +
                                  Ansi("내 음악"));
        DataFolder = folderOf(platform::utf8ToCp949(platform::userDataDir().string()).value_or(std::string()));
    }
    CacheFolder = DataFolder + "Cache/";
    makeFolder(DownloadFolder);
    makeFolder(DataFolder);
    if (makeFolder(CacheFolder)) hideInFolder(DataFolder, "Cache");
    LibraryFile = DataFolder + "MusicLibrary.tndb";
    // The file stays ours to rewrite even when something made it read-only.
    if (const auto utf8 = platform::cp949ToUtf8(LibraryFile)) {
        struct stat st {};
        // Adds the owner's write bit and keeps the other mode bits; a missing file or one that is
        // not regular is left alone.
        if (::stat(utf8->c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(utf8->c_str(), st.st_mode | S_IWUSR);
    }
}

void TFormLibrary::SpeedButton_UpdateClick() { Recorded.push_back("update"); }

void TFormLibrary::StopLibraryUpdate() { Recorded.push_back("stop update"); }

bool TFormLibrary::LocateLibraryFile(const std::string& path) {
    Recorded.push_back("locate " + path);
    return false;
}

void TFormLibrary::RemoveLibraryRows(const std::string& folder, const std::string& name) {
    Recorded.push_back("remove rows " + folder + name);
}

void TFormLibrary::ShowUserCount(int count) { status_->setText(UserCountText(count)); }

}  // namespace tn::forms
