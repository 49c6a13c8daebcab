// Formatted text: what the flags do to lines, ellipses, placement, tabs and prefixes. Glyph
// shapes depend on the installed fonts, so the checks are relations between drawings and
// measures, never fixed pixels.

#include "skin/resources/DrawTextGdi.h"
#include "skin/resources/tests/SkinFixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tn::skin {
namespace {

using testing::EnsureGuiApp;

// Draws or lays out short texts in one font and compares the results with each other or with
// QFontMetrics of that same font, so the checks hold whichever font Qt resolves. draw() paints
// into a fresh image, inkOf() reduces an image to the box of its non-black pixels, and the tests
// relate those boxes, the returned heights and the strings of LayoutTextGdi. width() and
// lineHeight() have to read the same font member that draw() hands to the painter, or these
// relations no longer mean anything.
class DrawTextGdiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Font metrics and text painting need a Qt GUI application, so this comes before a test
        // body measures or draws.
        EnsureGuiApp();
        font.setFamily(QStringLiteral("DejaVu Sans"));
        // A size in pixels, unlike one in points, does not change with the screen's resolution.
        font.setPixelSize(12);
    }
    // White text on black; the rectangle drawn into and the result.
    QImage draw(const QString& text, QRect rect, uint32_t flags, int* result = nullptr, QSize size = {200, 60})
    {
        QImage image(size, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and inkOf() takes everything that is not black for
        // ink.
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // rect is draw()'s own copy, so a flag that makes DrawTextGdi write a measured size back
        // cannot change the caller's rectangle.
        const int r = DrawTextGdi(painter, text, rect, flags);
        if (result)
            *result = r;
        return image;
    }
    // This is the advance, not the width of the ink: side bearings are included, which is what
    // line fitting and right alignment are reckoned with.
    int width(const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }
    int lineHeight() { return QFontMetrics(font).height(); }
    QFont font;
};

// The rows and columns holding ink (-1 when none).
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;
};
// Antialiased edges count as ink too, since any pixel other than pure black is taken. All four
// fields stay -1 when there is none.
Ink inkOf(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0)) {
                if (ink.top < 0)
                    ink.top = y;
                // Rows are visited from the top down, so the latest row with ink is the lowest one
                // and needs no comparison.
                ink.bottom = y;
                // left starts at -1, which std::min would keep for good, so the first hit replaces
                // it; for right the -1 works as it is.
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
    return ink;
}

TEST_F(DrawTextGdiTest, LinesByFlags)
{
    const QString words = QStringLiteral("alpha beta gamma");
    // Room for the first two words with two pixels to spare, but not for the third, so the
    // wrapping and ellipsis cases must all act on "gamma".
    const int wide = width(QStringLiteral("alpha beta")) + 2;
    struct Case {
        const char* name;
        QString text;
        int width;
        uint32_t flags;
        // "\r\n" is one break, but "\n" followed by "\r" is two, so "cd\n\re" leaves an empty line
        // and the expectation has two bars in a row.
        const char* lines;  // joined by "|"
    } cases[] = {
        {"single line joins line feeds", QStringLiteral("ab\r\ncd\ne"), 500, DT_SINGLELINE, "abcde"},
        {"line feeds break", QStringLiteral("ab\r\ncd\n\re"), 500, 0, "ab|cd||e"},
        {"word break", words, wide, DT_WORDBREAK, "alpha beta|gamma"},
        {"word break only with several lines", words, wide, DT_WORDBREAK | DT_SINGLELINE, "alpha beta gamma"},
        {"a long word keeps its line", QStringLiteral("a verylongwordindeed b"), width(QStringLiteral("a b")),
         DT_WORDBREAK, "a|verylongwordindeed|b"},
        {"prefix", QStringLiteral("&Open && close&"), 500, 0, "Open & close"},
        {"no prefix", QStringLiteral("&Open && close"), 500, DT_NOPREFIX, "&Open && close"},
        {"tabs dropped unless expanded", QStringLiteral("a\tb"), 500, 0, "ab"},
        {"tabs expanded", QStringLiteral("a\tb"), 500, DT_EXPANDTABS, "a\tb"},
        {"word ellipsis", words, wide, DT_WORD_ELLIPSIS | DT_SINGLELINE, "alpha..."},
        {"end ellipsis leaves a fitting line", words, 500, DT_END_ELLIPSIS, "alpha beta gamma"},
        {"path ellipsis without a separator cuts the end", QStringLiteral("abcdefghijklmnop"),
         width(QStringLiteral("abcdef")) + width(QStringLiteral("...")), DT_PATH_ELLIPSIS, "abcdef..."},
    };
    for (const Case& c : cases) {
        // The word ellipsis case shows that the dots count towards the width: "alpha beta" alone
        // fits, with "..." it does not, so the cut goes back one more word to "alpha...".
        const std::vector<QString> lines = LayoutTextGdi(font, c.text, c.width, c.flags);
        EXPECT_EQ(QStringList(lines.begin(), lines.end()).join(u'|').toStdString(), c.lines) << c.name;
    }
}

