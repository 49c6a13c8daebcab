// The skin's drawing next to QPainter's own on the same RGB32 QImage, in one run:
//  - a 32 x 32 picture tiled over 1920 x 1080, and a 3 x 3 image definition (fixed corners and
//    edges, a tiled middle) over the same, beside QPainter::drawTiledPixmap of the picture;
//  - DrawTransparent from 256 x 256 to 512 x 512 beside a plain scaled drawImage;
//  - a transparent 256 x 256 picture and a 32 x 32 definition (a picture over a coloured row)
//    repeated over a 256 x 128 panel: what a window repaints again and again, with the
//    picture's colour key and the definition's piece made once.
// Goals: the tiled picture and the definition within 2x of drawTiledPixmap, the transparent
// copy within 3x of drawImage. Qt fills large areas on its own threads, so on a busy machine
// run with --benchmark_enable_random_interleaving=true and compare medians.

#include "skin/resources/CSkinResources.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/TestKit.h"

#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

using namespace tn::skin;
using namespace tn::skin::testing;
using tn::com::ComPtr;
using tn::com::Variant;

struct Fixture {
    tn::testkit::TempDir dir{"bench-skin"};
    ComPtr<CSkinResources> resources = tn::com::makeObject<CSkinResources>();
    ComPtr<CSkinImageResource> tile, frame, keyed, cell;
    QImage canvas{1920, 1080, QImage::Format_RGB32};

    Fixture()
    {
        EnsureGuiApp();
        const auto pattern = [](int x, int y) { return qRgb(x * 8, y * 8, (x ^ y) * 8); };
        tn::testkit::writeFile(dir / "tile.bmp", Bmp(32, 32, pattern));
        tn::testkit::writeFile(dir / "keyed.bmp", Bmp(256, 256, [](int x, int y) {
                                   return (x / 16 + y / 16) % 3 ? qRgb(x, y, 128) : kMagenta;
                               }));
        resources->SetBase(dir.path().string() + "/");
        tn::platform::xml::Document head;
        head.loadText(
            "<head><imagedef name='frame'>"
            "<imagedef height='32' orientation='horizontal'><imagedef width='32' image='tile.bmp'/>"
            "<imagedef width='*' image='tile.bmp' tileImage='true'/><imagedef width='32' image='tile.bmp'/></imagedef>"
            "<imagedef height='*' orientation='horizontal'><imagedef width='32' image='tile.bmp' tileImage='true'/>"
            "<imagedef width='*' image='tile.bmp' tileImage='true'/>"
            "<imagedef width='32' image='tile.bmp' tileImage='true'/></imagedef>"
            "<imagedef height='32' orientation='horizontal'><imagedef width='32' image='tile.bmp'/>"
            "<imagedef width='*' image='tile.bmp' tileImage='true'/><imagedef width='32' image='tile.bmp'/></imagedef>"
            "</imagedef>"
            "<imagedef name='cell' width='32' height='32'><imagedef height='*' image='tile.bmp'/>"
            "<imagedef height='4' bgcolor='255,0,0'/></imagedef></head>");
        resources->ParseHead(head.root());
        resources->GetImage(Variant(u"tile.bmp"), tile);
        resources->GetImage(Variant(u"frame"), frame);
        resources->GetImage(Variant(u"keyed.bmp"), keyed);
        resources->GetImage(Variant(u"cell"), cell);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PictureTiled(benchmark::State& state)
{
    auto& f = fixture();
    QPainter painter(&f.canvas);
    for (auto _ : state)
        f.tile->Draw(painter, f.canvas.rect(), 0, false, 0, false, true);
}
BENCHMARK(BM_PictureTiled)->Unit(benchmark::kMicrosecond);


void BM_DefinitionThreeByThree(benchmark::State& state)
{
    auto& f = fixture();
    QPainter painter(&f.canvas);
    for (auto _ : state)
        f.frame->Draw(painter, f.canvas.rect(), 0, false, 0, false, false);
}
BENCHMARK(BM_DefinitionThreeByThree)->Unit(benchmark::kMicrosecond);

void BM_QtDrawTiledPixmap(benchmark::State& state)
{
    auto& f = fixture();
    const QPixmap pixmap = QPixmap::fromImage(f.tile->Picture()->Image());
    QPainter painter(&f.canvas);
    for (auto _ : state)
        painter.drawTiledPixmap(f.canvas.rect(), pixmap);
}
BENCHMARK(BM_QtDrawTiledPixmap)->Unit(benchmark::kMicrosecond);

void BM_DrawTransparent256To512(benchmark::State& state)
{
    auto& f = fixture();
    const QImage& source = f.keyed->Picture()->Image();
    QPainter painter(&f.canvas);
    for (auto _ : state)
        DrawTransparent(painter, QRect(0, 0, 512, 512), source, source.rect(), MakeColorRef(255, 0, 255));
}
BENCHMARK(BM_DrawTransparent256To512)->Unit(benchmark::kMicrosecond);

void BM_QtScaledDrawImage256To512(benchmark::State& state)
{
    auto& f = fixture();
    const QImage& source = f.keyed->Picture()->Image();
    QPainter painter(&f.canvas);
    for (auto _ : state)
        painter.drawImage(QRect(0, 0, 512, 512), source);
}
BENCHMARK(BM_QtScaledDrawImage256To512)->Unit(benchmark::kMicrosecond);

void BM_PictureKeyedTiled(benchmark::State& state)
{
    auto& f = fixture();
    QPainter painter(&f.canvas);
    for (auto _ : state)
        f.keyed->Draw(painter, QRect(0, 0, 256, 128), 0, true, MakeColorRef(255, 0, 255), false, true);
}
BENCHMARK(BM_PictureKeyedTiled)->Unit(benchmark::kMicrosecond);

void BM_DefinitionPiecesTiled(benchmark::State& state)
{
    auto& f = fixture();
    QPainter painter(&f.canvas);
    for (auto _ : state)
        f.cell->Draw(painter, QRect(0, 0, 256, 128), 0, false, 0, false, true);
}
BENCHMARK(BM_DefinitionPiecesTiled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
