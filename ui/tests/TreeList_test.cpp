// The tree list's model (stable ids, batched changes) checked by Qt's model tester, and the view.

#include "ui/TreeList.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

#include "ui/tests/QtTestApp.h"

namespace tn::ui {
namespace {

// Texts made on demand: "r<id>c<column>".
struct Source : TreeListSource {
    mutable int asked = 0;
    QVariant cell(RowId row, int column, int role) const override {
        if (role != Qt::DisplayRole) return {};
        ++asked;
        return QStringLiteral("r%1c%2").arg(row).arg(column);
    }
};

// Counts the paints of a widget.
struct Paints : QObject {
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Runs the view's delayed work (its layout, Qt's column handler, and what they post in turn)
// until the event loop has nothing left to do, then waits for a paint asked for after it all: a
// window draws what was asked of it in the order asked, so once that paint has come, every paint
// asked for before it has come. It is of the view's frame, which no counted widget (viewport,
// header, scroll bars) lies over.
void settle(QAbstractScrollArea& view) {
    int turns = 0;
    while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents) && ++turns < 1000) {
    }
    EXPECT_LT(turns, 1000) << "the event loop never ran out of work";
    ASSERT_EQ(view.childAt(0, 0), nullptr);
    ASSERT_TRUE(view.isVisible());
    struct Sentinel : QObject {
        bool came = false;
        bool eventFilter(QObject*, QEvent* event) override {
            came |= event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->region().contains(QPoint(0, 0));
            return false;
        }
    } sentinel;
    view.installEventFilter(&sentinel);
    view.update(0, 0, 1, 1);
    EXPECT_TRUE(testing::waitUntil([&] { return sentinel.came; }, 10000)) << "the frame's paint never came";
}

