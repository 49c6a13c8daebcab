// CBitmap's pixel operations on small synthetic pictures.

#include "ui/CBitmap.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <limits>

#include "tools/testkit/TestKit.h"
#include "ui/Dib.h"
#include "ui/Fonts.h"
#include "ui/tests/QtTestApp.h"

namespace tn::ui {
namespace {

constexpr CBitmap::Colour kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kMagenta = 0xFF00FF;

// A w x 1 source whose column c holds colour c + 1.
CBitmap columns(int w, int h = 1) {
    CBitmap b;
    EXPECT_TRUE(b.Create(w, h, 0));
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) b.SetPixel(x, y, CBitmap::Colour(x + 1));
    return b;
}

TEST(CBitmap, CreateMakesBottomUpRowsPaddedToFourBytes) {
    struct Case {
        int w, h, stride;
    } cases[] = {{2048, 24, 6144}, {5, 1, 16}, {1, 1, 4}, {4, 2, 12}, {3, 3, 12}};
    for (const auto& c : cases) {
        CBitmap b;
        ASSERT_TRUE(b.Create(c.w, c.h, 0x123456));
        EXPECT_EQ(b.GetStride(), c.stride);
        EXPECT_EQ(b.GetPixel(c.w - 1, c.h - 1), 0x123456u);
    }
    CBitmap b;
    ASSERT_TRUE(b.Create(2, 2, 0));
    b.SetPixel(0, 1, 0x0A0B0C);  // the bottom line is the first row in memory
    EXPECT_EQ(b.Bits()[0], 0x0A);  // blue
    EXPECT_EQ(b.Bits()[1], 0x0B);
    EXPECT_EQ(b.Bits()[2], 0x0C);  // red
    EXPECT_FALSE(b.Create(0, 5, 0));
    EXPECT_FALSE(b.Create(100000, 100000, 0));
    EXPECT_EQ(b.GetHandle(), nullptr);
}

TEST(CBitmap, StretchTiledPlacesThreeZones) {
    const CBitmap source = columns(30);
    CBitmap target;
    ASSERT_TRUE(target.Create(100, 1, 0xEEEEEE));
    target.StretchTiled(&source, 10, 20, 95);
    std::vector<CBitmap::Colour> got;
    for (int x = 0; x < 100; ++x) got.push_back(target.GetPixel(x, 0));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(got[x], CBitmap::Colour(x + 1)) << x;           // left zone
    for (int x = 10; x < 85; ++x) EXPECT_EQ(got[x], CBitmap::Colour(11 + (x - 10) % 10)) << x;  // copies at 10..80
    for (int x = 85; x < 95; ++x) EXPECT_EQ(got[x], CBitmap::Colour(21 + x - 85)) << x;     // right zone over 80's
    for (int x = 95; x < 100; ++x) EXPECT_EQ(got[x], 0xEEEEEEu) << x;

    // An empty middle zone copies the outer zones and ends.
    CBitmap empty;
    ASSERT_TRUE(empty.Create(40, 1, 0xEEEEEE));
    empty.StretchTiled(&source, 20, 20, 40);
    EXPECT_EQ(empty.GetPixel(19, 0), 20u);
    EXPECT_EQ(empty.GetPixel(20, 0), 0xEEEEEEu);  // the right zone [20, 30) ends at 40
    EXPECT_EQ(empty.GetPixel(29, 0), 0xEEEEEEu);
    EXPECT_EQ(empty.GetPixel(30, 0), 21u);
    empty.StretchTiled(&source, 25, 5, 40);  // reversed zones: no endless loop either
    empty.StretchTiled(nullptr, 1, 2, 3);
}

TEST(CBitmap, CopiesClipToBothBitmaps) {
    const CBitmap source = columns(4, 4);
    CBitmap target;
    ASSERT_TRUE(target.Create(3, 3, 0));
    target.CopyFrom(&source, -1, 1, 10, 10, 0, 0);  // partly outside the target
    EXPECT_EQ(target.GetPixel(0, 1), 2u);
    EXPECT_EQ(target.GetPixel(2, 2), 4u);
    EXPECT_EQ(target.GetPixel(0, 0), 0u);
    target.Fill(0);
    target.CopyRect(source, 0, 0, 3, -2, 5, 5);  // partly outside the source
    EXPECT_EQ(target.GetPixel(0, 2), 4u);
    EXPECT_EQ(target.GetPixel(1, 2), 0u);
    EXPECT_EQ(target.GetPixel(0, 1), 0u);
    target.CopyFrom(nullptr, 0, 0, 1, 1, 0, 0);
    // Within one bitmap, overlapping.
    CBitmap row = columns(6);
    row.CopyFrom(&row, 1, 0, 5, 1, 0, 0);
    for (int x = 1; x < 6; ++x) EXPECT_EQ(row.GetPixel(x, 0), CBitmap::Colour(x));
    // Columns take the source's full height.
    CBitmap tall;
    ASSERT_TRUE(tall.Create(5, 4, 0));
    tall.CopyColumns(&source, 2, 1, 2);
    EXPECT_EQ(tall.GetPixel(2, 3), 2u);
    EXPECT_EQ(tall.GetPixel(3, 0), 3u);
    EXPECT_EQ(tall.GetPixel(4, 0), 0u);
}

TEST(CBitmap, TransparentDrawLeavesKeyColourPixels) {
    CBitmap sprite;
    ASSERT_TRUE(sprite.Create(2, 2, kMagenta));
    sprite.SetPixel(1, 0, kRed);
    CBitmap back;
    ASSERT_TRUE(back.Create(3, 3, kBlue));
    back.DrawTransparent(sprite, 1, 1, kMagenta);
    EXPECT_EQ(back.GetPixel(2, 1), kRed);
    EXPECT_EQ(back.GetPixel(1, 1), kBlue);
    EXPECT_EQ(back.GetPixel(2, 2), kBlue);
    EXPECT_EQ(sprite.GetPixel(0, 0), kMagenta);  // the source is unchanged
    CBitmap::BlitTransparent(back, sprite, 65536 + 0, 0, kMagenta);  // 16-bit coordinates
    EXPECT_EQ(back.GetPixel(1, 0), kRed);
}

TEST(CBitmap, TextOutlineAndTransparentBackground) {
    testing::qtApp();
    CBitmap b;
    ASSERT_TRUE(b.Create(60, 20, kBlue));
    const QFont font = Gulim(14, true);
    b.DrawText("Hi", &font, kGreen, CBitmap::kNoColour, CBitmap::kNoColour, 2, 0, 50, 18, false);
    int text = 0, blue = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const auto c = b.GetPixel(x, y);
            text += (c & 0xFF0000) != 0xFF0000 || (c & 0xFF) != 0;  // anything but the blue fill
            blue += c == kBlue;
        }
    EXPECT_GT(text, 10);       // text was drawn...
    EXPECT_GT(blue, 60 * 10);  // ...on the picture that was there
    EXPECT_EQ(b.GetPixel(0, 0), kBlue);

