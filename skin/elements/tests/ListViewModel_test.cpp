// The list control's model without a window: rows and their notifications, state bits,
// columns and their display order, sorts, searches and hit tests.
#include "skin/elements/ListViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tn::skin {
namespace {

// Writes every notification as a line.
class Recorder : public ListViewListener {
public:
    // Lines in the order in which the notifications came, so a test can compare sequence and
    // values at once.
    std::vector<std::string> lines;
    void ItemsInserting(int first, int count) override { Add("inserting", first, count); }
    void ItemsInserted(int first, int count) override { Add("inserted", first, count); }
    void ItemsRemoving(int first, int count) override { Add("removing", first, count); }
    void ItemsRemoved(int first, int count) override { Add("removed", first, count); }
    // o and n are the whole old and new state words, not just the bits that changed.
    void ItemChanging(int item, uint32_t o, uint32_t n) override { Add("changing", item, o, n); }
    void ItemChanged(int item, uint32_t o, uint32_t n) override { Add("changed", item, o, n); }
    void CellChanged(int item, int sub) override { Add("cell", item, sub); }
    void OrderChanged(const std::vector<int>&) override { lines.push_back("order"); }

private:
    // The default of c stands for "no third number", so insert, remove and cell lines carry two
    // numbers and state lines three, as in "changed 1 0 3".
    void Add(const char* what, long a, long b, long c = -99)
    {
        std::string s = std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
        if (c != -99)
            s += " " + std::to_string(c);
        lines.push_back(s);
    }
};

std::vector<std::string> Texts(const ListViewModel& m)
{
    std::vector<std::string> out;
    for (int i = 0; i < m.Count(); ++i)
        out.push_back(m.Text(i, 0));
    return out;
}

// Each text is added at the current end. Under a sort style the model picks the place itself, and
// the index given here doesn't decide it.
void Fill(ListViewModel& m, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
        m.InsertItem(m.Count(), t, 0);
}

TEST(ListViewModel, RowsComeAndGoWithNotificationsAndStableIds)
{
    ListViewModel m;
    Recorder rec;
    m.AddListener(&rec);
    // The return value is the row where the item landed. The second insert at 0 pushes "b" down to
    // row 1, and its image 3 goes with it.
    EXPECT_EQ(m.InsertItem(0, "b", 3), 0);
    EXPECT_EQ(m.InsertItem(0, "a", 0), 0);
    EXPECT_EQ(m.InsertItem(99, "c", 0), 2);  // past the end appends
    // A negative index is refused before anything is announced: the record below has no line for
    // it.
    EXPECT_EQ(m.InsertItem(-1, "x", 0), -1);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(m.Image(1), 3);
    // The id belongs to the item and not to its row. After "a" is deleted, "b" is in row 0 with
    // the same id.
    const ListItemId idB = m.IdAt(1);
    EXPECT_TRUE(m.DeleteItem(0));
    // Two rows are left, so index 2 is one past the end. The failed delete is not announced
    // either.
    EXPECT_FALSE(m.DeleteItem(2));
    EXPECT_EQ(m.IdAt(0), idB);
    // The result has one entry per id asked for, with -1 in the place of an unknown one, so both
    // lists stay in step.
    EXPECT_EQ(m.RowsOf({idB, 12345}), (std::vector<int>{0, -1}));
    // Clearing the list is told as one range, "removing 0 2", and not row by row.
    m.DeleteAllItems();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"inserting 0 1", "inserted 0 1", "inserting 0 1",
                                                   "inserted 0 1", "inserting 2 1", "inserted 2 1",
                                                   "removing 0 1", "removed 0 1", "removing 0 2",
                                                   "removed 0 2"}));
}

TEST(ListViewModel, TextsAreKeptWholeAndSubItemsBounded)
{
    ListViewModel m;
    Fill(m, {"a"});
    const std::string big(1000, 'x');
    // Sub-item 3 can be set while 1 and 2 have no text. Reading such a gap, or a row that doesn't
    // exist, gives an empty string.
    EXPECT_TRUE(m.SetText(0, 3, big));
    EXPECT_EQ(m.Text(0, 3), big);
    EXPECT_EQ(m.Text(0, 2), "");
    EXPECT_EQ(m.Text(5, 0), "");
    EXPECT_FALSE(m.SetText(0, -1, "x"));
    // The limit itself is already out of range: valid sub-items run from 0 to kMaxSubItems - 1.
    EXPECT_FALSE(m.SetText(0, lv::kMaxSubItems, "x"));
    EXPECT_FALSE(m.SetText(1, 0, "x"));
    EXPECT_TRUE(m.SetData(0, -7));
    EXPECT_EQ(m.Data(0), -7);
}