// The window's pixels (what was drawn and kept) against the list drawn whole now. Take paint
// counts before: this draws it once more.
bool nothingStale(QWidget& view) {
    const QImage shown = view.screen()->grabWindow(view.winId()).toImage();
    return shown.convertToFormat(QImage::Format_RGB32) == view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class TreeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        model.setColumns({{QStringLiteral("A")}, {QStringLiteral("B"), Qt::AlignRight | Qt::AlignVCenter, 40}});
        model.setSource(&source);
    }
    Source source;
    TreeListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TreeListTest, RowsKeepTheirIdsAndTextsComeFromTheSource) {
    const RowId a = model.appendRow();
    const RowId b = model.appendRow(0, {QStringLiteral("stored")});
    const RowId child = model.appendRow(a);
    const RowId first = model.insertRow(0, 0);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.positionOf(first), 0);
    EXPECT_EQ(model.positionOf(b), 2);
    EXPECT_EQ(model.text(b, 0), QStringLiteral("stored"));
    EXPECT_EQ(model.text(b, 1), QStringLiteral("r%1c1").arg(b));  // not stored: asked
    EXPECT_EQ(model.parentOf(child), a);
    EXPECT_EQ(model.indexOf(child).parent(), model.indexOf(a));
    EXPECT_EQ(model.data(model.indexOf(b, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);

    model.removeRow(a);  // with its child
    EXPECT_FALSE(model.contains(child));
    EXPECT_EQ(model.positionOf(b), 1);
    const RowId later = model.appendRow();
    EXPECT_GT(later, b);  // ids are never reused
    model.setCellData(b, 0, Qt::ForegroundRole, QColor(Qt::red));
    EXPECT_EQ(model.data(model.indexOf(b), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

TEST_F(TreeListTest, BatchedChangesAreReportedOnce) {
    std::vector<RowId> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(model.appendRow());
    QPersistentModelIndex kept = model.indexOf(ids[7], 1);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.beginUpdate();
    for (int i = 0; i < 500; ++i) model.appendRow();
    model.removeRows({ids[0], ids[2], ids[4]});
    model.insertRow(0, 0);
    model.setText(ids[7], 0, QStringLiteral("x"));
    model.endUpdate();
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);  // the layout change redraws everything
    EXPECT_EQ(model.rowCount(), 508);
    ASSERT_TRUE(kept.isValid());  // the persistent index followed its row
    EXPECT_EQ(model.idOf(kept), ids[7]);
    EXPECT_EQ(kept.row(), 5);
    EXPECT_EQ(kept.column(), 1);

    // Data changes alone: one dataChanged over the changed range.
    model.beginUpdate();
    model.setText(ids[5], 0, QStringLiteral("y"));
    model.rowChanged(ids[9]);
    model.setText(ids[8], 1, QStringLiteral("z"));
    model.endUpdate();
    EXPECT_EQ(layout.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    const auto args = changed.takeFirst();
    EXPECT_EQ(args[0].value<QModelIndex>().row(), model.positionOf(ids[5]));
    EXPECT_EQ(args[1].value<QModelIndex>().row(), model.positionOf(ids[9]));
    EXPECT_EQ(args[1].value<QModelIndex>().column(), 1);

    // A removed row's persistent index becomes invalid.
    model.beginUpdate();
    model.removeRow(ids[7]);
    model.endUpdate();
    EXPECT_FALSE(kept.isValid());
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TreeListTest, AppendRowsAddsConsecutiveIdsInOneInsertion) {
    const RowId before = model.appendRow(0, {QStringLiteral("kept")});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const RowId first = model.appendRows(0, 1000);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 1000);
    EXPECT_GT(first, before);
    EXPECT_EQ(model.childAt(0, 1000), first + 999);
    EXPECT_EQ(model.positionOf(first + 500), 501);
    EXPECT_EQ(model.text(first + 7, 1), QStringLiteral("r%1c1").arg(first + 7));
    EXPECT_EQ(model.text(before, 0), QStringLiteral("kept"));
    EXPECT_EQ(model.appendRows(0, 0), 0u);
    EXPECT_EQ(model.appendRows(12345678, 3), 0u);
    const RowId child = model.appendRows(first, 2);
    EXPECT_EQ(model.parentOf(child + 1), first);

    // Removing all but a few rows spread over the ids keeps those findable; emptied, the
    // model starts again with new ids.
    std::vector<RowId> gone;
    for (RowId id = first; id < first + 1000; ++id)
        if (id % 300 != 0) gone.push_back(id);
    model.removeRows(gone);
    EXPECT_EQ(model.rowCountTotal(), 1 + 3);  // `before` and the multiples of 300
    for (RowId id = first; id < first + 1000; ++id) EXPECT_EQ(model.contains(id), id % 300 == 0) << id;
    EXPECT_FALSE(model.contains(child));
    model.clear();
    EXPECT_EQ(model.rowCountTotal(), 0);

    // In an update: one layout change, persistent indexes kept.
    const RowId a = model.appendRow();
    QPersistentModelIndex kept = model.indexOf(a, 1);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.beginUpdate();
    const RowId more = model.appendRows(0, 300);
    model.removeRow(more + 10);
    model.endUpdate();
    EXPECT_GT(more, child + 1);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(model.rowCount(), 300);
    EXPECT_EQ(model.positionOf(more + 11), 11);
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(model.idOf(kept), a);
}

TEST_F(TreeListTest, AFlatListRefusesChildRowsAndTellsTheViewsSo) {
    model.setFlat(true);
    const RowId a = model.appendRow();
    EXPECT_EQ(model.appendRow(a), 0u);
    EXPECT_EQ(model.insertRow(a, 0), 0u);
    EXPECT_EQ(model.appendRows(a, 3), 0u);
    EXPECT_EQ(model.rowCountTotal(), 1);
    EXPECT_TRUE(model.flags(model.indexOf(a)) & Qt::ItemNeverHasChildren);
    EXPECT_FALSE(model.hasChildren(model.indexOf(a)));
    EXPECT_TRUE(model.hasChildren());
}

TEST_F(TreeListTest, SetOrderMovesRowsInOneLayoutChangeAndRefusesAnythingButAPermutation) {
    const RowId a = model.appendRow(), b = model.appendRow(), c = model.appendRow();
    const RowId child = model.appendRow(a);
    QPersistentModelIndex kept = model.indexOf(a, 1);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.setOrder(0, {c, a, b});
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ((std::vector<RowId>{model.childAt(0, 0), model.childAt(0, 1), model.childAt(0, 2)}),
              (std::vector<RowId>{c, a, b}));
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), 1);
    EXPECT_EQ(model.parentOf(child), a);

    for (const std::vector<RowId>& bad : {std::vector<RowId>{a, b}, {a, a, b}, {a, b, child}, {a, b, 999}, {a, b, 0}}) {
        model.setOrder(0, bad);
        EXPECT_EQ(model.childAt(0, 0), c);
    }
    EXPECT_EQ(layout.count(), 1);
}

TEST_F(TreeListTest, ViewKeepsTopRowSelectionAndColumns) {
    TreeList view;
    view.resize(300, 200);
    view.setTreeModel(&model);
    view.setMultiSelect(true);
    std::vector<RowId> ids;
    for (int i = 0; i < 200; ++i) ids.push_back(model.appendRow());
    view.show();
    view.setTopRow(ids[50]);
    EXPECT_EQ(view.topRow(), ids[50]);

    // Rows added above the top row during an update leave the same row on top.
    view.beginUpdate();
    for (int i = 0; i < 30; ++i) model.insertRow(0, 0);
    model.removeRow(ids[10]);
    view.endUpdate();
    EXPECT_EQ(view.topRow(), ids[50]);

    view.selectRow(ids[60]);
    view.selectRow(ids[55], false);
    EXPECT_EQ(view.selectedRows(), (std::vector<RowId>{ids[55], ids[60]}));  // display order
    EXPECT_EQ(view.currentRow(), ids[55]);

    EXPECT_EQ(view.columnWidth(1), 40);
    view.setColumnVisible(1, false);
    EXPECT_FALSE(view.columnVisible(1));
    view.setColumnVisible(1, true);
    view.setAutoWidth(true);
    const int available = view.viewport()->width();
    EXPECT_EQ(view.columnWidth(0) + view.columnWidth(1), available);
    EXPECT_GT(view.columnWidth(0), view.columnWidth(1));  // in proportion to 100 : 40
    view.resize(500, 200);
    testing::waitUntil([&] { return view.columnWidth(0) + view.columnWidth(1) == view.viewport()->width(); });
    EXPECT_EQ(view.columnWidth(0) + view.columnWidth(1), view.viewport()->width());

    QSignalSpy header(&view, &TreeList::headerMenuRequested);
    QSignalSpy rows(&view, &TreeList::rowMenuRequested);
    Q_EMIT view.header()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(header.count(), 1);
    EXPECT_EQ(rows.count(), 0);
    Q_EMIT view.customContextMenuRequested(view.visualRect(model.indexOf(ids[60])).center());
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.takeFirst()[1].value<RowId>(), ids[60]);
}

