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
        const uint32_t tag = static_cast<uint32_t>(hash >> 32);
        for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Entry& e = entries_[at];
            if (e.state == kEmpty) return;
            if (e.state == kUsed && e.tag == tag && !visit(e.record)) return;
        }
    }
    // Asks the memory for the first slot a lookup of this hash reads.
    void Prefetch(uint64_t hash) const {
        if (!entries_.empty()) __builtin_prefetch(&entries_[hash & mask_]);
    }
    size_t Size() const { return used_; }

private:
    enum : uint8_t { kEmpty = 0, kUsed = 1, kGone = 2 };
    struct Entry {
        CMP3Data* record = nullptr;
        uint32_t tag = 0;
        uint8_t state = kEmpty;
    };
    void place(CMP3Data* record, uint64_t hash);
    void grow();

    std::vector<Entry> entries_;
    size_t mask_ = 0;
    size_t used_ = 0, gone_ = 0;
};

}  // namespace tn::sharing
