/*
 * Answers a peer's search over the MP3 library with the matching records as text lines. The query
 * is split into positive and negative terms, these are prepared once, and records are then chosen
 * either through LibraryQueryIndex or by walking the library. The indexed path narrows the records
 * by sorted word starts, but each record it picks is confirmed against the record itself; a
 * disagreement discards that answer and falls back to the walk. Both paths go in library order and
 * stop at the same line limit. Sync must run before the index is queried, since its entries are
 * addressed by library position.
 */
#include "sharing/AnswerPeerQuery.h"

#include "platform/Net.h"
#include "platform/Text.h"
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Database.h"
#include "sharing/PopularQueryChart.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tn::sharing {

namespace {

// Bit positions (0..255) of a word start's first two and first three bytes.
inline unsigned pairBit(unsigned char a, unsigned char b) { return (a * 0x9Du + b * 0x3Bu + 0x5Au) & 255; }
// Pair and triple bits share one set of 256. A collision can only let a record through to the byte
// comparison, never drop a match, provided build and MakeProbe use the same functions.
inline unsigned tripleBit(unsigned char a, unsigned char b, unsigned char c) {
    return ((a * 0x2Fu + b) * 0x65u + c * 0xC5u) >> 2 & 255;
}
inline void setBit(std::array<uint64_t, 4>& bits, unsigned n) { bits[n >> 6] |= uint64_t{1} << (n & 63); }
inline bool hasBit(const std::array<uint64_t, 4>& bits, unsigned n) { return bits[n >> 6] >> (n & 63) & 1; }

bool isFileIdTerm(std::string_view term) { return !term.empty() && term.front() == '{'; }

// At least one character must stand between the braces. A term such as "{AB" without its closing
// brace is still taken as a file id and matches no record: as a positive term it rejects
// everything, as a negative one nothing.
bool fileIdTermMatches(std::string_view term, const CMP3Data& record) {
    return term.size() >= 3 && term.back() == '}' &&
           platform::iequals(term.substr(1, term.size() - 2), record.GetFileID());
}

// A term as the matcher needs it: the raw (upper-cased) term for the file-id form, the
// normalised one for the word form.
struct Term {
    std::string text;
    std::string compact;  // the normalised term without its blanks (for the index)
    // Chooses the comparison; when true, compact and probe stay empty and must not be used.
    bool fileId;
    LibraryQueryIndex::Probe probe;
};

std::vector<Term> prepare(const std::vector<std::string>& terms) {
    std::vector<Term> out;
    out.reserve(terms.size());
    for (const auto& t : terms) {
        if (isFileIdTerm(t)) {
            out.push_back({t, {}, true, {}});
        } else {
            Term term{NormalizeSearchText(t), {}, false, {}};
            // The index stores its text without blanks, so the term must lose them too: "AB C"
            // becomes "ABC". The text field keeps its blanks for WordStartMatch.
            for (char c : term.text)
                if (c != ' ') term.compact += c;
            term.probe = LibraryQueryIndex::MakeProbe(term.compact);
            out.push_back(std::move(term));
        }
    }
    return out;
}

// The record's normalised search text (file name, title, artist), built once per record.
// Pure-ASCII texts, the common case, skip the general normaliser and its allocation.
void searchText(const CMP3Data& r, std::string& out) {
    out.clear();
    auto add = [&out](const char* s) {
        for (; *s; ++s) {
            const auto b = static_cast<unsigned char>(*s);
            // Gives up at the first non-ASCII byte. What was already written to out is partial and
            // gets replaced by the general normaliser's result below.
            if (b >= 0x80) return false;
            out += NormalizedAscii(b);
        }
        return true;
    };
    // The blanks between the fields make title and artist begin new words. NormalizedAscii has to
    // agree with NormalizeSearchText on ASCII, because the terms go through the latter.
    if (add(r.GetFileName()) && (out += ' ', add(r.GetTitle())) && (out += ' ', add(r.GetArtist()))) return;
    std::string raw(r.GetFileName());
    raw.append(1, ' ').append(r.GetTitle()).append(1, ' ').append(r.GetArtist());
    out = NormalizeSearchText(raw);
}

bool termMatches(const Term& term, const CMP3Data& record, std::string& text, bool& textReady) {
    if (term.fileId) return fileIdTermMatches(term.text, record);
    // The text is built at the first word term that needs it and shared by the later ones, so a
    // record decided by file ids alone never pays for it.
    if (!textReady) {
        searchText(record, text);
        textReady = true;
    }
    return WordStartMatch(text, term.text);
}

// Whether a record is chosen: every positive term matches, no negative one does.
template <typename Match>
bool chosen(const std::vector<Term>& positive, const std::vector<Term>& negative, Match&& match) {
    // Without positive terms this loop passes, so a query of negative terms alone chooses every
    // record that none of them matches.
    for (const auto& t : positive)
        if (!match(t)) return false;
    for (const auto& t : negative)
        if (match(t)) return false;
    return true;
}

bool chosenDirect(const std::vector<Term>& positive, const std::vector<Term>& negative, const CMP3Data& record,
                  std::string& text) {
    // Must start false for each record, because the buffer still holds the previous record's text.
    // The buffer itself is the caller's, so its capacity is reused.
    bool ready = false;
    return chosen(positive, negative, [&](const Term& t) { return termMatches(t, record, text, ready); });
}

// A field of a result line: its line breaks would split the line apart on the other side.
void appendField(std::string& out, const char* value) {
    const size_t start = out.size();
    out += value;
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    out += '\n';
}

// A record is its path and eight fields, each ended by a line feed, then a CR LF that closes the
// record. Slashes become backslashes in the path only. Both loops start at the newly added part,
// so separators written earlier stay intact.
void appendLine(std::string& out, const CMP3Data& r) {
    const size_t start = out.size();
    out += r.GetFolder();
    out += r.GetFileName();
    for (size_t i = start; i < out.size(); ++i) {
        if (out[i] == '/') out[i] = '\\';
        else if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    }
    out += '\n';
    appendField(out, r.GetFileSizeText());
    appendField(out, r.GetLengthText());
    appendField(out, r.GetBitrateText());
    appendField(out, r.GetArtist());
    appendField(out, r.GetTitle());
    appendField(out, r.GetAlbum());
    appendField(out, r.GetTrackText());
    appendField(out, r.GetFileID());
    out += "\r\n";
}

}  // namespace

