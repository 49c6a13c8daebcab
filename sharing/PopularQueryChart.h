#pragma once
// The popular-query chart: counts the words other users search for (once per asking peer and
// query text), keeps the 33 leading texts, and knows the banned words of "bcw.data". Counting
// stops for good after 4,444 different texts. The window draws the list and the label from
// Items() / LabelHtml(); every word from a peer is HTML-escaped there.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tn::sharing {

// "&", "<", ">", "\"" and "'" as character references.
std::string HtmlEscape(std::string_view text);

class PopularQueryChart {
public:
    static constexpr int kSlots = 33;
    static constexpr int kMaxTexts = 4444;
    static constexpr int kShowFrom = 330;
    static constexpr int kLabelItems = 10;
    // Text and address pairs remembered. Datagrams can claim any sender, so without a bound
    // they could fill the memory; reaching it ends the counting as 4,444 texts do.
    static constexpr size_t kMaxPairs = size_t{1} << 18;

    struct Slot {
        std::string word;
        int32_t count = 0;
    };

    // One query's positive words from senderAddress (dotted). Does nothing once counting ended.
    void CountPopularQuery(const std::string& text, const std::string& senderAddress);

    bool Counting() const { return counting_; }
    int TextCount() const { return static_cast<int>(words_.size()); }
    int CountOf(const std::string& text) const;
    const std::array<Slot, kSlots>& TopWords() const { return top_; }

    // ---- banned words ("bcw.data")
    // Reads the file: carriage returns removed, one word a line, up to the first empty line or
    // a last line without "\n". A missing file leaves the list as it was. False then.
    bool LoadChartBanWords(const std::string& path);
    void SetChartBanWords(std::vector<std::string> words) { banWords_ = std::move(words); }
    const std::vector<std::string>& ChartBanWords() const { return banWords_; }
    // Whether the (already upper-cased) text contains any banned word.
    bool ContainsBanWord(std::string_view upperText) const;

    // ---- display (the transfer window's timer)
    // True when the chart is due for drawing: counting and at least 330 texts seen.
    bool ShouldShow() const { return counting_ && TextCount() >= kShowFrom; }
    // Empties slots whose upper-cased word holds a banned word, then lists all 33 slots by
    // count, largest first, equal counts in slot order. Each item is an anchor whose href and
    // text carry the escaped word: <a href="w">k. w(n)</a>.
    std::vector<std::string> Items();
    // The statistics panel's caption: counting or finished.
    std::string Caption() const;
    // The search window's label: the bold caption and the first ten items.
    static std::string LabelHtml(const std::vector<std::string>& items);

private:
    std::set<std::string> pairs_;
    std::map<std::string, int32_t> words_;
    std::array<Slot, kSlots> top_{};
    bool counting_ = true;
    std::vector<std::string> banWords_;
};

}  // namespace tn::sharing
