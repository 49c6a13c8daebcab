/*
 * Exercises the popular query chart from counting to display. Texts go in through
 * CountPopularQuery with an address, and the tests read them back as a count per text, as 33 slots
 * in TopWords, and as ranked links from Items, which LabelHtml joins. Slots keep their place as
 * counts grow, so ranking shows only in Items. Each test builds its own chart, because counting
 * that has stopped does not resume and would spoil later checks.
 */
#include "sharing/PopularQueryChart.h"

#include "shell/AnsiText.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

namespace tn::sharing {
namespace {

TEST(PopularQueryChart, OneCountPerAddressAndText) {
    PopularQueryChart chart;
    for (int i = 0; i < 10; ++i) chart.CountPopularQuery("love", "10.0.0.1");
    EXPECT_EQ(chart.CountOf("love"), 1);
    for (int i = 0; i < 10; ++i) chart.CountPopularQuery("love", "10.0.0." + std::to_string(i + 2));
    EXPECT_EQ(chart.CountOf("love"), 11);
    EXPECT_EQ(chart.CountOf("LOVE"), 0);  // case-sensitive
    // With every slot at 0, the last smallest is slot 32, so the first word counted lands at the
    // back.
    EXPECT_EQ(chart.TopWords().back().word, "love");
    EXPECT_EQ(chart.TopWords().back().count, 11);
}

TEST(PopularQueryChart, SlotsUpdateInPlaceAndNewWordsTakeTheLastSmallest) {
    PopularQueryChart chart;
    // Fill all 33 slots: the last smallest slot is taken each time.
    for (int i = 0; i < 33; ++i) chart.CountPopularQuery("w" + std::to_string(i), "a");
    // Held by reference, so the counts made further down show through it.
    const auto& top = chart.TopWords();
    EXPECT_EQ(top[32].word, "w0");
    EXPECT_EQ(top[0].word, "w32");
    // A second count of w5 grows its slot in place.
    chart.CountPopularQuery("w5", "b");
    int slot5 = -1;
    for (int i = 0; i < 33; ++i)
        if (top[i].word == "w5") slot5 = i;
    ASSERT_GE(slot5, 0);
    EXPECT_EQ(top[slot5].count, 2);
    // A new word with count 1 replaces the last slot holding count 1.
    chart.CountPopularQuery("fresh", "a");
    // w5 sits in slot 27 with count 2, so the last slot at 1 is slot 32, and w0 gives way.
    // Searching afterwards still finds it, as the new word also has count 1.
    int last1 = -1;
    for (int i = 0; i < 33; ++i)
        if (top[i].count == 1) last1 = i;
    EXPECT_EQ(top[last1].word, "fresh");
}

TEST(PopularQueryChart, CountingStopsForGoodAt4444Texts) {
    PopularQueryChart chart;
    for (int i = 0; i < 4444; ++i) chart.CountPopularQuery("t" + std::to_string(i), "a");
    EXPECT_TRUE(chart.Counting());
    EXPECT_EQ(chart.Caption(), Ansi("검색어 차트 (집계중) :"));
    // The bound is noticed on the call after the 4444th text. That call is itself dropped: t0 from
    // a new address would otherwise reach 2.
    chart.CountPopularQuery("t0", "b");
    EXPECT_FALSE(chart.Counting());
    EXPECT_EQ(chart.Caption(), Ansi("검색어 차트 (완료) :"));
    EXPECT_EQ(chart.CountOf("t0"), 1);
    chart.CountPopularQuery("t1", "c");
    EXPECT_EQ(chart.CountOf("t1"), 1);
}

TEST(PopularQueryChart, CountingStopsWhenThePairsReachTheirBound) {
    PopularQueryChart chart;
    // One text from many addresses keeps the text count at 1, so only the bound on pairs can stop
    // the counting.
    for (size_t i = 0; i < PopularQueryChart::kMaxPairs; ++i) chart.CountPopularQuery("love", std::to_string(i));
    EXPECT_TRUE(chart.Counting());
    chart.CountPopularQuery("love", "one more");
    EXPECT_FALSE(chart.Counting());
    EXPECT_EQ(chart.CountOf("love"), static_cast<int>(PopularQueryChart::kMaxPairs));
}

TEST(PopularQueryChart, ShownFrom330Texts) {
    PopularQueryChart chart;
    for (int i = 0; i < 329; ++i) chart.CountPopularQuery("t" + std::to_string(i), "a");
    EXPECT_FALSE(chart.ShouldShow());
    chart.CountPopularQuery("t329", "a");
    EXPECT_TRUE(chart.ShouldShow());
}

TEST(PopularQueryChart, ItemsOrderBanAndEscape) {
    PopularQueryChart chart;
    chart.CountPopularQuery("a", "1");
    chart.CountPopularQuery("<b>\"x\"&", "1");
    chart.CountPopularQuery("<b>\"x\"&", "2");
    chart.CountPopularQuery("badword here", "1");
    chart.CountPopularQuery("badword here", "2");
    chart.CountPopularQuery("badword here", "3");
    // The ban matches regardless of case, and removes the text that would otherwise rank first
    // with 3.
    chart.SetChartBanWords({"BADWORD"});
    const auto items = chart.Items();
    ASSERT_EQ(items.size(), 33u);
    EXPECT_EQ(items[0], "<a href=\"&lt;b&gt;&quot;x&quot;&amp;\">1. &lt;b&gt;&quot;x&quot;&amp;(2)</a>");
    EXPECT_EQ(items[1], "<a href=\"a\">2. a(1)</a>");
    EXPECT_EQ(items[2], "<a href=\"\">3. (0)</a>");
    EXPECT_EQ(items[32], "<a href=\"\">33. (0)</a>");
    // The banned word's slot is emptied in place.
    int emptied = 0;
    for (const auto& s : chart.TopWords()) emptied += s.word.empty() ? 1 : 0;
    // Of 33 slots, only the two unbanned texts still hold a word.
    EXPECT_EQ(emptied, 31);

    const std::string label = PopularQueryChart::LabelHtml(items);
    EXPECT_EQ(label.rfind("   <b>" + Ansi("검색어 차트 :") + "</b>  " + items[0] + "  ", 0), 0u);
    // Index 10 is the eleventh item, which the label leaves out.
    EXPECT_EQ(label.find(items[10]), std::string::npos);
}

TEST(PopularQueryChart, BanWordFile) {
    testkit::TempDir dir;
    const auto path = dir.path() / "bcw.data";
    // A blank line ends the list, so CC is not loaded, and the carriage return is stripped from
    // AA.
    testkit::writeFile(path, "AA\r\nBB\n\nCC\n");
    PopularQueryChart chart;
    EXPECT_TRUE(chart.LoadChartBanWords(path.string()));
    EXPECT_EQ(chart.ChartBanWords(), (std::vector<std::string>{"AA", "BB"}));
    EXPECT_TRUE(chart.ContainsBanWord("XBBX"));
    EXPECT_FALSE(chart.ContainsBanWord("CC"));

    // A last line without a newline is not taken, so TWO is dropped. The load replaces the earlier
    // list.
    testkit::writeFile(path, "ONE\nTWO");
    EXPECT_TRUE(chart.LoadChartBanWords(path.string()));
    EXPECT_EQ(chart.ChartBanWords(), (std::vector<std::string>{"ONE"}));
    // A failed load returns false and keeps the words already loaded.
    EXPECT_FALSE(chart.LoadChartBanWords((dir.path() / "missing").string()));
    EXPECT_EQ(chart.ChartBanWords(), (std::vector<std::string>{"ONE"}));
}

}  // namespace
}  // namespace tn::sharing
