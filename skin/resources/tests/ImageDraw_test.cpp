// Drawing: pictures in pieces, tiled and stretched, image list cells, the transparent copy,
// image definitions' layout and repetition, natural sizes. Pixels are compared exactly.

#include "skin/resources/CSkinResources.h"
#include "skin/resources/ImageDraw.h"
#include "skin/resources/tests/SkinFixtures.h"
#include "tools/testkit/TestKit.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using namespace testing;
using com::ComPtr;
using com::Variant;

// A canvas whose every pixel differs from its neighbours and from the pictures' colours.
QRgb backdrop(int x, int y) { return qRgb(10 + x % 200, 20 + y % 200, 77); }

// The backdrop depends on the position alone, so compare() can work it out again and no untouched
// copy has to be kept. Red runs from 10 to 209 with x and green from 20 to 219 with y, so no
// channel overflows.
QImage canvas(int w, int h)
{
    // Format_RGB32 reads back with full alpha, as qRgb() produces it, so pixels can be compared
    // with plain equality.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, backdrop(x, y));
    return image;
}

// Every pixel against the expectation (nullopt: the backdrop); the first few that differ.
std::string compare(const QImage& image, const std::function<std::optional<QRgb>(int x, int y)>& expected)
{
    std::string wrong;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = expected(x, y).value_or(backdrop(x, y));
            // The counter is raised before its limit is tested, so every wrong pixel is counted
            // though only three are listed.
            if (image.pixel(x, y) != want && ++count <= 3)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
        }
    // An empty string means that all pixels match, which lets the tests compare with "" and get
    // the positions printed on failure.
    return count ? std::to_string(count) + " wrong: " + wrong : "";
}

// Nearest neighbour as the drawing promises it: the source pixel under each centre.
int sample(int d, int destLength, int srcLength) { return int((2 * int64_t(d) + 1) * srcLength / (2 * int64_t(destLength))); }

// Gives each test a skin folder of its own and a CSkinResources based on it. The usual course is
// head() to define images by markup, image() to look one up by name, Draw() onto a canvas(), and
// compare() against a function that computes each expected pixel. Pixels outside the drawn area
// are checked too, so painting beyond the rectangle fails as surely as a wrong colour.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        // The files have to exist before SetBase() is pointed at their folder; the base is passed
        // with its closing slash.
        WriteSkinFolder(dir.path() / "skin");
        ASSERT_TRUE(resources->SetBase((dir.path() / "skin").string() + "/"));
    }
    // The name may be a file in the skin folder or one defined through head(), which then has to
    // run first. EXPECT_TRUE is used since gtest's fatal checks need a function returning void.
    ComPtr<CSkinImageResource> image(const char16_t* name)
    {
        ComPtr<CSkinImageResource> r;
        EXPECT_TRUE(resources->GetImage(Variant(name), r));
        return r;
    }
    // A failure here returns from head() only; the test body goes on.
    void head(const std::string& inner) { ASSERT_EQ(ParseHeadText(*resources, inner), com::S_OK); }
    // Declared before the resources and therefore destroyed after them.
    testkit::TempDir dir{"skin-draw"};
    ComPtr<CSkinResources> resources = com::makeObject<CSkinResources>();
};