TEST_F(DrawTextGdiTest, EllipsesFitTheRectangle)
{
    const QString path = QStringLiteral("C:\\Music\\Some long folder name\\another\\track.mp3");
    for (const uint32_t flag : {DT_END_ELLIPSIS, DT_PATH_ELLIPSIS, DT_WORD_ELLIPSIS}) {
        for (const int w : {140, 90, 40}) {
            QRect rect(0, 0, w, 20);
            // Measuring overwrites rect with the size the shortened text needs, which is why its
            // width can be held against w further down.
            MeasureTextGdi(font, path, rect, DT_SINGLELINE | flag);
            const std::vector<QString> lines = LayoutTextGdi(font, path, w, DT_SINGLELINE | flag);
            // Fatal, because lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].contains(QStringLiteral("...")));
            // The path ellipsis never cuts the last component, so in a rectangle narrower than
            // "...\track.mp3" the text may be wider than w and the check is left out.
            if (flag != DT_PATH_ELLIPSIS || w >= width(QStringLiteral("...\\track.mp3"))) {
                EXPECT_LE(rect.width(), w) << flag << " " << w;
            }
        }
    }
    // The path keeps its last component whole and as much of its head as fits.
    const std::vector<QString> lines = LayoutTextGdi(font, path, 140, DT_SINGLELINE | DT_PATH_ELLIPSIS);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("...\\track.mp3"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("C:\\Mus"))) << lines[0].toStdString();
}

TEST_F(DrawTextGdiTest, MeasuresLikeCalcRect)
{
    const QString words = QStringLiteral("alpha beta gamma");
    QRect one(5, 7, 10, 3);
    // The rectangle starts out as 10 x 3, too small for the text, to show that a single line takes
    // its size from the text and not from what was passed in.
    EXPECT_EQ(MeasureTextGdi(font, words, one, DT_SINGLELINE), lineHeight());
    EXPECT_EQ(one, QRect(5, 7, width(words), lineHeight()));

    // Several lines keep the rectangle's left and top; a word wider than the rectangle widens it.
    QRect wrapped(5, 7, width(QStringLiteral("gamma")), 0);
    MeasureTextGdi(font, QStringLiteral("alpha beta gammagamma"), wrapped, DT_WORDBREAK);
    EXPECT_EQ(wrapped.topLeft(), QPoint(5, 7));
    // "alpha beta" is wider than "gamma" and "gammagamma" cannot be broken, so each of the three
    // words has a line of its own.
    EXPECT_EQ(wrapped.height(), 3 * lineHeight());
    EXPECT_EQ(wrapped.width(), width(QStringLiteral("gammagamma")));

    // DT_CALCRECT through the painter draws nothing.
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    QRect calc(0, 0, 200, 60);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        DrawTextGdi(painter, words, calc, DT_CALCRECT | DT_SINGLELINE);
    }
    EXPECT_EQ(inkOf(image).top, -1);
    EXPECT_EQ(calc.size(), QSize(width(words), lineHeight()));
}

TEST_F(DrawTextGdiTest, PlacesLinesOnlySingleLineCentresVertically)
{
    const QRect rect(10, 5, 180, 50);
    int result = 0;
    // Without DT_SINGLELINE the vertical flag has no effect, so this drawing sits at the top and
    // serves as the reference for the ones below.
    const Ink top = inkOf(draw(QStringLiteral("Xx"), rect, DT_VCENTER, &result));
    EXPECT_EQ(result, lineHeight());
    EXPECT_LT(top.bottom, rect.top() + lineHeight());

    const Ink middle = inkOf(draw(QStringLiteral("Xx"), rect, DT_VCENTER | DT_SINGLELINE, &result));
    const int y = rect.top() + (rect.height() - lineHeight()) / 2;
    // The result reaches from the rectangle's top to the bottom of the text, not just over the
    // text. With a line height of 14, y is 5 + (50 - 14) / 2 = 23 and the result 23 + 14 - 5 = 32.
    EXPECT_EQ(result, y + lineHeight() - rect.top());
    EXPECT_EQ(middle.top - top.top, y - rect.top());

    const Ink bottom = inkOf(draw(QStringLiteral("Xx"), rect, DT_BOTTOM | DT_SINGLELINE, &result));
    EXPECT_EQ(result, rect.height());
    EXPECT_EQ(bottom.top - top.top, rect.height() - lineHeight());
    // DT_BOTTOM alone is ignored just like DT_VCENTER alone.
    EXPECT_EQ(inkOf(draw(QStringLiteral("Xx"), rect, DT_BOTTOM)).top, top.top);

    // Horizontal placement: the ink moves by the room left over.
    const int w = width(QStringLiteral("Xx"));
    const Ink left = inkOf(draw(QStringLiteral("Xx"), rect, 0));
    // Subtracting the left-aligned ink cancels the side bearing of the "X", so the difference is
    // exactly the free room.
    EXPECT_EQ(inkOf(draw(QStringLiteral("Xx"), rect, DT_RIGHT)).left - left.left, rect.width() - w);
    EXPECT_EQ(inkOf(draw(QStringLiteral("Xx"), rect, DT_CENTER)).left - left.left, (rect.width() - w) / 2);
}

