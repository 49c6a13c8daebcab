// The tree list's cell drawing: the same pixels as the style's own item drawing, with each
// cell's text laid out once and kept by row id until the text changes; sorting, filtering,
// removals and refills keep the kept texts right.

#include "ui/TreeListDelegate.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProxyStyle>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <map>

#include "ui/TreeList.h"
#include "ui/tests/QtTestApp.h"

namespace tn::ui {
namespace {

// Texts by row and column, changeable behind the model's back as a page's records are.
struct Texts : TreeListSource {
    std::map<std::pair<RowId, int>, QString> texts;
    QVariant cell(RowId row, int column, int role) const override {
        if (role != Qt::DisplayRole) return {};
        auto it = texts.find({row, column});
        return it == texts.end() ? QVariant() : QVariant(it->second);
    }
};

QIcon swatch(QColor colour) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.drawEllipse(1, 1, 14, 14);
    return QIcon(p);
}

// A style that shades every cell it is asked to, as some desktop styles shade the row under the
// mouse; the other cells of that style are left bare.
class ShadingStyle : public QProxyStyle {
public:
    ShadingStyle() : QProxyStyle(QStringLiteral("fusion")) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        if (element == PE_PanelItemViewItem && item && item->index.column() == 1)
            painter->fillRect(option->rect, QColor(0xF0, 0xE0, 0xC0));
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

class TreeListDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.setColumns({{QStringLiteral("이름"), Qt::AlignLeft | Qt::AlignVCenter, 120},
                          {QStringLiteral("크기"), Qt::AlignRight | Qt::AlignVCenter, 60},
                          {QStringLiteral("상태"), Qt::AlignHCenter | Qt::AlignVCenter, 70}});
        model.setSource(&source);
        view.setTreeModel(&model);
        view.setRootIsDecorated(false);
        view.setMultiSelect(true);
        view.resize(280, 260);
    }

    RowId add(const QString& name, const QString& size, const QString& state) {
        const RowId id = model.appendRow();
        source.texts[{id, 0}] = name;
        source.texts[{id, 1}] = size;
        source.texts[{id, 2}] = state;
        return id;
    }

    // What the view shows now.
    QImage shot() { return view.grab().toImage(); }

    // The same view drawn by the style's own item drawing.
    QImage styleShot() {
        QStyledItemDelegate plain;
        view.setItemDelegate(&plain);
        const QImage image = shot();
        view.setItemDelegate(view.cellDelegate());
        return image;
    }

    static QRect differing(const QImage& a, const QImage& b) {
        QRect out;
        if (a.size() != b.size()) return QRect(QPoint(0, 0), a.size());
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) out |= QRect(x, y, 1, 1);
        return out;
    }

    QApplication& app = testing::qtApp();  // before the view
    Texts source;
    TreeListModel model;
    TreeList view;
};

TEST_F(TreeListDelegateTest, CellsLookAsTheStyleDrawsThem) {
    // Short, elided, Korean, empty, and numbers; icons, check marks, colours; a selection and
    // the focus; then the cases the style itself draws (lines, cell selection).
    const RowId a = add(QStringLiteral("song.mp3"), QStringLiteral("1,234"), QStringLiteral("완료"));
    const RowId b = add(QStringLiteral("A rather long file name that cannot fit.mp3"), QStringLiteral("123,456,789"),
                        QStringLiteral("다운로딩 중입니다"));
    const RowId c = add(QStringLiteral("사랑했지만 그대를 사랑했지만 - 김광석.mp3"), QString(), QStringLiteral("47%"));
    const RowId d = add(QString(), QStringLiteral("0"), QStringLiteral("x"));
    const RowId e = add(QStringLiteral("two\u2028lines"), QStringLiteral("9"), QStringLiteral("대기중"));
    model.setCellData(a, 0, Qt::DecorationRole, swatch(Qt::red));
    model.setCellData(c, 0, Qt::DecorationRole, swatch(Qt::blue));
    model.setCellData(b, 0, Qt::CheckStateRole, Qt::Checked);
    model.setCellData(d, 0, Qt::CheckStateRole, Qt::Unchecked);
    model.setCellData(c, 1, Qt::BackgroundRole, QColor(0xE6, 0xE6, 0xF2));
    model.setCellData(d, 2, Qt::ForegroundRole, QColor(Qt::darkGreen));
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
    view.selectRow(b);
    view.selectRow(c, false);
    view.setFocus();

    QImage ours = shot();
    EXPECT_EQ(differing(ours, styleShot()), QRect());
    EXPECT_GT(view.cellDelegate()->cachedCells(), 0u);
    EXPECT_FALSE(view.cellDelegate()->cached(e, 0));  // two lines: the style's

    // Narrower columns elide more; a cell selection the style sizes by its text.
    view.setColumnWidth(0, 70);
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    view.setRowSelect(false);
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
}

