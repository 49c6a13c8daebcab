// One marquee step of a text element (its timer tick, then the 300 x 20 strip painted again
// over the window's background, as the window repaints it) beside QPainter::drawText of the same
// string into a QImage of that size, in one run (offscreen). Goal: the step within 3x of
// drawText.

#include "platform/qt/tests/QtApp.h"
#include "platform/xml/Xml.h"
#include "skin/elements/CSkinFrame.h"
#include "skin/elements/CSkinText.h"
#include "skin/elements/tests/RecordingSite.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>


namespace {

using tn::com::ComPtr;

constexpr int kWidth = 300, kHeight = 20;
constexpr const char* kText = "Tavenora - a long song title by a band with a long name, scrolling along (live)";

void EnsureApp() { tn::platform::testing::qtApp<QGuiApplication>(); }

void BM_MarqueeStep(benchmark::State& state)
{
    EnsureApp();
    tn::platform::xml::Document doc;
    const std::string xml = std::string("<frame><text marquee=\"true\" scrollAmount=\"2\" scrollDelay=\"50\" "
                                        "color=\"255,255,255\">") + kText + "</text></frame>";
    if (!doc.loadText(xml)) {
        state.SkipWithError("no skin");
        return;
    }
    auto resources = tn::com::makeObject<tn::skin::CSkinResources>();
    tn::skin::testing::RecordingSite site;
    auto root = tn::com::makeObject<tn::skin::CSkinFrame>();
    root->Init(doc.root(), resources.get(), nullptr);
    root->CreateElementWindow(&site);
    const QRect client(0, 0, kWidth, kHeight);
    root->MoveElement(client, true);
    auto* text = static_cast<tn::skin::CSkinText*>(root->Children().front());

    QImage background(kWidth, kHeight, QImage::Format_RGB32);
    background.fill(QColor(30, 30, 60));
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter first(&screen);
        root->PaintElement(first, &client);  // measures and starts the marquee
    }
    if (!text->MarqueeTimer()) {
        state.SkipWithError("the marquee did not start");
        return;
    }
    for (auto _ : state) {
        text->OnElementTimer(text->MarqueeTimer());
        QPainter painter(&screen);
        painter.drawImage(0, 0, background);
        root->PaintElement(painter, &client);
    }
    root->DestroyElementWindow();
}
BENCHMARK(BM_MarqueeStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QtDrawText(benchmark::State& state)
{
    EnsureApp();
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    screen.fill(QColor(30, 30, 60));
    const QString text = QString::fromUtf8(kText);
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(0, 15), text);
    }
}
BENCHMARK(BM_QtDrawText)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