// Fitted widths come from the widths the model, the page or the user set, never from earlier
// fitted ones: a narrower view and back, however often, gives the very same columns.
TEST_F(TreeListTest, AutoWidthGivesTheSameColumnsBackAfterANarrowerView) {
    TreeListModel wide;
    wide.setColumns({{QStringLiteral("File"), Qt::AlignLeft, 173},
                     {QStringLiteral("Title"), Qt::AlignLeft, 97},
                     {QStringLiteral("Artist"), Qt::AlignLeft, 89},
                     {QStringLiteral("Album"), Qt::AlignLeft, 61},
                     {QStringLiteral("Track"), Qt::AlignRight, 41},
                     {QStringLiteral("Size"), Qt::AlignRight, 67},
                     {QStringLiteral("Time"), Qt::AlignRight, 43}});
    wide.setSource(&source);
    TreeList view;
    view.setTreeModel(&wide);
    view.setAutoWidth(true);
    view.resize(613, 200);
    view.show();
    auto widths = [&] {
        std::vector<int> out;
        for (int c = 0; c < wide.columnCount(); ++c) out.push_back(view.columnVisible(c) ? view.columnWidth(c) : 0);
        return out;
    };
    auto fitted = [&] {
        int sum = 0;
        for (int w : widths()) sum += w;
        return sum == view.viewport()->width();
    };
    auto roundTrip = [&] {
        for (int width : {587, 431, 300, 512, 290}) {
            view.resize(width, 200);
            ASSERT_TRUE(testing::waitUntil(fitted));
        }
        view.resize(613, 200);
        ASSERT_TRUE(testing::waitUntil(fitted));
    };
    ASSERT_TRUE(testing::waitUntil(fitted));
    const std::vector<int> before = widths();
    EXPECT_GT(before[0], before[1]);  // in proportion to the design widths
    for (int trip = 0; trip < 3; ++trip) {
        ASSERT_NO_FATAL_FAILURE(roundTrip());
    }
    EXPECT_EQ(widths(), before);
    // Refilling the list (a reset of its rows) is no new base.
    wide.appendRows(0, 5);
    wide.clear();
    wide.appendRows(0, 5);
    ASSERT_NO_FATAL_FAILURE(roundTrip());
    EXPECT_EQ(widths(), before);

    // A user's drag on the right edge of "Title" sets a new base; the drag's result survives the
    // next round trip.
    QHeaderView* header = view.header();
    const int y = header->height() / 2;
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge + 40, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
    ASSERT_TRUE(testing::waitUntil(fitted));
    const std::vector<int> dragged = widths();
    EXPECT_GT(dragged[1], before[1] + 20);
    ASSERT_NO_FATAL_FAILURE(roundTrip());
    EXPECT_EQ(widths(), dragged);

    // A column hidden leaves its width to the others and comes back with its share, however
    // often it is hidden and shown again.
    for (int cycle = 0; cycle < 3; ++cycle) {
        view.setColumnVisible(3, false);
        EXPECT_TRUE(fitted());
        ASSERT_NO_FATAL_FAILURE(roundTrip());
        view.setColumnVisible(3, true);
        EXPECT_TRUE(fitted());
        EXPECT_EQ(widths(), dragged) << "cycle " << cycle;
    }
}

