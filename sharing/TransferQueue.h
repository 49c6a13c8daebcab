#pragma once
// The download queue of the transfer page without its window: download rows with their
// source lists, the 16 download slots worked off one start a second, imported songs that wait
// for peers to answer their re-query, and the counters the statistics show. The transfer
// window owns one and draws its rows; a headless peer host uses it directly. UI thread only.

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sharing/ImportSongList.h"
#include "sharing/SearchRecord.h"
#include "sharing/TDownload.h"

class CMP3Database;

namespace tn::sharing {

class PeerSearch;

// The status words of the download rows (CP949) that the queue and its window test.
const std::string& WaitingStatus();    // "대기중"
const std::string& SearchingStatus();  // "검색중"
const std::string& CompleteStatus();   // "완료"

struct DownloadRow {
    std::string name;    // column 0: the file name without extension
    std::string speed;   // column 1
    std::string status;  // column 2 (CP949 status word)
    std::string id;      // column 3: the file id, or an imported song's re-query text
    ResultList sources;  // until a download takes them
    TDownload* download = nullptr;
    std::string path;    // where the finished file landed
    uint64_t viewId = 0;  // what the window keeps for the row; the queue never reads it
};

// What the window shows of the queue and what it adds around it (the player's entries, the
// library view). Every call comes on the UI thread; the defaults do nothing.
class TransferView {
public:
    virtual ~TransferView() = default;
    // A row was appended at the end of the list.
    virtual void rowAdded(DownloadRow& row) { (void)row; }
    virtual void rowChanged(DownloadRow& row) { (void)row; }
    // An imported song stopped searching: its row is "대기중" now (rowChanged follows).
    virtual void rowWaiting(DownloadRow& row) { (void)row; }
    // The row is about to go; its download (if any) is still running and still holds its entry.
    virtual void rowDeleting(DownloadRow& row) { (void)row; }
    // The playlist entry a download that starts for this row updates, or null.
    virtual PlaylistEntry* entryFor(DownloadRow& row) { (void)row; return nullptr; }
    // The download's texts changed (as the row's did); d.Entry() is the entry that shows it.
    virtual void entryUpdate(TDownload& d, const std::string& status, const std::string& speed,
                             const std::string& name) { (void)d; (void)status; (void)speed; (void)name; }
    // The file at path is about to be deleted or moved: whoever plays it lets go.
    virtual void releaseFile(TDownload& d, const std::string& path) { (void)d; (void)path; }
    // The good file landed at d.TargetPath() and the library got record; row is null once
    // the row was deleted.
    virtual void downloadFinished(TDownload& d, DownloadRow* row, const CMP3Data& record) {
        (void)d; (void)row; (void)record;
    }
    // The row's download thread has ended (its status is final).
    virtual void downloadEnded(DownloadRow& row) { (void)row; }
};

class TransferQueue : public DownloadHost, public SongListSink {
public:
    static constexpr int kSlots = 16;

    TransferQueue(DownloadSettings settings, platform::UiDispatcher* dispatcher = nullptr);
    ~TransferQueue() override;
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    CMP3Database* libraryDb = nullptr;  // gets finished files; answers imports
    PeerSearch* search = nullptr;       // background re-queries of imported songs
    TransferView* view = nullptr;

    // What later downloads are started with (the nick is known only after log-in).
    DownloadSettings& settings() { return settings_; }
    const DownloadSettings& settings() const { return settings_; }
    void setMaxDownloads(int n);  // 1..16
    int maxDownloads() const { return maxDownloads_; }

    // Queues one song: a row "대기중" owning the sources (with a locker source appended when
    // asked). Nothing for an empty list.
    DownloadRow* QueueDownload(ResultList sources, bool addLockerSource);
    // The 1,000 ms timer: moves answered imports to waiting, then starts at most one download.
    void Tick();
    // The ticks counted so far (the window's own timer steps go by the same count).
    unsigned ticks() const { return ticks_; }
    // Stops every download (log-out) and waits, pumping, until their threads have ended or
    // the time-out passed (UiDispatcher::kInfinite: until they have ended).
    void StopAll(uint32_t timeoutMs = 10000);
    // Removes a row, stopping its download.
    void DeleteRow(DownloadRow* row);
    // Puts the rows in this order (the window sorted them); anything but a permutation of the
    // rows changes nothing. The timer starts the first waiting row of the new order.
    void SetOrder(const std::vector<DownloadRow*>& order);

    const std::list<std::unique_ptr<DownloadRow>>& rows() const { return rows_; }
    int runningDownloads() const;
    int completedDownloads() const { return completed_; }
    const std::array<TDownload*, kSlots>& slots() const { return slots_; }

    // SongListSink
    const CMP3Data* findInLibrary(const std::string& fileId) override;
    void queueRequery(const std::string& query) override;
    void addSearchingRow(std::unique_ptr<SEARCHRECORD> lockerSource) override;

private:
    // DownloadHost
    void downloadRowsUpdate(TDownload& d, const std::string& status, const std::string& speed,
                            const std::string& name) override;
    CMP3Database* library() override { return libraryDb; }
    void releaseFile(TDownload& d, const std::string& path) override;
    void downloadFinished(TDownload& d, const CMP3Data& record) override;
    void downloadEnded(TDownload& d) override;

    DownloadRow* rowOf(const TDownload& d);
    void markWaiting(DownloadRow& row);

    DownloadSettings settings_;
    platform::UiDispatcher* dispatcher_;
    std::list<std::unique_ptr<DownloadRow>> rows_;
    std::array<TDownload*, kSlots> slots_{};
    int maxDownloads_ = 3;
    int completed_ = 0;
    std::atomic<int> liveCount_{0};  // download threads started and not yet ended
    unsigned ticks_ = 0;
};

}  // namespace tn::sharing