void LibraryQueryIndex::Sync(const CMP3Database& library) {
    // The age limit bounds how long an edit that leaves the generation unchanged can hide a record
    // that now matches. The confirmation in answerIndexed catches only records that no longer
    // match.
    const bool current = valid_ && library_ == &library && generation_ == library.Generation() &&
                         platform::tickMs() - builtAt_ < kMaxAgeMs;
    if (!current) build(library);
}

// Lays the records out in flat arrays: text without blanks, word offsets within each record's own
// text, and first letters parallel to the offsets. The normalised text "AB CDE" gives the text
// "ABCDE", offsets 0 and 2, and initials "AC".
void LibraryQueryIndex::build(const CMP3Database& library) {
    entries_.clear();
    text_.clear();
    words_.clear();
    initials_.clear();
    starts_.clear();
    const int count = library.GetCount();
    entries_.reserve(static_cast<size_t>(count));
    text_.reserve(static_cast<size_t>(count) * 64);
    words_.reserve(static_cast<size_t>(count) * 12);
    initials_.reserve(static_cast<size_t>(count) * 12);
    starts_.reserve(static_cast<size_t>(count) * 16);
    std::string normalised;
    normalised.reserve(1100);
    for (int i = 0; i < count; ++i) {
        const CMP3Data* record = library.GetRecord(i);
        Entry e{record, static_cast<uint32_t>(text_.size()), 0, static_cast<uint32_t>(words_.size()), 0, {}, {}};
        // A null record still gets an entry, with no words, so that entry numbers stay equal to
        // library positions.
        if (record) searchText(*record, normalised);
        else normalised.clear();
        bool wordStart = true;
        uint16_t length = 0;
        for (char c : normalised) {
            if (c == ' ') {
                wordStart = true;
                continue;
            }
            if (wordStart) {
                words_.push_back(length);
                initials_ += c;
                const auto b = static_cast<unsigned char>(c);
                e.initials[b >> 6] |= uint64_t{1} << (b & 63);
                wordStart = false;
            }
            text_ += c;
            ++length;
        }
        e.textLength = length;
        e.wordCount = static_cast<uint32_t>(words_.size()) - e.words;
        // Taken only after this record's text is complete, since appending may move the buffer.
        const char* own = text_.data() + e.text;
        for (uint32_t k = 0; k < e.wordCount; ++k) {
            const size_t w = words_[e.words + k];
            // Reads past the end give zero, the same padding MakeProbe uses. Reads do run on into
            // the next word, as a blank-free term may span several.
            auto byte = [&](size_t at) { return static_cast<unsigned char>(at < length ? own[at] : 0); };
            setBit(e.prefixes, pairBit(byte(w), byte(w + 1)));
            setBit(e.prefixes, tripleBit(byte(w), byte(w + 1), byte(w + 2)));
            uint64_t key = 0;
            for (size_t b = 0; b < kKeyBytes; ++b) key = key << 8 | byte(w + b);
            const size_t gap = k == 0 ? 255 : std::min<size_t>(255, w - words_[e.words + k - 1]);
            // The key takes bits 24 to 63, the gap to the previous word start bits 16 to 23, and
            // the record number the 16 bits below, which hold up to 65535. For "AB CDE" the keys
            // are "ABCDE" with gap 255, as the first word has no predecessor, and "CDE" plus two
            // zero bytes with gap 2.
            starts_.push_back(key << 24 | gap << 16 | static_cast<uint64_t>(i));
        }
        entries_.push_back(e);
    }
    sortStarts();
    // Stamped only once the arrays are complete. A build broken off by an exception keeps the old
    // stamps, which Sync had already found out of date.
    library_ = &library;
    generation_ = library.Generation();
    builtAt_ = platform::tickMs();
    valid_ = true;
}