    // Outline: the pixels touching the text take the inverse of the fill, the text keeps its colour.
    b.DrawText("Hi", &font, kGreen, CBitmap::kNoColour, kBlue, 2, 0, 50, 18, true);
    int green = 0, yellow = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const auto c = b.GetPixel(x, y);
            green += c == kGreen;
            yellow += c == 0x00FFFF;  // inverse of blue
            if (c == 0x00FFFF) {
                bool touches = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) touches = touches || b.GetPixel(x + dx, y + dy) == kGreen;
                EXPECT_TRUE(touches) << x << "," << y;
            }
        }
    EXPECT_GT(green, 10);
    EXPECT_GT(yellow, green / 2);
    // The text stays inside its rectangle.
    b.DrawText("WWWWWWWW", &font, kGreen, kRed, kBlue, 0, 0, 10, 10, false);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            if (x > 11 || y > 11) {
                EXPECT_EQ(b.GetPixel(x, y), kBlue) << x << "," << y;
            }
        }
    CBitmap none;
    none.DrawText("x", &font, kGreen, kRed, kBlue, 0, 0, 5, 5, true);  // empty: nothing
}

TEST(CBitmap, LoadsBitmapFilesOfAnyDepthAs24Bit) {
    testkit::TempDir dir("bmp");
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    indexed.fill(0);
    indexed.setPixel(2, 1, 1);
    const std::string path8 = (dir / "eight.bmp").string();
    ASSERT_TRUE(indexed.save(QString::fromStdString(path8), "BMP"));
    CBitmap b;
    ASSERT_TRUE(b.LoadFromFile(path8));
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetStride(), 12);
    EXPECT_EQ(b.GetPixel(0, 0), kRed);
    EXPECT_EQ(b.GetPixel(2, 1), kBlue);

    QImage rgb(5, 1, QImage::Format_RGB888);
    rgb.fill(QColor(0, 255, 0));
    const std::string path24 = (dir / "second.bmp").string();
    ASSERT_TRUE(rgb.save(QString::fromStdString(path24), "BMP"));
    ASSERT_TRUE(b.LoadFromFile(path24));  // replaces the picture held
    EXPECT_EQ(b.GetWidth(), 5);
    EXPECT_EQ(b.GetPixel(4, 0), kGreen);

    testkit::writeFile(dir / "bad.bmp", "BM not a bitmap");
    EXPECT_FALSE(b.LoadFromFile((dir / "bad.bmp").string()));
    EXPECT_EQ(b.GetHandle(), nullptr);
    EXPECT_FALSE(b.LoadFromFile((dir / "missing.bmp").string()));
}

