/*
 * Files record pointers in a power-of-two table with linear probing, starting at the hash of their
 * folded folder and name. Insert makes room first and then places; Erase leaves a mark so that
 * probe runs stay whole. A record's folder and name must not change while it is filed, since Erase
 * hashes them anew to find it.
 */
#include "sharing/PathIndex.h"

#include <functional>
#include <string>

#include "sharing/CMP3Data.h"

namespace tn::sharing {

namespace {

char folded(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : c;
}

}  // namespace

uint64_t PathIndex::Hash(std::string_view folder, std::string_view name) {
    // Both texts fit a record's fields; a longer one (no record has it) takes a string.
    char buffer[2 * CMP3Data::kPathMax + 2];
    std::string longer;
    char* out = buffer;
    if (folder.size() + name.size() + 1 > sizeof buffer) {
        longer.resize(folder.size() + name.size() + 1);
        out = longer.data();
    }
    size_t n = 0;
    for (const char c : folder) out[n++] = folded(c);
    out[n++] = '\0';  // no text holds it: "a/" + "b" and "a/b" + "" stay apart
    for (const char c : name) out[n++] = folded(c);
    return std::hash<std::string_view>()(std::string_view(out, n));
}

void PathIndex::Clear() {
    std::vector<Entry>().swap(entries_);
    mask_ = used_ = gone_ = 0;
}

void PathIndex::place(CMP3Data* record, uint64_t hash) {
    size_t at = hash & mask_;
    while (entries_[at].record) at = (at + 1) & mask_;
    // Reusing a removed slot takes its mark out of the load count.
    if (entries_[at].gone()) --gone_;
    entries_[at] = Entry{record, hash};
    ++used_;
}

void PathIndex::grow() {
    // Half full at most after growing; removals' marks go.
    size_t capacity = 16;
    while (capacity < 2 * (used_ + 1)) capacity *= 2;
    std::vector<Entry> old;
    old.swap(entries_);
    entries_.assign(capacity, Entry{});
    mask_ = capacity - 1;
    used_ = gone_ = 0;
    for (const Entry& e : old)
        if (e.record) place(e.record, e.hash);
}

void PathIndex::Insert(CMP3Data* record) {
    // Marks count toward the three-quarters limit too, so a never-used slot remains to end a
    // failed probe: with 16 slots, the insertion that would make 13 grows first.
    if (4 * (used_ + gone_ + 1) > 3 * entries_.size()) grow();
    place(record, Hash(record->GetFolder(), record->GetFileName()));
}

void PathIndex::Erase(const CMP3Data* record) {
    if (entries_.empty()) return;
    const uint64_t hash = Hash(record->GetFolder(), record->GetFileName());
    for (size_t at = hash & mask_; !entries_[at].empty(); at = (at + 1) & mask_) {
        Entry& e = entries_[at];
        if (e.record == record) {
            // Emptying the slot outright would end lookups here and hide records placed further
            // along the run.
            e = Entry{nullptr, 1};
            --used_;
            ++gone_;
            return;
        }
    }
}

}  // namespace tn::sharing
