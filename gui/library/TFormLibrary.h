#pragma once
// The library page (caption "LIBRARY"), docked in the main window: it owns the user's library
// (CMP3Database) that every sharing part reads, decides where downloads, the cache and the
// data files live, and shows the library as a folder tree, a song list filtered by folder and
// search words, and an ID3v1 tag editor; it saves and removes tags, renames files from their
// tags (TFormRename), moves files to the trash, hands songs to the player, opens folders and
// song information, and starts or stops the library update (sharing/UpdateLibrary).
//
// The song list's model indexes the library's records and makes its texts when drawn
// (sharing/LibraryPage's LibraryRows). Texts are CP949, converted only at Qt. UI thread only.

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sharing/CMP3Database.h"
#include "sharing/LibraryPage.h"
#include "sharing/UpdateLibrary.h"
#include "ui/TreeList.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tn::forms {

class LibraryListSource;

class TFormLibrary : public QWidget, public sharing::LibraryUpdateView {
    Q_OBJECT
public:
    explicit TFormLibrary(QWidget* parent = nullptr);
    // Stops a running update and waits for it.
    ~TFormLibrary() override;

    // Native folders ending in "/".
    std::string DownloadFolder;
    std::string CacheFolder;
    std::vector<std::string> LibraryFolders;  // the shared folders (setting "DirLibrary")
    std::string DataFolder;
    std::string LibraryFile;
    // The legacy library file, read once in place of LibraryFile: "mylib.data" beside the program.
    std::string LegacyLibraryFile;
    int MaxAnswerLines = 50;
    CMP3Database Library;

    // Settings the configuration window applies and saves (ApplyColumnSettings shows them).
    std::array<bool, 7> ColumnVisible{true, true, true, true, true, true, false};  // Title, Artist, Album, Filesize, Bitrate, Length, Filepath
    std::array<int, 8> ColumnWidth{150, 80, 80, 42, 66, 36, 36, 100};  // Filename, Title, Artist, Album, Filesize, Bitrate, Length, Filepath
    bool TrackVisible = true;
    int TrackWidth = 36;
    std::array<std::string, 4> RenameFormats;  // captions of PMRenameA..D
    int ScanThreads = 0;                       // readers of an update's scan (0: automatic)

    // What the page reaches outside this library (set by the program): showing the page in the
    // main window, and the settings window's folder buttons, disabled while an update runs.
    std::function<void()> ShowLibraryPage;
    std::function<void(bool enabled)> EnableFolderButtons;
    // Opens a folder (a path as the file system spells it) in the desktop's file manager.
    std::function<bool(const std::string& diskPath)> OpenFolder;
    // Shows a file selected in its folder in the desktop's file manager; where no file manager
    // answers, opens its folder (OpenFolder). Paths as the file system spells them.
    std::function<void(const std::string& diskFile, const std::string& diskFolder)> ShowFile;

    // Files the updates reported to the page ("파일등록중: ").
    int FilesReported = 0;

    // ---- controls
    ui::TreeList* cxTreeList_Folder;
    ui::TreeListModel* FolderModel;
    ui::TreeList* cxTreeList_Library;
    ui::TreeListModel* LibraryModel;
    QLineEdit* EditFilename;
    QLineEdit* EditTitle;
    QLineEdit* EditArtist;
    QLineEdit* EditAlbum;
    QComboBox* ComboBoxTrack;
    QPushButton* ButtonSaveTag;
    QPushButton* SpeedButton_DeleteTag;
    QPushButton* SpeedButton_Update;
    QPushButton* SpeedButton_Rename;
    QPushButton* SpeedButton_Play;
    QPushButton* SpeedButton_SongInfo;
    QLineEdit* EditSearch;
    QPushButton* ButtonShowAllResults;
    QLabel* PanelStatusClient;
    QLabel* PanelStatusFiles;
    QLabel* PanelStatusUsers;
    QMenu* PopupRename;
    QAction *PMRenameA, *PMRenameB, *PMRenameC, *PMRenameD, *RenameType;
    QMenu* PopupList;
    QAction *PMPAdd, *PMExplore, *PMDelete, *PMSongInfo;
    QMenu* PopupFolder;
    QAction* PMExploreF;
    QMenu* PopupColumn;
    QAction *PMShowTitle, *PMShowArtist, *PMShowAlbum, *PMShowTrack, *PMShowFilesize, *PMShowBitrate, *PMShowLength;