// Rows coming and going leave the header as it is, so a list filled while shown must still draw
// as one filled before it was shown, and a change of columns must still reach the header.
TEST_F(TreeListTest, AListFilledWhileShownDrawsAsOneFilledBefore) {
    TreeListModel other;
    other.setColumns(model.columns());
    other.setSource(&source);
    auto change = [](TreeListModel& m) {
        m.beginUpdate();
        const RowId first = m.appendRows(0, 25);
        m.removeRow(first + 3);
        m.endUpdate();
    };
    TreeList shown, hidden;
    for (TreeList* view : {&shown, &hidden}) {
        view->resize(300, 200);
        view->setFocusPolicy(Qt::NoFocus);  // focus would mark a current row in one of them
    }
    shown.setTreeModel(&model);
    hidden.setTreeModel(&other);
    shown.show();
    for (int i = 0; i < 3; ++i) {
        change(model);
        change(other);
        settle(shown);  // the shown view lays out and paints between batches
    }
    hidden.show();
    testing::waitUntil([&] { return hidden.header()->count() == 2; });
    EXPECT_EQ(shown.grab().toImage(), hidden.grab().toImage());

    const std::vector<TreeColumn> three{{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")}};
    model.setColumns(three);
    other.setColumns(three);
    change(model);
    change(other);
    settle(shown);
    EXPECT_EQ(shown.header()->count(), 3);
    EXPECT_EQ(shown.grab().toImage(), hidden.grab().toImage());
}

// Clearing a list that is already empty (a new search's tab, then its sub-search) resets nothing,
// so its views neither lay out nor draw again; a list with rows is reset.
TEST_F(TreeListTest, ClearingAnEmptyListChangesNothing) {
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    model.clear();
    model.beginUpdate();
    model.clear();
    model.endUpdate();
    EXPECT_EQ(resets.count() + layouts.count(), 0);
    model.appendRow();
    model.clear();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCountTotal(), 0);
}

// An emptied list (a new search's results) knows at once that it has nothing to scroll: whatever
// else the same turn redraws, the scroll bar is not drawn once more at its old range before it
// goes, nor the header at its old width.
TEST_F(TreeListTest, AnEmptiedListDropsItsScrollBarBeforeItsNextPaint) {
    TreeList view;
    view.resize(300, 200);
    view.setTreeModel(&model);
    model.appendRows(0, 100);
    view.show();
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
    Paints barPaints(bar), headerPaints(view.header()->viewport());
    model.clear();
    EXPECT_EQ(bar->maximum(), 0);
    settle(view);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(barPaints.count, 0);
    EXPECT_EQ(headerPaints.count, 1);  // at its new width
    EXPECT_EQ(view.header()->width(), view.viewport()->width());
}

// Rows added after the last row of a full list (a search's answers) change nothing it shows but
// its scroll bar, so the rows are not drawn again; rows added in sight are, and so is a list whose
// columns were fitted to a view the scroll bar narrowed, once. Whatever came, the window shows
// what a full redraw of the list draws.
TEST_F(TreeListTest, RowsAddedOutOfSightAreNotDrawnAndAFitIsDrawnOnce) {
    TreeList view;
    view.resize(300, 200);
    view.setAutoWidth(true);
    view.setFocusPolicy(Qt::NoFocus);
    view.setTreeModel(&model);
    const auto batch = [](TreeListModel& m, int rows) {
        m.beginUpdate();
        m.appendRows(0, rows);
        m.endUpdate();
    };
    batch(model, 3);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle(view);
    Paints paints(view.viewport());

    batch(model, 2);  // in sight
    settle(view);
    EXPECT_EQ(paints.count, 1);
    EXPECT_TRUE(nothingStale(view));
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());

    paints.count = 0;
    const int fitted = view.columnWidth(0);
    batch(model, 40);  // the scroll bar comes and the columns narrow
    settle(view);
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    EXPECT_LT(view.columnWidth(0), fitted);
    EXPECT_EQ(paints.count, 1);
    EXPECT_TRUE(nothingStale(view));

    paints.count = 0;
    Paints headerPaints(view.header()->viewport());
    const int range = view.verticalScrollBar()->maximum();
    batch(model, 30);  // out of sight, in a batch and one by one
    model.appendRow(0, {QStringLiteral("one")});
    settle(view);
    EXPECT_GT(view.verticalScrollBar()->maximum(), range);
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(headerPaints.count, 0);  // rows alone leave the columns as they are
    EXPECT_TRUE(nothingStale(view));

    // Anything else with the additions is drawn.
    const auto shown = [&](int position) { return model.childAt(0, position); };
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"a removal", [&] { batch(model, 5); model.removeRow(shown(1)); }},
        {"a sort", [&] { batch(model, 5); view.sortRows(1, Qt::DescendingOrder); }},
        {"a row inserted first", [&] { batch(model, 5); model.insertRow(0, 0, {QStringLiteral("first")}); }},
        {"a shown cell changed in the batch",
         [&] {
             model.beginUpdate();
             model.appendRows(0, 3);
             model.setText(shown(0), 0, QStringLiteral("changed after"));
             model.endUpdate();
         }},
        {"a shown cell changed before the rows in the batch",
         [&] {
             model.beginUpdate();
             model.setText(shown(1), 0, QStringLiteral("changed before"));
             model.appendRows(0, 3);
             model.endUpdate();
         }},
        {"a shown cell changed in the same turn",
         [&] {
             model.appendRow();
             model.setText(shown(2), 0, QStringLiteral("changed beside"));
         }},
        {"a column hidden", [&] { batch(model, 2); view.setColumnVisible(1, false); }},
    };
    for (const auto& [what, change] : changes) {
        paints.count = 0;
        change();
        settle(view);
        EXPECT_GE(paints.count, 1) << what;
        EXPECT_TRUE(nothingStale(view)) << what;
    }
    // Rows the batch added may change in it: they are out of sight too.
    paints.count = 0;
    model.beginUpdate();
    const RowId added = model.appendRows(0, 2);
    model.setText(added, 0, QStringLiteral("new and changed"));
    model.endUpdate();
    settle(view);
    EXPECT_EQ(paints.count, 0);
    EXPECT_TRUE(nothingStale(view));

    // Behind a sorting proxy, a row added after the last may show first.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    view.QTreeView::setModel(&proxy);
    proxy.sort(0, Qt::DescendingOrder);
    settle(view);
    paints.count = 0;
    model.appendRow(0, {QStringLiteral("~ last added, first shown")});
    settle(view);
    EXPECT_EQ(paints.count, 1);
    EXPECT_TRUE(nothingStale(view));
}

