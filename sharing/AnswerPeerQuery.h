#pragma once
// Answering a peer's "Q:"/"Q2:" query from the library: read the terms, pick at most 50 songs
// that satisfy them, and give them back as result lines for "R:" datagrams.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMP3Data;
class CMP3Database;

namespace tn::sharing {

class PopularQueryChart;

inline constexpr size_t kMaxQueryLength = 80;
inline constexpr size_t kMaxTermsPerSign = 8;
inline constexpr int kMaxAnswerLines = 50;

// The terms of a query text, upper-cased; nullopt-like `valid` false when a sign has more
// than eight terms. chartText: the positive terms without "{" as received, joined by blanks.
struct QueryTerms {
    bool valid = true;
    std::vector<std::string> positive;
    std::vector<std::string> negative;
    std::string chartText;
};
QueryTerms ReadQueryTerms(std::string_view query);

// The library's search texts, normalised once, with the start of every word, so that a query
// over 65,536 records takes well under a millisecond instead of normalising every record for
// every query. It follows the library by itself when records are added, removed or replaced,
// and is rebuilt at least once a minute; whoever changes a record in place (tags, rename)
// calls Invalidate so the change counts at once. A record it chooses is checked again on the
// record itself before it is answered, so a stale entry never sends a wrong song.
//
// Besides each record's text it keeps every word start of the library sorted by the five bytes
// that begin there, so a term finds the records that may hold it by two binary searches.
class LibraryQueryIndex {
public:
    static constexpr uint32_t kMaxAgeMs = 60000;
    // Bytes of a word start the sorted table holds: shorter terms are found exactly.
    static constexpr size_t kKeyBytes = 5;

    void Invalidate() { valid_ = false; }
    // Rebuilds when the library's records are not the ones indexed, or the index is too old.
    void Sync(const CMP3Database& library);
    // A term made ready for Matches: its filter bits are worked out once per query.
    struct Probe {
        std::string term;  // normalised, without blanks
        unsigned first = 0, pair = 0, triple = 0;
    };
    static Probe MakeProbe(std::string_view compactTerm);
    // The word-start match of a normalised, blank-free term against record i (< Size()).
    bool Matches(size_t i, const Probe& probe) const;
    bool Matches(size_t i, std::string_view compactTerm) const { return i < Size() && Matches(i, MakeProbe(compactTerm)); }

    // The word starts whose first bytes are a term's (its first kKeyBytes). Each entry names a
    // record (Record) and how far the word start before it lies (Gap, at most 255). A record
    // that holds the term at a word start is among them; when the term is no longer than
    // kKeyBytes and an entry's gap is at least the term's length, its record surely matches
    // (no earlier attempt of the scanning matcher can have passed over that start).
    struct Range {
        const uint64_t* begin = nullptr;
        const uint64_t* end = nullptr;
        size_t size() const { return static_cast<size_t>(end - begin); }
        bool empty() const { return begin == end; }
    };
    Range StartsWith(std::string_view compactTerm) const;
    static uint32_t Record(uint64_t entry) { return static_cast<uint32_t>(entry & 0xFFFF); }
    static unsigned Gap(uint64_t entry) { return static_cast<unsigned>(entry >> 16 & 0xFF); }
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        const CMP3Data* record;
        uint32_t text;        // offset of the blank-free normalised text in text_
        uint32_t textLength;
        uint32_t words;       // offset of its word starts in words_
        uint32_t wordCount;
        std::array<uint64_t, 4> initials;  // which bytes start a word
        std::array<uint64_t, 4> prefixes;  // one-bit hashes of every word start's first 2 and 3 bytes
    };
    void build(const CMP3Database& library);
    void sortStarts();

    std::vector<Entry> entries_;
    std::string text_;
    std::vector<uint16_t> words_;
    std::string initials_;  // the first byte of every word, beside words_
    // Every word start: its first five bytes (zero past the record's text), the gap and the record.
    std::vector<uint64_t> starts_;
    const CMP3Database* library_ = nullptr;
    uint64_t generation_ = 0;
    uint32_t builtAt_ = 0;
    bool valid_ = false;
};

// The answer lines (empty when nothing is to be sent). With countForChart the positive words
// are counted for the chart (before matching) under senderAddress. An index, when given, is
// brought up to date and used for the word terms.
std::string AnswerPeerQuery(const CMP3Database& library, std::string_view query, bool countForChart,
                            const std::string& senderAddress, PopularQueryChart* chart,
                            LibraryQueryIndex* index = nullptr);

}  // namespace tn::sharing
