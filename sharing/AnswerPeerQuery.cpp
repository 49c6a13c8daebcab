#include "sharing/AnswerPeerQuery.h"

#include "platform/Net.h"
#include "platform/Text.h"
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Database.h"
#include "sharing/PopularQueryChart.h"

#include <algorithm>
#include <cstring>

namespace tn::sharing {

namespace {

// Bit positions (0..255) of a word start's first two and first three bytes.
inline unsigned pairBit(unsigned char a, unsigned char b) { return (a * 0x9Du + b * 0x3Bu + 0x5Au) & 255; }
inline unsigned tripleBit(unsigned char a, unsigned char b, unsigned char c) {
    return ((a * 0x2Fu + b) * 0x65u + c * 0xC5u) >> 2 & 255;
}
inline void setBit(std::array<uint64_t, 4>& bits, unsigned n) { bits[n >> 6] |= uint64_t{1} << (n & 63); }
inline bool hasBit(const std::array<uint64_t, 4>& bits, unsigned n) { return bits[n >> 6] >> (n & 63) & 1; }

bool isFileIdTerm(std::string_view term) { return !term.empty() && term.front() == '{'; }

bool fileIdTermMatches(std::string_view term, const CMP3Data& record) {
    return term.size() >= 3 && term.back() == '}' &&
           platform::iequals(term.substr(1, term.size() - 2), record.GetFileID());
}

// A term as the matcher needs it: the raw (upper-cased) term for the file-id form, the
// normalised one for the word form.
struct Term {
    std::string text;
    std::string compact;  // the normalised term without its blanks (for the index)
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
            if (b >= 0x80) return false;
            out += NormalizedAscii(b);
        }
        return true;
    };
    if (add(r.GetFileName()) && (out += ' ', add(r.GetTitle())) && (out += ' ', add(r.GetArtist()))) return;
    std::string raw(r.GetFileName());
    raw.append(1, ' ').append(r.GetTitle()).append(1, ' ').append(r.GetArtist());
    out = NormalizeSearchText(raw);
}

bool termMatches(const Term& term, const CMP3Data& record, std::string& text, bool& textReady) {
    if (term.fileId) return fileIdTermMatches(term.text, record);
    if (!textReady) {
        searchText(record, text);
        textReady = true;
    }
    return WordStartMatch(text, term.text);
}

// Whether a record is chosen: every positive term matches, no negative one does.
template <typename Match>
bool chosen(const std::vector<Term>& positive, const std::vector<Term>& negative, Match&& match) {
    for (const auto& t : positive)
        if (!match(t)) return false;
    for (const auto& t : negative)
        if (match(t)) return false;
    return true;
}

bool chosenDirect(const std::vector<Term>& positive, const std::vector<Term>& negative, const CMP3Data& record,
                  std::string& text) {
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
    const size_t count = static_cast<size_t>(library.GetCount());
    bool current = valid_ && library_ == &library && entries_.size() == count &&
                   platform::tickMs() - builtAt_ < kMaxAgeMs;
    for (size_t i = 0; current && i < count; ++i) current = entries_[i].record == library.GetRecord(static_cast<int>(i));
    if (!current) build(library);
}

void LibraryQueryIndex::build(const CMP3Database& library) {
    entries_.clear();
    text_.clear();
    words_.clear();
    initials_.clear();
    pairRecords_.assign(65536, 0);
    initialRecords_.fill(0);
    std::vector<uint32_t> lastSeen(65536, UINT32_MAX);  // the record that last counted a pair
    const int count = library.GetCount();
    entries_.reserve(static_cast<size_t>(count));
    text_.reserve(static_cast<size_t>(count) * 64);
    words_.reserve(static_cast<size_t>(count) * 12);
    initials_.reserve(static_cast<size_t>(count) * 12);
    std::string normalised;
    normalised.reserve(1100);
    for (int i = 0; i < count; ++i) {
        const CMP3Data* record = library.GetRecord(i);
        Entry e{record, static_cast<uint32_t>(text_.size()), 0, static_cast<uint32_t>(words_.size()), 0, {}, {}};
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
        const char* own = text_.data() + e.text;
        for (uint32_t k = 0; k < e.wordCount; ++k) {
            const size_t w = words_[e.words + k];
            const auto a = static_cast<unsigned char>(own[w]);
            const auto b = static_cast<unsigned char>(w + 1 < length ? own[w + 1] : 0);
            const auto c = static_cast<unsigned char>(w + 2 < length ? own[w + 2] : 0);
            setBit(e.prefixes, pairBit(a, b));
            setBit(e.prefixes, tripleBit(a, b, c));
            const size_t pair = a << 8 | b;
            if (lastSeen[pair] != static_cast<uint32_t>(i)) {
                lastSeen[pair] = static_cast<uint32_t>(i);
                ++pairRecords_[pair];
            }
        }
        for (int q = 0; q < 4; ++q)
            for (uint64_t bits = e.initials[q]; bits; bits &= bits - 1) ++initialRecords_[q * 64 + __builtin_ctzll(bits)];
        entries_.push_back(e);
    }
    library_ = &library;
    builtAt_ = platform::tickMs();
    valid_ = true;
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
        next = w + l + 1;
    }
    return false;
}