TEST_F(TreeListDelegateTest, ACellBackgroundTheStyleDrawsIsDrawnWhereverItIsBare) {
    // Cells with nothing under their text skip the style's item panel only where the style
    // draws nothing there, also when the style comes after cells were drawn bare by another.
    add(QStringLiteral("song.mp3"), QStringLiteral("1,234"), QStringLiteral("완료"));
    const RowId other = add(QStringLiteral("other.mp3"), QStringLiteral("5"), QStringLiteral("대기중"));
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
    shot();
    ShadingStyle style;
    view.setStyle(&style);
    const QImage ours = shot();
    EXPECT_EQ(differing(ours, styleShot()), QRect());
    // Every row's shaded cell, and no other (corners, clear of any text).
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            const QPoint corner = view.visualRect(model.index(row, column)).topLeft() + QPoint(2, 2);
            EXPECT_EQ(ours.pixel(view.viewport()->mapTo(&view, corner)) == QColor(0xF0, 0xE0, 0xC0).rgb(), column == 1)
                << row << "," << column;
        }

    // A selection colour that comes with a later palette is drawn once it has come.
    QPalette palette = view.palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    view.setPalette(palette);
    view.selectRow(other);
    shot();
    palette.setColor(QPalette::Highlight, QColor(0xC0, 0x30, 0x30));
    view.setPalette(palette);
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    view.setStyle(nullptr);
}

TEST_F(TreeListDelegateTest, AChangedTextIsLaidOutAgainAndOnlyItsCellRedrawn) {
    std::vector<RowId> rows;
    for (int i = 0; i < 8; ++i) {
        const QString state = QStringLiteral("완료 %1").arg(i);
        rows.push_back(add(QStringLiteral("track %1.mp3").arg(i), QString::number(1000 + i), state));
    }
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return view.hasFocus() && view.currentRow() != 0; }));
    const QImage before = shot();
    const TreeListDelegate& delegate = *view.cellDelegate();
    const quint64 laidOut = delegate.layoutsMade();
    EXPECT_EQ(delegate.cachedCells(), 8u * 3);

    // Drawn again unchanged: nothing is laid out.
    view.viewport()->repaint();
    EXPECT_EQ(delegate.layoutsMade(), laidOut);

    // One stored text changes: one layout, and the only pixels that change are that cell's.
    model.setText(rows[3], 1, QStringLiteral("99,999"));
    ASSERT_TRUE(testing::waitUntil([&] { return delegate.layoutsMade() > laidOut; }));
    const QImage after = shot();
    EXPECT_EQ(delegate.layoutsMade(), laidOut + 1);
    const QRect changed = differing(before, after);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(view.visualRect(model.indexOf(rows[3], 1)).translated(view.viewport()->pos()).contains(changed))
        << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();

    // A source's text that changed behind the model (the page then says the row changed):
    // only that cell is laid out again, and it shows the new text.
    source.texts[{rows[5], 0}] = QStringLiteral("renamed.mp3");
    model.rowChanged(rows[5]);
    const quint64 before2 = delegate.layoutsMade();
    view.viewport()->repaint();
    EXPECT_EQ(delegate.layoutsMade(), before2 + 1);
    EXPECT_EQ(differing(shot(), styleShot()), QRect());

    // A wider column lays out that column's cells again, and no other.
    const quint64 before3 = delegate.layoutsMade();
    view.setColumnWidth(2, 90);
    view.viewport()->repaint();
    EXPECT_EQ(delegate.layoutsMade(), before3 + 8);

    // The list refilled with the same songs under new rows: their texts are found, not made.
    const quint64 before4 = delegate.layoutsMade();
    view.beginUpdate();
    model.clear();
    for (int i = 0; i < 8; ++i)
        add(QStringLiteral("track %1.mp3").arg(i), QString::number(1000 + i), QStringLiteral("완료 %1").arg(i));
    view.endUpdate();
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    EXPECT_EQ(delegate.layoutsMade(), before4);  // "1003" too: laid out before it became "99,999"
    EXPECT_EQ(delegate.cachedCells(), 8u * 3);
}

