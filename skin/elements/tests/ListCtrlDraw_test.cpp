// The list control's drawing pieces (row colours, cells, drop marker, background) on images,
// and its item drag, scrolling and resize arithmetic without a window.

#include "platform/com/Object.h"
#include "platform/qt/tests/QtApp.h"
#include "skin/elements/ListCtrlDrag.h"
#include "skin/elements/CSkinVScroll.h"
#include "skin/elements/ListCtrlPainter.h"
#include "skin/elements/ScrollBarLink.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/SkinModule.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace tn::skin {
namespace {

// The eight colours differ from one another, from the canvas fill (18, 52, 86) and from white, so
// a wrong pixel or row colour shows which one was picked in place of the expected one.
constexpr COLORREF kBg = MakeColorRef(10, 20, 30);
constexpr COLORREF kBg2 = MakeColorRef(40, 50, 60);
constexpr COLORREF kSel = MakeColorRef(70, 80, 90);
constexpr COLORREF kSelText = MakeColorRef(1, 2, 3);
constexpr COLORREF kHot = MakeColorRef(100, 110, 120);
constexpr COLORREF kHotText = MakeColorRef(4, 5, 6);
constexpr COLORREF kText = MakeColorRef(7, 8, 9);
constexpr COLORREF kDisabled = MakeColorRef(11, 12, 13);

// Gives every test the same palette, so a result can be compared straight with the constants
// above.
ListCtrlColours Colours()
{
    ListCtrlColours c;
    c.bg = kBg;
    c.bg2 = kBg2;
    c.selectItem = kSel;
    c.selectItemText = kSelText;
    c.hotItem = kHot;
    c.hotText = kHotText;
    c.text = kText;
    c.disableItemText = kDisabled;
    return c;
}

// Text needs fonts, and the element tests widgets: one QApplication for the binary.
class AppEnvironment final : public ::testing::Environment {
    // Runs once before the first test, so the application exists by the time a painter asks for a
    // font.
    void SetUp() override { platform::testing::qtApp(); }
};
// Registered while statics are initialised, before the tests run. GoogleTest owns the environment
// and deletes it, so nothing here may free it; the pointer exists just to make the registration
// happen.
[[maybe_unused]] const auto* const kApp = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// An image in one known opaque colour: a pixel that still reads 0xFF123456 was not painted. RGB32
// keeps the alpha byte at 0xFF, so pixels compare directly with ToQRgb values.
QImage Canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(0xFF123456);
    return image;
}

TEST(ListCtrlPainter, RowColoursFollowStripesHotAndSelection)
{
    // After the row number the state's flags read hot, selected, disabled. With `repeat` on, odd
    // rows (1 and 5) take kBg2 and row 0 takes kBg; with it off, row 5 falls back to kBg. Disabled
    // changes the text alone: row 1 keeps its stripe and a hot row keeps kHot, both with kDisabled
    // text.
    struct Case {
        bool repeat;
        ListRowState state;
        COLORREF background, text;
    } cases[] = {
        {true, {0, false, false, false}, kBg, kText},
        {true, {1, false, false, false}, kBg2, kText},
        {true, {5, false, false, false}, kBg2, kText},
        {false, {5, false, false, false}, kBg, kText},
        {true, {3, false, true, false}, kSel, kSelText},
        {true, {2, true, false, false}, kHot, kHotText},
        // Owner-drawn rows: selected wins over hot.
        {true, {2, true, true, false}, kSel, kSelText},
        {true, {1, false, false, true}, kBg2, kDisabled},
        {true, {1, true, false, true}, kHot, kDisabled},
    };
    for (const Case& c : cases) {
        const RowColours got = OwnerDrawRowColours(Colours(), c.repeat, c.state);
        EXPECT_EQ(got.background, c.background) << "row " << c.state.row;
        EXPECT_EQ(got.text, c.text) << "row " << c.state.row;
    }
    // The list's own drawing: hot wins over selected.
    EXPECT_EQ(CustomDrawRowColours(Colours(), true, true).background, kHot);
    EXPECT_EQ(CustomDrawRowColours(Colours(), true, true).text, kHotText);
    // The first flag is selected and the second hot, the reverse of the order in ListRowState.
    EXPECT_EQ(CustomDrawRowColours(Colours(), true, false).background, kSel);
    EXPECT_EQ(CustomDrawRowColours(Colours(), false, false).text, kText);
}

