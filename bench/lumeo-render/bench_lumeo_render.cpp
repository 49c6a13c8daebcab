// One frame of lumeo at 640 x 480 beside QPainter's plainest copy of the same size, in one run:
//  - RenderFrame: two backdrops fading into each other, a 600 x 300 box averaged over them, 40
//    buttons and a 600 x 300 pane added on top (what the visualisation plug-in draws into),
//    then the hand-off into the window's front image (LumeoWindow::Present);
//  - QPainter::drawImage of a 640 x 480 RGB32 image onto another.
// Goals: a frame within 2.5 ms (a tenth of the 40-fps period) and within 20x of the copy.
// Offscreen (QT_QPA_PLATFORM=offscreen is set when nothing else is).

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "standalone-player/forms/LumeoWindow.h"
#include "standalone-player/forms/tests/NoWindowEvents.h"
#include "tools/testkit/TestKit.h"
#include "ui/Painting.h"

namespace {

using namespace tn::lumeo;

void SaveBmp(const std::filesystem::path& path, int w, int h, int seed) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 3 + seed) & 255, (y * 5 + seed) & 255, (x ^ y) & 255));
    image.save(QString::fromStdString(path.string()), "BMP");
}

struct Scene {
    tn::testkit::TempDir dir{"bench-lumeo-render"};
    tn::lumeo::testing::NoWindowEvents events;
    CSpriteWindow sprites;
    std::unique_ptr<LumeoWindow> window;

    Scene() {
        SaveBmp(dir / "tile-a.bmp", 64, 64, 10);
        SaveBmp(dir / "tile-b.bmp", 64, 64, 90);
        SaveBmp(dir / "box.bmp", 600, 300, 40);
        SaveBmp(dir / "button.bmp", 28, 22, 200);
        SpriteWindowSetup setup;
        setup.skinFolder = dir.path().string() + "/";
        setup.defaultFolder = setup.skinFolder;
        setup.width = 640;
        setup.height = 480;
        window = std::make_unique<LumeoWindow>(sprites, events);
        sprites.CreateMainWindow(setup, window.get(), nullptr);
        sprites.CreateImageSprite(0, "tile-a.bmp", 0, 0, CSprite::kPlain, 1);
        sprites.CreateImageSprite(1, "tile-b.bmp", 0, 0, CSprite::kPlain, 1);
        sprites.CreateImageSprite(10, "box.bmp", 0, 0, CSprite::kPlain, 1);
        sprites.CreateTextSprite(11, 0x202020, 600, 300, CSprite::kPlain, 1);
        for (int i = 0; i < 40; ++i) sprites.CreateImageSprite(50 + i, "button.bmp", 0, 0, CSprite::kButton, 1);
        {
            auto lock = sprites.LockFrame();
            sprites.GetSprite(10)->SetBlend(kBlendAverage);
            sprites.GetSprite(11)->SetBlend(kBlendAdd);
            for (int slot : {10, 11}) {
                sprites.GetSprite(slot)->SetPosition(20, 40);
                sprites.GetSprite(slot)->SetVisible(true);
            }
            for (int i = 0; i < 40; ++i) {
                CSprite& b = *sprites.GetSprite(50 + i);
                b.SetPosition(20 + (i % 10) * 60, 360 + (i / 10) * 26);
                b.SetVisible(true);
            }
        }
        sprites.SwitchPageSprite(0, true);
        window->resize(640, 480);
        window->show();
        sprites.SetVisible(true);
    }
};

void BM_LumeoFrame640x480(benchmark::State& state) {
    Scene scene;  // not static: its window must go before the application does
    int frame = 0;
    for (auto _ : state) {
        // Keep the backdrops fading: a switch every 16 frames.
        if (++frame % 16 == 0) scene.sprites.SwitchPageSprite(frame / 16 % 2, true);
        scene.sprites.RenderFrame();
    }
}
BENCHMARK(BM_LumeoFrame640x480)->Unit(benchmark::kMicrosecond);

void BM_QtDrawImage640x480(benchmark::State& state) {
    QImage source(640, 480, QImage::Format_RGB32), target(640, 480, QImage::Format_RGB32);
    source.fill(qRgb(10, 120, 200));
    QPainter painter(&target);
    for (auto _ : state) painter.drawImage(0, 0, source);
}
BENCHMARK(BM_QtDrawImage640x480)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tn::ui::SetUpPainting();  // as lumeo paints
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