void LibraryQueryIndex::sortStarts() {
    // By the five text bytes only (bits 24 to 63), in three passes of 14, 13 and 13 bits, least
    // significant first; the passes are stable, so each run of equal bytes keeps its records in
    // library order.
    std::vector<uint64_t> other(starts_.size());
    std::vector<uint32_t> counts(1u << 14);
    for (const auto& [shift, bits] : {std::pair{24u, 14u}, std::pair{38u, 13u}, std::pair{51u, 13u}}) {
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        std::fill(counts.begin(), counts.end(), 0);
        for (uint64_t v : starts_) ++counts[v >> shift & mask];
        uint32_t sum = 0;
        // Turns counts into the first output position of each value: counts 2, 0, 3 become 0, 2,
        // 2. Filling in input order from there keeps the pass stable.
        for (uint32_t& c : counts) sum += std::exchange(c, sum);
        for (uint64_t v : starts_) other[counts[v >> shift & mask]++] = v;
        starts_.swap(other);
    }
}

// Finds the word starts whose key begins with the term. "AB" gives the bounds 0x4142 and 0x4143,
// both shifted left by 48. Beyond kKeyBytes the rest of the term is ignored, so the range may hold
// too much but misses nothing. A record appears once for each fitting word, so the size counts
// word starts, not records.
LibraryQueryIndex::Range LibraryQueryIndex::StartsWith(std::string_view term) const {
    if (term.empty()) return {};
    const size_t length = std::min(term.size(), kKeyBytes);
    uint64_t prefix = 0;
    for (size_t b = 0; b < length; ++b) prefix = prefix << 8 | static_cast<unsigned char>(term[b]);
    const unsigned shift = static_cast<unsigned>(64 - 8 * length);
    const uint64_t low = prefix << shift;
    const uint64_t* first = starts_.data();
    const uint64_t* last = first + starts_.size();
    Range r;
    r.begin = std::lower_bound(first, last, low);
    // The next prefix, unless this one is all 0xFF bytes.
    const bool top = prefix + 1 == uint64_t{1} << (8 * length);
    // For an all-0xFF prefix the shifted bound would overflow to zero: one byte 0xFF gives 256 <<
    // 56. That range therefore runs to the end of the array.
    r.end = top ? last : std::lower_bound(r.begin, last, (prefix + 1) << shift);
    return r;
}

