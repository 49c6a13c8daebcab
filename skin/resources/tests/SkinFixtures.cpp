/*
 * Builds the test pictures, icons, skin description and module image as byte strings in memory,
 * and checks drawn pixels against expected colours. Small pixel functions feed Bmp, and its output
 * goes either into the resources of a module or into files of a skin folder. The quadrant, grid
 * and keyed pictures exist in both places, so one skin description can name them by file or by
 * resource number. LoadSkinFolder runs the folder route in order: the files are written, the base
 * is set, and then the heads are parsed, since those refer to pictures under that base.
 */
#include "skin/resources/tests/SkinFixtures.h"

#include "platform/qt/tests/QtApp.h"
#include "skin/resources/PeResources.h"
#include "tools/testkit/PeFile.h"
#include "tools/testkit/TestKit.h"

#include <QGuiApplication>

#include <sstream>

namespace tn::skin::testing {

namespace pic = platform::picture;

void EnsureGuiApp()
{
    platform::testing::qtApp<QGuiApplication>();
}

std::string Bmp(int w, int h, const std::function<QRgb(int x, int y)>& pixel, pic::testing::BmpOptions options)
{
    // The alpha byte is dropped here: only red, green and blue reach the BMP writer, so 0xFF0000FF
    // and 0x000000FF give the same pixel.
    return pic::testing::bmpFile(w, h, [&](int x, int y) {
        const QRgb c = pixel(x, y);
        return pic::Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))};
    }, options);
}

QRgb GridColour(int cell)
{
    static constexpr QRgb kCells[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                       0xFF00FFFF, 0xFFFF00FF, 0xFF800000, 0xFF008000};
    // The mask keeps the index within the eight entries, so cell 8 wraps round to cell 0.
    return kCells[cell & 7];
}

// The integer division comes before the multiplication, giving row times 4 plus column. Pixel (20,
// 17) is in row 1, column 1, so it takes cell 5, magenta.
QRgb GridPixel(int x, int y) { return GridColour(y / 16 * 4 + x / 16); }

// Column 3 and row 3 share one pixel, so 15 of the 64 pixels are magenta, the colour
// SkinXmlFixture gives as the transparentColor of "keyed".
QRgb KeyedPixel(int x, int y) { return x == 3 || y == 3 ? kMagenta : kBlue; }

QRgb QuadrantPixel(int x, int y) { return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kYellow); }

namespace {

testkit::IconEntry iconEntry(int side, QRgb colour, uint16_t hotX = 0, uint16_t hotY = 0)
{
    return {side, side, testkit::iconImage(side, side, [colour](int, int) { return uint32_t(colour); }), hotX, hotY};
}

}  // namespace

std::string ModuleFixture(const std::string& skinXml)
{
    using testkit::PeResource;
    // Order matters: the first entry is stored below as image 1 and the second as image 2, and the
    // group is built from the same vector with 1 as its id argument. The cursor does likewise with
    // 3.
    const auto icons = std::vector{iconEntry(16, kRed), iconEntry(32, kGreen)};
    const auto cursors = std::vector{iconEntry(32, kBlue, 5, 7)};
    // The bitmaps differ in depth and layout so that several decoding paths are met. RCDATA 12
    // shares its number with a bitmap, so a lookup that ignored the type could return the wrong
    // bytes. Number 99 must stay unused, because the module test expects it to be refused.
    std::vector<PeResource> resources{
        {uint16_t(RT_BITMAP), 12, testkit::bitmapResource(Bmp(4, 4, QuadrantPixel, {.bpp = 8, .fullPalette = true}))},
        {uint16_t(RT_BITMAP), 20, testkit::bitmapResource(Bmp(64, 32, GridPixel, {.bpp = 4}))},
        {uint16_t(RT_BITMAP), 21, testkit::bitmapResource(Bmp(4, 4, QuadrantPixel, {.bpp = 16, .bitfields = true}))},
        {uint16_t(RT_BITMAP), 22, testkit::bitmapResource(Bmp(8, 8, KeyedPixel))},
        {uint16_t(RT_RCDATA), 12, "not the bitmap"},
        {uint16_t(RT_RCDATA), 100, skinXml},
        {uint16_t(RT_ICON), 1, testkit::iconResource(icons[0], false)},
        {uint16_t(RT_ICON), 2, testkit::iconResource(icons[1], false)},
        {uint16_t(RT_GROUP_ICON), 1, testkit::iconGroup(icons, 1, false)},
        {uint16_t(RT_CURSOR), 3, testkit::iconResource(cursors[0], true)},
        {uint16_t(RT_GROUP_CURSOR), 2, testkit::iconGroup(cursors, 3, true)},
    };
    return testkit::peFile(resources);
}

