// The list control's behaviour over a real QTreeView on the offscreen platform: painted
// pixels, clicks, check cells, the item drag, file drops, tooltips, the scroll bar link and
// the resize column.

#include "platform/qt/tests/QtApp.h"
#include "skin/elements/CSkinVScroll.h"
#include "skin/elements/ListCtrlView.h"
#include "skin/elements/ScrollBarLink.h"
#include "skin/resources/CSkinNamedResource.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/TestKit.h"
#include "ui/Text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tn::skin {
namespace {

using com::ComPtr;
using com::Variant;

// The colours all differ, so one sampled pixel tells which painting rule was applied.
constexpr COLORREF kRowBg = MakeColorRef(10, 20, 30);
constexpr COLORREF kRowBg2 = MakeColorRef(40, 50, 60);
constexpr COLORREF kRowSel = MakeColorRef(70, 80, 90);
constexpr COLORREF kRowHot = MakeColorRef(100, 110, 120);
constexpr COLORREF kRowHotText = MakeColorRef(4, 5, 6);
// Cell() and the sampled pixels place row n at y = n * 16, and the look reports the same height.
// The tests would aim at wrong rows if the two drifted apart.
constexpr int kRowHeight = 16;

// The Qt face of the model, as small as the tests need: rows and columns follow it.
class Adapter final : public QAbstractTableModel, public ListViewListener {
public:
    // The model is given a bare pointer to this adapter, so the adapter must be removed again
    // before it dies, and the model must outlive it. The fixture declares the model first for that
    // reason.
    explicit Adapter(ListViewModel& model) : model_(model) { model_.AddListener(this); }
    ~Adapter() override { model_.RemoveListener(this); }
    // A tree view also asks for the children of a row. Zero under a valid parent keeps the list
    // flat.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : model_.Count(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : model_.ColumnCount(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Text is looked up by the column's sub-item and not by its position, as the two need not
        // be equal. A missing column gives an empty variant.
        const ListColumn* column = model_.Column(index.column());
        return role == Qt::DisplayRole && column ? QVariant(ui::FromAnsi(model_.Text(index.row(), column->subItem)))
                                                 : QVariant();
    }
    // Qt wants the last row inclusive: one row inserted at 4 is announced as 4 to 4. The begin
    // call has to come while the old row count still holds, and the end call after the change,
    // which is why the listener has two notifications.
    void ItemsInserting(int first, int count) override { beginInsertRows({}, first, first + count - 1); }
    void ItemsInserted(int, int) override { endInsertRows(); }
    void ItemsRemoving(int first, int count) override { beginRemoveRows({}, first, first + count - 1); }
    void ItemsRemoved(int, int) override { endRemoveRows(); }
    // A column change resets the whole Qt model, so indexes the view held before it are no longer
    // valid.
    void ColumnsChanging() override { beginResetModel(); }
    void ColumnsChanged() override { endResetModel(); }
    // State bits are ignored here. Any item change marks the whole row as changed, from column 0
    // to the last one, since selection and hot state colour every cell.
    void ItemChanged(int item, uint32_t, uint32_t) override
    {
        Q_EMIT dataChanged(index(item, 0), index(item, columnCount({}) - 1));
    }

private:
    ListViewModel& model_;
};

// The element's properties, as plain values the tests change.
struct LookValues {
    ListCtrlColours colours;
    bool repeatDraw = false, dragDrop = false, tooltip = false;
    int32_t itemHeight = 16, columnCount = 0, resizeColumn = -1;
    std::vector<ListColumnKind> kinds;
    // Not owned: the fixture's grid pointer keeps the image alive for as long as the look is used.
    const CSkinImageResource* imageList = nullptr;
    QString tip;
};

// Holds a reference to the values, not a copy, so a test can change the fixture's look after SetUp
// and the control sees it at its next query. The values must therefore outlive this object.
struct Look final : ListCtrlLook {
    explicit Look(const LookValues& values) : v(values) {}
    const LookValues& v;
    ListCtrlColours Colours() const override { return v.colours; }
    bool RepeatDraw() const override { return v.repeatDraw; }
    bool DragDrop() const override { return v.dragDrop; }
    bool ToolTip() const override { return v.tooltip; }
    int32_t ItemHeight() const override { return v.itemHeight; }
    int32_t ColumnCount() const override { return v.columnCount; }
    ListColumnKind KindAt(int i) const override
    {
        // Columns past the list have no kind. With the fixture's three kinds, column 3 gives None.
        // The sign is tested before the cast to an unsigned size.
        return i >= 0 && size_t(i) < v.kinds.size() ? v.kinds[size_t(i)] : ListColumnKind::None;
    }
    const CSkinImageResource* ImageList() const override { return v.imageList; }
    int32_t ResizeColumn() const override { return v.resizeColumn; }
    QString ToolTipText() const override { return v.tip; }
};

