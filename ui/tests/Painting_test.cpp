#include "ui/Painting.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "ui/tests/QtTestApp.h"

namespace tn::ui {
namespace {

// Fusion as it draws, and Fusion under the pictures. After the application.
struct Styles {
    std::unique_ptr<QStyle> fusion{QStyleFactory::create(QStringLiteral("fusion"))};
    PaintingStyle cached{QStyleFactory::create(QStringLiteral("fusion"))};
};

struct BarCase {
    const char* name;
    Qt::Orientation orientation;
    QSize size;
    int value;  // of 0...1000, page 100
    QStyle::State state;
    QStyle::SubControls active;
    QPalette::ColorGroup group;
    qreal ratio;
    QPoint at = {};
    QColor button = {};  // for the case's colour group, where set
};

QStyleOptionSlider optionOf(const BarCase& c, const QWidget& widget) {
    QStyleOptionSlider bar;
    bar.initFrom(&widget);
    bar.rect = QRect(c.at, c.size);
    bar.orientation = c.orientation;
    bar.minimum = 0;
    bar.maximum = 1000;
    bar.pageStep = 100;
    bar.singleStep = 10;
    bar.sliderPosition = bar.sliderValue = c.value;
    bar.subControls = QStyle::SC_All;
    bar.activeSubControls = c.active;
    bar.state = c.state | (c.orientation == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    if (c.button.isValid()) bar.palette.setColor(c.group, QPalette::Button, c.button);
    bar.palette.setCurrentColorGroup(c.group);
    return bar;
}

QImage draw(QStyle& style, const BarCase& c, const QStyleOptionSlider& bar, const QWidget& widget) {
    QImage image((QSizeF(c.size + QSize(6, 10)) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(QColor(0x30, 0x60, 0x90));
    QPainter painter(&image);
    painter.translate(3, 5);  // the picture is placed, not drawn at the painter's origin
    painter.setClipRect(bar.rect);  // as a widget's paint is: at twice the pixels, Fusion's edge line spills half out
    style.drawComplexControl(QStyle::CC_ScrollBar, &bar, &painter, &widget);
    return image;
}

// The bar drawn with its groove from the picture cache is pixel for pixel the bar Fusion draws,
// the first time (the picture is made) and again (it is found).
TEST(PaintingStyle, AScrollBarsGrooveFromItsPictureIsTheStylesOwnPixels) {
    testing::qtApp();
    QScrollBar widget;
    Styles styles;
    using S = QStyle;
    const BarCase cases[] = {
        {"vertical list bar", Qt::Vertical, {14, 585}, 0, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"handle mid-way", Qt::Vertical, {14, 585}, 500, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"handle at the end", Qt::Vertical, {14, 585}, 1000, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"horizontal", Qt::Horizontal, {600, 14}, 300, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"short", Qt::Vertical, {14, 30}, 200, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"handle pressed", Qt::Vertical, {14, 300}, 400, S::State_Enabled | S::State_Sunken,
         S::SC_ScrollBarSlider, QPalette::Active, 1},
        {"arrow pressed under the mouse", Qt::Horizontal, {300, 14}, 0,
         S::State_Enabled | S::State_Sunken | S::State_MouseOver, S::SC_ScrollBarAddLine, QPalette::Active, 1},
        {"disabled", Qt::Vertical, {14, 300}, 100, S::State_None, S::SC_None, QPalette::Disabled, 1},
        {"inactive window", Qt::Vertical, {14, 300}, 100, S::State_Enabled, S::SC_None, QPalette::Inactive, 1},
        {"twice the pixels", Qt::Vertical, {14, 300}, 600, S::State_Enabled, S::SC_None, QPalette::Active, 2},
        {"another button colour", Qt::Vertical, {14, 300}, 100, S::State_Enabled, S::SC_None, QPalette::Active, 1,
         {}, QColor(0xa0, 0xc0, 0xe0)},
        {"disabled in a colour of its own", Qt::Vertical, {14, 300}, 100, S::State_None, S::SC_None,
         QPalette::Disabled, 1, {}, QColor(0xc0, 0x80, 0x80)},
        {"square, vertical", Qt::Vertical, {40, 40}, 0, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"square, horizontal", Qt::Horizontal, {40, 40}, 0, S::State_Enabled, S::SC_None, QPalette::Active, 1},
        {"a rect off the origin (drawn by the style)", Qt::Vertical, {14, 300}, 600, S::State_Enabled, S::SC_None,
         QPalette::Active, 1, {2, 0}},
    };
    QPixmapCache::clear();
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QStyleOptionSlider bar = optionOf(c, widget);
        const QImage expected = draw(*styles.fusion, c, bar, widget);
        EXPECT_EQ(draw(styles.cached, c, bar, widget), expected) << "picture made";
        QPixmap kept;
        EXPECT_EQ(QPixmapCache::find(PaintingStyle::grooveKey(bar, c.ratio), &kept), c.at.isNull());
        EXPECT_EQ(draw(styles.cached, c, bar, widget), expected) << "picture found";
    }
}

struct ProgressCase {
    const char* name;
    QSize size;
    int minimum, maximum, value;
    QStyle::State state;
    QColor background;
    bool inverted = false;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool textVisible = false;
};

QImage drawProgress(QStyle& style, const ProgressCase& c, const QStyleOptionProgressBar& bar, const QWidget& widget) {
    QImage image(c.size + QSize(6, 10), QImage::Format_ARGB32_Premultiplied);
    image.fill(c.background);
    QPainter painter(&image);
    painter.translate(3, 5);
    painter.setClipRect(bar.rect);
    style.drawControl(QStyle::CE_ProgressBar, &bar, &painter, &widget);
    return image;
}

// How far two pictures of one size differ: pixels that differ, and the largest step in a channel.
std::pair<int, int> difference(const QImage& a, const QImage& b) {
    int pixels = 0, most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q) continue;
            ++pixels;
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return {pixels, most};
}

// A progress bar drawn from its picture is the bar Fusion draws, over any window colour, but for
// the blend of its rounded corners with what lies under them: a picture blends them twice (into
// itself, then onto the window), which may round a channel one step the other way.
TEST(PaintingStyle, AProgressBarFromItsPictureIsTheStylesOwnPixelsButForCornerRounding) {
    testing::qtApp();
    QProgressBar widget;
    Styles styles;
    using S = QStyle;
    const QColor window = widget.palette().color(QPalette::Window);
    const ProgressCase cases[] = {
        {"empty", {150, 16}, 0, 100, 0, S::State_Enabled | S::State_Horizontal, window},
        {"a twentieth", {150, 16}, 0, 100, 5, S::State_Enabled | S::State_Horizontal, window},
        {"half", {150, 16}, 0, 100, 50, S::State_Enabled | S::State_Horizontal, window},
        {"full", {150, 16}, 0, 100, 100, S::State_Enabled | S::State_Horizontal, window},
        {"one of one", {150, 16}, 0, 1, 1, S::State_Enabled | S::State_Horizontal, window},
        {"over a dark window", {150, 16}, 0, 100, 35, S::State_Enabled | S::State_Horizontal,
         QColor(0x20, 0x20, 0x28)},
        {"over a coloured window", {150, 16}, 0, 100, 70, S::State_Enabled | S::State_Horizontal,
         QColor(0x30, 0x60, 0x90)},
        {"disabled", {150, 16}, 0, 100, 40, S::State_Horizontal, window},
        {"inverted", {150, 16}, 0, 100, 40, S::State_Enabled | S::State_Horizontal, window, true},
        {"right to left", {150, 16}, 0, 100, 40, S::State_Enabled | S::State_Horizontal, window, false,
         Qt::RightToLeft},
        {"upright (drawn by the style)", {16, 120}, 0, 100, 60, S::State_Enabled, window},
        {"busy (drawn by the style)", {150, 16}, 0, 0, 0, S::State_Enabled | S::State_Horizontal, window},
        {"with its text (drawn by the style)", {150, 16}, 0, 100, 40, S::State_Enabled | S::State_Horizontal, window,
         false, Qt::LeftToRight, true},
    };
    QPixmapCache::clear();
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStyleOptionProgressBar bar;
        bar.initFrom(&widget);
        bar.rect = QRect(QPoint(), c.size);
        bar.minimum = c.minimum;
        bar.maximum = c.maximum;
        bar.progress = c.value;
        bar.state = c.state;
        bar.invertedAppearance = c.inverted;
        bar.direction = c.direction;
        bar.textVisible = c.textVisible;
        bar.text = QStringLiteral("%1%").arg(c.value);
        const QImage expected = drawProgress(*styles.fusion, c, bar, widget);
        const QImage made = drawProgress(styles.cached, c, bar, widget);
        QPixmap kept;
        const bool cacheable = c.maximum != 0 && !c.textVisible && (c.state & S::State_Horizontal);
        EXPECT_EQ(QPixmapCache::find(PaintingStyle::progressKey(bar, 1), &kept), cacheable);
        const QImage found = drawProgress(styles.cached, c, bar, widget);
        EXPECT_EQ(found, made) << "picture found";
        const auto [pixels, most] = difference(made, expected);
        EXPECT_LE(most, cacheable ? 1 : 0);
        EXPECT_LE(pixels, cacheable ? 16 : 0);  // of 2,400: a few per corner
    }
}

// Fusion stops a busy bar's animation when it draws the bar with a range again; the bar drawn from
// a picture must stop it too, or it is redrawn sixty times a second from then on.
TEST(PaintingStyle, ABusyBarGivenARangeStopsMoving) {
    testing::qtApp();
    QWidget window;
    QProgressBar* seen = new QProgressBar(&window);  // puts the level bar's picture in the cache
    QProgressBar* bar = new QProgressBar(&window);
    for (QProgressBar* b : {seen, bar}) {
        b->setTextVisible(false);
        b->setFixedSize(150, 16);
        b->setRange(0, 100);
        b->setValue(50);
    }
    bar->move(0, 20);
    window.resize(160, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    seen->repaint();
    const auto moving = [bar] {
        const auto animations = bar->findChildren<QAbstractAnimation*>();
        return std::any_of(animations.begin(), animations.end(),
                           [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
    };
    bar->setRange(0, 0);
    bar->repaint();
    ASSERT_TRUE(moving());
    bar->setRange(0, 100);
    bar->setValue(50);
    bar->repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(moving());
    bar->repaint();  // and from the picture after
    EXPECT_FALSE(moving());
}

// The programs' own widgets get the style, and a style set up twice is not stacked.
TEST(PaintingStyle, IsTheApplicationsStyleOnce) {
    testing::qtApp();
    auto* style = dynamic_cast<PaintingStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    SetUpPainting();
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(QScrollBar().style(), style);
}

}  // namespace
}  // namespace tn::ui