uint32_t LibraryQueryIndex::Candidates(std::string_view term) const {
    if (term.empty() || pairRecords_.empty()) return 0;
    const auto a = static_cast<unsigned char>(term[0]);
    if (term.size() == 1) return initialRecords_[a];
    return pairRecords_[a << 8 | static_cast<unsigned char>(term[1])];
}

QueryTerms ReadQueryTerms(std::string_view query) {
    QueryTerms terms;
    size_t pos = 0;
    while (true) {
        const size_t nl = query.find('\n', pos);
        if (nl == std::string_view::npos) break;
        const std::string_view line = query.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) continue;
        const std::string_view term = line.substr(1);
        if (line.front() == '+') {
            terms.positive.push_back(platform::asciiUpper(term));
            if (terms.positive.size() > kMaxTermsPerSign) {
                terms.valid = false;
                return terms;
            }
            if (term.find('{') == std::string_view::npos) terms.chartText.append(term).append(1, ' ');
        } else if (line.front() == '-') {
            terms.negative.push_back(platform::asciiUpper(term));
            if (terms.negative.size() > kMaxTermsPerSign) {
                terms.valid = false;
                return terms;
            }
        }
    }
    const size_t first = terms.chartText.find_first_not_of(' ');
    if (first == std::string::npos)
        terms.chartText.clear();
    else
        terms.chartText = terms.chartText.substr(first, terms.chartText.find_last_not_of(' ') - first + 1);
    return terms;
}

std::string AnswerPeerQuery(const CMP3Database& library, std::string_view query, bool countForChart,
                            const std::string& senderAddress, PopularQueryChart* chart, LibraryQueryIndex* index) {
    try {
        if (library.GetCount() == 0 || query.size() > kMaxQueryLength) return {};
        const QueryTerms terms = ReadQueryTerms(query);
        if (!terms.valid) return {};
        if (countForChart && chart) chart->CountPopularQuery(terms.chartText, senderAddress);

        const std::vector<Term> positive = prepare(terms.positive);
        const std::vector<Term> negative = prepare(terms.negative);
        std::string answer;
        std::string text;
        text.reserve(1100);
        const int count = library.GetCount();
        // With an index, one pass over it; a record it chooses is confirmed on the record itself,
        // and a disagreement (a record changed in place) rebuilds the index and walks again.
        for (int pass = 0; pass < 2; ++pass) {
            const bool indexed = index != nullptr && pass == 0;
            // The terms in the order that rejects records soonest: a positive term few records
            // can match, or a negative one most of them do.
            std::vector<std::pair<const Term*, bool>> order;  // term, positive
            if (indexed) {
                index->Sync(library);
                std::vector<std::pair<double, std::pair<const Term*, bool>>> ranked;
                const double n = std::max(1, count);
                for (const auto& t : positive)
                    ranked.push_back({t.fileId ? 1.0 : 1.0 - index->Candidates(t.compact) / n, {&t, true}});
                for (const auto& t : negative)
                    ranked.push_back({t.fileId ? 0.0 : index->Candidates(t.compact) / n, {&t, false}});
                std::stable_sort(ranked.begin(), ranked.end(),
                                 [](const auto& x, const auto& y) { return x.first > y.first; });
                for (const auto& r : ranked) order.push_back(r.second);
            }
            bool stale = false;
            int lines = 0;
            answer.clear();
            for (int i = 0; i < count && lines < kMaxAnswerLines; ++i) {
                const CMP3Data* record = library.GetRecord(i);
                if (!record) continue;
                if (indexed) {
                    bool in = true;
                    for (const auto& [t, wanted] : order) {
                        const bool m = t->fileId ? fileIdTermMatches(t->text, *record)
                                                 : index->Matches(static_cast<size_t>(i), t->probe);
                        if (m != wanted) {
                            in = false;
                            break;
                        }
                    }
                    if (!in) continue;
                    if (!chosenDirect(positive, negative, *record, text)) {
                        stale = true;
                        break;
                    }
                } else if (!chosenDirect(positive, negative, *record, text)) {
                    continue;
                }
                appendLine(answer, *record);
                ++lines;
            }
            if (!stale) break;
            index->Invalidate();
            if (pass == 0) index->Sync(library);
        }
        return answer;
    } catch (...) {
        return {};
    }
}

}  // namespace tn::sharing