// Joins the model, through the adapter, to a real tree view, and puts the control's input handler
// on top. Tests change the model or the look, send mouse and key events to the view, and then
// check pixels, model state or the events recorded as text.
class ListCtrlView : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::testing::qtApp();
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with a half-built fixture.
        ASSERT_TRUE(testing::LoadSkinFolder(*resources, dir.path() / "skin"));
        ASSERT_TRUE(resources->GetImage(Variant(u"grid"), grid));

        // Owner-drawn report view is the default for the tests. The test of the list's own drawing
        // takes the owner-draw bit away again.
        model.SetStyle(lv::kViewReport | lv::kOwnerDrawFixed);
        for (int c = 0; c < 4; ++c)
            model.InsertColumn(c, {lv::kFormatLeft, 40, "h", c});
        look.colours.bg = kRowBg;
        look.colours.bg2 = kRowBg2;
        look.colours.selectItem = kRowSel;
        look.colours.hotItem = kRowHot;
        look.colours.hotText = kRowHotText;
        look.repeatDraw = true;
        look.itemHeight = kRowHeight;
        look.columnCount = 4;
        // The fourth column has no definition.
        look.kinds = {ListColumnKind::Text, ListColumnKind::Image, ListColumnKind::Check};
        look.imageList = grid.get();
        // Each row's image index equals its row number, which lets the paint test work out the
        // expected grid cell from the row.
        for (int i = 0; i < 6; ++i)
            model.InsertItem(i, "row " + std::to_string(i), i);

        view.setModel(&adapter);
        // Without decoration and indentation the first column's content starts at x = 0, as the
        // positions in the tests assume.
        view.setRootIsDecorated(false);
        view.setIndentation(0);
        view.setUniformRowHeights(true);
        // Selection is kept in the model's state bits, so Qt's own selection is switched off.
        view.setSelectionMode(QAbstractItemView::NoSelection);
        view.setFrameShape(QFrame::NoFrame);
        // The vertical scroll bar then counts rows and not pixels.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        view.header()->setStretchLastSection(false);
        view.header()->setSectionsMovable(true);
        // The header has sections only once a model with columns is set, so the widths come after
        // setModel. Four columns of 40 end at x = 160, which leaves 160 to 199 empty for the
        // checks right of the rows.
        for (int c = 0; c < 4; ++c)
            view.header()->resizeSection(c, 40);
        view.resize(200, 200);
        view.setProperty("tnExStyle", 0x10u);  // accepts files
        input = new ListCtrlInput(
            &view, model, std::make_unique<Look>(look), [this](com::DISPID id, std::vector<Variant> args) { Record(id, args); },
            link);
        view.show();
        // Showing the view can raise events of its own. They are worked off and dropped here, so
        // each test starts with an empty record.
        QApplication::processEvents();
        events.clear();
    }
    void TearDown() override
    {
        // The view lets go of the adapter first, then the input handler is deleted while the view,
        // model and link it was given still exist as members.
        view.setModel(nullptr);
        delete input;
    }

    // Writes an event as its id followed by its arguments: id 8 with 100 and 72 becomes "8 100
    // 72". Strings are narrowed character by character, which suits the ASCII paths used here, and
    // every other argument is read as a 32-bit integer.
    void Record(com::DISPID id, const std::vector<Variant>& args)
    {
        std::string line = std::to_string(id);
        for (const Variant& a : args)
            line += " " + (a.vt() == com::VT_BSTR ? std::string(a.bstrVal().begin(), a.bstrVal().end())
                                                  : std::to_string(a.i4Val()));
        events.push_back(line);
    }
    // Returns the record and leaves it empty, so a check covers just the events since the last
    // call.
    std::vector<std::string> Take() { return std::exchange(events, {}); }

    // Grabs the viewport without the header, so y = 0 is the top of the first visible row. RGB32
    // makes every pixel opaque, which lets it be compared with a plain colour value.
    QImage Shot() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Viewport position in the middle of a cell, or dy pixels below the row's top: Cell(4, 2) is
    // (100, 72). It holds for an unscrolled list with columns in their first order and width.
    QPoint Cell(int row, int column, int dy = kRowHeight / 2) const { return {column * 40 + 20, row * kRowHeight + dy}; }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), button, held, Qt::NoModifier);
        // sendEvent delivers before it returns, so the effects can be checked on the next line.
        QApplication::sendEvent(view.viewport(), &e);
    }
    // As in Qt's own events, the held buttons include the one just pressed; a release leaves it
    // out, and a move names no button but lists those held.
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { Mouse(QEvent::MouseButtonPress, at, button, button); }
    void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void Drag(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    int HeaderHeight() const { return view.header()->height(); }

    // Members are destroyed from the bottom up: the view goes before the link, the adapter and the
    // model that it depends on.
    testkit::TempDir dir;
    ComPtr<CSkinResources> resources = com::makeObject<CSkinResources>();
    ComPtr<CSkinImageResource> grid;
    ListViewModel model;
    Adapter adapter{model};
    LookValues look;
    std::vector<std::string> events;
    // The link is built before the input handler, so its callback has to test the pointer on each
    // call.
    ScrollBarLink link{[this](int from, int to) {
        if (input)
            input->ScrollBarMoved(from, to);
    }};
    QTreeView view;
    // Null until SetUp gets that far; deleting it in TearDown is then harmless.
    ListCtrlInput* input = nullptr;
};