TEST_F(Drawing, PicturesRepeatDownTheLeftEdgeFillTiledAndStretchOnce)
{
    const auto quad = image(u"quad.bmp");  // 4 x 4
    // Neither 10 nor 9 nor 150 is a multiple of 4, so the last column and row of pieces are cut: a
    // height of 9 takes rows of 4, 4 and 1.
    for (const QRect rect : {QRect(1, 2, 10, 9), QRect(1, 2, 10, 150)}) {  // narrow and tall too
        const auto inRect = [&](int x, int y) { return rect.contains(x, y); };
        struct Case {
            const char* what;
            bool stretch, tile;
            std::function<std::optional<QRgb>(int, int)> expected;
        };
        const Case cases[] = {
            {"pieces", false, false,
             [&](int x, int y) -> std::optional<QRgb> {
                 // Without tiling the picture is repeated downwards only, so columns from the
                 // fourth on keep the backdrop.
                 if (!inRect(x, y) || x - rect.left() >= 4)
                     return std::nullopt;
                 return QuadrantPixel((x - rect.left()) % 4, (y - rect.top()) % 4);
             }},
            {"tiled", false, true,
             [&](int x, int y) -> std::optional<QRgb> {
                 if (!inRect(x, y))
                     return std::nullopt;
                 return QuadrantPixel((x - rect.left()) % 4, (y - rect.top()) % 4);
             }},
            {"stretched", true, false,
             [&](int x, int y) -> std::optional<QRgb> {
                 if (!inRect(x, y))
                     return std::nullopt;
                 // For a width of 10 and 4 source columns, column 1 gives 3 * 4 / 20 = 0 and
                 // column 2 gives 5 * 4 / 20 = 1, so the source columns get 2, 3, 2 and 3 columns
                 // in turn.
                 return QuadrantPixel(sample(x - rect.left(), 10, 4), sample(y - rect.top(), rect.height(), 4));
             }},
        };
        for (const Case& c : cases) {
            // Larger than both rectangles on all sides, so that spilling over any edge is noticed.
            QImage target = canvas(14, 160);
            QPainter painter(&target);
            quad->Draw(painter, rect, 0, false, 0, c.stretch, c.tile);
            painter.end();
            EXPECT_EQ(compare(target, c.expected), "") << c.what << " " << rect.height();
        }
    }
    // Through a translated painter, and into a rectangle far larger than the device.
    QImage target = canvas(14, 14);
    QPainter painter(&target);
    // The shift puts the rectangle's corner (4, 3) on device pixel (1, 2), and its 8 rows end
    // before row 10.
    painter.translate(-3, -1);
    quad->Draw(painter, QRect(4, 3, 40000000, 8), 0, false, 0, true, false);
    painter.end();
    EXPECT_EQ(compare(target, [](int x, int y) -> std::optional<QRgb> {
                  if (x < 1 || y < 2 || y >= 10)
                      return std::nullopt;
                  // Over 40 million columns each source column covers 10 million, so the whole
                  // visible part shows source column 0. There is no right-hand limit to test, as
                  // the rectangle runs past the canvas.
                  return QuadrantPixel(sample(x - 1, 40000000, 4), sample(y - 2, 8, 4));
              }),
              "");
}

TEST_F(Drawing, ImageListCellsDrawAloneWhateverTheWay)
{
    head("<imagelist name='grid' src='img/grid.bmp' width='16' height='16'/>"
         "<imagelist name='greenless' src='img/grid.bmp' width='16' height='16' transparentColor='0,255,0'/>"
         "<imagelist name='keyed' src='keyed.bmp' transparentColor='255,0,255'/>");
    const auto grid = image(u"grid");
    ASSERT_EQ(grid->Count(), 8);
    // Cells are numbered along the rows, four to a row: cell 5 is column 1 of row 1 and starts at
    // (16, 16).
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(grid->ImageList()->CellRect(i), QRect(16 * (i % 4), 16 * (i / 4), 16, 16));
    struct Case {
        const char* what;
        const char16_t* list;
        int index;
        bool transparent;
        // A key given by the list wins over this one and applies even when transparent is false;
        // this one counts only for a list without a key.
        COLORREF key;
        bool stretch, tile;
        QRect rect;
        std::function<std::optional<QRgb>(int, int)> inside;  // relative to the rect
    };
    // Each grid cell has a single colour, so a matching key removes the cell entirely and only the
    // backdrop may be left. An index past the end or below zero also draws nothing, and does not
    // fall back to another cell.
    const Case cases[] = {
        {"a cell stretched", u"grid", 5, false, 0, true, false, QRect(2, 2, 48, 40),
         [](int, int) { return GridColour(5); }},
        {"a cell tiled without gaps", u"grid", 6, false, 0, false, true, QRect(0, 3, 45, 37),
         [](int, int) { return GridColour(6); }},
        {"a cell in pieces", u"grid", 3, false, 0, false, false, QRect(1, 1, 40, 40),
         [](int x, int) -> std::optional<QRgb> { return x < 16 ? std::optional(GridColour(3)) : std::nullopt; }},
        {"the caller's key", u"grid", 2, true, MakeColorRef(0, 0, 255), false, true, QRect(0, 0, 20, 20),
         [](int, int) -> std::optional<QRgb> { return std::nullopt; }},
        {"the list's key over the caller's", u"greenless", 1, true, MakeColorRef(255, 0, 0), true, false,
         QRect(0, 0, 30, 30), [](int, int) -> std::optional<QRgb> { return std::nullopt; }},
        {"the list's key while the caller wants none", u"keyed", 0, false, 0, true, false, QRect(4, 4, 24, 24),
         [](int x, int y) -> std::optional<QRgb> {
             // The 8 x 8 picture fills 24 x 24, so each source pixel covers a 3 x 3 block: column
             // 7 reads source column 2.
             const QRgb c = KeyedPixel(x / 3, y / 3);
             return c == kMagenta ? std::nullopt : std::optional(c);
         }},
        {"a cell it does not have", u"grid", 8, false, 0, true, false, QRect(0, 0, 50, 50),
         [](int, int) -> std::optional<QRgb> { return std::nullopt; }},
        {"a negative cell", u"grid", -1, false, 0, true, false, QRect(0, 0, 50, 50),
         [](int, int) -> std::optional<QRgb> { return std::nullopt; }},
    };
    for (const Case& c : cases) {
        // A little larger than the biggest rectangle, leaving a border that must stay untouched.
        QImage target = canvas(52, 52);
        QPainter painter(&target);
        image(c.list)->Draw(painter, c.rect, c.index, c.transparent, c.key, c.stretch, c.tile);
        painter.end();
        EXPECT_EQ(compare(target,
                          [&](int x, int y) -> std::optional<QRgb> {
                              // The expectations count from the rectangle's corner, so the
                              // position is shifted before the call.
                              return c.rect.contains(x, y) ? c.inside(x - c.rect.left(), y - c.rect.top())
                                                           : std::nullopt;
                          }),
                  "")
            << c.what;
    }
}