// A model set on a shown list gives the view every column's width at once: the list is drawn
// once with them, not once more for the widths afterwards.
TEST_F(TreeListTest, AModelSetOnAShownListIsDrawnOnce) {
    TreeListModel wide;
    wide.setColumns({{QStringLiteral("File"), Qt::AlignLeft, 120},
                     {QStringLiteral("Title"), Qt::AlignLeft, 90},
                     {QStringLiteral("Artist"), Qt::AlignLeft, 80, false},
                     {QStringLiteral("Size"), Qt::AlignRight, 60},
                     {QStringLiteral("Time"), Qt::AlignRight, 45}});
    wide.setSource(&source);
    wide.appendRows(0, 4);
    model.appendRows(0, 4);
    for (const bool autoWidth : {false, true}) {
        SCOPED_TRACE(autoWidth ? "auto width" : "design widths");
        TreeList view;
        view.resize(300, 200);
        view.setFocusPolicy(Qt::NoFocus);
        view.setAutoWidth(autoWidth);
        view.setTreeModel(&model);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle(view);
        Paints paints(view.viewport());
        view.setTreeModel(&wide);
        settle(view);
        EXPECT_EQ(paints.count, 1);
        EXPECT_FALSE(view.columnVisible(2));
        // Fitted, each shown column is within a pixel of its share of the view's width (their
        // widths add up to 315), whatever width the style's frame leaves the view.
        const double share = autoWidth ? view.viewport()->width() / 315.0 : 1.0, slack = autoWidth ? 1.0 : 0.0;
        EXPECT_NEAR(view.columnWidth(0), 120 * share, slack);
        EXPECT_NEAR(view.columnWidth(1), 90 * share, slack);
        EXPECT_TRUE(nothingStale(view));
    }
}