TEST_F(DrawTextGdiTest, ClipsToTheRectangle)
{
    const QRect rect(20, 10, 30, 8);
    const Ink ink = inkOf(draw(QStringLiteral("Wide text that never fits\nsecond line"), rect, 0));
    // With no ink at all left and top would be -1 and fail, so these checks also demand that
    // something was drawn.
    EXPECT_GE(ink.left, rect.left());
    // QRect::right() is the last column inside, here 20 + 30 - 1 = 49, hence the inclusive
    // comparison.
    EXPECT_LE(ink.right, rect.right());
    EXPECT_GE(ink.top, rect.top());
    EXPECT_LE(ink.bottom, rect.bottom());
    // An empty rectangle draws nothing and still measures.
    int result = 0;
    EXPECT_EQ(inkOf(draw(QStringLiteral("text"), QRect(20, 10, 0, 20), 0, &result)).top, -1);
    EXPECT_EQ(result, lineHeight());
}

TEST_F(DrawTextGdiTest, TabsAlignAtStops)
{
    // Tab stops lie eight average character widths apart.
    const int stop = 8 * QFontMetrics(font).averageCharWidth();
    // If "abc" reached the first stop, its tab would go on to the second and the two drawings
    // could not be compared.
    ASSERT_LT(width(QStringLiteral("abc")), stop);
    const QRect rect(0, 0, 200, 20);
    const QImage a = draw(QStringLiteral("a\tX"), rect, DT_EXPANDTABS);
    const QImage b = draw(QStringLiteral("abc\tX"), rect, DT_EXPANDTABS);
    // Only the part from the stop onwards is compared, as the text before it differs.
    EXPECT_EQ(a.copy(stop, 0, 200 - stop, 20), b.copy(stop, 0, 200 - stop, 20));
    // Two blank strips would be equal as well, so the "X" has to be there.
    EXPECT_GE(inkOf(a.copy(stop, 0, 200 - stop, 20)).left, 0);
    // A second tab goes on to the next stop.
    const QImage c = draw(QStringLiteral("a\t\tX"), rect, DT_EXPANDTABS);
    // With two tabs the "X" begins at 2 * stop, so the "a" is the only ink before that column.
    EXPECT_EQ(inkOf(c.copy(0, 0, 2 * stop, 20)).right, inkOf(draw(QStringLiteral("a"), rect, 0)).right);
}

TEST_F(DrawTextGdiTest, PrefixUnderlinesTheNextCharacter)
{
    const QRect rect(0, 0, 100, 20);
    const QImage underlined = draw(QStringLiteral("&A"), rect, 0);
    const QImage plain = draw(QStringLiteral("A"), rect, DT_NOPREFIX);
    // The same glyph plus a line below it, as wide as the character.
    const int baseline = QFontMetrics(font).ascent();
    EXPECT_EQ(underlined.copy(0, 0, 100, baseline), plain.copy(0, 0, 100, baseline));
    // "A" has no descender, so ink found below the baseline row can only be the underline.
    const Ink line = inkOf(underlined.copy(0, baseline + 1, 100, 20 - baseline - 1));
    ASSERT_GE(line.top, 0);
    EXPECT_EQ(line.left, 0);
    // A line that starts in column 0 and is as wide as the advance ends one column before it.
    EXPECT_EQ(line.right, width(QStringLiteral("A")) - 1);
    // "&&" is one ampersand, and DT_NOPREFIX draws the ampersand.
    EXPECT_EQ(draw(QStringLiteral("&&"), rect, 0), draw(QStringLiteral("&"), rect, DT_NOPREFIX));
    EXPECT_NE(draw(QStringLiteral("&A"), rect, DT_NOPREFIX), plain);
}

TEST_F(DrawTextGdiTest, HostileTextStaysBounded)
{
    // A long run of one word, blanks, prefixes and line feeds: laid out once, nothing breaks.
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("&\t \n");
    text += QString(20000, u'w');
    text += QChar(0xD800);  // a lone surrogate at the end
    QRect rect(0, 0, 50, 40);
    // The three sets cover wrapping with tabs, joining everything into one line, and wrapping with
    // word ellipses. There are no expectations: the calls only have to return.
    for (const uint32_t flags : {DT_WORDBREAK | DT_EXPANDTABS | DT_END_ELLIPSIS, DT_SINGLELINE | DT_PATH_ELLIPSIS,
                                 DT_WORD_ELLIPSIS | DT_WORDBREAK}) {
        // MeasureTextGdi changes the rectangle, so each set of flags starts from a new copy.
        QRect r = rect;
        draw(text, r, flags);
        MeasureTextGdi(font, text, r, flags);
    }
}

}  // namespace
}  // namespace tn::skin
