#pragma once
// One download: a worker thread that fetches one song from its sources in turn (peers by an
// MTP "GETMP3" request, the music locker by an HTTP GET), writes it to a temporary file in
// the cache folder, checks its audio digest against the file id, moves it into the download
// folder under a free name and adds it to the library.
//
// Everything the transfer window, the player and the library see happens on the UI thread
// through synchronised calls to DownloadHost; the transfer itself blocks on its own socket,
// every receive bounded by a time-out. Names are reserved by exclusive creation, so two
// downloads of one name never write into the same file, and a failed attempt leaves no file.
//
// Paths are program texts (CP949, "/" separators); they meet the disk through DiskText.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Thread.h"
#include "shell/CSocket.h"
#include "sharing/SearchRecord.h"

class CMP3Data;
class CMP3Database;

namespace tn::sharing {

class TDownload;

// Opaque rows of the transfer window and the player; a download only hands them back.
class TransferRow;
class PlaylistEntry;

// What a download asks of the windows. Every call comes on the UI thread.
class DownloadHost {
public:
    virtual ~DownloadHost() = default;
    // The row texts changed: status (column 2), speed (column 1), name (column 0; empty
    // leaves it). download.Row() and download.Entry() tell which rows.
    virtual void downloadRowsUpdate(TDownload& d, const std::string& status, const std::string& speed,
                                    const std::string& name) { (void)d; (void)status; (void)speed; (void)name; }
    // The file is about to be deleted or moved: stop playing it.
    virtual void releaseFile(TDownload& d, const std::string& path) { (void)d; (void)path; }
    // The library that gets the finished file (may be null).
    virtual CMP3Database* library() { return nullptr; }
    // The good file landed at d.TargetPath(); record is what the library got.
    virtual void downloadFinished(TDownload& d, const CMP3Data& record) { (void)d; (void)record; }
    // The thread ends: clear its slot. The download frees itself right after.
    virtual void downloadEnded(TDownload& d) { (void)d; }
};

struct DownloadSettings {
    std::string cacheFolder;     // temporary files (".tave")
    std::string downloadFolder;  // finished files
    std::string nick;            // "Username: " of the requests
    uint16_t peerPort = 7675;
    int connectTimeoutMs = 5000;
    int receiveTimeoutMs = 30000;  // a peer silent this long fails the attempt
    int busyBackoffMs = 20000;     // shared among the sources after a busy reply
    int retryPauseMs = 200;
    // Bytes free in a folder (program text); empty asks the system. Tests put a small disk here.
    std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace;
};

// How much larger than the searched size a source's file may say it is: a re-tagged file
// differs a little, never by a factor.
inline constexpr long long kMaxSizeGrowth = 1024 * 1024;

// Mode bits of StartDownload.
inline constexpr int kDownloadTransfer = 2;
inline constexpr int kDownloadToFolder = 4;

// The file name a peer's path may give a local file: the part after the last "\" or "/",
// without the characters a file name may not hold and without control characters, at most
// 160 bytes; `fallback` + ".mp3" (or "download.mp3") when nothing usable is left or what is
// left is no CP949 text the file system could name.
std::string SafeDownloadName(std::string_view peerPath, std::string_view fallback);

// Creates folder + base + extension, or the next free " {n}" name, exclusively. Returns the
// open descriptor (read-write) and the path taken, or -1.
int ReserveUniqueFile(const std::string& wanted, std::string_view extension, std::string* path);

// The source rotation: drops the current source when it failed, then takes the first source
// and moves it to the end, skipping locker sources (at most 10 times) while others remain.
// Returns the source to try, or null when none is left. `stop` ends the skipping.
SEARCHRECORD* PickNextSource(ResultList& sources, SEARCHRECORD* current, const std::function<bool()>& stop);

class TDownload : public platform::Thread {
public:
    static constexpr size_t kBufferSize = 32768;

    // Created suspended; frees itself when it ends once started.
    TDownload(DownloadHost& host, DownloadSettings settings, platform::UiDispatcher* dispatcher = nullptr);
    ~TDownload() override;

    // UI thread. Nothing while running or for an empty list; else takes the sources and starts.
    bool StartDownload(ResultList sources, TransferRow* row, PlaylistEntry* entry, int mode);
    // UI thread. Ends the transfer (a blocked receive included) and drops the rows.
    void StopDownload();

    bool Running() const { return running_.load(); }
    TransferRow* Row() const { return row_; }
    PlaylistEntry* Entry() const { return entry_; }
    // UI thread: the playlist entry that shows this download from now on (PLAY gives one to a
    // download that had none), or none.
    void SetEntry(PlaylistEntry* entry) { entry_ = entry; }
    void ClearEntry() { entry_ = nullptr; }
    // UI thread (or after the thread ended).
    const std::string& TargetPath() const { return target_; }
    const std::string& FileId() const { return fileId_; }
    int Mode() const { return mode_.load(); }
    // The source being tried; UI thread.
    const SEARCHRECORD* Current() const { return current_; }
    const ResultList& Sources() const { return sources_; }
    int BadCount() const { return bad_; }

protected:
    void Execute() override;

private:
    void RunTransfers();
    int ReceiveFile();
    int FetchFromPeer();
    int FetchFromLocker();
    // Receives until the header's blank line (bounded by the buffer and the time-out).
    bool ReadReplyHeader();
    // An announced size the current source's searched size allows.
    bool plausibleSize(long long announced) const;
    // Whether the cache folder can hold this many more bytes.
    bool roomFor(long long bytes) const;
    void ReportProgress();
    void SetRowStatus(const std::string& status, const std::string& speed, const std::string& name);
    void DeletePartialFile();
    void OnFinished();
    bool Verify();
    bool MoveToDownloadFolder();
    void Pause(int ms);
    void CloseSocket();

    DownloadHost& host_;
    const DownloadSettings settings_;
    std::atomic<bool> running_{false};
    std::atomic<int> mode_{0};
    ResultList sources_;
    SEARCHRECORD* current_ = nullptr;
    std::string target_;
    long long expected_ = 0;
    long long position_ = 0;
    std::string fileId_;
    int file_ = -1;
    uint32_t startTick_ = 0;
    CSocket socket_;
    std::mutex socketMutex_;
    std::string buffer_;
    size_t headerLength_ = 0;
    TransferRow* row_ = nullptr;
    PlaylistEntry* entry_ = nullptr;
    int bad_ = 0;

    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
};

}  // namespace tn::sharing