TEST(ListViewModel, StateChangesAreToldWithOldAndNewState)
{
    ListViewModel m;
    Fill(m, {"a", "b", "c"});
    Recorder rec;
    m.AddListener(&rec);
    // The second argument holds the new bits and the third says which bits may change. In the
    // lines below focus counts 1 and selection 2, so both together turn 0 into 3.
    EXPECT_TRUE(m.SetState(1, lv::kSelected | lv::kFocused, lv::kSelected | lv::kFocused));
    // Success means that the item exists, not that something changed.
    EXPECT_TRUE(m.SetState(1, lv::kSelected, lv::kSelected));  // no change: nothing told
    // Focus moves: the old item loses it first.
    EXPECT_TRUE(m.SetState(2, lv::kFocused, lv::kFocused));
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"changing 1 0 3", "changed 1 0 3",
                                                   "changing 1 3 2", "changed 1 3 2",
                                                   "changing 2 0 1", "changed 2 0 1"}));
    EXPECT_EQ(m.FocusedItem(), 2);
    // Moving the focus doesn't move the selection: row 1 goes from 3 to 2 and stays selected.
    EXPECT_EQ(m.SelectedCount(), 1);
    EXPECT_FALSE(m.SetState(3, lv::kSelected, lv::kSelected));

    // -1 is every item; the count follows.
    EXPECT_TRUE(m.SetState(-1, lv::kSelected, lv::kSelected));
    EXPECT_EQ(m.SelectedCount(), 3);
    // Focus was on row 2. Deleting row 0 moves it to 1, and the insert at the top moves it back to
    // 2, so the focus stays with its item.
    m.DeleteItem(0);
    EXPECT_EQ(m.SelectedCount(), 2);
    EXPECT_EQ(m.FocusedItem(), 1);
    m.InsertItem(0, "z", 0);
    EXPECT_EQ(m.FocusedItem(), 2);
    // The mask limits what is returned. The item is selected too, but that bit wasn't asked for.
    EXPECT_EQ(m.State(2, lv::kOverlayMask | lv::kFocused), lv::kFocused);
}

TEST(ListViewModel, CheckBoxesGiveTheUntickedStateImage)
{
    ListViewModel m;
    Fill(m, {"a"});
    EXPECT_EQ(lv::StateImageOf(m.State(0)), 0u);
    // Turning the style on gives image 1 to rows that already exist; rows added later get it on
    // insertion.
    m.SetExStyle(lv::kExCheckBoxes);
    EXPECT_EQ(lv::StateImageOf(m.State(0)), 1u);
    Fill(m, {"b"});
    EXPECT_EQ(lv::StateImageOf(m.State(1)), 1u);
    m.SetState(1, lv::StateImage(2), lv::kStateImageMask);
    // The whole state word is compared: image 2 has replaced image 1 and was not merged with it,
    // and no other bit is set.
    EXPECT_EQ(m.State(1), lv::StateImage(2));
}

// A listener that answers a change by pulling rows away (as a script's event handler may).
class Meddler : public ListViewListener {
public:
    explicit Meddler(ListViewModel& m) : m_(m) {}
    // Each refused call adds one, because a failed delete returns false and a failed insert a
    // negative index.
    int refused = 0;
    void ItemsRemoving(int first, int) override { refused += !m_.DeleteItem(first); }
    void ItemChanging(int item, uint32_t, uint32_t) override
    {
        refused += !m_.DeleteItem(item);
        refused += m_.InsertItem(0, "n", 0) < 0;
        // Allowed (no structure changes), and told again: the nesting must end.
        m_.SetState(item, lv::kCut, lv::kCut);
    }
    // Changing a text is allowed here, as it leaves the rows in place.
    void ItemChanged(int item, uint32_t, uint32_t) override { m_.SetText(item, 1, "seen"); }

private:
    ListViewModel& m_;
};

