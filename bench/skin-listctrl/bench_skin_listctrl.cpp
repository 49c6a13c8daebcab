// The skin's list control beside Qt's own list in one run (offscreen):
//  - filling: 10,000 InsertItem, each followed by three SetItemText, on a shown report list
//    control with a skin scroll bar attached, beside a QStandardItemModel shown by a QTreeView
//    taking the same rows (a row appended, three cells set); goal within 2x;
//  - painting: one paint of a 60-row, 8-column viewport, owner-drawn with stripes, beside
//    QTreeView's own paint of the same rows; goal within 1.5x.
// Both sides let pending layouts run inside the timing.

#include "platform/qt/tests/QtApp.h"
#include "platform/Text.h"
#include "skin/CSkinWindow.h"
#include "skin/elements/CSkinListCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using tn::com::BStr;
using tn::com::BStrArg;
using tn::com::ComPtr;
using tn::com::IDispatch;
using tn::com::Variant;
using namespace tn::skin;

// Used as the loop bound in both fills and, for the skin list, as the row count expected
// afterwards, so the two sides can't drift apart in work done.
constexpr int kFillRows = 10000;
// The skin's XML spells its itemHeight as a literal 16, so a change to kRowHeight has to be made
// there too, or the window height and the rows counter no longer match the rows drawn.
constexpr int kPaintRows = 60, kPaintColumns = 8, kRowHeight = 16, kColumnWidth = 90;

void EnsureApp() { tn::platform::testing::qtApp<QApplication>(); }

// Handling one event can post others, such as a layout that asks for a repaint, so the queue is
// run three times rather than once.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Text that fails to convert becomes an empty string, not an error.
std::u16string Utf16(const std::string& s) { return tn::platform::utf8ToUtf16(s).value_or(u""); }

// A shown skin window holding one list control (and a scroll bar when asked).
struct SkinList {
    ComPtr<CSkinWindow> window = tn::com::makeObject<CSkinWindow>();
    // Borrowed: Find gives up its own reference on return, so this is usable only while the window
    // keeps the element. It stays null when the lookup fails, and callers test it before use.
    CSkinListCtrl* list = nullptr;

    SkinList(int columns, int width, int height, bool scrollBar)
    {
        std::string xml = "<tnskin><window ncArea=\"false\" width=\"" + std::to_string(width) + "\" height=\"" +
                          std::to_string(height) +
                          "\"><frame orientation=\"horizontal\"><listctrl name=\"l\" listStyle=\"report\" "
                          "ownerDraw=\"true\" repeatDraw=\"true\" itemHeight=\"16\" bgcolor=\"230,230,230\">";
        // Each subItem equals its column's position, which is the index the benchmarks later pass
        // to SetItemText.
        for (int c = 0; c < columns; ++c)
            xml += "<column text=\"c" + std::to_string(c) + "\" type=\"text\" width=\"" + std::to_string(kColumnWidth) +
                   "\" align=\"left\" subItem=\"" + std::to_string(c) + "\"/>";
        xml += "</listctrl>";
        if (scrollBar)
            xml += "<scroll name=\"v\" width=\"16\"/>";
        xml += "</frame></window></tnskin>";
        const Variant m = Variant::missing();
        window->Create(Variant(BStr(Utf16(xml))), BStr(u"/"), BStr(u""), 0, m, m, m, m, m, m, m);
        // Events left by creation run before the window is shown, and those from showing run
        // before the elements are looked up.
        Settle();
        window->Widget()->show();
        Settle();
        list = Find<CSkinListCtrl>(u"l");
        if (scrollBar && list)
            if (auto* bar = Find<ISkinVScroll>(u"v"))
                list->SetVScroll(bar);
    }
    // The window is closed and its pending events are run while the reference is still held; the
    // members are released only after this body.
    ~SkinList()
    {
        window->Close();
        Settle();
    }
    template <class T>
    T* Find(const char16_t* name)
    {
        ComPtr<IDispatch> found;
        // Both a failed call and a success without an object give null, as does an element of
        // another type at the cast below. The cast also reaches interfaces, which is how the
        // scroll bar is found as ISkinVScroll.
        if (window->FindElement(BStr(name), Variant::missing(), found.put()) != tn::com::S_OK || !found)
            return nullptr;
        return dynamic_cast<T*>(static_cast<IDispatch*>(found.get()));
    }
};