TEST_F(ListCtrlView, OwnerDrawnRowsAndStripes)
{
    // Row 4 is both selected and hot and is expected in the selection colour: in owner drawing,
    // selection wins over hot.
    model.SetState(3, lv::kSelected, lv::kSelected);
    model.SetState(4, lv::kSelected, lv::kSelected);
    model.SetHotItem(4);
    view.viewport()->update();
    const QImage image = Shot();
    const int x = 120 + 6;  // the fourth column, which draws nothing of its own
    struct Case {
        int row;
        COLORREF colour;
    } cases[] = {{0, kRowBg}, {1, kRowBg2}, {2, kRowBg}, {3, kRowSel}, {4, kRowSel}, {5, kRowBg2}};
    for (const Case& c : cases)
        EXPECT_EQ(image.pixel(x, c.row * kRowHeight + 8), ToQRgb(c.colour)) << "row " << c.row;
    // Stripes go on below the rows, from the list's top (where the header is).
    const int below = 6 * kRowHeight + 2;
    // Rows are striped by their index, but the empty area by its distance from the list's top.
    // With a header 20 high, y = 98 would give (98 + 20) / 16 = 7, an odd stripe and so the second
    // colour.
    const int stripe = (below + HeaderHeight()) / kRowHeight;
    EXPECT_EQ(image.pixel(x, below), ToQRgb(stripe % 2 ? kRowBg2 : kRowBg));
    EXPECT_EQ(image.pixel(190, 8), ToQRgb((8 + HeaderHeight()) / kRowHeight % 2 ? kRowBg2 : kRowBg)) << "right of the rows";
    // Check cells: 213 on selected rows, 212 on the others.
    for (int row : {2, 3}) {
        // The check column spans x 80 to 119. The box is placed within the cell less 4 pixels on
        // each side, which leaves 84 to 115.
        const QPoint at = CheckBoxOrigin(QRect(80 + 4, row * kRowHeight, 32, kRowHeight));
        EXPECT_EQ(image.copy(QRect(at, QSize(11, 11))),
                  CheckBoxImage(row == 3).convertToFormat(QImage::Format_RGB32))
            << "row " << row;
    }
    // The image column draws the row's cell of the image list.
    for (int row : {1, 5})
        EXPECT_EQ(image.pixel(40 + 4 + 2, row * kRowHeight + 2), testing::GridColour(row)) << "row " << row;
}

// Without the owner-draw style the order is reversed: a row both selected and hot shows the hot
// colour. Row 1 takes the first background, so there are no stripes either.
TEST_F(ListCtrlView, ListsOwnDrawingTakesTheHotColours)
{
    model.SetStyle(lv::kViewReport);
    model.SetState(2, lv::kSelected, lv::kSelected);
    model.SetHotItem(2);
    view.viewport()->update();
    const QImage image = Shot();
    EXPECT_EQ(image.pixel(view.visualRect(adapter.index(2, 3)).center()), ToQRgb(kRowHot));
    EXPECT_EQ(image.pixel(view.visualRect(adapter.index(1, 3)).center()), ToQRgb(kRowBg));
    EXPECT_EQ(image.pixel(190, image.height() - 2), 0xFFFFFFFFu) << "the empty background is white";
}

