#pragma once
// The library: a table of up to 65,536 song records with the folders they come from, its text
// file (also the playlist file and the body of a library sent to a peer), folder scans and
// prunes, and lookups by path and by file id.
//
// Paths and folders are program texts (CP949) with "/" separators; folders end in "/".
// A database has no lock: one thread uses it at a time.

#include "sharing/CMP3Data.h"
#include "sharing/PathIndex.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tn::sharing {
class ScanReaders;
struct ScanFile;
}  // namespace tn::sharing

class CMP3Database {
public:
    static constexpr int kMaxRecords = 65536;
    static constexpr int kMaxFolders = 32;
    static constexpr size_t kMaxFolderText = 4096;
    static constexpr size_t kMaxSkippedReported = 1000;

    // Called on the scanning thread each time the scan adds or refreshes a record; the record
    // stays owned by the database.
    using Notify = std::function<void(CMP3Data* record)>;

    CMP3Database();
    ~CMP3Database();
    CMP3Database(const CMP3Database&) = delete;
    CMP3Database& operator=(const CMP3Database&) = delete;

    // Deletes every record; folders and notify stay.
    void Clear();
    // Changes whenever records are added, removed or replaced (not when one changes in place);
    // never the same for two databases.
    uint64_t Generation() const { return generation_; }
    int GetCount() const { return static_cast<int>(records_.size()); }
    CMP3Data* GetRecord(int i) const;
    // Appends and takes the record; false (and the record is deleted) when the table is full.
    bool Add(std::unique_ptr<CMP3Data> record);
    // Deletes the record of slot i; the last record moves into the hole.
    void RemoveAt(int i);
    // Removes the first slot holding this very record.
    void Remove(const CMP3Data* record);

    // The first record with this folder ("\" taken as "/") and name: an exact match first, else
    // one that differs only in the case of ASCII letters. An index of the paths, made at the first
    // lookup and kept with the records (also when a held record's folder or name changes), finds
    // it without going through the table.
    CMP3Data* FindByPath(std::string_view folder, std::string_view name) const;
    // FindByPath for many (folder, name) paths, in their order (null where there is none): the
    // lookups ahead are asked of the memory while one is compared (saving a playlist).
    std::vector<CMP3Data*> FindByPaths(const std::vector<std::pair<std::string_view, std::string_view>>& paths) const;
    // The first record whose file id equals id exactly.
    CMP3Data* FindByFileID(std::string_view id) const;

    // One folder per CR LF separated line, at most 32; false when none was set or the text is
    // longer than 4,096 bytes.
    bool SetFolders(std::string_view text);
    const std::vector<std::string>& GetFolders() const { return folders_; }
    // Drops records outside every folder (compared at a folder boundary).
    void PruneOutsideFolders();
    // Drops records whose file is gone. A listed folder that is not there (an unplugged disk)
    // keeps its records until it exists again or leaves the list.
    void PruneMissingFiles();
    // Scans every folder, depth first, adding new and refreshing changed MP3 files. A symbolic
    // link is followed only to a file or folder whose real path lies inside a listed folder's
    // (the upload server serves by the same rule). New and changed files are read and digested
    // by readers on other threads (SetScanThreads); the records come out as a scan on this thread
    // alone makes them, in the same order, and notify runs here. A stop drops what the readers
    // had not handed back: the library is as a scan stopped before those files leaves it.
    void ScanFolders();
    // How many threads read files for ScanFolders: 0 as many as the cores (at most 4 at once on one
    // device), 1 none but the scanning thread, n at most n (and at most the cores).
    void SetScanThreads(int threads) { scanThreads_ = threads; }
    int GetScanThreads() const { return scanThreads_; }
    void ScanFolder(std::string_view folder);
    // One directory entry of a scan: adds or refreshes folder + name unless it is unchanged
    // since the record's file time.
    void AddFile(std::string_view folder, std::string_view name, std::time_t lastWrite);

