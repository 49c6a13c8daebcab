// The skin window next to what it is made of, in one run (offscreen):
//  - Create of a 500-element skin up to its first paint, beside libxml2 parsing the same text;
//    goals: within 15x of the parse and under 30 ms;
//  - a full 1024 x 768 repaint beside a QImage fill and blit of that size (goal within 3x), and
//    the repaint of one 32 x 32 element (goal at most a tenth of the full repaint);
//  - the shape scan of a 1920 x 1080 background beside QImage::createMaskFromColor (goal
//    within 2x).

#include "platform/qt/tests/QtApp.h"
#include "platform/com/Variant.h"
#include "skin/CSkinWindow.h"
#include "skin/SkinRegion.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using tn::com::ComPtr;
using tn::com::Variant;
using tn::skin::CSkinWindow;

void EnsureApp() { tn::platform::testing::qtApp<QApplication>(); }

// 50 rows of 9 cells, each a frame with a colour: 500 elements with the rows and the root.
std::u16string BigSkin(int width, int height)
{
    std::string xml = "<tnskin><window width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\"><frame bgcolor=\"10,10,10\" margin=\"2\" elementSpace=\"1\">";
    for (int row = 0; row < 50; ++row) {
        xml += "<frame orientation=\"horizontal\" elementSpace=\"1\">";
        for (int cell = 0; cell < 9; ++cell)
            xml += "<frame name=\"c" + std::to_string(cell) + "\" bgcolor=\"" + std::to_string(row * 5) + "," +
                   std::to_string(cell * 25) + ",90\"/>";
        xml += "</frame>";
    }
    xml += "</frame></window></tnskin>";
    return std::u16string(xml.begin(), xml.end());
}

tn::com::HRESULT Create(CSkinWindow& window, const std::u16string& skin)
{
    const Variant none = Variant::missing();
    return window.Create(Variant(skin), std::u16string(u"/tmp/"), std::u16string(), 0, none, Variant(false), none,
                         none, none, none, none);
}

void Drop(ComPtr<CSkinWindow>& window)
{
    window->Close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window = nullptr;
}

void BM_CreateToFirstPaint(benchmark::State& state)
{
    EnsureApp();
    const std::u16string skin = BigSkin(640, 480);
    QImage screen(640, 480, QImage::Format_RGB32);
    for (auto _ : state) {
        ComPtr<CSkinWindow> window = tn::com::makeObject<CSkinWindow>();
        if (Create(*window, skin) != 0)
            state.SkipWithError("Create failed");
        QPainter p(&screen);
        window->PaintWindow(p, screen.rect());
        p.end();
        state.PauseTiming();
        Drop(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_CreateOnly(benchmark::State& state)
{
    EnsureApp();
    const std::u16string skin = BigSkin(640, 480);
    for (auto _ : state) {
        ComPtr<CSkinWindow> window = tn::com::makeObject<CSkinWindow>();
        Create(*window, skin);
        state.PauseTiming();
        Drop(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateOnly)->Unit(benchmark::kMillisecond);

void BM_ParseSameSkin(benchmark::State& state)
{
    const std::u16string skin = BigSkin(640, 480);
    for (auto _ : state) {
        tn::platform::xml::Document doc;
        benchmark::DoNotOptimize(doc.loadText(std::u16string_view(skin)));
    }
}
BENCHMARK(BM_ParseSameSkin)->Unit(benchmark::kMillisecond);

struct Painted {
    ComPtr<CSkinWindow> window = tn::com::makeObject<CSkinWindow>();
    QImage screen{1024, 768, QImage::Format_RGB32};
    Painted()
    {
        EnsureApp();
        Create(*window, BigSkin(1024, 768));
        QPainter p(&screen);
        window->PaintWindow(p, screen.rect());
    }
};

void BM_FullRepaint(benchmark::State& state)
{
    static Painted painted;
    for (auto _ : state) {
        QPainter p(&painted.screen);
        painted.window->PaintWindow(p, painted.screen.rect());
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

void BM_ElementRepaint32(benchmark::State& state)
{
    static Painted painted;
    for (auto _ : state) {
        QPainter p(&painted.screen);
        painted.window->PaintWindow(p, QRect(100, 100, 32, 32));
    }
}
BENCHMARK(BM_ElementRepaint32)->Unit(benchmark::kMicrosecond);

void BM_FillAndBlit(benchmark::State& state)
{
    QImage buffer(1024, 768, QImage::Format_RGB32);
    QImage screen(1024, 768, QImage::Format_RGB32);
    for (auto _ : state) {
        buffer.fill(0xFF336699);
        QPainter p(&screen);
        p.drawImage(0, 0, buffer);
    }
}
BENCHMARK(BM_FillAndBlit)->Unit(benchmark::kMicrosecond);

QImage ShapedBackground()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(0xFF204060);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 255));
    // Rounded corners of outside colour and a hole inside.
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPoint(i % 2 ? 1919 : 0, i / 2 ? 1079 : 0), 40, 40);
    p.drawRect(900, 500, 100, 50);
    return image;
}

void BM_RegionScan(benchmark::State& state)
{
    const QImage image = ShapedBackground();
    for (auto _ : state)
        benchmark::DoNotOptimize(tn::skin::RegionFromBackground(image, 0xFFFF00FF));
}
BENCHMARK(BM_RegionScan)->Unit(benchmark::kMicrosecond);

void BM_MaskFromColor(benchmark::State& state)
{
    const QImage image = ShapedBackground();
    for (auto _ : state)
        benchmark::DoNotOptimize(image.createMaskFromColor(0xFFFF00FF));
}
BENCHMARK(BM_MaskFromColor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