TEST_F(Drawing, TheTransparentColourKeepsExactlyItsPixels)
{
    const auto keyed = image(u"keyed.bmp");  // 8 x 8, a magenta cross on blue
    const COLORREF magenta = MakeColorRef(255, 0, 255);
    // At scale 1 the picture fits exactly and both ways must agree; at 3 stretching enlarges it
    // while pieces repeat it at its own size.
    for (int scale : {1, 3})
        for (bool stretch : {false, true}) {
            const QRect rect(5, 6, 8 * scale, 8 * scale);
            QImage target = canvas(40, 40);
            QPainter painter(&target);
            keyed->Draw(painter, rect, 0, true, magenta, stretch, false);
            painter.end();
            EXPECT_EQ(compare(target,
                              [&](int x, int y) -> std::optional<QRgb> {
                                  if (!rect.contains(x, y))
                                      return std::nullopt;
                                  // At scale 3, offset 10 reads source pixel 3 when stretched, but
                                  // pixel 2 of the second piece when repeated downwards.
                                  const int sx = stretch ? (x - rect.left()) / scale : (x - rect.left()) % 8;
                                  const int sy = stretch ? (y - rect.top()) / scale : (y - rect.top()) % 8;
                                  // Pieces form a single column, as wide as the picture, whatever
                                  // the rectangle's width.
                                  if (!stretch && x - rect.left() >= 8)
                                      return std::nullopt;
                                  const QRgb c = KeyedPixel(sx, sy);
                                  return c == kMagenta ? std::nullopt : std::optional(c);
                              }),
                      "")
                << "scale " << scale << (stretch ? " stretched" : " in pieces");
        }
    // Another key on the same picture: the blue is kept out now, the cross shows.
    {
        QImage target = canvas(20, 20);
        QPainter painter(&target);
        // Tiled into 16 x 8, which holds two whole pieces side by side. The same resource was just
        // drawn with magenta as its key, so a result kept from then would show here.
        keyed->Draw(painter, QRect(0, 0, 16, 8), 0, true, MakeColorRef(0, 0, 255), false, true);
        painter.end();
        EXPECT_EQ(compare(target,
                          [](int x, int y) -> std::optional<QRgb> {
                              if (x >= 16 || y >= 8 || KeyedPixel(x % 8, y) != kMagenta)
                                  return std::nullopt;
                              return kMagenta;
                          }),
                  "");
    }
    // Straight through DrawTransparent, from part of the picture, and opaque for comparison.
    QImage target = canvas(20, 20);
    QPainter painter(&target);
    // The source rectangle is the middle 4 x 4 of the picture, doubled in size. The two targets do
    // not touch, so neither drawing can hide a mistake of the other.
    DrawTransparent(painter, QRect(0, 0, 8, 8), keyed->Picture()->Image(), QRect(2, 2, 4, 4), magenta);
    DrawStretched(painter, QRect(10, 10, 8, 8), keyed->Picture()->Image(), QRect(2, 2, 4, 4));
    painter.end();
    EXPECT_EQ(compare(target,
                      [](int x, int y) -> std::optional<QRgb> {
                          if (x < 8 && y < 8) {
                              // Column 5 of the target reads source column 2 + 5 / 2 = 4.
                              const QRgb c = KeyedPixel(2 + x / 2, 2 + y / 2);
                              return c == kMagenta ? std::nullopt : std::optional(c);
                          }
                          // Without a key the magenta pixels are painted like the others.
                          if (x >= 10 && x < 18 && y >= 10 && y < 18)
                              return KeyedPixel(2 + (x - 10) / 2, 2 + (y - 10) / 2);
                          return std::nullopt;
                      }),
              "");
}