LibraryQueryIndex::Probe LibraryQueryIndex::MakeProbe(std::string_view term) {
    Probe p;
    p.term = std::string(term);
    auto byte = [&term](size_t k) { return static_cast<unsigned char>(k < term.size() ? term[k] : 0); };
    p.first = byte(0);
    p.pair = pairBit(byte(0), byte(1));
    p.triple = tripleBit(byte(0), byte(1), byte(2));
    return p;
}

bool LibraryQueryIndex::Matches(size_t i, const Probe& probe) const {
    const std::string& term = probe.term;
    if (term.empty()) return false;
    const Entry& e = entries_[i];
    if (!hasBit(e.initials, probe.first)) return false;
    // The length guards matter because a shorter term's bits are computed with zero padding. The
    // term "A" would ask for the pair of "A" and zero, which a text "AB" never set.
    if (term.size() > 1 && !hasBit(e.prefixes, probe.pair)) return false;
    if (term.size() > 2 && !hasBit(e.prefixes, probe.triple)) return false;
    const char* text = text_.data() + e.text;
    const uint16_t* words = words_.data() + e.words;
    const char* initials = initials_.data() + e.words;
    // Attempts start at word starts only; a failed attempt rules out every start up to and
    // including the character that differed, as the scanning matcher does.
    size_t next = 0;
    const char lead = term[0];
    for (size_t k = 0; k < e.wordCount; ++k) {
        if (initials[k] != lead) continue;
        const size_t w = words[k];
        if (w < next) continue;
        size_t l = 1;
        while (l < term.size() && w + l < e.textLength && text[w + l] == term[l]) ++l;
        if (l == term.size()) return true;
        // For the text "A A B" and the term "AB", the attempt at offset 0 fails on offset 1, so
        // next becomes 2 and the word starting at 1 is skipped. The result is no match, although
        // the letters "AB" do stand there.
        next = w + l + 1;
    }
    return false;
}

QueryTerms ReadQueryTerms(std::string_view query) {
    QueryTerms terms;
    size_t pos = 0;
    while (true) {
        const size_t nl = query.find('\n', pos);
        // Only lines ended by a line feed count; a last line without one is dropped.
        if (nl == std::string_view::npos) break;
        const std::string_view line = query.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) continue;
        const std::string_view term = line.substr(1);
        if (line.front() == '+') {
            terms.positive.push_back(platform::asciiUpper(term));
            // Checked after the push, so exactly kMaxTermsPerSign terms are still accepted. On the
            // early return the terms are incomplete, and callers must look at valid first.
            if (terms.positive.size() > kMaxTermsPerSign) {
                terms.valid = false;
                return terms;
            }
            // The chart gets the term in its received letter case, and no term containing a brace
            // anywhere.
            if (term.find('{') == std::string_view::npos) terms.chartText.append(term).append(1, ' ');
        } else if (line.front() == '-') {
            terms.negative.push_back(platform::asciiUpper(term));
            if (terms.negative.size() > kMaxTermsPerSign) {
                terms.valid = false;
                return terms;
            }
        }
    }
    // Each term was followed by a blank, so the text is trimmed: "+Ab" and "+cd" give "Ab cd". A
    // text of blanks only becomes empty.
    const size_t first = terms.chartText.find_first_not_of(' ');
    if (first == std::string::npos)
        terms.chartText.clear();
    else
        terms.chartText = terms.chartText.substr(first, terms.chartText.find_last_not_of(' ') - first + 1);
    return terms;
}