TEST(ListViewModel, ListenersCannotPullRowsFromUnderAChange)
{
    ListViewModel m;
    Fill(m, {"a", "b"});
    Meddler meddler(m);
    m.AddListener(&meddler);
    // The listener tries to delete this very row and to insert one above it while the change is
    // under way. Either would leave the index 1 pointing at the wrong item.
    EXPECT_TRUE(m.SetState(1, lv::kSelected, lv::kSelected));
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(m.SelectedCount(), 1);
    // Masked, because the listener has asked for kCut on the same item.
    EXPECT_EQ(m.State(1) & lv::kSelected, lv::kSelected);
    EXPECT_EQ(m.Text(1, 1), "seen");
    // The outer delete succeeds although the listener tries to delete the same row from within it.
    // Just one row may go.
    EXPECT_TRUE(m.DeleteItem(0));
    // Two refusals at least from the state change and one from the delete. Nested notifications
    // can add more, so this is a lower bound.
    EXPECT_GE(meddler.refused, 3);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"b"}));
    EXPECT_EQ(m.SelectedCount(), 1);
}

// Inserts a row at the top the first time an item loses the focus.
class FocusLossInserter : public ListViewListener {
public:
    explicit FocusLossInserter(ListViewModel& m) : m_(m) {}
    void ItemChanged(int, uint32_t o, uint32_t n) override
    {
        // The flag is tested last, so it is used up by a real loss of focus and not by some other
        // change. After that the listener inserts nothing more.
        if ((o & lv::kFocused) && !(n & lv::kFocused) && std::exchange(once_, false))
            m_.InsertItem(0, "x", 0);
    }

private:
    ListViewModel& m_;
    bool once_ = true;
};

TEST(ListViewModel, TheFocusFindsItsItemAfterListenersInsertRows)
{
    // Moving the focus: the old item's listener shifts every row down by one.
    {
        ListViewModel m;
        Fill(m, {"a", "b", "c"});
        m.SetState(0, lv::kFocused, lv::kFocused);
        FocusLossInserter inserter(m);
        m.AddListener(&inserter);
        // "a" loses the focus first, and its listener puts "x" on top. The target "c" has then
        // moved from row 2 to row 3, so the model must find it again before it sets the bit.
        EXPECT_TRUE(m.SetState(2, lv::kFocused, lv::kFocused));
        EXPECT_EQ(Texts(m), (std::vector<std::string>{"x", "a", "b", "c"}));
        EXPECT_EQ(m.FocusedItem(), 3);
        EXPECT_EQ(m.State(2, lv::kFocused), 0u) << "b was only where c had been";
        EXPECT_EQ(m.State(3, lv::kFocused), lv::kFocused);
    }
    // A newcomer taking the focus.
    {
        ListViewModel m;
        Fill(m, {"a", "b"});
        m.SetState(0, lv::kFocused, lv::kFocused);
        FocusLossInserter inserter(m);
        m.AddListener(&inserter);
        ListItemInit init;
        // The mask names the fields that count; here the text and the state.
        init.mask = lv::kItemText | lv::kItemState;
        init.text = "n";
        init.state = init.stateMask = lv::kFocused;
        // Returns the row at which the item was inserted. By the time the call ends the listener
        // has pushed it to row 3, where the focus is expected.
        EXPECT_EQ(m.InsertItem(2, init), 2);
        EXPECT_EQ(Texts(m), (std::vector<std::string>{"x", "a", "b", "n"}));
        EXPECT_EQ(m.FocusedItem(), 3);
        EXPECT_EQ(m.State(1, lv::kFocused), 0u);
    }
}

TEST(ListViewModel, SortStylesPlaceNewItemsByText)
{
    // The expected orders ignore case: "B" stands between "a" and "b2", where a comparison of
    // character codes would put it before "a". With no sort style the rows stay as they were
    // added.
    struct Case {
        uint32_t style;
        std::vector<std::string> want;
    };
    for (const Case& c : {Case{lv::kSortAscending, {"a", "B", "b2", "c"}},
                          Case{lv::kSortDescending, {"c", "b2", "B", "a"}},
                          Case{0, {"c", "a", "b2", "B"}}}) {
        ListViewModel m;
        m.SetStyle(c.style | lv::kViewReport);
        Fill(m, {"c", "a", "b2", "B"});
        EXPECT_EQ(Texts(m), c.want) << c.style;
    }
}