TEST_F(Drawing, DefinitionsShareTheirLengthByFixedSizesAndWeights)
{
    // In "rows" the fixed parts take 10 + 10 of 100 and the star gets the other 80, rows 10 to 89.
    // In "overflow" the fixed parts alone ask for 120, so the star gets nothing and the last part
    // is cut to the 40 rows that remain.
    head("<imagedef name='rows'><imagedef height='10' bgcolor='255,0,0'/><imagedef height='*' bgcolor='0,255,0'/>"
         "<imagedef height='10' bgcolor='0,0,255'/></imagedef>"
         "<imagedef name='weights' orientation='horizontal'><imagedef width='1*' bgcolor='255,0,0'/>"
         "<imagedef width='2*' bgcolor='0,255,0'/></imagedef>"
         "<imagedef name='overflow' bgcolor='128,128,128'><imagedef height='60' bgcolor='255,0,0'/>"
         "<imagedef height='*' bgcolor='0,255,0'/><imagedef height='60' bgcolor='0,0,255'/></imagedef>"
         "<imagedef name='framed' bgcolor='255,255,0' image='quad.bmp' stretchImage='true' transparentColor='0,0,255'/>");
    struct Case {
        // Needs at least four characters, since the failure message prints the first four.
        const char16_t* name;
        QRect rect;
        std::function<QRgb(int, int)> inside;  // relative to the rect
    };
    const Case cases[] = {
        {u"rows", QRect(0, 0, 5, 100), [](int, int y) { return y < 10 ? kRed : y < 90 ? kGreen : kBlue; }},
        {u"weights", QRect(0, 0, 10, 3), [](int x, int) { return x < 4 ? kRed : kGreen; }},
        {u"overflow", QRect(0, 0, 3, 100), [](int, int y) { return y < 60 ? kRed : kBlue; }},
        // The background shows where the picture is transparent.
        {u"framed", QRect(0, 0, 8, 8), [](int x, int y) { return x < 4 && y >= 4 ? kYellow : QuadrantPixel(x / 2, y / 2); }},
    };
    for (const Case& c : cases) {
        QImage target = canvas(12, 102);
        QPainter painter(&target);
        // None of the outer definitions has a size of its own, so they are laid out over the whole
        // rectangle.
        image(c.name)->Draw(painter, c.rect, 0, false, 0, true, false);
        painter.end();
        EXPECT_EQ(compare(target,
                          [&](int x, int y) -> std::optional<QRgb> {
                              // All the rectangles start at (0, 0), so canvas positions can be
                              // passed on without a shift.
                              return c.rect.contains(x, y) ? std::optional(c.inside(x, y)) : std::nullopt;
                          }),
                  "")
            << std::string(c.name, c.name + 4);
    }
}

