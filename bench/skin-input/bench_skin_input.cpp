// One mouse move routed through a skin window of 1,000 elements (hit test, leave or enter,
// the element's move) beside QWidget::childAt on a widget with 1,000 children, in one run
// (offscreen). Goal: the skin's move within 1x of childAt's and its median under 20 us.

#include "platform/qt/tests/QtApp.h"
#include "platform/com/Variant.h"
#include "skin/CSkinWindow.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using tn::com::ComPtr;
using tn::com::Variant;
using tn::skin::CSkinWindow;

constexpr int kRows = 40, kCells = 24;  // 40 rows + 960 cells = 1,000 elements

void EnsureApp() { tn::platform::testing::qtApp<QApplication>(); }

std::u16string GridSkin()
{
    std::string xml = "<tnskin><window width=\"960\" height=\"800\"><frame>";
    for (int row = 0; row < kRows; ++row) {
        xml += "<frame orientation=\"horizontal\">";
        for (int cell = 0; cell < kCells; ++cell)
            xml += "<frame/>";
        xml += "</frame>";
    }
    xml += "</frame></window></tnskin>";
    return std::u16string(xml.begin(), xml.end());
}

// Points far apart in the grid, so each move leaves one element or enters another.
QPoint PointAt(int i) { return (i & 1) ? QPoint(955, 795) : QPoint(5, 5); }

void BM_SkinMouseMove(benchmark::State& state)
{
    EnsureApp();
    ComPtr<CSkinWindow> window = tn::com::makeObject<CSkinWindow>();
    const Variant none = Variant::missing();
    if (window->Create(Variant(GridSkin()), std::u16string(u"/tmp/"), std::u16string(), 0, none, Variant(false), none,
                       none, none, none, none) != 0) {
        state.SkipWithError("Create failed");
        return;
    }
    int i = 0;
    for (auto _ : state)
        window->HandleMouse(3, PointAt(i++), Qt::NoButton);
    window->Close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SkinMouseMove)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QtChildAt(benchmark::State& state)
{
    EnsureApp();
    QWidget parent;
    parent.resize(960, 800);
    const int w = 960 / kCells, h = 800 / (1000 / kCells + 1);
    for (int n = 0; n < 1000; ++n) {
        auto* child = new QWidget(&parent);
        child->setGeometry((n % kCells) * w, (n / kCells) * h, w, h);
    }
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(parent.childAt(PointAt(i++)));
}
BENCHMARK(BM_QtChildAt)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