// Rows selected by clicks keep the order of the clicks: a click on C, Ctrl+clicks on A and on
// D; a Shift+click adds its range in display order; a row deselected or removed leaves it.
TEST_F(TreeListTest, TheViewKnowsTheOrderRowsWereSelectedIn) {
    TreeList view;
    view.resize(300, 300);
    view.setTreeModel(&model);
    view.setMultiSelect(true);
    std::vector<RowId> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(model.appendRow());
    view.show();
    auto click = [&](RowId id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.visualRect(model.indexOf(id)).center());
    };
    click(ids[2]);
    click(ids[0], Qt::ControlModifier);
    click(ids[3], Qt::ControlModifier);
    EXPECT_EQ(view.selectionOrder(), (std::vector<RowId>{ids[2], ids[0], ids[3]}));
    EXPECT_EQ(view.selectedRows(), (std::vector<RowId>{ids[0], ids[2], ids[3]}));  // display order
    click(ids[0], Qt::ControlModifier);  // off again
    EXPECT_EQ(view.selectionOrder(), (std::vector<RowId>{ids[2], ids[3]}));
    click(ids[4], Qt::ControlModifier);
    click(ids[6], Qt::ShiftModifier | Qt::ControlModifier);  // the range from the last click on
    EXPECT_EQ(view.selectionOrder(), (std::vector<RowId>{ids[2], ids[3], ids[4], ids[5], ids[6]}));
    model.removeRow(ids[3]);
    EXPECT_EQ(view.selectionOrder(), (std::vector<RowId>{ids[2], ids[4], ids[5], ids[6]}));
    click(ids[7]);
    EXPECT_EQ(view.selectionOrder(), std::vector<RowId>{ids[7]});
}

