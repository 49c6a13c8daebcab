/*
 * Holds a table of song records, fills it from library text or by walking folders on disk, and
 * writes it back as text. A scan runs from ScanFolders through scanDirectory to single files,
 * which AddFile reads on the spot or queueFile hands to reader threads; both ways end in
 * addReadFile, which adds, refreshes or removes the record. Table order carries meaning: it
 * settles lookups with several matches and gives the order of the saved file. The path index is a
 * second view of the table, so once a lookup has built it, additions and removals must update it
 * too. Paths are kept as program text and pass through ToDiskPath before the file system sees
 * them.
 */
#include "sharing/CMP3Database.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "sharing/CMP3Tag.h"
#include "sharing/DiskText.h"
#include "sharing/ScanReaders.h"
#include "shell/Utility.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace {

// Texts that cannot be stored safely in the library file or named on the peer wire.
bool hasUnsafeChar(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of CP949 letters are negative and would pass for control
        // characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == '\\';
    });
}

// Loops because write may take only part of the bytes. A return of zero counts as failure, so the
// loop cannot spin without progress.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace


// Takes a generation number at once, so that even two databases that are still empty differ.
CMP3Database::CMP3Database() { changed(); }

CMP3Database::~CMP3Database() = default;

void CMP3Database::changed() {
    // One counter serves all databases, and it is atomic because databases on different threads
    // may draw from it at the same moment.
    static std::atomic<uint64_t> generations{0};
    generation_ = ++generations;
}

void CMP3Database::Clear() {
    records_.clear();
    paths_.Clear();
    // The index is marked as not built instead of empty and current: records added next cost no
    // index work, and the next lookup builds it in one go.
    pathsBuilt_ = false;
    changed();
}

// An index out of range gives null. The record stays owned by the table, so the pointer is dead
// once that record is removed or the table is cleared.
CMP3Data* CMP3Database::GetRecord(int i) const {
    if (i < 0 || i >= GetCount()) return nullptr;
    return records_[static_cast<size_t>(i)].get();
}

bool CMP3Database::Add(std::unique_ptr<CMP3Data> record) {
    if (!record || GetCount() >= kMaxRecords) return false;
    // Room starts at 1,024 places and doubles when full; six doublings give 65,536, which is
    // kMaxRecords, so growth from an empty table ends exactly at the limit.
    if (records_.capacity() == records_.size()) records_.reserve(std::max<size_t>(1024, records_.size() * 2));
    records_.push_back(std::move(record));
    changed();
    CMP3Data* added = records_.back().get();
    // The holder leads from the record back to this database, so that a later change of its folder
    // or name can reach the index.
    added->holder_.database = this;
    indexPath(added);
    return true;
}

void CMP3Database::RemoveAt(int i) {
    if (i < 0 || i >= GetCount()) return;
    // The index entry has to go while the record still exists; afterwards the index would hold a
    // pointer to a deleted record.
    unindexPath(records_[static_cast<size_t>(i)].get());
    // With five records, RemoveAt(1) puts the record of slot 4 into slot 1. A loop that removes as
    // it walks must therefore run from the last slot down, or it would pass over the moved record.
    if (static_cast<size_t>(i) + 1 != records_.size()) records_[static_cast<size_t>(i)] = std::move(records_.back());
    records_.pop_back();
    changed();
}

// Compares addresses, not contents, by walking the table. When the record is found it is deleted,
// so the caller's pointer is dead on return.
void CMP3Database::Remove(const CMP3Data* record) {
    if (!record) return;
    for (size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].get() == record) {
            RemoveAt(static_cast<int>(i));
            return;
        }
    }
}

// ---- the path index ---------------------------------------------------------------------

void CMP3Database::buildPaths() const {
    paths_.Clear();
    for (const auto& r : records_) paths_.Insert(r.get());
    pathsBuilt_ = true;
}

void CMP3Database::indexPath(CMP3Data* record) const {
    // Before the first lookup there is nothing to keep up: buildPaths will pick this record up
    // from the table.
    if (pathsBuilt_) paths_.Insert(record);
}

void CMP3Database::unindexPath(const CMP3Data* record) const {
    if (pathsBuilt_) paths_.Erase(record);
}

namespace {

bool samePath(const CMP3Data& r, std::string_view folder, std::string_view name, bool exact) {
    return exact ? folder == r.GetFolder() && name == r.GetFileName()
                 : tn::platform::iequals(folder, r.GetFolder()) && tn::platform::iequals(name, r.GetFileName());
}

}  // namespace

