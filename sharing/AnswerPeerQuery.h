#pragma once
// Answering a peer's "Q:"/"Q2:" query from the library: read the terms, pick at most 50 songs
// that satisfy them, and give them back as result lines for "R:" datagrams.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The answer lines (empty when nothing is to be sent). With countForChart the positive words
// are counted for the chart (before matching) under senderAddress.
std::string AnswerPeerQuery(const CMP3Database& library, std::string_view query, bool countForChart,
                            const std::string& senderAddress, PopularQueryChart* chart);

}  // namespace tn::sharing
