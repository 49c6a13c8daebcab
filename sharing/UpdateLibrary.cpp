/*
 * One worker thread lists the folders, rebuilds the library in a database of its own and reports
 * to the page. Execute runs the steps in a fixed order through blocking Synchronize calls, while
 * scanned records travel through pending_ in batches, and the scan waits only when the page falls
 * far behind. A stop request is polled by the listing, the rebuild and that wait, and the closing
 * steps still run after it.
 */
#include "sharing/UpdateLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "platform/Files.h"
#include "shell/Settings.h"
#include "shell/Utility.h"
#include "sharing/DiskText.h"

namespace tn::sharing {

namespace {

class FolderLister {
public:
    // The shared folders are resolved to real paths once, for judging link targets later. stop is
    // kept by reference and must outlive the lister.
    FolderLister(const std::vector<std::string>& shared, const std::function<bool()>& stop) : stop_(stop) {
        for (const auto& folder : shared)
            if (const auto disk = ToDiskPath(folder))
                if (const auto real = platform::realPath(*disk)) roots_.push_back(*real);
    }

    bool stopped() const { return stop_ && stop_(); }

    // The subfolders of folder (a program text ending in "/") into node.
    void list(const std::string& folder, FolderNode& node) {
        const auto disk = ToDiskPath(folder);
        if (!disk || stopped()) return;
        DIR* dir = ::opendir(disk->c_str());
        if (!dir) return;
        // Folders are known by device and inode across all shared lines: with "m" and then "m/a"
        // shared, a is listed under m and the second line stays without children.
        struct stat self;
        if (::fstat(::dirfd(dir), &self) != 0 || !visited_.insert({self.st_dev, self.st_ino}).second) {
            ::closedir(dir);  // listed already: a link led back here
            return;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            names.emplace_back(e->d_name);
        }
        // The handle stays open through the recursion, as the entries are looked up relative to
        // it.
        const int dfd = ::dirfd(dir);
        std::sort(names.begin(), names.end());
        for (const auto& diskName : names) {
            if (stopped()) break;
            struct stat st;
            if (::fstatat(dfd, diskName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                const auto real = platform::realPath(*disk + diskName);
                // The last call follows the link and overwrites st, so the tests below judge the
                // target instead of the link.
                if (!real || !underRoot(*real) || ::fstatat(dfd, diskName.c_str(), &st, 0) != 0) continue;
            }
            if (!S_ISDIR(st.st_mode) || visited_.count({st.st_dev, st.st_ino})) continue;
            const auto name = FromDiskName(diskName);
            if (!name) continue;
            const std::string sub = folder + *name + "/";
            if (sub.size() > CMP3Data::kPathMax) continue;
            node.children.push_back(FolderNode{*name, {}});
            // The recursion adds only to this child's own list, so the reference from back() stays
            // valid.
            list(sub, node.children.back());
        }
        ::closedir(dir);
    }

private:
    bool underRoot(const std::string& real) const {
        return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) { return platform::isBelow(real, root); });
    }

    const std::function<bool()>& stop_;
    std::vector<std::string> roots_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

std::vector<FolderNode> ListFolderTree(const std::vector<std::string>& sharedFolders, const std::function<bool()>& stop) {
    FolderLister lister(sharedFolders, stop);
    std::vector<FolderNode> nodes;
    for (const auto& line : sharedFolders) {
        if (line.empty()) continue;
        std::string folder = BackslashToSlash(line);
        FolderNode node;
        node.text = folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder;
        if (!folder.ends_with('/')) folder += '/';
        lister.list(folder, node);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::string LibraryFolderText(const std::vector<std::string>& sharedFolders, const std::string& downloadFolder,
                              const std::string& cacheFolder) {
    auto line = [](const std::string& folder) { return BackslashToSlash(folder) + "\r\n"; };
    const std::string kept = line(downloadFolder) + line(cacheFolder);
    std::string text;
    int count = 2;
    for (const auto& folder : sharedFolders) {
        if (folder.empty()) continue;
        const std::string next = line(folder);
        // The two kept folders are counted from the start, so a limit of 32 leaves room for 30
        // shared ones. The first line that does not fit ends the list, even if a shorter one
        // follows.
        if (count + 1 > CMP3Database::kMaxFolders || text.size() + next.size() + kept.size() > CMP3Database::kMaxFolderText)
            break;
        text += next;
        ++count;
    }
    return text + kept;
}

// ---- the update ---------------------------------------------------------------------------

UpdateLibrary::UpdateLibrary(LibraryUpdateView& view, LibraryUpdateParams params, platform::UiDispatcher* dispatcher)
    : platform::Thread(dispatcher), view_(view), params_(std::move(params)) {}

// The worker uses this object's members, so it must have ended before they are destroyed.
UpdateLibrary::~UpdateLibrary() {
    Stop();
    WaitFor();
}

void UpdateLibrary::Stop() {
    Terminate();
    working_.RequestStop();
    // Taking the mutex before notifying closes the gap between the scan's test of the condition
    // and its sleep; a wake-up in that gap would be lost.
    std::lock_guard lock(pendingMutex_);
    taken_.notify_all();
}

void UpdateLibrary::Execute() {
    running_.store(true);
    Synchronize([this] { view_.BeginUpdateUi(); });
    const std::vector<FolderNode> tree = ListFolderTree(params_.sharedFolders, [this] { return Terminated(); });
    Synchronize([&] { view_.BuildFolderTree(tree); });

    RebuildDatabase();
    // The posted records are shown before this: the UI thread runs calls in the order made.
    Synchronize([this] { view_.CopyToLibraryPage(working_); });
    RegReadDword("NumFiles", working_.GetCount(), true);
    Synchronize([this] { view_.EndUpdateUi(*this); });
    // Cleared only after the page had its last call; Running() is still true inside EndUpdateUi.
    working_.Clear();
    running_.store(false);
}

void UpdateLibrary::RebuildDatabase() {
    working_.SetNotify([this](CMP3Data* record) { ScanNotify(*record); });
    working_.SetScanThreads(params_.scanThreads);
    RebuildOptions options;
    options.legacyPath = params_.legacyFile;
    options.stopRequested = [this] { return Terminated(); };
    result_ = RebuildLibrary(working_, LibraryFolderText(params_.sharedFolders, params_.downloadFolder, params_.cacheFolder),
                             params_.libraryFile, options);
    working_.SetNotify({});
}

void UpdateLibrary::ScanNotify(const CMP3Data& record) {
    std::unique_lock lock(pendingMutex_);
    pending_.push_back(ScannedRecord{record, working_.GetCount()});
    // One queued ShowPending serves all records added until it runs.
    if (!posted_) {
        posted_ = true;
        Queue([this] { ShowPending(); });
    }
    // The record is already in the list, so the one that makes it 64 waits until the page takes
    // the batch.
    taken_.wait(lock, [this] { return pending_.size() < kMaxPending || Terminated(); });
    lock.unlock();
    if (Terminated()) working_.RequestStop();
}

void UpdateLibrary::ShowPending() {
    std::vector<ScannedRecord> batch;
    {
        std::lock_guard lock(pendingMutex_);
        // Swapped and unmarked under one lock, so a record arriving later queues a new call. The
        // view is called outside the lock, which leaves the list free for the scan.
        batch.swap(pending_);
        posted_ = false;
    }
    taken_.notify_all();
    if (!batch.empty()) view_.ShowScannedRecord(std::move(batch));
}

}  // namespace tn::sharing