TEST(ListViewModel, SortsAreStableAndStateFollowsTheRows)
{
    ListViewModel m;
    Fill(m, {"a", "b", "c", "d", "e"});
    // Rows "b" and "d" share the value 1, so their order after the sort shows whether it is
    // stable: e 0, b 1, d 1, c 2, a 3.
    const std::intptr_t data[] = {3, 1, 2, 1, 0};
    for (int i = 0; i < 5; ++i)
        m.SetData(i, data[i]);
    m.SetState(0, lv::kSelected | lv::kFocused, lv::kSelected | lv::kFocused);
    Recorder rec;
    m.AddListener(&rec);
    EXPECT_TRUE(m.SortByData([](std::intptr_t a, std::intptr_t b) { return int(a - b); }));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"e", "b", "d", "c", "a"}));
    // "a" went from row 0 to row 4 and took focus and selection along. The record has one "order"
    // line and no state changes, as no item's state has changed.
    EXPECT_EQ(m.FocusedItem(), 4);
    EXPECT_EQ(m.State(4, lv::kSelected), lv::kSelected);
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"order"}));

    // The index comparator sees the rows as they were before the sort began.
    std::vector<std::string> before = Texts(m);
    // The arguments are row numbers from before the sort, so they can index the saved texts. With
    // a and b swapped in the comparison the order is descending.
    EXPECT_TRUE(m.SortByIndex([&](int a, int b) { return before[size_t(b)].compare(before[size_t(a)]); }));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
}

TEST(ListViewModel, AnInconsistentComparatorStaysInBounds)
{
    ListViewModel m;
    for (int i = 0; i < 300; ++i)
        m.InsertItem(i, std::to_string(i), 0);
    // A fixed seed makes every run use the same sequence of answers.
    std::mt19937 rng(7);
    // Answers -1, 0 or 1 without regard to the rows. No order can be expected from that, but the
    // sort must still end and stay within its data.
    EXPECT_TRUE(m.SortByIndex([&](int, int) { return int(rng() % 3) - 1; }));
    std::vector<std::string> texts = Texts(m);
    std::sort(texts.begin(), texts.end());
    // All 300 texts were different, so no duplicate and an unchanged count mean that no row was
    // lost or doubled.
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    EXPECT_EQ(texts.size(), 300u);
    // A comparator that changes the rows is refused its changes.
    EXPECT_TRUE(m.SortByIndex([&](int a, int b) {
        EXPECT_FALSE(m.DeleteItem(0));
        return a - b;
    }));
    EXPECT_EQ(m.Count(), 300);
}

TEST(ListViewModel, ColumnsKeepTheirDisplayOrder)
{
    ListViewModel m;
    EXPECT_EQ(m.InsertColumn(0, {lv::kFormatLeft, 50, "A", 0}), 0);
    // An index past the end appends, so the column asked for at 5 becomes column 1.
    EXPECT_EQ(m.InsertColumn(5, {lv::kFormatRight, 60, "B", 1}), 1);
    EXPECT_EQ(m.InsertColumn(-1, {}), -1);
    // The order lists column indexes from left to right: B is shown first, then A.
    EXPECT_TRUE(m.SetColumnOrder({1, 0}));
    // B's index grows from 1 to 2, which turns the order into 2, 0. The new column then goes in at
    // display place 1, giving 2, 1, 0.
    EXPECT_EQ(m.InsertColumn(1, {lv::kFormatCenter, 70, "C", 2}), 1);  // B becomes 2
    EXPECT_EQ(m.ColumnOrder(), (std::vector<int>{2, 1, 0}));
    // An order must name each column exactly once. A repeated index and a list that is too short
    // are both refused, and the old order stays.
    EXPECT_FALSE(m.SetColumnOrder({0, 0, 1}));
    EXPECT_FALSE(m.SetColumnOrder({0, 1}));
    // Index 0 leaves the order 2, 1, 0, and the higher indexes drop by one: 1, 0. B is still shown
    // first.
    EXPECT_TRUE(m.DeleteColumn(0));
    EXPECT_EQ(m.ColumnOrder(), (std::vector<int>{1, 0}));
    EXPECT_EQ(m.Column(1)->text, "B");
    EXPECT_EQ(m.Column(2), nullptr);
    EXPECT_FALSE(m.DeleteColumn(2));
    // Fills up to the limit. The next insert is refused and must not add an entry to the display
    // order.
    while (m.ColumnCount() < lv::kMaxColumns)
        ASSERT_GE(m.InsertColumn(0, {}), 0);
    EXPECT_EQ(m.InsertColumn(0, {}), -1);
    EXPECT_EQ(m.ColumnOrder().size(), std::size_t(lv::kMaxColumns));
}