    // ---- what other parts call
    // The default download, data and cache folders and the library file: the user's music
    // folder, else documents, else "$HOME/내 음악/" with the data in the user's data folder.
    // Creates the folders; the cache is listed in the data folder's ".hidden".
    void InitLibraryPaths();
    // Stops a running update: asks it to end and waits for it (at most 2 s, running its calls).
    void StopLibraryUpdate();
    // Whether an update runs (the page holds its reference).
    bool UpdateRunning() const { return running_ != nullptr; }
    // Whether an update runs, is ending, or waits to start after the one ending.
    bool UpdateBusy() const { return update_ != nullptr || startPending_; }
    // Shows the file (a path with "/") in the page: its folder's node and its row. False when
    // the library has no record of it.
    bool LocateLibraryFile(const std::string& path);
    // The selected folder node's path: "*" for all files, the download folder for its node,
    // else the node's path ending in "/"; empty without a selection.
    std::string SelectedFolderPath() const;
    // Deletes the song list's rows of folder + name (the player found the file gone; its record
    // leaves the library right after).
    void RemoveLibraryRows(const std::string& folder, const std::string& name);
    // Appends a row for a record of the library.
    void AddLibraryRow(const CMP3Data* record);
    void ShowUserCount(int count);
    // Shows the column settings (visibility, widths) in the song list and its column menu.
    void ApplyColumnSettings();

    // The song list's text of a row's column (CP949).
    std::string RowText(ui::RowId row, int column) const;
    // A tag edit's text over a row's column (plain digits for a size just written).
    void SetRowText(ui::RowId row, int column, const std::string& text);
    // The page changed records in place (tags, names): peers must see it at once.
    void RecordsChangedInPlace();

public Q_SLOTS:
    void PMRenameAClick();
    void PMRenameBClick();
    void PMRenameCClick();
    void PMRenameDClick();
    void RenameTypeClick();
    void SpeedButton_RenameClick();
    // "PLAY" (byButton: the added songs' first plays) or, without it, only added.
    void SpeedButton_PlayClick(bool byButton = true);
    void PMPAddClick();
    void cxTreeList_LibraryDblClick(tn::ui::RowId row);
    void PMDeleteClick();
    void ButtonSaveTagClick();
    void SpeedButton_DeleteTagClick();
    void SpeedButton_UpdateClick();
    void ButtonShowAllResultsClick();
    void EditSearchChange();
    // Refills the song list; byUser: the user chose another folder (the search box empties).
    void cxTreeList_FolderSelectionChanged(bool byUser = true);
    void cxTreeList_LibrarySelectionChanged();
    void PMExploreClick();
    void PMExploreFClick();
    void SpeedButton_SongInfoClick();
    void PMSongInfoClick();
    void PMShowColumnClick();
    void cxTreeList_LibraryContextPopup(const QPoint& globalPos, bool onHeader);

    // ---- the update's steps (LibraryUpdateView)
    void BeginUpdateUi() override;
    void BuildFolderTree(const std::vector<sharing::FolderNode>& sharedFolders) override;
    // Adds the reported records to the library and shows those the folder and search filters pass.
    void ShowScannedRecord(std::vector<sharing::ScannedRecord> records) override;
    // The library becomes the update's, with what others added meanwhile (a finished download)
    // unless the scan found the same file; the list shows all files again.
    void CopyToLibraryPage(const CMP3Database& working) override;
    void EndUpdateUi(const sharing::UpdateLibrary& update) override;

protected:
    void showEvent(QShowEvent* event) override;

private:

    void buildControls();
    void startUpdate();
    void updateEnded(const sharing::UpdateLibrary* update);
    void setUpdateUiEnabled(bool enabled);
    void addFolderNodes(ui::RowId parent, const sharing::FolderNode& node);
    std::string folderNodePath(ui::RowId node) const;
    void focusFolderNode(ui::RowId node);
    void clearSongList();
    ui::RowId appendRow(const CMP3Data* record);
    void removeOrphanRows();
    void showFileCount();
    void clearTagEditor();
    void renameFromMenu(int slot);

    std::unique_ptr<LibraryListSource> source_;
    sharing::LibraryRows rows_;
    std::vector<CMP3Data*> shown_;  // a refill's records
    std::unordered_map<ui::RowId, std::string> folderTexts_;  // folder node -> its text
    ui::RowId rootNode_ = 0;
    ui::RowId downloadNode_ = 0;
    bool searchChangeSuppressed_ = false;
    bool focusing_ = false;
    bool columnsApplied_ = false;
    bool closing_ = false;
    bool orphanCheckQueued_ = false;

    // The update the page owns until it ended; running_ names it while the page counts it as
    // running (cleared when it ends, or when a stop gave up waiting for it).
    std::unique_ptr<sharing::UpdateLibrary> update_;
    const sharing::UpdateLibrary* running_ = nullptr;
    bool startPending_ = false;
    // The copies the running update added to the library (others, a download's, are not).
    std::unordered_set<const CMP3Data*> scannedCopies_;

    friend class LibraryListSource;
};

extern TFormLibrary* FormLibrary;

}  // namespace tn::forms