// 24-bit uncompressed files are read in place; every file must come out as Qt's reader makes it,
// hand-made ones with odd padding, short data and odd headers included.
TEST(CBitmap, PlainFilesReadInPlaceMatchQtsReader) {
    testkit::TempDir dir("bmp-plain");
    // A 5 x 3 picture: rows of 15 bytes padded to 16 with junk, bottom row first.
    auto file = [](int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t offset, size_t dataBytes) {
        std::string f(54, '\0');
        auto put = [&f](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) f[at + size_t(i)] = char(v >> (8 * i));
        };
        f[0] = 'B', f[1] = 'M';
        put(2, uint32_t(54 + dataBytes), 4);
        put(10, offset, 4);
        put(14, 40, 4);
        put(18, uint32_t(width), 4);
        put(22, uint32_t(height), 4);
        put(26, 1, 2);
        put(28, bits, 2);
        put(30, compression, 4);
        f.resize(offset, '\0');
        for (size_t i = 0; i < dataBytes; ++i) f += char(i * 7 + 1);
        return f;
    };
    const struct {
        const char* name;
        std::string bytes;
        bool samePixels;  // Qt leaves what a short file lacks unset
    } cases[] = {
        {"padded", file(5, 3, 24, 0, 54, 48), true},
        {"gap before the rows", file(5, 3, 24, 0, 70, 48), true},
        {"no padding", file(4, 2, 24, 0, 54, 24), true},
        {"rows cut short", file(5, 3, 24, 0, 54, 40), false},
        {"top-down", file(5, -3, 24, 0, 54, 48), true},
        {"offset inside the header", file(5, 3, 24, 0, 20, 48), true},
        {"huge width", file(1 << 30, 1, 24, 0, 54, 48), true},
        {"32 bits", file(2, 2, 32, 0, 54, 16), true},
        {"run-length", file(5, 3, 24, 1, 54, 48), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "case.bmp";
        testkit::writeFile(path, c.bytes);
        QImage qt;
        const bool qtLoads = qt.load(QString::fromStdString(path.string()), "BMP");
        CBitmap b;
        ASSERT_EQ(b.LoadFromFile(path.string()), qtLoads);
        if (!qtLoads) continue;
        ASSERT_EQ(b.GetWidth(), qt.width());
        ASSERT_EQ(b.GetHeight(), qt.height());
        const QImage mine = b.ToImage();
        for (int y = 0; c.samePixels && y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x) EXPECT_EQ(mine.pixel(x, y) | 0xFF000000u, qt.pixel(x, y) | 0xFF000000u) << x << "," << y;
        // Padding stays zero, whatever the file held there.
        const uint8_t* bits = b.Bits();
        for (int y = 0; y < b.GetHeight(); ++y)
            for (int i = b.GetWidth() * 3; i < b.GetStride(); ++i) EXPECT_EQ(bits[size_t(y) * b.GetStride() + size_t(i)], 0) << y;
    }
}