namespace {

// Which records are still in the running, one bit each.
class RecordSet {
public:
    explicit RecordSet(size_t count, bool all) : bits_((count + 63) / 64, all ? ~uint64_t{0} : 0) {
        // Clears the bits past the last record, or forEach would hand out numbers that do not
        // exist. With 70 records the second word keeps its low 6 bits.
        if (all && count % 64) bits_.back() = (uint64_t{1} << (count % 64)) - 1;
    }
    bool test(uint32_t i) const { return bits_[i >> 6] >> (i & 63) & 1; }
    void set(uint32_t i) { bits_[i >> 6] |= uint64_t{1} << (i & 63); }
    void clear(uint32_t i) { bits_[i >> 6] &= ~(uint64_t{1} << (i & 63)); }
    // Both sets must have been made for the same count.
    void keepOnly(const RecordSet& other) {
        for (size_t w = 0; w < bits_.size(); ++w) bits_[w] &= other.bits_[w];
    }
    bool empty() const {
        return std::all_of(bits_.begin(), bits_.end(), [](uint64_t w) { return w == 0; });
    }
    // Calls f(i) for every record in the set, in order, until it returns false.
    template <typename F>
    void forEach(F&& f) const {
        // Dropping the lowest set bit each round gives ascending numbers: a word of binary 1010
        // yields 1, then 3.
        for (size_t w = 0; w < bits_.size(); ++w)
            for (uint64_t b = bits_[w]; b; b &= b - 1)
                if (!f(static_cast<uint32_t>(w * 64 + __builtin_ctzll(b)))) return;
    }

private:
    std::vector<uint64_t> bits_;
};

struct Check {
    // Points into the caller's prepared terms, which must outlive the checks.
    const Term* term;
    bool positive;
    double score;  // higher: more likely to reject a record
};

// The answer through the index. The sorted word starts settle the short negative terms for the
// whole library at once and narrow it to the records that may hold the rarest positive term;
// only those are checked term by term, each term that rejects one moving to the front.
// A chosen record the record itself does not confirm marks the index stale.
std::string answerIndexed(const CMP3Database& library, LibraryQueryIndex& index, const std::vector<Term>& positive,
                          const std::vector<Term>& negative, std::string& text, bool& stale) {
    const size_t count = static_cast<size_t>(library.GetCount());
    const double n = static_cast<double>(std::max<size_t>(1, count));
    RecordSet live(count, true);
    std::vector<Check> checks;
    const Term* narrowest = nullptr;
    LibraryQueryIndex::Range narrowestRange;
    for (const auto& t : positive) {
        if (t.fileId) {
            checks.push_back({&t, true, 1.0});
            continue;
        }
        const LibraryQueryIndex::Range r = index.StartsWith(t.compact);
        if (r.empty()) return {};  // no record holds it
        if (!narrowest || r.size() < narrowestRange.size()) {
            narrowest = &t;
            narrowestRange = r;
        }
        // A rarer positive term rejects more: 50 word starts among 1000 records score 0.95. The
        // same range scores 0.05 for a long negative term. Only the order of the scores matters.
        checks.push_back({&t, true, 1.0 - static_cast<double>(r.size()) / n});
    }
    for (const auto& t : negative) {
        if (t.fileId) {
            checks.push_back({&t, false, 0.0});
            continue;
        }
        const LibraryQueryIndex::Range r = index.StartsWith(t.compact);
        if (r.empty()) continue;  // excludes nothing
        // The range compares the leading key bytes only, so a longer term cannot be settled here
        // and is checked record by record.
        if (t.compact.size() > LibraryQueryIndex::kKeyBytes) {
            checks.push_back({&t, false, static_cast<double>(r.size()) / n});
            continue;
        }
        const unsigned length = static_cast<unsigned>(t.compact.size());
        for (const uint64_t* e = r.begin; e != r.end; ++e) {
            const uint32_t i = LibraryQueryIndex::Record(*e);
            // A match at this word start can only be lost to a failed attempt at an earlier one,
            // which rules out fewer characters than the term is long. If the previous word start
            // is at least that far back, the match is certain; otherwise Matches decides.
            if (live.test(i) && (LibraryQueryIndex::Gap(*e) >= length || index.Matches(i, t.probe))) live.clear(i);
        }
    }
    // Without a positive word term there is nothing to narrow by, and all records not yet excluded
    // are walked.
    if (narrowest) {
        RecordSet holders(count, false);
        for (const uint64_t* e = narrowestRange.begin; e != narrowestRange.end; ++e)
            holders.set(LibraryQueryIndex::Record(*e));
        live.keepOnly(holders);
    }
    std::stable_sort(checks.begin(), checks.end(), [](const Check& a, const Check& b) { return a.score > b.score; });

    std::string answer;
    int lines = 0;
    live.forEach([&](uint32_t i) {
        const CMP3Data* record = library.GetRecord(static_cast<int>(i));
        if (!record) return true;
        for (size_t k = 0; k < checks.size(); ++k) {
            const Check& c = checks[k];
            const bool m = c.term->fileId ? fileIdTermMatches(c.term->text, *record) : index.Matches(i, c.term->probe);
            if (m != c.positive) {
                // Moves the rejecting check to the front and shifts those before it back by one:
                // a, b, c becomes c, a, b when c rejects. All checks must hold, so their order
                // affects only the cost.
                std::rotate(checks.begin(), checks.begin() + static_cast<std::ptrdiff_t>(k),
                            checks.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                return true;
            }
        }
        // The index may lag behind a record edited in place. Stopping here leaves a partial
        // answer, which the caller throws away when stale is set.
        if (!chosenDirect(positive, negative, *record, text)) {
            stale = true;
            return false;
        }
        appendLine(answer, *record);
        return ++lines < kMaxAnswerLines;
    });
    return answer;
}

}  // namespace

std::string AnswerPeerQuery(const CMP3Database& library, std::string_view query, bool countForChart,
                            const std::string& senderAddress, PopularQueryChart* chart, LibraryQueryIndex* index) {
    try {
        if (library.GetCount() == 0 || query.size() > kMaxQueryLength) return {};
        const QueryTerms terms = ReadQueryTerms(query);
        if (!terms.valid) return {};
        // Counted before the search, so a query that finds nothing still counts, while an empty
        // library, an overlong query or too many terms return earlier and leave the chart alone.
        if (countForChart && chart) chart->CountPopularQuery(terms.chartText, senderAddress);

        const std::vector<Term> positive = prepare(terms.positive);
        const std::vector<Term> negative = prepare(terms.negative);
        std::string text;
        text.reserve(1100);
        if (index) {
            index->Sync(library);
            bool stale = false;
            std::string answer = answerIndexed(library, *index, positive, negative, text, stale);
            if (!stale) return answer;
            // A record changed in place: rebuild for the next query and walk the records themselves.
            index->Invalidate();
            index->Sync(library);
        }
        std::string answer;
        int lines = 0;
        const int count = library.GetCount();
        for (int i = 0; i < count && lines < kMaxAnswerLines; ++i) {
            const CMP3Data* record = library.GetRecord(i);
            // Applies the same test that confirms the index's picks, so both paths choose by one
            // rule.
            if (!record || !chosenDirect(positive, negative, *record, text)) continue;
            appendLine(answer, *record);
            ++lines;
        }
        return answer;
    } catch (...) {
        // Whatever was thrown, such as a failed allocation, the peer gets an empty answer and the
        // exception goes no further.
        return {};
    }
}

}  // namespace tn::sharing