TEST(ListViewModel, ColumnWidthsAreBoundedSoTheirSumFitsAnInt)
{
    // Negative widths become 0 and those above the limit become the limit, whether they arrive
    // through InsertColumn, SetColumnWidth or SetColumn.
    const struct {
        int width, kept;
    } cases[] = {{120, 120}, {0, 0}, {-5, 0}, {INT_MIN, 0}, {lv::kMaxColumnWidth + 1, lv::kMaxColumnWidth},
                 {INT_MAX, lv::kMaxColumnWidth}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ListViewModel m;
        ASSERT_EQ(m.InsertColumn(0, {lv::kFormatLeft, c.width, "A", 0}), 0);
        EXPECT_EQ(m.Column(0)->width, c.kept);
        // Sets a different width first, so a call that did nothing would be noticed. The same is
        // done before SetColumn below.
        ASSERT_TRUE(m.SetColumnWidth(0, 7));
        ASSERT_TRUE(m.SetColumnWidth(0, c.width));
        EXPECT_EQ(m.Column(0)->width, c.kept);
        ASSERT_TRUE(m.SetColumn(0, {lv::kFormatLeft, 7, "A", 0}));
        ASSERT_TRUE(m.SetColumn(0, {lv::kFormatLeft, c.width, "A", 0}));
        EXPECT_EQ(m.Column(0)->width, c.kept);
    }
    // The widest columns together: a row's rectangle spans them all.
    ListViewModel m;
    m.SetView(lv::kViewReport);
    m.InsertItem(0, "a", 0);
    m.InsertColumn(0, {lv::kFormatLeft, INT_MAX, "A", 0});
    m.InsertColumn(1, {lv::kFormatLeft, INT_MAX, "B", 1});
    int left = 0, top = 0, right = 0, bottom = 0;
    ListGeometry g;
    g.rowHeight = 16;
    ASSERT_TRUE(m.ItemRect(0, g, left, top, right, bottom));
    // Two columns asked for at INT_MAX would overflow when added. Held at the limit, their sum
    // fits.
    EXPECT_EQ(right - left, 2 * lv::kMaxColumnWidth);
}

TEST(ListViewModel, NextItemSearchesByStateAndDirection)
{
    ListViewModel m;
    for (int i = 0; i < 10; ++i)
        m.InsertItem(i, std::to_string(i), 0);
    m.SetState(3, lv::kSelected, lv::kSelected);
    m.SetState(7, lv::kSelected, lv::kSelected);
    ListGeometry g;
    // 100 / 25 gives four cells across and 64 / 16 four down. The list view fills columns first,
    // so item 5 has item 1 on its left; the icon views fill rows first, so there item 1 is above
    // it.
    g.clientWidth = 100;
    g.clientHeight = 64;
    g.cellWidth = 25;
    g.cellHeight = 16;  // 4 per column or row
    // The start item itself is not a candidate, and -1 starts before the first one: from 3 the
    // next selected item is 7. In the list view, right of 3 is 3 + 4 = 7. A start past the end,
    // such as 12, finds nothing.
    struct Case {
        uint32_t view;
        int start;
        uint32_t flags;
        int want;
    };
    const Case cases[] = {
        {lv::kViewReport, -1, lv::kNextAll, 0},
        {lv::kViewReport, -1, lv::kNextSelected, 3},
        {lv::kViewReport, 3, lv::kNextSelected, 7},
        {lv::kViewReport, 7, lv::kNextSelected, -1},
        {lv::kViewReport, 9, lv::kNextAll, -1},
        {lv::kViewReport, 5, lv::kNextAbove | lv::kNextSelected, 3},
        {lv::kViewReport, 5, lv::kNextBelow, 6},
        {lv::kViewReport, 5, lv::kNextToLeft, -1},
        {lv::kViewReport, 5, 0x10000 | lv::kNextBelow, 6},  // only the low 16 bits count
        {lv::kViewList, 5, lv::kNextToLeft, 1},
        {lv::kViewList, 4, lv::kNextAbove, -1},  // top of its column
        {lv::kViewList, 3, lv::kNextToRight | lv::kNextSelected, 7},
        {lv::kViewIcon, 5, lv::kNextAbove, 1},
        {lv::kViewIcon, 3, lv::kNextToRight, -1},  // end of its row
        {lv::kViewSmallIcon, 2, lv::kNextBelow, 6},
        {lv::kViewIcon, 12, lv::kNextBelow, -1},
    };
    for (const Case& c : cases) {
        m.SetView(c.view);
        EXPECT_EQ(m.GetNextItem(c.start, c.flags, g), c.want)
            << "view " << c.view << " start " << c.start << " flags " << c.flags;
    }
}