TEST_F(ListCtrlView, CheckCellClickTogglesThatRowOnly)
{
    model.SetState(1, lv::kSelected, lv::kSelected);
    // The toggle belongs to the press, as the state is checked before the release. Row 1 stays
    // selected, so a click in a check cell doesn't clear the other rows.
    Press(Cell(4, 2));
    EXPECT_EQ(model.State(4, lv::kSelected), lv::kSelected);
    EXPECT_EQ(model.State(1, lv::kSelected), lv::kSelected);
    Release(Cell(4, 2));
    Press(Cell(4, 2));
    EXPECT_EQ(model.State(4, lv::kSelected), 0u);
    EXPECT_EQ(model.SelectedCount(), 1);
    // The event's y counts from the top of the list with its header, while the mouse position
    // counts from the viewport: 4 * 16 + 8 = 72, plus the header's height.
    const std::string y = std::to_string(4 * kRowHeight + kRowHeight / 2 + HeaderHeight());
    EXPECT_EQ(Take(), (std::vector<std::string>{"8 100 " + y, "8 100 " + y}));
    // The column without a definition is no check column.
    Press(Cell(4, 3));
    EXPECT_EQ(model.State(4, lv::kSelected), 0u);
}

TEST_F(ListCtrlView, ItemDragDropsAboveOrOnRows)
{
    // The release comes one pixel below dy. At y 4, in the upper part of row 0, the drop reports
    // -1, before the first row; at y 13 it reports row 0. The upper part of row 2, at y 36,
    // reports 2, so -1 belongs to the top of the list.
    struct Case {
        int row, dy;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 3, {"206 -1"}},
        {0, 12, {"206 0"}},
        {2, 3, {"206 2"}},
        {5, 3, {}},  // selected: no drop
    };
    model.SetState(5, lv::kSelected, lv::kSelected);
    look.dragDrop = true;
    for (const Case& c : cases) {
        Press(Cell(4, 0));
        // Drops what the press itself raised, so the later check sees the drag's events alone.
        Take();
        // Moves from y 72 to 76. Four pixels are too few to start a drag; the nearest target
        // below, y 83 in row 5, is 11 away.
        Drag(Cell(4, 0, 12));
        EXPECT_FALSE(input->Drag().Dragging()) << "within the drag distance";
        Drag(Cell(c.row, 0, c.dy));
        ASSERT_TRUE(input->Drag().Dragging());
        // The viewport holds the mouse during a drag and must give it back at the end, or the next
        // case would start with a stale grab.
        EXPECT_EQ(QWidget::mouseGrabber(), view.viewport());
        // The first long move starts the drag. This one, a pixel further, is a move within a
        // running drag, and the cursor is checked after it.
        Drag(Cell(c.row, 0, c.dy + 1));
        EXPECT_EQ(input->Cursor(), c.row == 5 ? ListCtrlDrag::Cursor::No : ListCtrlDrag::Cursor::Drag);
        if (c.row == 0 && c.dy == 3) {
            // The marker above the first row, in the hot colour.
            const QImage image = Shot();
            EXPECT_EQ(image.pixel(60, 1), ToQRgb(kRowHot));
            EXPECT_EQ(image.pixel(60, 2), ToQRgb(kRowHot));
        }
        Release(Cell(c.row, 0, c.dy + 1));
        EXPECT_EQ(Take(), c.expected) << "row " << c.row << " dy " << c.dy;
        EXPECT_FALSE(input->Drag().Dragging());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    // A lost capture or a right click ends a drag without a drop.
    Press(Cell(4, 0));
    Drag(Cell(1, 0));
    input->CaptureLost();
    Release(Cell(1, 0));
    Press(Cell(4, 0));
    Drag(Cell(1, 0));
    Press(Cell(1, 0), Qt::RightButton);
    EXPECT_FALSE(input->Drag().Dragging());
    // The presses may raise other events, so just the drop event's id is ruled out.
    for (const std::string& line : Take())
        EXPECT_NE(line.substr(0, 3), "206");
}