void BM_ListCtrlFill(benchmark::State& state)
{
    EnsureApp();
    const std::u16string a = u"첫째 칸 text", b = u"second cell", c = u"세 번째", d = u"fourth";
    for (auto _ : state) {
        state.PauseTiming();
        // A new window for each iteration means every fill starts from an empty list; building it
        // is kept off the clock.
        auto skin = std::make_unique<SkinList>(4, 400, 300, true);
        if (!skin->list) {
            state.SkipWithError("no list control");
            return;
        }
        state.ResumeTiming();
        for (int i = 0; i < kFillRows; ++i) {
            int32_t index = 0;
            // InsertItem sets column 0 and reports the row's position in index; the three calls
            // after it use that position, not i.
            skin->list->InsertItem(i, BStrArg(a), 0, &index);
            skin->list->SetItemText(index, 1, BStrArg(b));
            skin->list->SetItemText(index, 2, BStrArg(c));
            skin->list->SetItemText(index, 3, BStrArg(d));
        }
        Settle();
        state.PauseTiming();
        int32_t count = 0;
        skin->list->GetItemCount(&count);
        // A fill that dropped rows or ran without the scroll bar would look faster than it is, so
        // it is reported as an error instead of a time.
        if (count != kFillRows || !skin->list->ScrollBar()) {
            state.SkipWithError("the list was not filled with a scroll bar attached");
            return;
        }
        // Destroyed explicitly while the clock is paused; left to the end of the scope, the
        // teardown would be timed.
        skin.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListCtrlFill)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_QtTreeFill(benchmark::State& state)
{
    EnsureApp();
    const QString a = QStringLiteral(u"첫째 칸 text"), b = QStringLiteral("second cell"),
                  c = QStringLiteral(u"세 번째"), d = QStringLiteral("fourth");
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<QStandardItemModel>(0, 4);
        auto view = std::make_unique<QTreeView>();
        view->setRootIsDecorated(false);
        view->setUniformRowHeights(true);
        // The view doesn't take ownership of the model, so both are held here.
        view->setModel(model.get());
        view->resize(400, 300);
        view->show();
        Settle();
        state.ResumeTiming();
        for (int i = 0; i < kFillRows; ++i) {
            // The new row lands at index i because the model began empty, and the next three calls
            // fill its other columns. The model owns the items.
            model->appendRow(new QStandardItem(a));
            model->setItem(i, 1, new QStandardItem(b));
            model->setItem(i, 2, new QStandardItem(c));
            model->setItem(i, 3, new QStandardItem(d));
        }
        Settle();
        state.PauseTiming();
        // The view goes first, so it never has to react to its model being destroyed.
        view.reset();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QtTreeFill)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

std::string CellText(int row, int column) { return "row " + std::to_string(row) + " cell " + std::to_string(column); }

void BM_ListCtrlPaint(benchmark::State& state)
{
    EnsureApp();
    // This comes to 720 x 1000: 8 columns of 90, and 60 rows of 16 (960) plus 40 to spare.
    SkinList skin(kPaintColumns, kPaintColumns * kColumnWidth, kPaintRows * kRowHeight + 40, false);
    if (!skin.list) {
        state.SkipWithError("no list control");
        return;
    }
    for (int r = 0; r < kPaintRows; ++r) {
        int32_t index = 0;
        skin.list->InsertItem(r, BStrArg(Utf16(CellText(r, 0))), 0, &index);
        for (int c = 1; c < kPaintColumns; ++c)
            skin.list->SetItemText(r, c, BStrArg(Utf16(CellText(r, c))));
    }
    Settle();
    tn::com::VARIANT_BOOL ownerDraw = tn::com::VARIANT_FALSE;
    skin.list->get_ownerDraw(&ownerDraw);
    // Without owner drawing the control would paint by another path and the comparison with the
    // tree would mean something else.
    if (!ownerDraw) {
        state.SkipWithError("not owner-drawn");
        return;
    }
    QWidget* viewport = skin.list->View()->viewport();
    QImage image(viewport->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        // render paints synchronously into the image, so each iteration is one whole paint,
        // independent of the screen and the event queue.
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Whole rows that fit the viewport, to be compared with the tree's counter: a height of 970
    // gives 970 / 16 = 60.
    state.counters["rows"] = double(viewport->height() / kRowHeight);
}
BENCHMARK(BM_ListCtrlPaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QtTreePaint(benchmark::State& state)
{
    EnsureApp();
    QStandardItemModel model(kPaintRows, kPaintColumns);
    for (int r = 0; r < kPaintRows; ++r)
        for (int c = 0; c < kPaintColumns; ++c)
            model.setItem(r, c, new QStandardItem(QString::fromStdString(CellText(r, c))));
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    // Gives the tree striped rows as well, so both sides fill alternating backgrounds.
    view.setAlternatingRowColors(true);
    view.setModel(&model);
    for (int c = 0; c < kPaintColumns; ++c)
        view.header()->resizeSection(c, kColumnWidth);
    view.show();
    // The row height read next exists only once the shown view has been laid out.
    Settle();
    // As many rows as the list control shows: the tree's rows are its own height.
    const int rowHeight = view.visualRect(model.index(0, 0)).height();
    // With rows of 20 and a header of 25, for example, the height is 60 * 20 + 25 + 4 = 1229. The
    // second Settle lets the resize take effect before the viewport's size is read for the image.
    view.resize(kPaintColumns * kColumnWidth, kPaintRows * rowHeight + view.header()->height() + 4);
    Settle();
    QWidget* viewport = view.viewport();
    QImage image(viewport->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // visualRect gives an empty rectangle for an item that isn't visible, and the lower bound of 1
    // keeps that from dividing by zero.
    state.counters["rows"] = double(viewport->height() / std::max(1, rowHeight));
}
BENCHMARK(BM_QtTreePaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
