#pragma once
// The transfer page: the uploads the upload server runs for peers, the download queue worked
// off by up to 16 downloads, the search statistics and the popular-query chart, the toolbar,
// menus and status bar, and the 1,000 ms timer.
//
// The engine holds the rows: TransferQueue the downloads (DownloadRow), UploadList the uploads
// (UploadRow); the page's two tree lists index them by row id and say their states in words.
// Around the engine the page keeps the player's entries of the downloads (through the player's
// PlayerController), the library view's row of a finished download, and the chart's list box.
// It hosts the process's upload server (mtp_*) on this thread's Qt event loop.
//
// UI thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sharing/ImportSongList.h"
#include "sharing/MtpServer.h"
#include "sharing/TransferQueue.h"
#include "sharing/UploadList.h"
#include "ui/TreeList.h"

class CMP3Database;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;

namespace tn::platform::qt {
class QtEventLoop;
}
namespace tn::player {
class PlayerController;
}
namespace tn::ui {
class HtmlListBox;
}

namespace tn::forms {

class TFormGive : public QWidget,
                  public sharing::TransferView,
                  private sharing::UploadView,
                  private sharing::MtpEvents,
                  private sharing::SongListSink {
    Q_OBJECT
public:
    // Download list columns, and the upload list's.
    enum TakeColumn { kTakeFilename, kTakeSpeed, kTakeStatus, kTakeId };
    enum GiveColumn { kGiveFilename, kGiveSpeed, kGiveStatus, kGiveId, kGiveFullpath };

    // Makes the process's request scrambler key (before any request of the log-in) and seeds
    // the C library's random numbers (the length an imported song without one gets).
    explicit TFormGive(QWidget* parent = nullptr);
    // Stops every download and waits until each has ended, then stops the upload server.
    ~TFormGive() override;

    sharing::TransferQueue Queue;
    sharing::UploadList Uploads;
    QTimer* Timer;  // 1,000 ms, on while a session runs

    // Settings the configuration window applies and saves.
    int LGHeight = 100;  // the upload panel's height (at least 50)
    bool SearchStatus = true;

    // The user name downloads announce (the session's nick).
    std::function<std::string()> Nick;
    // The player whose playlist shows the downloads; null: no entries.
    player::PlayerController* Player = nullptr;

    // The search page's chart label (HTML in CP949), made on the chart's ticks.
    std::string ChartLabel;

    // ---- controls (names and captions as the page's design gives them)
    ui::TreeList* cxTreeList_Give;
    ui::TreeListModel* GiveModel;
    ui::TreeList* cxTreeList_Take;
    ui::TreeListModel* TakeModel;
    QWidget* PanelGive;
    QWidget* PanelTake;
    QSplitter* Splitter;
    QWidget* PanelStat;
    QWidget* PanelSpacer;
    QLineEdit* EditNumQuery;
    QLineEdit* EditNumReturn;
    QLineEdit* EditNumResult;
    QLabel* LabelSearchWord;
    ui::HtmlListBox* HTMListBox;
    QLabel* PanelStatusUpload;
    QLabel* PanelStatusDownload;
    QLabel* PanelStatusUsers;
    QToolButton* SpeedButton_Delete;
    QToolButton* SpeedButton_Message;
    QToolButton* SpeedButton_Play;
    QToolButton* SpeedButton_SearchStat;
    QMenu* PopupGive;
    QAction* PMClearG;
    QAction* PMDeleteCompletedG;
    QAction* PMMessageG;
    QAction* PMAddG;
    QMenu* PopupTake;
    QAction* PMClearT;
    QAction* PMDeleteFailedT;
    QAction* PMDeleteCompletedT;
    QAction* PMDeleteFileT;
    QAction* PMMessageT;
    QAction* PMAddT;
    QMenu* PopupDelete;
    QAction* PMDeleteSelected;
    QAction* PMDeleteAllGiving;
    QAction* PMDeleteAllTaking;
    QAction* PMDeleteFile;

    // ---- what the rest of the program calls
    // What the server serves: the library's database and file, the download and cache folders.
    void SetLibrary(CMP3Database* library, const std::string& libraryFile);
    void SetFolders(const std::string& downloadFolder, const std::string& cacheFolder);
    // Listens on the peer port (7675, or TAVENORA_TCP_PORT) once; then (again) hands the server
    // the library and the served folders. False when it cannot listen.
    bool StartUploadServer();
    // Stops the server when this page started it; rows still holding a connection end.
    void StopUploadServer();
    bool UploadServerStarted() const { return serverStarted_; }
    // Queues one song from its sources (the first names it) with the player's "대기중" entry;
    // the locker source is added unless told not to. Null for an empty list.
    sharing::DownloadRow* QueueDownload(sharing::ResultList sources, bool addLockerSource = true);
    // Deletes the last download row with this name (column 0) and status (column 2); the
    // player calls it while it removes that entry itself.
    void RemoveTakeRow(const std::string& name, const std::string& status);
    // Lets the stand-alone and the internal player go of the file, then deletes it; a file that
    // is there and cannot go is reported ("파일을 삭제할 수 없습니다.").
    void DeleteDownloadedFile(const std::string& path);
    // Reads "bcw.data" beside the program into the chart's banned words.
    void LoadChartBanWords();
    void ImportSongList(const std::string& list);
    // Deletes every download row (at quit).
    void ClearDownloadList();
    void ShowUserCount(int count);
    // The statistics panel shown or hidden (the setting "SearchStatus").
    void ShowSearchStatus(bool on);
    // Downloads running in the 16 slots.
    bool DownloadsRunning() const;
    int CompletedUploads() const { return Uploads.completedUploads(); }
    // The player's entry is going: every download that shows itself in it drops it.
    void PlaylistEntryDeleted(sharing::PlaylistEntry* entry);

    // ---- handlers
    // The 1,000 ms timer: the queue's tick, then the statistics every 4th and the chart every
    // 5th tick.
    void TimerTimer();
    // The 2,000 ms upload refresh (after the server's idle sweep), then the statistics.
    void UploadRefresh();
    void RefreshStatistics();
    // PLAY (fromButton) and "재생목록에 더하기" / a double click (not).
    void SpeedButton_PlayClick(bool fromButton = true);
    void SpeedButton_DeleteClick();
    void SpeedButton_MessageClick();
    // "선택된 것 지우기" and both lists' "지우기".
    void PMDeleteSelectedClick();
    void PMDeleteAllGivingClick();
    void PMDeleteAllTakingClick();
    void PMDeleteCompletedGClick();
    void PMDeleteCompletedTClick();
    void PMDeleteFailedTClick();
    // "파일 삭제" of the selected download rows.
    void PMDeleteFileClick();

    // The engine's row of a list row, or null.
    sharing::DownloadRow* TakeRowOf(ui::RowId id) const;
    sharing::UploadRow* GiveRowOf(ui::RowId id) const;

Q_SIGNALS:
    // The chart label for the search page changed (ChartLabel as HTML).
    void chartLabelChanged(const QString& html);
    // A chart word's link was clicked: the search page searches for it.
    void chartWordClicked(const QString& word);
    // "검색상황": the configuration's check box is to be toggled.
    void searchStatusClicked();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // TransferView
    void rowAdded(sharing::DownloadRow& row) override;
    void rowChanged(sharing::DownloadRow& row) override;
    void rowWaiting(sharing::DownloadRow& row) override;
    void rowDeleting(sharing::DownloadRow& row) override;
    sharing::PlaylistEntry* entryFor(sharing::DownloadRow& row) override;
    void entryUpdate(sharing::TDownload& d, const std::string& status, const std::string& speed,
                     const std::string& name) override;
    void releaseFile(sharing::TDownload& d, const std::string& path) override;
    void downloadFinished(sharing::TDownload& d, sharing::DownloadRow* row, const CMP3Data& record) override;
    void downloadEnded(sharing::DownloadRow& row) override;
    // UploadView
    void uploadAdded(sharing::UploadRow& row) override;
    void uploadChanged(sharing::UploadRow& row) override;
    void uploadRemoving(sharing::UploadRow& row) override;
    // MtpEvents
    void mtpStreamStarted(sharing::MtpConnection& conn) override;
    void mtpClosing(sharing::MtpConnection& conn) override;
    void mtpTimer() override;
    // SongListSink
    const CMP3Data* findInLibrary(const std::string& fileId) override;
    void addLibraryEntry(const CMP3Data& record) override;
    void queueRequery(const std::string& query) override;
    void addSearchingRow(std::unique_ptr<SEARCHRECORD> lockerSource) override;

    void buildControls();
    // Deletes the upload rows that `which` picks, asking first when one of them still runs.
    void deleteUploads(const std::vector<sharing::UploadRow*>& rows, bool ask);
    // Deletes download rows from the last up.
    void deleteTakeRows(const std::vector<sharing::DownloadRow*>& rows);
    std::vector<sharing::DownloadRow*> selectedTakeRows() const;
    std::vector<sharing::UploadRow*> selectedGiveRows() const;
    // The download's entry while it is in the playlist, else null.
    sharing::PlaylistEntry* entryOf(const sharing::TDownload& d) const;
    // A library record as a playlist entry (image 4, or 3 for a record of the cache kind).
    sharing::PlaylistEntry* addRecordEntry(const CMP3Data& record);
    // Adds the library's record with this file id to the playlist; tells the user when none.
    void addLibraryEntryById(const std::string& fileId);
    // The file a row's "파일 삭제" takes: the landed file, else the running download's temporary
    // file; empty when there is none or it lies outside the download and cache folders.
    std::string fileOfRow(const sharing::DownloadRow& row) const;
    // The library view's row of a finished download, when its folder and search filters pass.
    void showInLibrary(const sharing::TDownload& d, const CMP3Data& record);

    class TakeSource;
    class GiveSource;
    std::unique_ptr<TakeSource> takeSource_;
    std::unique_ptr<GiveSource> giveSource_;
    std::unordered_map<ui::RowId, sharing::DownloadRow*> takeRows_;
    std::unordered_map<ui::RowId, sharing::UploadRow*> giveRows_;
    std::unique_ptr<platform::qt::QtEventLoop> loop_;
    CMP3Database* library_ = nullptr;
    std::string libraryFile_;
    bool serverStarted_ = false;
    // The player is removing the entry itself (RemoveTakeRow): the row's deletion leaves it.
    bool entryGoingByPlayer_ = false;
    bool splitterApplied_ = false;
};

extern TFormGive* FormGive;

}  // namespace tn::forms
