#include "sharing/AnswerPeerQuery.h"

#include "platform/Text.h"
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Database.h"
#include "sharing/PopularQueryChart.h"

#include <cstring>

namespace tn::sharing {

namespace {

bool isFileIdTerm(std::string_view term) { return !term.empty() && term.front() == '{'; }

bool fileIdTermMatches(std::string_view term, const CMP3Data& record) {
    return term.size() >= 3 && term.back() == '}' &&
           platform::iequals(term.substr(1, term.size() - 2), record.GetFileID());
}

// A term as the matcher needs it: the raw (upper-cased) term for the file-id form, the
// normalised one for the word form.
struct Term {
    std::string text;
    bool fileId;
};

std::vector<Term> prepare(const std::vector<std::string>& terms) {
    std::vector<Term> out;
    out.reserve(terms.size());
    for (const auto& t : terms) {
        if (isFileIdTerm(t))
            out.push_back({t, true});
        else
            out.push_back({NormalizeSearchText(t), false});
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
            if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z'))
                out += static_cast<char>(b);
            else if (b >= 'a' && b <= 'z')
                out += static_cast<char>(b - 'a' + 'A');
            else
                out += ' ';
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
                            const std::string& senderAddress, PopularQueryChart* chart) {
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
        int lines = 0;
        const int count = library.GetCount();
        for (int i = 0; i < count && lines < kMaxAnswerLines; ++i) {
            const CMP3Data* record = library.GetRecord(i);
            if (!record) continue;
            bool textReady = false;
            bool chosen = true;
            for (const auto& t : positive) {
                if (!termMatches(t, *record, text, textReady)) {
                    chosen = false;
                    break;
                }
            }
            if (chosen) {
                for (const auto& t : negative) {
                    if (termMatches(t, *record, text, textReady)) {
                        chosen = false;
                        break;
                    }
                }
            }
            if (!chosen) continue;
            appendLine(answer, *record);
            ++lines;
        }
        return answer;
    } catch (...) {
        return {};
    }
}

}  // namespace tn::sharing