// A header click sorts the rows once by that column's texts, numbers by their value and equal
// texts in the order they had; a second click on it sorts the other way. No sort mark stays,
// and rows added afterwards come at the end.
TEST_F(TreeListTest, AHeaderClickSortsTheRowsOnce) {
    TreeList view;
    view.resize(300, 200);
    view.setTreeModel(&model);
    view.setHeaderSort(true);
    const QStringList speeds{QStringLiteral("12.50 KB/s"), QStringLiteral("9.00 KB/s"), QStringLiteral("0.0 KB/s"),
                             QStringLiteral("1,024 KB/s"), QStringLiteral("9.00 KB/s"), QStringLiteral("")};
    std::vector<RowId> ids;
    for (const QString& speed : speeds) ids.push_back(model.appendRow(0, {QStringLiteral("x"), speed}));
    view.show();
    QSignalSpy sorted(&view, &TreeList::rowsSorted);
    auto order = [&] {
        std::vector<RowId> out;
        for (int i = 0; i < model.childCount(); ++i) out.push_back(model.childAt(0, i));
        return out;
    };
    auto clickHeader = [&](int column) {
        QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(view.header()->sectionViewportPosition(column) + 5, 5));
    };
    clickHeader(1);
    EXPECT_EQ(order(), (std::vector<RowId>{ids[5], ids[2], ids[1], ids[4], ids[0], ids[3]}));
    EXPECT_EQ(sorted.count(), 1);
    EXPECT_FALSE(view.header()->isSortIndicatorShown());
    clickHeader(1);
    EXPECT_EQ(order(), (std::vector<RowId>{ids[3], ids[0], ids[1], ids[4], ids[2], ids[5]}));
    const RowId later = model.appendRow(0, {QStringLiteral("x"), QStringLiteral("99 KB/s")});
    EXPECT_EQ(order().back(), later);
    clickHeader(0);  // all equal: the order stays
    EXPECT_EQ(order().back(), later);
    EXPECT_EQ(sorted.count(), 3);

    const struct {
        const char *a, *b;
        int sign;
    } texts[] = {{"9", "10", -1}, {"a10b", "a9b", 1}, {"007", "7", 0}, {"1,000", "999", 1},
                 {"x", "x1", -1}, {"2.5", "2.25", -1}, {",5", "5", -1},
                 {"0,001", "1", 0}, {"1,000", "1000", 0}, {"12,345", "12,346", -1}, {"0,000", "0", 0},
                 {"007a", "7b", -1}, {"1,2", "12", 0}, {"9,", "9", 1}};
    for (const auto& t : texts) {
        const int c = CompareCellTexts(QString::fromLatin1(t.a), QString::fromLatin1(t.b));
        EXPECT_EQ((c > 0) - (c < 0), t.sign) << t.a << " " << t.b;
    }
}

}  // namespace
}  // namespace tn::ui
