/*
 * Checks how rectangles are matched to monitors and how the process-wide list of screens can be
 * replaced for a while. The matching runs on a fixed pair of monitors of unequal height, so no
 * real display affects it. The last test compares the system's list with Qt's primary screen and
 * then nests two replacements to see each one undone in turn.
 */
#include "platform/qt/Screens.h"
#include "platform/qt/tests/QtApp.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace tn::platform::qt {

// Googletest calls this to print a Monitor in a failed expectation, for example "1920,0 1280x1024"
// for kRight.
void PrintTo(const Monitor& m, std::ostream* os)
{
    *os << m.bounds.x() << "," << m.bounds.y() << " " << m.bounds.width() << "x" << m.bounds.height()
        << (m.primary ? " primary" : "");
}

namespace {

// A primary 1920 x 1080 with a 40-pixel panel at the bottom, and a 1280 x 1024 to its right.
const Monitor kLeft{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), true};
const Monitor kRight{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), false};

TEST(Screens, FindsTheMonitorOfARectangleAndTheNearestOne)
{
    // The primary monitor is listed second, so primary() must go by the flag and not by position.
    const FakeScreens two({kRight, kLeft});
    struct Case {
        QRect rect;
        std::optional<Monitor> of;
        std::optional<Monitor> nearest;
    };
    // The larger overlap wins: at x 1800 a width of 300 leaves 120 pixels on the left and 180 on
    // the right. Without overlap the gap decides: the rectangle at 2000,1030 is 6 pixels below the
    // right monitor but 80 pixels beside the left one.
    for (const Case& c : {
             Case{QRect(100, 100, 300, 200), kLeft, kLeft},
             Case{QRect(1800, 100, 300, 200), kRight, kRight},      // more of it on the right
             Case{QRect(1700, 100, 300, 200), kLeft, kLeft},
             Case{QRect(3300, 100, 300, 200), std::nullopt, kRight},  // beyond every monitor
             Case{QRect(-500, -400, 300, 200), std::nullopt, kLeft},
             Case{QRect(2000, 900, 300, 200), kRight, kRight},
             Case{QRect(2000, 1030, 300, 200), std::nullopt, kRight},  // below the right one
             Case{QRect(1920, 1080, 10, 10), std::nullopt, kLeft},     // touching is not on
             Case{QRect(-300, 0, 300, 200), std::nullopt, kLeft},
         }) {
        EXPECT_EQ(two.monitorOf(c.rect), c.of) << c.rect.x() << "," << c.rect.y();
        EXPECT_EQ(two.nearest(c.rect), c.nearest) << c.rect.x() << "," << c.rect.y();
    }
    EXPECT_EQ(two.primary(), kLeft);

    FakeScreens none;
    EXPECT_EQ(none.primary(), std::nullopt);
    EXPECT_EQ(none.nearest(QRect(0, 0, 10, 10)), std::nullopt);
    none.set({kRight});
    EXPECT_EQ(none.primary(), kRight);  // the first when none is primary
}

TEST(Screens, TheProcessUsesTheSystemsUnlessATestPutsOthersInPlace)
{
    testing::qtApp();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const auto system = screens().primary();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->bounds, screen->geometry());
    EXPECT_EQ(system->workArea, screen->availableGeometry());
    EXPECT_TRUE(system->primary);

    {
        FakeScreens fake({kLeft, kRight});
        ScopedScreens inPlace(fake);
        EXPECT_EQ(screens().monitors(), (std::vector<Monitor>{kLeft, kRight}));
        {
            // The inner replacement must give way to the outer one at its brace, not to the
            // system's list.
            FakeScreens other({kRight});
            ScopedScreens again(other);
            EXPECT_EQ(screens().primary(), kRight);
        }
        EXPECT_EQ(screens().primary(), kLeft);
    }
    EXPECT_EQ(screens().primary(), system);
}

}  // namespace
}  // namespace tn::platform::qt
