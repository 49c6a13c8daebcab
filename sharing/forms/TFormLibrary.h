#pragma once
// The library page: owns the user's library (CMP3Database) and decides where downloads, the
// cache and the data files live. Until the page itself is built, what it is asked is recorded
// (Recorded). UI thread only.

#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "sharing/CMP3Database.h"

class QLabel;

namespace tn::forms {

class TFormLibrary : public QWidget {
    Q_OBJECT
public:
    explicit TFormLibrary(QWidget* parent = nullptr);

    // Native folders ending in "/".
    std::string DownloadFolder;
    std::string CacheFolder;
    std::vector<std::string> LibraryFolders;  // the shared folders (setting "DirLibrary")
    std::string DataFolder;
    std::string LibraryFile;
    int MaxAnswerLines = 50;
    CMP3Database Library;

    // Settings the configuration window applies and saves.
    std::array<bool, 7> ColumnVisible{};  // Title, Artist, Album, Filesize, Bitrate, Length, Filepath
    std::array<int, 8> ColumnWidth{};     // Filename, Title, Artist, Album, Filesize, Bitrate, Length, Filepath
    bool TrackVisible = true;
    int TrackWidth = 36;
    std::array<std::string, 4> RenameFormats;  // captions of PMRenameA..D

    std::vector<std::string> Recorded;

    // The default download, data and cache folders and the library file: the user's music
    // folder, else documents, else "$HOME/내 음악/" with the data in the user's data folder.
    // Creates the folders; the cache is listed in the data folder's ".hidden".
    void InitLibraryPaths();
    // Starts the library update, or stops a running one.
    void SpeedButton_UpdateClick();
    void StopLibraryUpdate();
    // Shows a file's row for tag editing (the player's "태그정보 수정"); false when not found.
    bool LocateLibraryFile(const std::string& path);
    // Deletes the song list's rows of folder + name (the player found the file gone; its record
    // leaves the library right after).
    void RemoveLibraryRows(const std::string& folder, const std::string& name);
    void ShowUserCount(int count);

private:
    QLabel* status_;
};

extern TFormLibrary* FormLibrary;

}  // namespace tn::forms
