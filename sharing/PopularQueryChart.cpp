/*
 * Counts query texts per sender and renders the leaders as HTML. CountPopularQuery records a text
 * in words_ and at once updates the fixed table top_, so no full sort of the texts is needed.
 * Items blanks banned entries in that table, orders the rest and builds the anchors, which
 * LabelHtml then joins. The banned words come from LoadChartBanWords or SetChartBanWords.
 */
#include "sharing/PopularQueryChart.h"

#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "sharing/DiskText.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tn::sharing {

// Examines input characters only, so the ampersand of a reference it has just written is not
// escaped again.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

void PopularQueryChart::CountPopularQuery(const std::string& text, const std::string& senderAddress) {
    // Checked on entry: the text that fills a limit is still counted, and the next call turns
    // counting off.
    if (words_.size() >= static_cast<size_t>(kMaxTexts) || pairs_.size() >= kMaxPairs) {
        counting_ = false;
        return;
    }
    if (!counting_) return;
    // A repeat of the same text from the same address ends here, before any count changes.
    if (!pairs_.insert(text + ":" + senderAddress).second) return;
    const int32_t n = ++words_[text];

    int smallest = 0;
    // With "<=" the last of equally small slots wins, so an empty table fills from the back: the
    // first text lands in slot 32, the second in slot 31.
    for (int i = 1; i < kSlots; ++i)
        if (top_[i].count <= top_[smallest].count) smallest = i;
    for (auto& slot : top_) {
        // A listed text still shows its previous count, n - 1. Raising it in place keeps it from
        // taking a second slot.
        if (slot.count == n - 1 && slot.word == text) {
            slot.count = n;
            return;
        }
    }
    // Ties favour the newcomer: with every slot at 1, a new text replaces slot 32. The displaced
    // text keeps its total in words_ and can return.
    if (n >= top_[smallest].count) top_[smallest] = Slot{text, n};
}

int PopularQueryChart::CountOf(const std::string& text) const {
    const auto it = words_.find(text);
    return it == words_.end() ? 0 : it->second;
}

bool PopularQueryChart::LoadChartBanWords(const std::string& path) {
    const auto disk = ToDiskPath(path);
    if (!disk) return false;
    std::ifstream in(*disk, std::ios::binary);
    if (!in) return false;
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string text;
    text.reserve(raw.size());
    for (char c : raw)
        if (c != '\r') text += c;
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos || nl == pos) break;
        words.emplace_back(text, pos, nl - pos);
        pos = nl + 1;
    }
    // Replaced only once the file has been read; an empty file therefore clears the list.
    banWords_ = std::move(words);
    return true;
}

bool PopularQueryChart::ContainsBanWord(std::string_view upperText) const {
    // Banned words are compared as stored, so their ASCII letters must be upper case to match.
    // Empty ones are skipped because they would be found in any text.
    for (const auto& word : banWords_)
        if (!word.empty() && upperText.find(word) != std::string_view::npos) return true;
    return false;
}

std::vector<std::string> PopularQueryChart::Items() {
    for (auto& slot : top_) {
        // The total in words_ remains, so a banned text may re-enter on its next count and is
        // blanked again here.
        if (ContainsBanWord(platform::asciiUpper(slot.word))) slot = Slot{};
    }
    std::vector<std::string> items;
    items.reserve(kSlots);
    std::array<bool, kSlots> listed{};
    // Each pass lists all slots sharing the largest remaining count: 5, 2, 5 gives slots 0 and 2,
    // then 1. At least one slot is listed per pass, so the loop ends.
    while (items.size() < static_cast<size_t>(kSlots)) {
        int32_t largest = INT32_MIN;
        for (int i = 0; i < kSlots; ++i)
            if (!listed[i] && top_[i].count > largest) largest = top_[i].count;
        for (int i = 0; i < kSlots; ++i) {
            if (listed[i] || top_[i].count != largest) continue;
            listed[i] = true;
            const std::string word = HtmlEscape(top_[i].word);
            items.push_back("<a href=\"" + word + "\">" + std::to_string(items.size() + 1) + ". " + word + "(" +
                            std::to_string(top_[i].count) + ")</a>");
        }
    }
    return items;
}

std::string PopularQueryChart::Caption() const {
    return Ansi(counting_ ? "검색어 차트 (집계중) :" : "검색어 차트 (완료) :");
}

std::string PopularQueryChart::LabelHtml(const std::vector<std::string>& items) {
    std::string label = "   <b>" + Ansi("검색어 차트 :") + "</b>  ";
    // Items go in as they are; they must already be escaped, as those from Items() are.
    for (size_t i = 0; i < items.size() && i < static_cast<size_t>(kLabelItems); ++i) label += items[i] + "  ";
    return label;
}

}  // namespace tn::sharing
