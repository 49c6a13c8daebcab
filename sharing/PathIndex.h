#pragma once
// The library's records by path: an open-addressing table of record pointers under the hash of
// their folder and name with ASCII letters folded, so that a path finds its records (exact or
// differing in case) without going through the table. It only narrows the search: the caller
// compares the candidates' texts. The database keeps it up to date (CMP3Database).
//
// Texts are program texts (CP949). One thread at a time, with its database.

#include <cstdint>
#include <string_view>
#include <vector>

class CMP3Data;

namespace tn::sharing {

class PathIndex {
public:
    // The hash of a path as the index files it: folder and name apart, ASCII letters folded (also
    // inside double-byte characters, so texts that compare equal ignoring case hash alike).
    static uint64_t Hash(std::string_view folder, std::string_view name);

    void Clear();
    void Insert(CMP3Data* record);
    void Erase(const CMP3Data* record);

    // Every record filed under the path's hash, and some whose hashes merely share its slot's
    // run: the caller compares. visit(record) returns false to stop.
    template <typename Visit>
    void Candidates(uint64_t hash, Visit visit) const {
        if (entries_.empty()) return;
        for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Entry& e = entries_[at];
            if (e.empty()) return;
            if (e.record && e.hash == hash && !visit(e.record)) return;
        }
    }
    // Asks the memory for the first slot a lookup of this hash reads.
    void Prefetch(uint64_t hash) const {
        if (!entries_.empty()) __builtin_prefetch(&entries_[hash & mask_]);
    }
    size_t Size() const { return used_; }

private:
    // A slot holds a record with its path's hash (kept, so growing hashes no path again), or
    // was never used, or held one since removed (a lookup goes on past it).
    struct Entry {
        CMP3Data* record = nullptr;
        uint64_t hash = 0;  // no record: 0 never used, 1 removed
        bool empty() const { return !record && hash == 0; }
        bool gone() const { return !record && hash == 1; }
    };
    void place(CMP3Data* record, uint64_t hash);
    void grow();

    std::vector<Entry> entries_;
    size_t mask_ = 0;
    size_t used_ = 0, gone_ = 0;
};

}  // namespace tn::sharing