std::string IconFileFixture() { return testkit::iconFile({iconEntry(16, kRed), iconEntry(32, kGreen)}, false); }

// This hotspot differs from the 5, 7 of the module's cursor, so a mix-up of the two sources shows.
std::string CursorFileFixture() { return testkit::iconFile({iconEntry(32, kBlue, 3, 4)}, true); }

std::string SkinXmlFixture(bool numbered)
{
    // The numbers must match the bitmap ids in ModuleFixture. The grid's name has a backslash
    // while WriteSkinFolder creates img/grid.bmp through path parts.
    const std::string quad = numbered ? "12" : "quad.bmp", grid = numbered ? "20" : "img\\grid.bmp",
                      keyed = numbered ? "22" : "keyed.bmp";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tnskin><window name=\"main\"><head>\n"
           "  <font name=\"title\" face=\"굴림\" size=\"10\" bold=\"true\"/>\n"
           "  <font name=\"small\" size=\"8\" italic=\"1\"/>\n"
           "  <imagedef name=\"panel\" bgcolor=\"0,0,255\">\n"
           "    <imagedef height=\"10\" bgcolor=\"255,0,0\"/>\n"
           "    <imagedef height=\"*\" image=\"" + quad + "\" stretchImage=\"true\"/>\n"
           "    <imagedef height=\"10\" bgcolor=\"0,255,0\"/>\n"
           "  </imagedef>\n"
           "  <imagelist name=\"grid\" src=\"" + grid + "\" width=\"16\" height=\"16\"/>\n"
           "  <imagelist name=\"keyed\" src=\"" + keyed + "\" transparentColor=\"255,0,255\"/>\n"
           "  <menu name=\"context\"/>\n"
           "</head><frame/></window></tnskin>\n";
}

void WriteSkinFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "img");
    testkit::writeFile(folder / "quad.bmp", Bmp(4, 4, QuadrantPixel));
    // The grid has 8 bits per pixel here and 4 in the module, so the same colours come from two
    // palette depths.
    testkit::writeFile(folder / "img" / "grid.bmp", Bmp(64, 32, GridPixel, {.bpp = 8}));
    testkit::writeFile(folder / "keyed.bmp", Bmp(8, 8, KeyedPixel));
    testkit::writeFile(folder / "tile.bmp", Bmp(32, 32, [](int x, int y) { return (x + y) % 2 ? kWhite : kGrey; }));
    testkit::writeFile(folder / "icon.ico", IconFileFixture());
    testkit::writeFile(folder / "cursor.cur", CursorFileFixture());
    testkit::writeFile(folder / "skin.xml", SkinXmlFixture());
}

com::HRESULT ParseHeadText(CSkinResources& resources, const std::string& inner)
{
    platform::xml::Document document;
    // The text is inserted unescaped, so it must be well-formed markup; an empty one still gives a
    // valid, empty head.
    if (!document.loadText("<head>" + inner + "</head>"))
        return com::E_FAIL;
    return resources.ParseHead(document.root());
}

std::string ExpectArea(const QImage& image, const QRect& rect, QRgb colour)
{
    // QRect's bottom() and right() are inclusive, hence <=: a rectangle 16 high from 0 ends at 15.
    // An empty rectangle compares nothing and passes.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) != colour) {
                std::ostringstream s;
                // std::hex comes after the coordinates, which therefore stay decimal while both
                // colours print in hexadecimal.
                s << "at " << x << "," << y << ": " << std::hex << image.pixel(x, y) << " not " << colour;
                return s.str();
            }
    // An empty string means that every pixel matched.
    return {};
}

bool LoadSkinFolder(CSkinResources& resources, const std::filesystem::path& folder)
{
    WriteSkinFolder(folder);
    if (!resources.SetBase(folder.string() + "/"))
        return false;
    platform::xml::Document skin;
    if (!skin.loadFile(folder / "skin.xml"))
        return false;
    // Heads are looked for just one level below the root's children, and other elements are passed
    // over. A skin without a head therefore still returns true, while a result other than S_OK
    // stops the load.
    for (const auto& window : skin.root().children())
        for (const auto& head : window.children())
            if (head.name() == "head" && resources.ParseHead(head) != com::S_OK)
                return false;
    return true;
}

}  // namespace tn::skin::testing
