// skin_resources_probe BASE SKIN [--load NAME]... [--refuse NAME]...
//
// Takes BASE as a skin window's resource base, reads the skin description SKIN as a window
// does (a module resource when the base is a module and SKIN a number, else a name resolved
// against the base), parses the `head` of its first window and draws what the fixture's skin
// defines (skin/resources/tests/SkinFixtures.h), checking pixels. Each --load NAME must load
// as an image, each --refuse NAME must not; both print how long they took. Prints one line per
// check ("ok ..." or "FAIL ..."), then "rss KB", and exits 0 when every check passed.

#include "platform/Text.h"
#include "platform/xml/Xml.h"
#include "skin/resources/CSkinResources.h"
#include "skin/resources/tests/SkinFixtures.h"

#include <QGuiApplication>
#include <QPainter>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tn::skin;
using namespace tn::skin::testing;
using tn::com::ComPtr;
using tn::com::Variant;

int failures = 0;

void report(bool ok, const std::string& what, const std::string& detail = {})
{
    std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

Variant text(const std::string& utf8) { return Variant(tn::platform::utf8ToUtf16(utf8).value_or(u"")); }

QImage white(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

// Draws the image resource `name` into a w x h canvas.
QImage draw(CSkinResources& resources, const std::string& name, int w, int h, int index, bool stretch, bool tile)
{
    QImage canvas = white(w, h);
    ComPtr<CSkinImageResource> image;
    if (!resources.GetImage(text(name), image)) {
        report(false, "image " + name, "does not load");
        return canvas;
    }
    QPainter painter(&canvas);
    image->Draw(painter, canvas.rect(), index, false, 0, stretch, tile);
    return canvas;
}

void area(const QImage& image, const QRect& rect, QRgb colour, const std::string& what)
{
    const std::string wrong = ExpectArea(image, rect, colour);
    report(wrong.empty(), what, wrong);
}

bool readSkin(CSkinResources& resources, const std::string& skin, tn::platform::xml::Document& document)
{
    ComPtr<tn::com::IStream> stream;
    uint32_t size = 0;
    if (resources.OpenModuleStream(skin, tn::skin::StreamKind::Document, stream, &size)) {
        std::string bytes(size, '\0');
        tn::com::ULONG done = 0;
        stream->Read(bytes.data(), size, &done);
        return document.loadText(std::string_view(bytes.data(), done));
    }
    const auto url = resources.CombineUrl(skin);
    return url && document.load(*url);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: skin_resources_probe BASE SKIN [--load NAME]... [--refuse NAME]...\n");
        return 2;
    }
    EnsureGuiApp();
    auto resources = tn::com::makeObject<CSkinResources>();
    const std::string base = argv[1];
    report(resources->SetBase(base), "base " + base);
    const bool module = resources->Module().IsLoaded();

    tn::platform::xml::Document document;
    if (!readSkin(*resources, argv[2], document)) {
        report(false, "skin", document.error().reason);
        return 1;
    }
    for (const auto& window : document.root().children())
        if (window.name() == "window") {
            for (const auto& head : window.children())
                if (head.name() == "head")
                    report(resources->ParseHead(head) == tn::com::S_OK, "head");
            break;
        }

    // Fonts.
    ComPtr<CSkinFontResource> font;
    report(resources->GetFont(text("title"), font) && font->Font().pixelSize() == 13 &&
               font->Font().weight() == QFont::Bold,
           "font title");
    // The three-row definition: red 10, the quadrants stretched, green 10, on blue.
    const QImage panel = draw(*resources, "panel", 20, 40, 0, true, false);
    area(panel, QRect(0, 0, 20, 10), kRed, "panel top");
    area(panel, QRect(0, 10, 10, 10), kRed, "panel middle, first quadrant");
    area(panel, QRect(10, 20, 10, 10), kYellow, "panel middle, last quadrant");
    area(panel, QRect(0, 30, 20, 10), kGreen, "panel bottom");
    // Image lists: a cell stretched and tiled, the keyed one on white.
    ComPtr<CSkinImageResource> grid;
    report(resources->GetImage(text("grid"), grid) && grid->Count() == 8, "grid of 8 cells");
    for (int cell : {0, 5, 7}) {
        area(draw(*resources, "grid", 40, 24, cell, true, false), QRect(0, 0, 40, 24), GridColour(cell),
             "grid cell " + std::to_string(cell) + " stretched");
        area(draw(*resources, "grid", 37, 21, cell, false, true), QRect(0, 0, 37, 21), GridColour(cell),
             "grid cell " + std::to_string(cell) + " tiled");
    }
    const QImage keyed = draw(*resources, "keyed", 24, 24, 0, true, false);
    area(keyed, QRect(9, 0, 3, 24), kWhite, "keyed cross shows the background");
    area(keyed, QRect(0, 0, 9, 9), kBlue, "keyed field");
    // A picture tiled.
    const std::string quad = module ? "12" : "quad.bmp";
    const QImage tiled = draw(*resources, quad, 10, 10, 0, false, true);
    area(tiled, QRect(4, 4, 2, 2), kRed, "picture tiled, second tile");
    area(tiled, QRect(8, 2, 2, 2), kBlue, "picture tiled, cut tile");

    // Icons and cursors: from the module, never from the web.
    ComPtr<CSkinIconResource> icon;
    ComPtr<CSkinCursorResource> cursor;
    if (module) {
        report(resources->GetIcon(text("1"), icon), "module icon 1");
        report(resources->GetCursor(text("2"), cursor) && cursor->Cursor().hotSpot() == QPoint(5, 7), "module cursor 2");
    } else {
        report(!resources->GetIcon(text("icon.ico"), icon), "no icon from the web");
        report(resources->GetCursor(text("IDC_hand"), cursor) && cursor->IsSystem(), "system cursor");
    }

    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i], name = argv[i + 1];
        const auto start = std::chrono::steady_clock::now();
        const uint64_t decodedBefore = resources->PicturesDecoded();
        ComPtr<CSkinImageResource> image;
        const bool loaded = resources->GetImage(text(name), image);
        const auto took = std::chrono::steady_clock::now() - start;
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        // Decodes counted, the time for the log.
        report(loaded == (option == "--load"), (loaded ? "loaded " : "refused ") + name + " decoded " +
                                                   std::to_string(resources->PicturesDecoded() - decodedBefore) + " " +
                                                   std::to_string(ms) + " ms");
    }

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("rss %ld\n", usage.ru_maxrss);
    return failures ? 1 : 0;
}