TEST_F(ListCtrlView, ScrollBarFollowsAndLeadsTheList)
{
    for (int i = 6; i < 40; ++i)
        model.InsertItem(i, "more", 0);
    ComPtr<CSkinVScroll> bar(new CSkinVScroll);
    ASSERT_EQ(link.Attach(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
    input->UpdateScrollRange();
    const int page = input->ItemsPerPage();
    ASSERT_GT(page, 0);
    // The range's maximum is the last row that can stand at the top: with 40 rows and a page of 11
    // it would be 29.
    EXPECT_EQ(link.GetRange().max, 40 - page);
    model.InsertItem(40, "one more", 0);
    EXPECT_EQ(link.GetRange().max, 40 - page) << "the element updates the range of inserts";
    // Takes away the extra row and then one more. 39 rows remain, hence the new maximum.
    model.DeleteItem(40);
    model.DeleteItem(0);
    EXPECT_EQ(link.GetRange().max, 39 - page) << "deletes update it";
    // The thumb moved: the list follows from the event loop.
    bar->SetSkinScrollPos(10);
    // Still 0: the thumb's move is queued and must not scroll the list before events are
    // processed.
    EXPECT_EQ(input->TopItem(), 0);
    QApplication::processEvents();
    EXPECT_EQ(input->TopItem(), 10);
    // A top item past the last page ends where the list stops; so does a zero item height.
    input->ScrollToTop(500);
    EXPECT_EQ(input->TopItem(), 39 - page);
    // With no row height there is nothing to scroll by, so the request for row 0 leaves the top
    // item where it was.
    look.itemHeight = 0;
    input->ScrollToTop(0);
    EXPECT_EQ(input->TopItem(), 39 - page);
    look.itemHeight = kRowHeight;
    // A right click or a scrolled left click on empty space does nothing.
    model.DeleteItem(0);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QApplication::processEvents();
    Take();
    // Right of the four columns, which end at x = 160, so the click is on no row.
    const QPoint empty(190, 5);
    Press(empty, Qt::RightButton);
    Press(empty);
    EXPECT_TRUE(Take().empty());
    link.Detach();
    // With the bar detached the same right click raises one event, which shows that the silence
    // above came from the attached bar.
    Press(empty, Qt::RightButton);
    EXPECT_EQ(Take().size(), 1u);
}

TEST_F(ListCtrlView, WheelMovesListAndScrollBar)
{
    for (int i = 6; i < 40; ++i)
        model.InsertItem(i, "more", 0);
    ComPtr<CSkinVScroll> bar(new CSkinVScroll);
    ASSERT_EQ(link.Attach(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
    input->UpdateScrollRange();
    const QPoint at = Cell(2, 0);
    // An angle of -120 is one wheel notch towards the user, so the list scrolls down. The bar's
    // position has to end equal to the top item.
    QWheelEvent down(QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), {}, QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &down);
    EXPECT_GT(input->TopItem(), 0);
    EXPECT_EQ(link.GetRange().pos, input->TopItem());
}

TEST_F(ListCtrlView, DroppedLocalFilesInOrder)
{
    QMimeData mime;
    // The web address is left out and not counted: four URLs give three events, numbered 0 to 2,
    // each with the total 3.
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp3")), QUrl(QStringLiteral("http://example.com/x")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b c.mp3")), QUrl::fromLocalFile(QStringLiteral("/tmp/d"))});
    const QPointF at(20, 20);
    // Qt offers a drop to a widget that has accepted the drag first, so the enter event is sent
    // and checked before it.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(Take(), (std::vector<std::string>{"11 /tmp/a.mp3 0 3", "11 /tmp/b c.mp3 1 3", "11 /tmp/d 2 3"}));
}

TEST_F(ListCtrlView, ToolTipAnnouncedOncePerItem)
{
    look.tooltip = true;
    // Three moves within row 1 announce it once. The empty point between the two visits to row 3
    // doesn't make the control forget that row, so it isn't announced again; going back to row 1
    // is a change and is.
    for (QPoint at : {Cell(1, 0), Cell(1, 1), Cell(1, 0, 14), Cell(3, 0), QPoint(190, 190), Cell(3, 1), Cell(1, 0)})
        Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Take(), (std::vector<std::string>{"204 1", "204 3", "204 1"}));
    // The tip is broken into lines at most 500 px wide.
    const QString wrapped = ListCtrlInput::WrapToolTip(QString(400, QLatin1Char('w')), QApplication::font(), 500);
    for (const QString& line : wrapped.split(QLatin1Char('\n')))
        EXPECT_LE(QFontMetrics(QApplication::font()).horizontalAdvance(line), 500);
    // Makes sure that wrapping took place; the width check alone doesn't show it.
    EXPECT_GT(wrapped.count(QLatin1Char('\n')), 0);
    EXPECT_EQ(ListCtrlInput::WrapToolTip(QStringLiteral("short"), QApplication::font(), 500), QStringLiteral("short"));
}

TEST_F(ListCtrlView, KeysClicksFocusAndHeaderRaiseTheirEvents)
{
    for (int i = 6; i < 40; ++i)
        model.InsertItem(i, "more", 0);
    auto key = [this](QEvent::Type type, int qtKey) {
        QKeyEvent e(type, qtKey, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
        return e.isAccepted();
    };
    // Without a scroll bar the arrows reach the list.
    key(QEvent::KeyPress, Qt::Key_Down);
    key(QEvent::KeyRelease, Qt::Key_Down);
    ASSERT_EQ(Take().size(), 2u);
    ComPtr<CSkinVScroll> bar(new CSkinVScroll);
    ASSERT_EQ(link.Attach(static_cast<ISkinVScroll*>(bar.get())), com::S_OK);
    input->UpdateScrollRange();
    // With one, Left and Right stop at the element; Page Down moves the bar to the new top.
    const int column = view.currentIndex().column();
    // Right is still reported as an event although the current column doesn't move.
    key(QEvent::KeyPress, Qt::Key_Right);
    EXPECT_EQ(view.currentIndex().column(), column);
    key(QEvent::KeyPress, Qt::Key_PageDown);
    key(QEvent::KeyRelease, Qt::Key_PageDown);
    EXPECT_GT(input->TopItem(), 0);
    EXPECT_EQ(link.GetRange().pos, input->TopItem());
    const std::vector<std::string> keys = Take();
    // Right was pressed without a release, Page Down with one: three events. The comparisons stop
    // after the key code, as the last argument isn't under test.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].substr(0, 6), "12 39 ");  // VK_RIGHT
    EXPECT_EQ(keys[1].substr(0, 6), "12 34 ");  // VK_NEXT
    EXPECT_EQ(keys[2].substr(0, 6), "13 34 ");
    // A double click, a header click.
    Mouse(QEvent::MouseButtonDblClick, Cell(1, 0), Qt::LeftButton, Qt::LeftButton);
    // The signal is emitted directly, so this checks the handler and not Qt's own header clicks.
    Q_EMIT view.header()->sectionClicked(2);
    EXPECT_EQ(Take(), (std::vector<std::string>{"9 20 " + std::to_string(kRowHeight + kRowHeight / 2 + HeaderHeight()), "505 2"}));
    // The focus coming from another window names it.
    QWidget other;
    other.show();
    other.setFocus();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    // Drops the events from the focus going away, leaving the return to the view as the first one
    // recorded.
    Take();
    QApplication::setActiveWindow(&view);
    view.setFocus();
    QApplication::processEvents();
    const std::vector<std::string> focus = Take();
    ASSERT_FALSE(focus.empty());
    // The window id is cut to its low 32 bits and read as signed, the way Record prints an integer
    // argument.
    EXPECT_EQ(focus.front(), "17 " + std::to_string(int32_t(uint32_t(other.internalWinId()))));
}

TEST_F(ListCtrlView, HugeItemHeightStaysBounded)
{
    // The largest int would overflow in careless sums, and 0 or a negative height would break a
    // division or a page count. Layout, painting and scrolling all have to end, with a page of at
    // least 0.
    for (int32_t height : {INT_MAX, -5, 0}) {
        look.itemHeight = height;
        // Makes the view lay out its rows again, so the new height is used.
        view.doItemsLayout();
        const QImage image = Shot();
        EXPECT_FALSE(image.isNull());
        input->ScrollToTop(3);
        EXPECT_GE(input->ItemsPerPage(), 0);
    }
}

TEST_F(ListCtrlView, ResizeColumnFollowsTheWidth)
{
    // Shown at 200: that size was recorded.
    look.resizeColumn = 1;
    // The column takes the whole difference: 200 to 240 widens it from 40 to 80. Going down to 100
    // would give 80 - 140 = -60, which is held at 0. Model and header must agree on the width.
    view.resize(240, 200);
    QApplication::processEvents();
    EXPECT_EQ(model.Column(1)->width, 80);
    EXPECT_EQ(view.header()->sectionSize(1), 80);
    view.resize(100, 200);
    QApplication::processEvents();
    EXPECT_EQ(model.Column(1)->width, 0) << "a large shrink stops at 0";
}

}  // namespace
}  // namespace tn::skin