// Walks the whole table, so findPath turns to it only when the index offered more than one match
// of the same kind.
CMP3Data* CMP3Database::firstInTable(std::string_view folder, std::string_view name, bool exact) const {
    for (const auto& r : records_)
        if (samePath(*r, folder, name, exact)) return r.get();
    return nullptr;
}

CMP3Data* CMP3Database::findPath(std::string_view folder, std::string_view name, bool exactOnly) const {
    return findPath(folder, name, exactOnly, tn::sharing::PathIndex::Hash(folder, name));
}

// The hash must be PathIndex::Hash of this same folder and name. With another one the index offers
// the wrong candidates, and a record that exists is reported as missing.
CMP3Data* CMP3Database::findPath(std::string_view folder, std::string_view name, bool exactOnly, uint64_t hash) const {
    if (!pathsBuilt_) buildPaths();
    CMP3Data *exact = nullptr, *loose = nullptr;
    // If slots 3 and 9 both match exactly, the second one met sets exacts, and firstInTable then
    // returns slot 3 whichever of the two the index offered first.
    bool exacts = false, looses = false;  // more than one: the table's order decides
    paths_.Candidates(hash, [&](CMP3Data* r) {
        if (samePath(*r, folder, name, true)) {
            exacts = exacts || exact != nullptr;
            exact = r;
        } else if (!exactOnly && samePath(*r, folder, name, false)) {
            looses = looses || loose != nullptr;
            loose = r;
        }
        // True asks for the next candidate. Stopping at the first match would miss both a
        // duplicate and an exact match that comes after a loose one.
        return true;
    });
    // Linux names differ by case: "Song.mp3" and "song.mp3" are two files, so the exact one wins.
    if (exact) return exacts ? firstInTable(folder, name, true) : exact;
    if (loose) return looses ? firstInTable(folder, name, false) : loose;
    return nullptr;
}

CMP3Data* CMP3Database::findExact(std::string_view folder, std::string_view name) const {
    return findPath(folder, name, true);
}

CMP3Data* CMP3Database::FindByPath(std::string_view folderText, std::string_view name) const {
    if (folderText.find('\\') == std::string_view::npos) return findPath(folderText, name, false);
    // The converted text is a temporary that lives until this statement ends, so the view of it
    // holds for the whole lookup.
    return findPath(tn::BackslashToSlash(folderText), name, false);
}

std::vector<CMP3Data*> CMP3Database::FindByPaths(
    const std::vector<std::pair<std::string_view, std::string_view>>& paths) const {
    // Prefetch and Candidates below read the index directly, ahead of the first findPath, so it
    // has to be built here.
    if (!pathsBuilt_) buildPaths();
    // Sized in full beforehand because folders keeps views into these strings. A short string
    // stores its characters inside the object, so a vector that grew and moved its strings would
    // leave those views dangling.
    std::vector<std::string> converted(paths.size());
    std::vector<std::string_view> folders(paths.size());
    std::vector<uint64_t> hashes(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        folders[i] = paths[i].first;
        if (folders[i].find('\\') != std::string_view::npos)
            folders[i] = converted[i] = tn::BackslashToSlash(folders[i]);
        hashes[i] = tn::sharing::PathIndex::Hash(folders[i], paths[i].second);
    }
    // Two steps ahead: the slot a lookup reads, then the record it names.
    constexpr size_t kSlotAhead = 16, kRecordAhead = 8;
    std::vector<CMP3Data*> found(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        // At i = 8 this asks for the slot of lookup 24, while the call below reaches the record of
        // lookup 16, whose slot was asked for at i = 0.
        if (i + kSlotAhead < paths.size()) paths_.Prefetch(hashes[i + kSlotAhead]);
        if (i + kRecordAhead < paths.size())
            paths_.Candidates(hashes[i + kRecordAhead], [](const CMP3Data* r) {
                __builtin_prefetch(r->GetFolder());
                __builtin_prefetch(r->GetFileName());
                // False stops at the first candidate. This is only a hint to the memory; findPath
                // still does the full comparison.
                return false;
            });
        found[i] = findPath(folders[i], paths[i].second, false, hashes[i]);
    }
    return found;
}