TEST(ListCtrlPainter, CellsByKind)
{
    QImage image = Canvas(200, 20);
    {
        // The painter has its own block so that it has finished with the image before the pixels
        // are read below.
        QPainter p(&image);
        ListCellPaint check;
        check.kind = ListColumnKind::Check;
        check.selected = true;
        PaintListCell(p, QRect(0, 0, 40, 20), check);
        check.selected = false;
        PaintListCell(p, QRect(40, 0, 40, 20), check);
        // The kind is left at its default, so the text set next must not appear.
        ListCellPaint none;
        none.text = QStringLiteral("hidden");
        PaintListCell(p, QRect(80, 0, 40, 20), none);
        ListCellPaint text;
        text.kind = ListColumnKind::Text;
        text.text = QStringLiteral("WWWW");
        text.textColour = MakeColorRef(255, 0, 0);
        PaintListCell(p, QRect(120, 0, 80, 20), text);
    }
    // The boxes centred in the inset cells, pixel for pixel.
    for (auto [left, ticked] : {std::pair{0, true}, std::pair{40, false}}) {
        // The 40 px cell loses 4 px on each side, leaving 32. An 11 px box then starts (32 - 11) /
        // 2 = 10 px further in and (20 - 11) / 2 = 4 px down, both rounded down.
        const QPoint at = CheckBoxOrigin(QRect(left + 4, 0, 32, 20));
        EXPECT_EQ(at, QPoint(left + 4 + 10, 4));
        // Images of different formats do not compare equal, so the expected box is converted to
        // the canvas's format first.
        EXPECT_EQ(image.copy(QRect(at, QSize(11, 11))), CheckBoxImage(ticked).convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_NE(CheckBoxImage(true), CheckBoxImage(false));
    // A column of no kind draws nothing; a text cell draws in its colour, inside the inset.
    EXPECT_EQ(image.copy(80, 0, 40, 20), Canvas(40, 20));
    // Counts pure red pixels, leaving out the blended edges of the glyphs. One is enough, so the
    // test does not depend on which font is installed; 124 is the cell's left edge, 120, plus the
    // 4 px inset.
    int red = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 120; x < 200; ++x)
            if (image.pixel(x, y) == 0xFFFF0000) {
                ++red;
                EXPECT_GE(x, 124);
            }
    EXPECT_GT(red, 0);
    // A cell narrower than the box cuts it at the cell.
    QImage narrow = Canvas(20, 20);
    {
        QPainter p(&narrow);
        ListCellPaint check;
        check.kind = ListColumnKind::Check;
        PaintListCell(p, QRect(0, 0, 14, 20), check);
    }
    // A 14 px cell less its insets spans x 4 to 9, which is less than the 11 px box needs. x 10 is
    // therefore the first column the box must not reach.
    EXPECT_EQ(narrow.pixel(10, 10), 0xFF123456u);
    // y 4 is the top row of the box, (20 - 11) / 2, so its grey edge shows here and proves that
    // the box was cut, not skipped.
    EXPECT_EQ(narrow.pixel(4, 4), 0xFF808080u);
}

TEST(ListCtrlPainter, DropMarkerLines)
{
    for (bool above : {false, true}) {
        QImage image = Canvas(50, 16);
        {
            QPainter p(&image);
            PaintDropMarker(p, QRect(0, 0, 50, 16), above, kHot);
        }
        // The marker is two pixels thick. Above, it leaves y 0 free and takes 1 and 2; below, it
        // takes the last two rows of the 16 px item, 14 and 15.
        const std::vector<int> rows = above ? std::vector<int>{1, 2} : std::vector<int>{14, 15};
        for (int y = 0; y < 16; ++y) {
            const bool line = y == rows[0] || y == rows[1];
            // Compares two truths, so it fails both when a marker row is missing and when some
            // other row is painted.
            EXPECT_EQ(image.pixel(25, y) == ToQRgb(kHot), line) << "y " << y << " above " << above;
        }
        // Across, the line runs from x 2 to 47 of 50, a 2 px margin at either end.
        EXPECT_EQ(image.pixel(1, rows[0]), 0xFF123456u);
        EXPECT_EQ(image.pixel(2, rows[0]), ToQRgb(kHot));
        EXPECT_EQ(image.pixel(47, rows[0]), ToQRgb(kHot));
        EXPECT_EQ(image.pixel(48, rows[0]), 0xFF123456u);
    }
}

TEST(ListCtrlPainter, BackgroundStripesBelowTheRows)
{
    // Three rows of 10 px from y 0, 80 px wide, in a 100 x 70 client.
    const QRect client(0, 0, 100, 70);
    // Passing the last row's rectangle is enough to leave out the whole block of rows, x 0 to 79
    // and y 0 to 29. So (79, 29) is the last pixel left out, while (40, 30) below and (90, 5) to
    // the right belong to the background.
    const QRegion area = ListBackgroundArea(client, QRect(0, 20, 80, 10), 0, false);
    EXPECT_FALSE(area.contains(QPoint(40, 5)));
    EXPECT_FALSE(area.contains(QPoint(79, 29)));
    EXPECT_TRUE(area.contains(QPoint(40, 30)));
    EXPECT_TRUE(area.contains(QPoint(90, 5)));
    // An empty rectangle stands for a list without rows: the whole client is background, even with
    // the header flag on.
    EXPECT_EQ(ListBackgroundArea(client, QRect(), 0, true), QRegion(client));
    // The header's strips.
    const QRegion header = ListBackgroundArea(client, QRect(0, 20, 80, 10), 0, true);
    // Both points lie inside the block of rows, at its left edge and its top, and count as
    // background because the header flag is on.
    EXPECT_TRUE(header.contains(QPoint(1, 15)));
    EXPECT_TRUE(header.contains(QPoint(40, 1)));

    // The stripe is (y - origin) / height, odd ones in kBg2: 35 / 10 = 3 gives kBg2 and 45 / 10 =
    // 4 gives kBg. With the origin at -5, y 36 becomes 41 / 10 = 4 and so kBg, where an unshifted
    // phase would give kBg2. With the first flag off the area is white even though striping is on.
    // For INT_MAX, the end of a second stripe would no longer fit an int.
    struct Case {
        ListBackground look;
        int y;
        QRgb expected;
    } cases[] = {
        {{true, true, 10, 0}, 35, ToQRgb(kBg2)},   // fourth stripe
        {{true, true, 10, 0}, 45, ToQRgb(kBg)},
        {{true, true, 10, 0}, 69, ToQRgb(kBg)},
        {{true, true, 10, -5}, 36, ToQRgb(kBg)},   // origin above the client shifts the phase
        {{true, false, 10, 0}, 35, ToQRgb(kBg)},
        {{false, true, 10, 0}, 35, 0xFFFFFFFF},
        {{true, true, 0, 0}, 35, ToQRgb(kBg)},    // no height: plain
        {{true, true, INT_MAX, -20}, 69, ToQRgb(kBg)},  // one stripe taller than anything
    };
    for (const Case& c : cases) {
        QImage image = Canvas(100, 70);
        {
            QPainter p(&image);
            PaintListBackground(p, area, c.look, Colours());
        }
        EXPECT_EQ(image.pixel(40, c.y), c.expected) << "y " << c.y;
        // (40, 5) lies outside the area, so the fill has to stay clipped to the region.
        EXPECT_EQ(image.pixel(40, 5), 0xFF123456u) << "rows stay untouched";
    }
}

// Something that is no scroll bar.
class ScrollBarLinkProbe final : public com::ComObject<ScrollBarLinkProbe, com::IDispatch> {
public:
    // The methods all answer E_NOTIMPL because the test needs no more than the object's identity:
    // a valid object that is not a scroll bar.
    ScrollBarLinkProbe() : ComObject(SkinModule()) {}
    com::HRESULT GetTypeInfoCount(unsigned*) override { return com::E_NOTIMPL; }
    com::HRESULT GetTypeInfo(unsigned, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(const com::IID&, const char16_t* const*, unsigned, com::LCID, DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(DISPID, const com::IID&, com::LCID, uint16_t, com::DISPPARAMS*, com::Variant*,
                        com::EXCEPINFO*, unsigned*) override
    {
        return com::E_NOTIMPL;
    }
};

// Timers of the drag on a clock the test moves.
struct FakeClock {
    int now = 0;
    std::map<int, int> due;  // timer -> next run
    // Has the shape of the drag's timer callback. Starting a timer that already runs puts its next
    // run a full period from now.
    void Set(int timer, bool run)
    {
        if (run)
            due[timer] = now + ListCtrlDrag::kScrollPeriodMs;
        else
            due.erase(timer);
    }
    // Moves on one millisecond at a time, so runs come out in time order, and those due in the
    // same millisecond in order of timer id. It returns the ids without calling the drag; the test
    // applies the steps itself.
    std::vector<int> Advance(int ms)
    {
        std::vector<int> fired;
        for (const int end = now + ms; now < end;) {
            ++now;
            for (auto& [timer, at] : due)
                if (at == now) {
                    fired.push_back(timer);
                    at += ListCtrlDrag::kScrollPeriodMs;
                }
        }
        return fired;
    }
};

struct DragFixture {
    FakeClock clock;
    std::vector<int> repainted;
    std::vector<ListCtrlDrag::Cursor> cursors;
    // The callbacks record timers, repaints, cursors and capture through `this`, so the fixture
    // has to be used where it was built: a copy's callbacks would still write to the original.
    ListCtrlDrag drag{{[this](int t, bool run) { clock.Set(t, run); },
                       [this](int row) { repainted.push_back(row); },
                       [this](ListCtrlDrag::Cursor c) { cursors.push_back(c); },
                       [this](bool on) { captured = on; }}};
    bool captured = false;
    static constexpr int kRow = 16;
    const QRect client{0, 0, 200, 160};
    // The pointer at y over the rows 0... (none selected unless told).
    void MoveTo(int y, bool selected = false)
    {
        // The client holds ten rows of 16 px. A y outside 0 to 159 hits no item and gives -1, as
        // when the pointer leaves the list.
        const int item = y >= 0 && y < client.height() ? y / kRow : -1;
        drag.Move(y, {item, QRect(0, item * kRow, 200, kRow), selected}, client, kRow);
    }
};

TEST(ListCtrlDrag, DropTargets)
{
    // The drop is the row to insert after, and -1 means before the first. In these cases the half
    // matters on row 0 alone: y 3 gives -1 and y 12 gives 0, while both halves of row 3 give 3.
    struct Case {
        int y;
        std::optional<int> drop;
    } cases[] = {
        {3, -1},      // upper half of the first row: above it
        {12, 0},      // lower half of the first row
        {16 * 3 + 2, 3},
        {16 * 3 + 12, 3},
    };
    for (const Case& c : cases) {
        DragFixture f;
        f.drag.Begin();
        EXPECT_EQ(f.cursors.back(), ListCtrlDrag::Cursor::Drag);
        EXPECT_TRUE(f.captured);
        f.MoveTo(c.y);
        // Read before End, which resets the target to -1.
        EXPECT_EQ(f.drag.Target(), c.y / 16);
        EXPECT_EQ(f.drag.End(), c.drop) << "y " << c.y;
        EXPECT_FALSE(f.drag.Dragging());
        EXPECT_EQ(f.drag.Target(), -1);
        EXPECT_EQ(f.cursors.back(), ListCtrlDrag::Cursor::Arrow);
        EXPECT_FALSE(f.captured);
        // y 3 and y 12 lie in the upper scroll zone and started a timer, so for them this shows
        // that End stops it.
        EXPECT_TRUE(f.clock.due.empty());
    }
}

TEST(ListCtrlDrag, SelectedRowRefusesTheDrop)
{
    DragFixture f;
    f.drag.Begin();
    f.MoveTo(16 * 4 + 4);
    // Forgets the repaint for row 4's new marker, so what follows comes from the move onto the
    // selected row.
    f.repainted.clear();
    f.MoveTo(16 * 5 + 4, true);
    EXPECT_EQ(f.cursors.back(), ListCtrlDrag::Cursor::No);
    EXPECT_EQ(f.drag.Target(), -1);
    // Row 5 is not repainted, since a refused row never gets a marker.
    EXPECT_EQ(f.repainted, std::vector<int>{4}) << "the old target's marker goes";
    EXPECT_EQ(f.drag.End(), std::nullopt);
}

TEST(ListCtrlDrag, MarkerRepaintsOnlyWhenItMoves)
{
    DragFixture f;
    f.drag.Begin();
    f.MoveTo(16 * 4 + 2);
    // Still the upper half of row 4, so the marker stays where it is and nothing is repainted.
    f.MoveTo(16 * 4 + 3);
    EXPECT_EQ(f.repainted, std::vector<int>{4});
    f.MoveTo(16 * 4 + 12);
    // Same row, other half: the marker moves from the top edge to the bottom one, which takes one
    // more repaint of row 4.
    EXPECT_EQ(f.repainted, (std::vector<int>{4, 4}));
    EXPECT_FALSE(f.drag.UpperHalf());
    f.MoveTo(16 * 6 + 12);
    // A change of row repaints the old target first to remove its marker, then the new one to draw
    // it.
    EXPECT_EQ(f.repainted, (std::vector<int>{4, 4, 4, 6}));
    f.drag.Cancel();  // lost capture or right button: no drop, marker repainted away
    EXPECT_EQ(f.repainted.back(), 6);
    EXPECT_FALSE(f.drag.Dragging());
    EXPECT_EQ(f.drag.End(), std::nullopt);
}

TEST(ListCtrlDrag, QuietCancelLetsGoOfTimersAndMouseOnly)
{
    // As the list lets go of its view: nothing that reaches the rows or the cursor.
    DragFixture f;
    f.drag.Begin();
    // y 148 is 12 px from the bottom of the 160 px client and so inside the 32 px zone.
    f.MoveTo(16 * 9 + 4);  // a target within the bottom zone
    ASSERT_EQ(f.clock.due.count(ListCtrlDrag::kScrollDownTimer), 1u);
    f.repainted.clear();
    f.cursors.clear();
    // Unlike Cancel, which repaints the target row, this must make no repaint or cursor callback;
    // the target and cursor are reset in the drag's own state.
    f.drag.CancelQuietly();
    EXPECT_TRUE(f.clock.due.empty());
    EXPECT_FALSE(f.captured);
    EXPECT_TRUE(f.repainted.empty());
    EXPECT_TRUE(f.cursors.empty());
    EXPECT_FALSE(f.drag.Dragging());
    EXPECT_EQ(f.drag.Target(), -1);
    EXPECT_EQ(f.drag.CurrentCursor(), ListCtrlDrag::Cursor::Arrow);
    EXPECT_EQ(f.drag.End(), std::nullopt);
    // The timers' state went with it: a new drag starts them again.
    f.drag.Begin();
    f.MoveTo(16 * 9 + 4);
    EXPECT_EQ(f.clock.due.count(ListCtrlDrag::kScrollDownTimer), 1u);
}

TEST(ListCtrlDrag, AutoScrollZonesOnAFakeClock)
{
    DragFixture f;
    f.drag.Begin();
    f.MoveTo(10);  // within 32 px of the top
    EXPECT_EQ(f.clock.due.count(ListCtrlDrag::kScrollUpTimer), 1u);
    int top = 10;
    // 200 ms hold four periods of 50 ms, each a step of -1, which takes the top row from 10 to 6.
    for (int timer : f.clock.Advance(200))
        top += ListCtrlDrag::ScrollStep(timer);
    EXPECT_EQ(top, 6) << "one row up every 50 ms";
    f.MoveTo(80);  // the middle: both stop
    EXPECT_TRUE(f.clock.due.empty());
    EXPECT_TRUE(f.clock.Advance(500).empty());
    f.MoveTo(150);  // near the bottom
    // The first run comes one period after the start, at 50 ms, and the second at 100 ms, so
    // exactly two fit.
    EXPECT_EQ(f.clock.Advance(100), (std::vector<int>{ListCtrlDrag::kScrollDownTimer, ListCtrlDrag::kScrollDownTimer}));
    f.MoveTo(200);  // below the client: both stop, "no" cursor
    EXPECT_TRUE(f.clock.due.empty());
    EXPECT_EQ(f.cursors.back(), ListCtrlDrag::Cursor::No);
    f.MoveTo(0);  // the edge itself is outside both zones
    EXPECT_TRUE(f.clock.due.empty());
    // An id that is not one of the drag's timers scrolls by nothing.
    EXPECT_EQ(ListCtrlDrag::ScrollStep(7), 0);
}

TEST(ListCtrlScroll, ToTopItemAlwaysEnds)
{
    // A list of 20 rows, 5 a page: the top item can reach 15 at most.
    int steps = 0;
    // The returned closure refers to the caller's `top`, so the position carries over from one
    // call to the next: the second starts at row 8 and the later ones at 15.
    auto list = [&](int& top) {
        return [&](int pixels) {
            ++steps;
            top = std::clamp(top + pixels / 16, 0, 15);
            return top;
        };
    };
    int top = 0;
    EXPECT_EQ(ScrollListToTop(8, top, 16, list(top)), 8);
    EXPECT_EQ(ScrollListToTop(40, top, 16, list(top)), 15) << "past the last page";
    steps = 0;
    EXPECT_EQ(ScrollListToTop(40, top, 16, list(top)), 15);
    // One attempt is needed to find that the list no longer moves; after it the scrolling must
    // give up, or a target past the end would loop for good.
    EXPECT_EQ(steps, 1);
    steps = 0;
    // Without a positive row height no pixel distance can be worked out, so the current top comes
    // back and the list is not asked to scroll.
    EXPECT_EQ(ScrollListToTop(3, top, 0, list(top)), 15) << "rows without height";
    EXPECT_EQ(ScrollListToTop(3, top, -4, list(top)), 15);
    EXPECT_EQ(steps, 0);
    // A list that keeps moving without reaching the target still stops.
    int wobble = 0;
    // The reported top alternates between 1 and 0, so it changes at each step and a check for a
    // standstill alone would not end the loop.
    EXPECT_NE(ScrollListToTop(5, 0, 16, [&](int) { return wobble ^= 1; }), 5);
}

TEST(ListCtrlResize, ColumnFollowsTheWidth)
{
    // The column follows in the report and list styles, not in the small icon one.
    constexpr uint32_t kReport = 1, kSmallIcon = 2, kList = 3;
    // The new width is column + (width - last): 100 + 40 = 140. A last or new width of 0 gives no
    // answer, nor does a resize column of -1. The result is kept within 0 to 0xFFFF: 100 - 280
    // stops at 0 and 65500 + 300 at 65535.
    struct Case {
        int column, last, width;
        uint32_t style;
        int resize;
        std::optional<int> expected;
    } cases[] = {
        {100, 300, 340, kReport, 1, 140},
        {100, 0, 300, kReport, 1, std::nullopt},  // the first size only records
        {100, 300, 0, kReport, 1, std::nullopt},
        {100, 300, 340, kSmallIcon, 1, std::nullopt},
        {100, 300, 340, kList, 1, 140},
        {100, 300, 340, kReport, -1, std::nullopt},
        {100, 300, 20, kReport, 1, 0},           // a large shrink stops at 0
        {65500, 100, 400, kReport, 1, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResizeColumnWidth(c.column, c.last, c.width, c.style, c.resize), c.expected)
            << c.column << " " << c.last << " -> " << c.width;
}

TEST(ScrollBarLink, FollowsTheAttachedScrollBarOnly)
{
    std::vector<std::pair<int, int>> moves;
    com::ComPtr<CSkinVScroll> first(new CSkinVScroll), second(new CSkinVScroll);
    // The list holds copies of the two pointers, but they lead to the same scroll bars, so the
    // range is set on the real ones.
    for (auto& bar : {first, second})
        bar->SetSkinScrollRange(0, 100, 10);
    {
        // Scoped so that the link is destroyed before the bars and before `moves`, which its
        // callback writes to.
        ScrollBarLink link([&](int from, int to) { moves.emplace_back(from, to); });
        EXPECT_EQ(link.Attach(static_cast<ISkinVScroll*>(first.get())), com::S_OK);
        first->SetSkinScrollPos(7);
        // Moves the bar itself from 7 to 5, and the move is reported like one made on the bar.
        link.Offset(-2);
        EXPECT_EQ(link.GetRange().pos, 5);
        // The range's 100 less the page of 10: the furthest position the bar can take.
        EXPECT_EQ(link.GetRange().max, 90);
        EXPECT_EQ(link.Attach(static_cast<ISkinVScroll*>(second.get())), com::S_OK);
        first->SetSkinScrollPos(1);  // the old one is no longer heard
        second->SetSkinScrollPos(3);
        // A failed attach still lets go of the bar it had, so the move to 4 below goes unheard.
        EXPECT_EQ(link.Attach(nullptr), com::E_POINTER);
        EXPECT_FALSE(link);
        second->SetSkinScrollPos(4);
        com::ComPtr<ScrollBarLinkProbe> other(new ScrollBarLinkProbe);
        EXPECT_EQ(link.Attach(other->identity()), com::E_NOINTERFACE);
        EXPECT_FALSE(link);
        // Attached again so that the link is destroyed while it is listening. Attaching reports no
        // move of its own, though this bar stands at 1.
        EXPECT_EQ(link.Attach(static_cast<ISkinVScroll*>(first.get())), com::S_OK);
    }
    first->SetSkinScrollPos(9);  // the link went: nobody hears it
    // The moves made while unattached, to 1, 4 and 9, are absent, and each bar's first entry
    // starts from its own position 0.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 7}, {7, 5}, {0, 3}}));
}

}  // namespace
}  // namespace tn::skin