TEST(ListViewModel, HitTestGivesTheListViewsFlags)
{
    ListViewModel m;
    m.SetView(lv::kViewReport);
    for (int i = 0; i < 5; ++i)
        m.InsertItem(i, std::to_string(i), 0);
    m.InsertColumn(0, {lv::kFormatLeft, 50, "A", 0});
    m.InsertColumn(1, {lv::kFormatLeft, 30, "B", 1});
    m.SetColumnOrder({1, 0});  // B at 0..29, A at 30..79
    // The first row shown is item 2, just below the header. For y = 40 that gives (40 - 20) / 16 =
    // 1, so item 3, and y = 51 is its last pixel. At y = 70 the result would be item 5, which
    // doesn't exist.
    ListGeometry g;
    g.clientWidth = 200;
    g.clientHeight = 100;
    g.headerHeight = 20;
    g.rowHeight = 16;
    g.topIndex = 2;
    struct Case {
        int x, y;
        int item, column;
        uint32_t flags;
    };
    // The client area ends before its width and height, so y = 100 is already below it. Outside
    // it, the flags for the two directions can be combined.
    const Case cases[] = {
        {10, 25, 2, 1, lv::kHtOnItemLabel},
        {35, 40, 3, 0, lv::kHtOnItemLabel},
        {79, 51, 3, 0, lv::kHtOnItemLabel},
        {80, 25, -1, -1, lv::kHtNowhere},     // right of the columns
        {10, 10, -1, -1, lv::kHtNowhere},     // on the header
        {10, 70, -1, -1, lv::kHtNowhere},     // below the last row
        {-1, 25, -1, -1, lv::kHtToLeft},
        {10, 100, -1, -1, lv::kHtBelow},
        {250, -3, -1, -1, lv::kHtToRight | lv::kHtAbove},
    };
    for (const Case& c : cases) {
        const ListHit hit = m.HitTest(c.x, c.y, g);
        EXPECT_EQ(hit.item, c.item) << c.x << "," << c.y;
        EXPECT_EQ(hit.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(hit.flags, c.flags) << c.x << "," << c.y;
    }
    m.SetExStyle(lv::kExCheckBoxes);
    // x = 35 is 5 pixels into column A, where the check box now sits. The same column gave a label
    // hit before.
    EXPECT_EQ(m.HitTest(35, 25, g).flags, lv::kHtOnItemStateIcon);
    // A zero height must give no item and must not be divided by.
    g.rowHeight = 0;
    EXPECT_EQ(m.HitTest(35, 25, g).item, -1);

    // The list view fills columns top to bottom.
    m.SetView(lv::kViewList);
    g.cellWidth = 50;
    g.cellHeight = 25;  // 4 per column
    // The header and the top index, still set from above, play no part in this view. x = 60 is in
    // the second column and y = 1 in its first cell, so item 4; x = 110 would be item 8, past the
    // end.
    EXPECT_EQ(m.HitTest(60, 1, g).item, 4);
    EXPECT_EQ(m.HitTest(110, 1, g).item, -1);
    int l = 0, t = 0, r = 0, b = 0;
    // The rectangle must agree with the hit test: item 4 starts at x 50, y 0.
    ASSERT_TRUE(m.ItemRect(4, g, l, t, r, b));
    EXPECT_EQ(l, 50);
    EXPECT_EQ(t, 0);
}

}  // namespace
}  // namespace tn::skin