// Walks the table, as file ids have no index. An empty id is not refused: it matches the first
// record whose id is empty.
CMP3Data* CMP3Database::FindByFileID(std::string_view id) const {
    for (const auto& r : records_)
        if (id == r->GetFileID()) return r.get();
    return nullptr;
}

bool CMP3Database::SetFolders(std::string_view text) {
    // The old list goes before the length is checked, so a text that is too long leaves no folders
    // at all.
    folders_.clear();
    if (text.size() > kMaxFolderText) return false;
    std::string all = tn::BackslashToSlash(text);
    // Ends the last line like the others, so the loop needs no special case for it. "/a", a blank
    // line and "/b" give two folders, because a blank line has end equal to from.
    all += "\r\n";
    size_t from = 0;
    // Lines past the 32nd folder are dropped without failing the call.
    while (static_cast<int>(folders_.size()) < kMaxFolders) {
        const size_t end = all.find("\r\n", from);
        if (end == std::string::npos) break;
        if (end > from) folders_.emplace_back(all, from, end - from);
        from = end + 2;
    }
    return !folders_.empty();
}

namespace {

// A record's folder lies inside a listed folder when the listed one is a leading part of it
// that ends at a "/": "/Music2/" is not inside "/Music".
bool folderHolds(std::string_view folder, std::string_view recordFolder) {
    if (!recordFolder.starts_with(folder)) return false;
    // "/Music" holds "/Music" by equal size and "/Music/Rock/" because the character at index 6 is
    // "/". The size test must come before the indexing, which would otherwise read past the end of
    // an equal text.
    return folder.ends_with('/') || recordFolder.size() == folder.size() || recordFolder[folder.size()] == '/';
}

bool isDirectory(const std::string& folder) {
    const auto disk = tn::sharing::ToDiskPath(folder);
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder. Any failure counts as not
    // there, which makes PruneMissingFiles keep the records.
    return disk && ::stat(disk->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void CMP3Database::PruneOutsideFolders() {
    auto inside = [this](std::string_view recordFolder) {
        return std::any_of(folders_.begin(), folders_.end(),
                           [&](const std::string& f) { return folderHolds(f, recordFolder); });
    };
    // Runs downwards because RemoveAt fills the hole with the last record, which by then has been
    // checked. With an empty folder list no record is inside, and the table ends up empty.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (!inside(records_[static_cast<size_t>(i)]->GetFolder())) RemoveAt(i);
}

void CMP3Database::PruneMissingFiles() {
    // An absent folder's files are not gone, only out of reach: the user keeps their records.
    std::vector<std::string> absent;
    // Each folder is looked at once here, not again for each of its records.
    for (const auto& f : folders_)
        if (!isDirectory(f)) absent.push_back(f);
    for (int i = GetCount() - 1; i >= 0; --i) {
        const CMP3Data& r = *records_[static_cast<size_t>(i)];
        const auto holds = [&](const std::string& f) { return folderHolds(f, r.GetFolder()); };
        // One absent folder that holds the record is enough to keep it, even when another listed
        // folder that is present holds it as well.
        if (std::any_of(absent.begin(), absent.end(), holds)) continue;
        const std::string path = r.GetPath();
        const auto disk = path.empty() ? std::nullopt : tn::sharing::ToDiskPath(path);
        struct stat st;
        // An empty path, a path with no disk form and a failing stat all count as gone. After
        // RemoveAt the reference r is dead, so nothing may use it below this line.
        if (!disk || ::stat(disk->c_str(), &st) != 0) RemoveAt(i);
    }
}

void CMP3Database::setScanRoots(std::string_view extraFolder) {
    scanRoots_.clear();
    auto add = [this](std::string_view folder) {
        const auto disk = tn::sharing::ToDiskPath(tn::BackslashToSlash(folder));
        // A folder whose real path cannot be found adds no root, so links are not followed on its
        // account.
        if (const auto real = disk ? tn::platform::realPath(*disk) : std::nullopt) scanRoots_.push_back(*real);
    };
    for (const auto& f : folders_) add(f);
    if (!extraFolder.empty()) add(extraFolder);
}

bool CMP3Database::underScanRoot(const std::string& realPath) const {
    return std::any_of(scanRoots_.begin(), scanRoots_.end(),
                       [&](const std::string& root) { return tn::platform::isBelow(realPath, root); });
}

void CMP3Database::RequestStop() {
    // The flag is set before the lock is taken, so a scan that has no readers yet, or uses none,
    // still sees the stop. The lock keeps the readers from being destroyed while Stop runs on
    // them.
    stop_.store(1);
    std::lock_guard lock(readersMutex_);
    if (readers_) readers_->Stop();
}

void CMP3Database::ScanFolders() {
    // Clears what an earlier request left behind, so a stop takes effect only when it comes after
    // this point.
    stop_.store(0);
    visited_.clear();
    setScanRoots({});
    skipped_.clear();
    skippedCount_ = 0;
    inScanFolders_ = true;
    using tn::sharing::ScanReaders;
    const int readers = ScanReaders::ReaderCount(scanThreads_);
    // With a single reader readers_ stays null, and scanDirectory then takes the AddFile way on
    // this thread.
    if (readers > 1) {
        // Made outside the lock, so that RequestStop does not wait while the readers are set up.
        auto made = std::make_unique<ScanReaders>(readers, ScanReaders::PerDevice(scanThreads_), stop_);
        std::lock_guard lock(readersMutex_);
        readers_ = std::move(made);
    }
    for (size_t i = 0; i < folders_.size(); ++i) ScanFolder(folders_[i]);
    if (readers_) {
        // Waits for the files still with the readers; without it, the last ones queued would never
        // reach the table.
        takeReadFiles(true);
        std::unique_ptr<ScanReaders> ended;
        {
            // Only the pointer changes hands under the lock. The readers are ended after it is
            // released, so a RequestStop on another thread is not held up meanwhile.
            std::lock_guard lock(readersMutex_);
            ended = std::move(readers_);
        }
        ended.reset();  // a stop left files in hand: they go with the readers
    }
    inScanFolders_ = false;
    visited_.clear();
    // AddFile looks at this flag too, so one left set would make later single calls change
    // nothing.
    stop_.store(0);
}

void CMP3Database::ScanFolder(std::string_view folderText) {
    if (folderText.empty()) return;
    std::string folder = tn::BackslashToSlash(folderText);
    // scanDirectory joins names to the folder by plain appending, so the "/" has to be there
    // already.
    if (!folder.ends_with('/')) folder += '/';
    const auto disk = tn::sharing::ToDiskPath(folder);
    if (!disk) return;
    // On its own, each call lists afresh; within ScanFolders a folder listed once is not again.
    if (!inScanFolders_) {
        visited_.clear();
        // The folder itself becomes a root for this call, so links that stay inside it are
        // followed even if it is not in the list.
        setScanRoots(folder);
    }
    scanDirectory(folder, *disk);
    if (!inScanFolders_) visited_.clear();
}

void CMP3Database::reportSkipped(std::string diskPath) {
    // The count goes on after the list is full: 1,500 skipped names give 1,000 paths and a count
    // of 1,500.
    ++skippedCount_;
    if (skipped_.size() < kMaxSkippedReported) skipped_.push_back(std::move(diskPath));
}

void CMP3Database::scanDirectory(const std::string& folder, const std::string& diskFolder) {
    DIR* dir = ::opendir(diskFolder.c_str());
    if (!dir) return;
    struct stat self;
    // The identity is read from the opened directory, not from its path. Device and inode are
    // needed together, because inode numbers repeat between file systems.
    if (::fstat(::dirfd(dir), &self) != 0 ||
        !visited_.insert(DirId{static_cast<unsigned long long>(self.st_dev), static_cast<unsigned long long>(self.st_ino)})
             .second) {
        ::closedir(dir);  // listed already: a symbolic link led back here
        return;
    }
    // The names are copied because the next readdir may overwrite the entry it returned before.
    struct Entry {
        std::string diskName;
        unsigned char type;
    };
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entries.push_back(Entry{e->d_name, e->d_type});
    }
    // The directory stays open through the loop for the fstatat calls, so a scan holds one
    // descriptor for each level it is deep.
    const int dfd = ::dirfd(dir);
    // A stable order, whatever the file system's listing order is.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.diskName < b.diskName; });

    for (const auto& e : entries) {
        // Leaves by break, not return, so that the directory is still closed.
        if (stop_.load(std::memory_order_relaxed)) break;
        bool isDir = e.type == DT_DIR;
        bool isFile = e.type == DT_REG;
        struct stat st;
        bool haveStat = false;
        bool isLink = e.type == DT_LNK;
        if (e.type == DT_UNKNOWN) {  // file systems that do not tell the type
            // Asks about the entry itself. A call that followed links would show the target's
            // type, and the link would slip past the root check below.
            if (::fstatat(dfd, e.diskName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            isLink = S_ISLNK(st.st_mode);
        }
        // A link counts only when what it leads to lies inside a listed folder, as the upload
        // server checks before it serves: what is listed is what is served.
        if (isLink) {
            const auto real = tn::platform::realPath(diskFolder + e.diskName);
            if (!real || !underScanRoot(*real)) continue;
        }
        if (!isDir && !isFile) {  // links and file systems that do not tell the type
            if (::fstatat(dfd, e.diskName.c_str(), &st, 0) != 0) continue;
            // Set only after the call that follows links: the earlier one may have described the
            // link itself, whose time must not pass for the file's.
            haveStat = true;
            isDir = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        if (!isDir && !isFile) continue;
        const auto name = tn::sharing::FromDiskName(e.diskName);
        if (!name) {
            // This comes after the type test and before the MP3 test, so sockets and the like are
            // not counted, while a file of another kind with such a name is.
            reportSkipped(diskFolder + e.diskName);
            continue;
        }
        // Unlike names that cannot be converted, these are left out without being counted.
        if (hasUnsafeChar(*name)) continue;
        if (isDir) {
            // Two paths grow side by side: the program text in sub, and the raw disk name, which
            // is what the file system knows.
            const std::string sub = folder + *name + "/";
            // Nothing deeper could be added: folders are at most 255 bytes.
            if (sub.size() <= CMP3Data::kPathMax) scanDirectory(sub, diskFolder + e.diskName + "/");
            continue;
        }
        if (!CMP3Data::IsMp3Name(*name) || name->size() > CMP3Data::kPathMax) continue;
        if (!haveStat && ::fstatat(dfd, e.diskName.c_str(), &st, 0) != 0) continue;
        if (readers_) {
            queueFile(folder, *name, st.st_mtime, st.st_dev);
            // Picks up whatever is ready without waiting, so records appear while the walk goes on
            // and the readers do not fill up needlessly.
            takeReadFiles(false);
        } else {
            AddFile(folder, *name, st.st_mtime);
        }
    }
    ::closedir(dir);
}

bool CMP3Database::wantsRead(std::string_view folder, std::string_view name, std::time_t lastWrite) const {
    if (folder.size() > CMP3Data::kPathMax || name.size() > CMP3Data::kPathMax || !CMP3Data::IsMp3Name(name) ||
        hasUnsafeChar(folder) || hasUnsafeChar(name))
        return false;
    // An unchanged file would change nothing whatever was read: it is not opened at all.
    if (const CMP3Data* known = findExact(folder, name))
        return CMP3Tag::FormatFileTime(lastWrite) != known->GetFileTime();
    return GetCount() < kMaxRecords;  // nor one a full library could not take
}

void CMP3Database::queueFile(std::string_view folder, std::string_view name, std::time_t lastWrite,
                             unsigned long long device) {
    // This test does not see files still with the readers, so close to the limit more may be
    // queued than fit; Add turns the surplus away.
    if (!wantsRead(folder, name, lastWrite)) return;
    // When the readers are full, the scan waits for the oldest file and stores it, which bounds
    // the files held in memory and keeps the records in scan order.
    while (readers_->Full()) {
        const auto oldest = readers_->Take(true);
        if (!oldest) return;  // stopped
        addReadFile(*oldest);
    }
    auto file = std::make_unique<tn::sharing::ScanFile>();
    file->folder = folder;
    file->name = name;
    file->lastWrite = lastWrite;
    file->device = static_cast<dev_t>(device);
    readers_->Submit(std::move(file));
}

void CMP3Database::takeReadFiles(bool wait) {
    while (auto file = readers_->Take(wait)) addReadFile(*file);
}

void CMP3Database::addReadFile(const tn::sharing::ScanFile& file) {
    if (!file.probed) return;  // no longer MPEG audio: a record of it is kept as it was
    // Looked up again instead of carrying a pointer along from wantsRead, because the table may
    // have changed while the file was being read.
    if (CMP3Data* record = findExact(file.folder, file.name)) {
        if (!file.loaded) {
            Remove(record);
            return;
        }
        *record = file.record;  // as cleared and read again
        // The record keeps its address and slot, so pointers to it stay good.
        if (notify_) notify_(record);
        return;
    }
    if (!file.loaded) return;
    auto fresh = std::make_unique<CMP3Data>(file.record);
    CMP3Data* added = fresh.get();
    // Add comes first in the test: when it refuses, it has deleted the record, and notify must not
    // be given the dead pointer.
    if (Add(std::move(fresh)) && notify_) notify_(added);
}

// Does on this thread what queueFile and takeReadFiles do with readers: the same test before, the
// same addReadFile after.
void CMP3Database::AddFile(std::string_view folder, std::string_view name, std::time_t lastWrite) {
    if (!wantsRead(folder, name, lastWrite)) return;
    tn::sharing::ScanFile file;
    file.folder = folder;
    file.name = name;
    file.lastWrite = lastWrite;
    tn::sharing::ReadScanFile(file, stop_);
    if (stop_.load()) return;  // a file a stop cut short changes nothing
    addReadFile(file);
}

// ---- library file -------------------------------------------------------------------------

void CMP3Database::Parse(std::string_view text) {
    Clear();
    // Null before the first "[MP3]" line and after a dropped record, which makes the loop ignore
    // value lines until the next record starts.
    CMP3Data* current = nullptr;
    size_t from = 0;
    while (true) {
        const size_t end = text.find('\n', from);
        if (end == std::string_view::npos) break;  // text after the last LF is not read
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (line == "[MP3]") {
            // Without this stop a full table would make Add delete the new record, and current
            // would point to freed memory.
            if (GetCount() >= kMaxRecords) break;
            auto record = std::make_unique<CMP3Data>();
            current = record.get();
            Add(std::move(record));
            continue;
        }
        // A line such as "TI=" has three characters and no value, so the field keeps its default.
        // The test also keeps the substr below within the line.
        if (!current || line.size() <= 3) continue;
        const std::string_view value = line.substr(3);
        bool drop = false;
        // Packs the two key letters into one number for the switch: "FI" gives 0x46 and 0x49, so
        // 0x4649. The casts keep bytes above 0x7F from turning negative.
        switch ((static_cast<unsigned>(static_cast<unsigned char>(line[0])) << 8) | static_cast<unsigned char>(line[1])) {
#define TN_KEY(a, b) ((unsigned(a) << 8) | unsigned(b))
            case TN_KEY('F', 'I'): current->SetFileID(value); break;
            case TN_KEY('F', 'T'): current->SetFileTime(value); break;
            case TN_KEY('T', 'I'): current->SetTitle(value); break;
            case TN_KEY('A', 'R'): current->SetArtist(value); break;
            case TN_KEY('A', 'L'): current->SetAlbum(value); break;
            case TN_KEY('F', 'P'):
                current->SetFolder(value);
                // A folder that is still empty after the setter leaves the record without a usable
                // path, so the whole record goes.
                drop = current->GetFolder()[0] == '\0';
                break;
            case TN_KEY('F', 'N'):
                current->SetFileName(value);
                drop = current->GetFileName()[0] == '\0' || current->GetKind() == 0;
                break;
            case TN_KEY('T', 'R'): current->SetTrack(tn::sharing::LeadingInt(value)); break;
            case TN_KEY('G', 'E'): current->SetGenre(tn::sharing::LeadingInt(value)); break;
            case TN_KEY('B', 'R'): current->SetBitrate(tn::sharing::LeadingInt(value)); break;
            case TN_KEY('L', 'E'): current->SetLength(tn::sharing::LeadingInt(value)); break;
            case TN_KEY('F', 'S'): current->SetFileSize(tn::sharing::LeadingInt(value)); break;
            case TN_KEY('D', 'S'): current->SetAudioSize(tn::sharing::LeadingInt(value)); break;
            case TN_KEY('D', 'O'): current->SetAudioOffset(tn::sharing::LeadingInt(value)); break;
#undef TN_KEY
            default: break;
        }
        // Clear marked the index as not built and no lookup runs in this loop, so the record can
        // be popped without unindexPath.
        if (drop) {
            records_.pop_back();  // the current record is always the last one
            changed();
            current = nullptr;
        }
    }
}

bool CMP3Database::Load(const std::string& path) {
    const LoadResult r = LoadFile(path);
    return r == LoadResult::Read || r == LoadResult::Created;
}

CMP3Database::LoadResult CMP3Database::LoadFile(const std::string& path) {
    const auto disk = tn::sharing::ToDiskPath(path);
    if (!disk) return LoadResult::Unreadable;
    // O_NONBLOCK: a FIFO in the library's place is refused below instead of stalling the load.
    int fd = ::open(disk->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if another process created the file in the meantime, so Created
        // is reported only for a file this call made.
        fd = ::open(disk->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0) return LoadResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LoadResult::Unreadable;
    }
    // A full library is about 50 MB; reading stops at this bound whatever the file holds.
    constexpr size_t kReadLimit = size_t{256} << 20;
    std::string bytes;
    // The size is only a first measure. If the file shrinks meanwhile, read returns 0 early and
    // the text is cut to what came; bytes added later are not read.
    bytes.resize(static_cast<size_t>(std::min<off_t>(st.st_size, kReadLimit)));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return LoadResult::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    // The first step that touches the records, which is why the Unreadable returns above leave
    // them as they were.
    Parse(bytes);
    if (created) return LoadResult::Created;
    // Every file this format writes is empty or starts a record at once; bytes that gave no
    // record at all are something else, which an empty library must not replace.
    return got > 0 && GetCount() == 0 ? LoadResult::Unparsable : LoadResult::Read;
}

namespace {

// One record's 15 lines. A CR or LF inside a value (an ID3v1 title may hold one) would break the
// record apart, so it is written as a blank.
void appendRecord(std::string& out, const CMP3Data& r) {
    auto text = [&out](const char* key, const char* value) {
        out.append(key, 3);
        // Kept as an offset, because append may move the buffer and leave an iterator dangling.
        const size_t start = out.size(), length = std::strlen(value);
        out.append(value, length);
        if (std::memchr(value, '\r', length) || std::memchr(value, '\n', length))
            std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                            [](char c) { return c == '\r' || c == '\n'; }, ' ');
        out += '\n';
    };
    auto number = [&out](const char* key, int32_t value) {
        out.append(key, 3);
        // The longest value, -2147483648, takes 11 characters, so the conversion always fits.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
        out += '\n';
    };
    out.append("[MP3]\n", 6);
    text("FI=", r.GetFileID());
    text("FT=", r.GetFileTime());
    text("FP=", r.GetFolder());
    text("FN=", r.GetFileName());
    text("TI=", r.GetTitle());
    text("AR=", r.GetArtist());
    text("AL=", r.GetAlbum());
    text("TR=", r.GetTrackText());
    text("GE=", r.GetGenreText());
    number("BR=", r.GetBitrate());
    number("LE=", r.GetLengthSeconds());
    number("FS=", r.GetFileSize());
    number("DS=", r.GetAudioSize());
    number("DO=", r.GetAudioOffset());
}

}  // namespace

std::string CMP3Database::ToText() const {
    std::string out;
    // At 300 bytes a record, a full table reserves 65,536 × 300 = 19,660,800 bytes; longer records
    // merely make the string grow.
    out.reserve(records_.size() * 300);
    for (const auto& r : records_) appendRecord(out, *r);
    return out;
}

bool CMP3Database::Save(const std::string& path) const {
    std::vector<const CMP3Data*> records;
    records.reserve(records_.size());
    for (const auto& r : records_) records.push_back(r.get());
    return Save(path, records);
}

bool CMP3Database::Save(const std::string& path, const std::vector<const CMP3Data*>& records) {
    const auto disk = tn::sharing::ToDiskPath(path);
    if (!disk) return false;
    static std::atomic<unsigned> serial{0};
    // The temporary file lies beside the target because rename cannot cross file systems. Process
    // id and serial keep apart saves running at once in several processes or threads.
    const std::string temp = *disk + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Written in pieces: a full library is some 20 MB of text.
    constexpr size_t kPiece = size_t{1} << 20;
    std::string piece;
    // The extra 4,096 bytes take the record that carries a piece past the limit, so the buffer
    // seldom has to grow.
    piece.reserve(kPiece + 4096);
    bool ok = true;
    for (size_t i = 0; ok && i < records.size(); ++i) {
        appendRecord(piece, *records[i]);
        // The last record flushes whatever is left. An empty list skips the loop and leaves an
        // empty file, which loads as an empty library.
        if (piece.size() >= kPiece || i + 1 == records.size()) {
            ok = writeAll(fd, piece);
            piece.clear();
        }
    }
    // The data must be on disk before the rename; otherwise a crash could leave the new name on a
    // file with missing contents.
    ok = ok && ::fdatasync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), disk->c_str()) == 0;
    // On failure only the temporary file is removed; the library file at the target path keeps its
    // old contents.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