    void SetNotify(Notify notify) { notify_ = std::move(notify); }
    // Ends a running scan at its next directory entry, and its readers at their next piece of
    // file. Any thread.
    void RequestStop();

    // What a load found.
    enum class LoadResult {
        Read,        // the records of a file (an empty file is an empty library)
        Created,     // there was no file: it was created empty
        Unreadable,  // neither opened nor created: the database is unchanged
        Unparsable,  // bytes, but not one record: no library file; the database is empty
    };
    LoadResult LoadFile(const std::string& path);
    // LoadFile, true when it read or created the file.
    bool Load(const std::string& path);
    // Writes every record, replacing the file at once (a temporary file renamed over it).
    bool Save(const std::string& path) const;
    // The same file of records held elsewhere, in the order given.
    static bool Save(const std::string& path, const std::vector<const CMP3Data*>& records);
    // The file's reader and writer on bytes in memory.
    void Parse(std::string_view text);
    std::string ToText() const;

    // Files and folders the last scan left out because CP949 cannot name them (UTF-8 paths, at
    // most kMaxSkippedReported of them) and how many there were.
    const std::vector<std::string>& GetSkippedNames() const { return skipped_; }
    size_t GetSkippedCount() const { return skippedCount_; }

private:
    struct DirId {
        unsigned long long dev, ino;
        bool operator==(const DirId&) const = default;
    };
    struct DirIdHash {
        size_t operator()(const DirId& d) const { return std::hash<unsigned long long>()(d.dev * 1000003u ^ d.ino); }
    };

    void scanDirectory(const std::string& folder, const std::string& diskFolder);
    // Whether a scan reads a file it found: one it may add, or a record's file changed since.
    bool wantsRead(std::string_view folder, std::string_view name, std::time_t lastWrite) const;
    // The readers' side of AddFile: hand the file over if the scan reads it; then what they
    // read, in order, goes in through addReadFile as AddFile's own read does.
    void queueFile(std::string_view folder, std::string_view name, std::time_t lastWrite, unsigned long long device);
    void takeReadFiles(bool wait);
    void addReadFile(const tn::sharing::ScanFile& file);
    // The real paths of the folders a scan may reach through links.
    void setScanRoots(std::string_view extraFolder);
    bool underScanRoot(const std::string& realPath) const;
    void reportSkipped(std::string diskPath);
    CMP3Data* findExact(std::string_view folder, std::string_view name) const;
    CMP3Data* findPath(std::string_view folder, std::string_view name, bool exactOnly) const;
    CMP3Data* findPath(std::string_view folder, std::string_view name, bool exactOnly, uint64_t hash) const;
    // The first record of this path in table order (of several the index found).
    CMP3Data* firstInTable(std::string_view folder, std::string_view name, bool exact) const;

    // The path index, kept by records' setters through their holder.
    friend class CMP3Data;
    void buildPaths() const;
    void indexPath(CMP3Data* record) const;
    void unindexPath(const CMP3Data* record) const;

    void changed();

    std::atomic<int> stop_{0};
    uint64_t generation_ = 0;
    std::vector<std::string> folders_;
    std::vector<std::unique_ptr<CMP3Data>> records_;
    Notify notify_;

    // Records by their folder and name; built at the first lookup.
    mutable tn::sharing::PathIndex paths_;
    mutable bool pathsBuilt_ = false;

    // Only while ScanFolders runs: directories already listed (a symbolic-link loop is entered
    // once).
    std::unordered_set<DirId, DirIdHash> visited_;
    std::vector<std::string> scanRoots_;
    bool inScanFolders_ = false;
    int scanThreads_ = 0;
    std::mutex readersMutex_;  // readers_ against RequestStop from another thread
    std::unique_ptr<tn::sharing::ScanReaders> readers_;  // while ScanFolders runs

    std::vector<std::string> skipped_;
    size_t skippedCount_ = 0;
};