TEST(Dib, RoundTripKeepsPixelsAndOrder) {
    CBitmap b = columns(5, 3);
    b.SetPixel(0, 0, 0x010203);
    const QImage image = b.ToImage();
    ASSERT_EQ(image.width(), 5);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(3, 2, 1));  // top row first
    EXPECT_EQ(image.pixelColor(4, 2), QColor(5, 0, 0));
    const std::vector<uint8_t> bits = ImageToDib(image);
    ASSERT_EQ(bits.size(), size_t(DibStride(5) * 3));
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), b.Bits()));

    // The first columns alone (a caption narrower than its picture); never past the last.
    const QImage left = b.ToImage(2);
    ASSERT_EQ(left.size(), QSize(2, 3));
    EXPECT_EQ(left, image.copy(0, 0, 2, 3));
    EXPECT_EQ(b.ToImage(99), image);
    EXPECT_TRUE(b.ToImage(0).isNull());
}

// Painting a part converts only that part: the pixels are those of the whole picture drawn
// through the same source rectangle, and nothing lands outside the picture or the rectangle.
TEST(CBitmap, PaintToDrawsTheRectangleOfTheWholePicture) {
    testing::qtApp();
    CBitmap b;
    ASSERT_TRUE(b.Create(7, 5, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) b.SetPixel(x, y, CBitmap::Colour(0x10 * (x + 1) + (0x2000 * (y + 1))));
    const QImage whole = b.ToImage();
    constexpr int kBig = std::numeric_limits<int>::max(), kSmall = std::numeric_limits<int>::min();
    struct Case {
        int x, y, w, h;
        QRect same;  // the whole picture is drawn through it, at its own place (Qt clips it)
    } cases[] = {
        {0, 0, 7, 5, {0, 0, 7, 5}},       // whole
        {2, 1, 3, 2, {2, 1, 3, 2}},       // inside
        {0, 0, 1, 1, {0, 0, 1, 1}},       // corners, 1 x 1
        {6, 4, 1, 1, {6, 4, 1, 1}},
        {0, 4, 7, 1, {0, 4, 7, 1}},       // the bottom row, first in memory
        {5, 3, 9, 9, {5, 3, 9, 9}},       // over the right and bottom edges
        {-2, -1, 4, 3, {-2, -1, 4, 3}},   // over the left and top edges
        {-9, -9, 99, 99, {-9, -9, 99, 99}},  // around it
        {7, 0, 2, 2, {}},                 // beside it
        {0, 0, 0, 5, {}},                 // no width: nothing, not the rest of the row
        {4, 2, -3, 2, {}},
        {1, 1, kBig, kBig, {1, 1, 6, 4}},  // sizes whose far edges overflow an int
        {kSmall, kSmall, kBig, kBig, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        QImage got(9, 7, QImage::Format_RGB32), want(9, 7, QImage::Format_RGB32);
        got.fill(Qt::magenta);
        want.fill(Qt::magenta);
        {
            QPainter p(&got);
            b.PaintTo(p, c.x, c.y, c.w, c.h);
        }
        if (!c.same.isEmpty()) {
            QPainter p(&want);
            p.drawImage(c.same.topLeft(), whole, c.same);
        }
        EXPECT_EQ(got, want);
    }
    // An empty bitmap paints nothing.
    QImage got(3, 3, QImage::Format_RGB32);
    got.fill(Qt::magenta);
    const QImage before = got;
    {
        QPainter p(&got);
        CBitmap().PaintTo(p, 0, 0, 3, 3);
    }
    EXPECT_EQ(got, before);
}

}  // namespace
}  // namespace tn::ui
