#pragma once
// The library update: a worker that brings the user's library up to date with the disk. It
// lists the shared folders for the page's folder tree, loads the library file (or the legacy
// "mylib.data" once), drops records of files that went away or lie outside the folders, scans
// the shared, download and cache folders, saves the file, hands the result to the library page
// and writes the setting "NumFiles". Meanwhile it shows its progress in the page.
//
// Texts and paths are program texts (CP949) with "/" separators.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "sharing/CMP3Database.h"
#include "sharing/LibraryFile.h"

namespace tn::sharing {

// One node of the page's folder tree: a shared folder's line without one trailing "/", or a
// subfolder's name; with its subfolders.
struct FolderNode {
    std::string text;
    std::vector<FolderNode> children;
};

// The shared folders with their subfolders as the folder tree shows them, depth first in name
// order. As the scan does: a folder already listed (a symbolic-link loop) is not listed again,
// a link is followed only to a folder inside the shared folders, names CP949 cannot hold are
// left out, and so are folders whose path would pass 255 bytes. The listing ends as soon as
// stop() is true. Any thread.
std::vector<FolderNode> ListFolderTree(const std::vector<std::string>& sharedFolders,
                                       const std::function<bool()>& stop = {});

// The folders the library keeps records of, for CMP3Database::SetFolders: the shared folders,
// then the download and the cache folder, each line ended by CR LF, "\" turned into "/". When
// they would not all fit the library's 32 folders and 4,096 bytes, the last shared folders are
// left out; the download and cache folders always stay.
std::string LibraryFolderText(const std::vector<std::string>& sharedFolders, const std::string& downloadFolder,
                              const std::string& cacheFolder);

// A record the scan added or refreshed, and how many records the update's own library held then.
struct ScannedRecord {
    CMP3Data record;
    int workingCount = 0;
};

class UpdateLibrary;

// The library page as the update drives it. Every call comes on the UI thread, in this order:
// BeginUpdateUi, BuildFolderTree, ShowScannedRecord (any number of times), CopyToLibraryPage,
// EndUpdateUi; each happens once also for an update that was stopped.
class LibraryUpdateView {
public:
    virtual ~LibraryUpdateView() = default;
    // Disables what would disturb the update; empties the song list and the page's library.
    virtual void BeginUpdateUi() = 0;
    virtual void BuildFolderTree(const std::vector<FolderNode>& sharedFolders) = 0;
    // What the scan reported since the last call (one record or a batch), in order.
    virtual void ShowScannedRecord(std::vector<ScannedRecord> records) = 0;
    // The whole library as the update left it (saved already).
    virtual void CopyToLibraryPage(const CMP3Database& working) = 0;
    virtual void EndUpdateUi(const UpdateLibrary& update) = 0;
};

struct LibraryUpdateParams {
    std::vector<std::string> sharedFolders;
    std::string downloadFolder;
    std::string cacheFolder;
    std::string libraryFile;
    std::string legacyFile;  // "mylib.data": read in place of the library file while it exists
    int scanThreads = 0;     // CMP3Database::SetScanThreads
};

// Created by the page (not started), started once; the page keeps it until it ended. The view
// must outlive it.
class UpdateLibrary : public platform::Thread {
public:
    // The scan runs ahead of the page by at most this many reported records.
    static constexpr size_t kMaxPending = 64;

    UpdateLibrary(LibraryUpdateView& view, LibraryUpdateParams params, platform::UiDispatcher* dispatcher = nullptr);
    // Stops and waits (on the UI thread, pumping its calls).
    ~UpdateLibrary() override;

    // From the start to the very end of its work. Any thread.
    bool Running() const { return running_.load(); }
    // Asks the update to stop: the folder listing and the scan end at their next entry; what
    // was found is still saved and shown. Any thread.
    void Stop();
    // What the disk steps did; read once the update ended.
    const LibraryUpdate& Result() const { return result_; }

protected:
    void Execute() override;

private:
    // The disk steps: load (the legacy file once), prune, scan and save the update's library.
    void RebuildDatabase();
    void ScanNotify(const CMP3Data& record);
    void ShowPending();

    LibraryUpdateView& view_;
    const LibraryUpdateParams params_;
    CMP3Database working_;
    LibraryUpdate result_;
    std::atomic<bool> running_{false};

    // Scanned records on their way to the UI thread: the scan posts them in batches and waits
    // only when kMaxPending are still untaken.
    std::mutex pendingMutex_;
    std::condition_variable taken_;
    std::vector<ScannedRecord> pending_;
    bool posted_ = false;
};

}  // namespace tn::sharing