TEST_F(Drawing, DefinitionsRepeatInPiecesLaidOutInTheirOwnRect)
{
    // 3 x 3 pieces: green over a red last row; a piece cut to one row holds only the red one.
    head("<imagedef name='piece' width='3' height='3'><imagedef height='*' bgcolor='0,255,0'/>"
         "<imagedef height='1' bgcolor='255,0,0'/></imagedef>"
         "<imagedef name='dot' width='1' height='1' image='quad.bmp'/>");
    // Fetched once and kept, because the redefinition further down has to reach an object that is
    // already held.
    const auto piece = image(u"piece");
    for (bool tile : {false, true})
        for (const QRect rect : {QRect(2, 1, 10, 10), QRect(0, 0, 100, 61), QRect(1, 1, 2, 2)}) {
            QImage target = canvas(104, 64);
            QPainter painter(&target);
            piece->Draw(painter, rect, 0, false, 0, false, tile);
            painter.end();
            EXPECT_EQ(compare(target,
                              [&](int x, int y) -> std::optional<QRgb> {
                                  const int dx = x - rect.left(), dy = y - rect.top();
                                  if (!rect.contains(x, y) || (!tile && dx >= 3))
                                      return std::nullopt;
                                  // The height left for this piece, 3 at most. At dy 9 of 10 it is
                                  // min(3, 10 - 9) = 1, so the piece's only row is its last and
                                  // must be red; cutting off a finished 3 x 3 piece would leave
                                  // green there.
                                  const int rowHeight = std::min(3, rect.height() - dy / 3 * 3);
                                  return dy % 3 == rowHeight - 1 ? kRed : kGreen;
                              }),
                      "")
                << (tile ? "tiled " : "") << rect.width() << "x" << rect.height();
        }
    // Redefined, the same image paints the new pieces, not those of an earlier paint.
    head("<imagedef name='piece' width='3' height='3' bgcolor='0,0,255'/>");
    {
        QImage target = canvas(104, 64);
        QPainter painter(&target);
        // Same rectangle and flags as one of the draws above, so pieces kept from that paint would
        // come out green and red instead of blue.
        piece->Draw(painter, QRect(0, 0, 100, 61), 0, false, 0, false, true);
        painter.end();
        EXPECT_EQ(compare(target,
                          [](int x, int y) -> std::optional<QRgb> {
                              return x < 100 && y < 61 ? std::optional(kBlue) : std::nullopt;
                          }),
                  "");
    }
    // One-pixel pieces over a rectangle of a million squared: only what the device shows.
    QImage target = canvas(64, 64);
    QPainter painter(&target);
    // That makes 10^12 pieces for a device of 4096 pixels, so the work has to be limited to the
    // visible part for the test to finish.
    image(u"dot")->Draw(painter, QRect(0, 0, 1000000, 1000000), 0, false, 0, false, true);
    painter.end();
    // The picture is not stretched, so a piece of one pixel has room only for its top left corner,
    // which is red.
    EXPECT_EQ(compare(target, [](int, int) { return std::optional(kRed); }), "");
}

TEST_F(Drawing, NaturalSizes)
{
    head("<imagedef name='wide' width='*' height='10'/><imagedef name='box' width='7' height='3*'/>"
         "<imagelist name='grid' src='img/grid.bmp' width='16' height='16'/>");
    struct Case {
        const char16_t* name;
        // A star, with or without a weight, makes that direction not fixed, and its natural size
        // is then 0.
        bool fixedWidth, fixedHeight;
        int width, height;
    };
    // An image list reports the size of a cell, not of the whole picture. The icon counts as fixed
    // in both directions and still reports -1, so being fixed does not promise a positive size.
    for (const Case& c : {Case{u"wide", false, true, 0, 10}, Case{u"box", true, false, 7, 0},
                          Case{u"grid", true, true, 16, 16}, Case{u"keyed.bmp", true, true, 8, 8},
                          Case{u"icon.ico", true, true, -1, -1}}) {
        const auto r = image(c.name);
        EXPECT_EQ(r->IsFixedWidth(), c.fixedWidth);
        EXPECT_EQ(r->IsFixedHeight(), c.fixedHeight);
        EXPECT_EQ(r->GetNaturalWidth(), c.width);
        EXPECT_EQ(r->GetNaturalHeight(), c.height);
    }
    // A resource that was never given an image answers with zeros.
    const auto nothing = com::makeObject<CSkinImageResource>();
    EXPECT_EQ(nothing->GetNaturalWidth(), 0);
    EXPECT_EQ(nothing->GetNaturalHeight(), 0);
    EXPECT_EQ(nothing->Count(), 0);
}

}  // namespace
}  // namespace tn::skin