TEST_F(TreeListDelegateTest, SortingFilteringAndRemovalKeepTheTextsRight) {
    std::vector<RowId> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(add(QStringLiteral("노래 %1.mp3").arg(i), QString::number(i * 111), QStringLiteral("%1:00").arg(i)));
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
    const TreeListDelegate& delegate = *view.cellDelegate();
    shot();
    const quint64 laidOut = delegate.layoutsMade();

    // In-model sort: the rows move, their texts go with them without a new layout.
    model.setOrder(0, std::vector<RowId>(rows.rbegin(), rows.rend()));
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    EXPECT_EQ(delegate.layoutsMade(), laidOut);

    // Removal: the rows' texts go with them; those below move up and stay right.
    model.removeRows({rows[9], rows[4]});
    EXPECT_FALSE(delegate.cached(rows[4], 0));
    EXPECT_FALSE(delegate.cached(rows[9], 2));
    EXPECT_TRUE(delegate.cached(rows[5], 0));
    EXPECT_EQ(delegate.cachedCells(), 8u * 3);
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    EXPECT_EQ(delegate.layoutsMade(), laidOut);

    // Through a sorting and filtering proxy, as a sortable list would show it: cells are kept
    // by the rows' ids, not by where the proxy puts them.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterKeyColumn(1);
    view.QTreeView::setModel(&proxy);
    view.sortByColumn(1, Qt::DescendingOrder);
    proxy.setSortRole(Qt::DisplayRole);
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    EXPECT_EQ(delegate.layoutsMade(), laidOut);
    proxy.setFilterRegularExpression(QStringLiteral("^[0-5]"));
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    EXPECT_EQ(delegate.layoutsMade(), laidOut);
    proxy.setFilterRegularExpression(QString());
    model.setText(rows[2], 0, QStringLiteral("바뀐 이름.mp3"));
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
    EXPECT_EQ(delegate.layoutsMade(), laidOut + 1);
    view.QTreeView::setModel(&model);

    // A cleared model forgets every text.
    model.clear();
    EXPECT_EQ(delegate.cachedCells(), 0u);
}

TEST_F(TreeListDelegateTest, NothingIsDrawnHalfwayThroughABatch) {
    std::vector<RowId> rows;
    for (int i = 0; i < 6; ++i) rows.push_back(add(QStringLiteral("%1.mp3").arg(i), QString::number(i), QString()));
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
    shot();
    const quint64 laidOut = view.cellDelegate()->layoutsMade();
    // A batch that removed and added rows is not drawn until it ends, even when an event loop
    // runs inside it (a prompt asking the user).
    view.beginUpdate();
    model.removeRows({rows[0], rows[1], rows[2]});
    const RowId added = add(QStringLiteral("새 노래.mp3"), QStringLiteral("7"), QString());
    view.viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(view.cellDelegate()->layoutsMade(), laidOut);
    view.endUpdate();
    ASSERT_TRUE(testing::waitUntil([&] { return view.cellDelegate()->cached(added, 0); }));
    EXPECT_EQ(differing(shot(), styleShot()), QRect());

    // The same for a batch on the model alone: the held paint comes after it, not during it.
    const quint64 before = view.cellDelegate()->layoutsMade();
    model.beginUpdate();
    model.removeRow(rows[3]);
    const RowId later = add(QStringLiteral("나중 노래.mp3"), QStringLiteral("8"), QString());
    view.viewport()->repaint();
    QApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(view.cellDelegate()->layoutsMade(), before);
    model.endUpdate();
    ASSERT_TRUE(testing::waitUntil([&] { return view.cellDelegate()->cached(later, 0); }));
    EXPECT_EQ(differing(shot(), styleShot()), QRect());
}

TEST_F(TreeListDelegateTest, KeepsABoundedNumberOfTexts) {
    view.resize(280, 8000);  // more cells drawn at once than are kept
    const int rows = int(TreeListDelegate::kMaxCells) / 3 + 200;
    for (int i = 0; i < rows; ++i) add(QStringLiteral("r%1").arg(i), QString::number(i), QStringLiteral("s"));
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
    const QImage image = shot();
    EXPECT_LE(view.cellDelegate()->cachedCells(), TreeListDelegate::kMaxCells);
    EXPECT_EQ(differing(image, styleShot()), QRect());
    // Scrolled far, the new rows' texts replace those no longer drawn.
    view.resize(280, 200);
    view.scrollToBottom();
    shot();
    EXPECT_LE(view.cellDelegate()->cachedCells(), TreeListDelegate::kMaxCells);
    EXPECT_TRUE(view.cellDelegate()->cached(model.childAt(0, rows - 1), 0));
}

}  // namespace
}  // namespace tn::ui
