// The main window's caption as the user sees it: composed for the window's current width, every
// tab and button kept inside the window however narrow it gets.

#include "gui/main/TFormMain.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include "tools/testkit/TestKit.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

// A skin folder whose pictures say where each pixel came from: red and green hold the column
// (x % 256, x / 256), blue the picture (40 * k).
void writeSkin(const std::filesystem::path& folder, int w, int h, int l, int m, int n) {
    std::filesystem::create_directories(folder);
    for (int k = 0; k < 4; ++k) {
        QImage image(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, x / 256, 40 * k));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / ("caption" + std::to_string(k) + ".bmp")).string()), "BMP"));
    }
    std::ofstream(folder / "ui.txt") << l << "\r\n" << m << "\r\n" << n << "\r\n";
}

struct Shown {
    int picture, column;
};
Shown shownAt(const QImage& caption, int x, int y) {
    const QRgb c = caption.pixel(x, y);
    return {qBlue(c) / 40, qRed(c) + 256 * qGreen(c)};
}

// Every tab and button of the caption shows at its place against the right edge, from the
// picture that draws it (the current tab from the fourth, a hidden player's button from the
// third), and the hit test finds it there.
void expectEveryControlShown(TFormMain& main, int currentTab = 0, bool playerShown = true) {
    const CaptionSkin& skin = main.Skin();
    QWidget* caption = main.Caption();
    ASSERT_TRUE(main.rect().contains(caption->geometry())) << caption->geometry().width() << " in " << main.width();
    ASSERT_EQ(caption->width(), main.width());
    const QImage shown = caption->grab().toImage();
    const int cw = caption->width(), w = skin.W(), d = skin.TabWidth(), e = skin.ButtonWidth() / 3;
    const int upper = skin.H() / 4, lower = skin.H() * 3 / 4;
    struct Control {
        int code, column, y, picture;
    } controls[] = {
        {kCaptionTab + 0, skin.M() + d / 2, upper, currentTab == 0 ? 3 : 0},
        {kCaptionTab + 1, skin.M() + d + d / 2, upper, currentTab == 1 ? 3 : 0},
        {kCaptionTab + 2, skin.M() + 2 * d + d / 2, upper, currentTab == 2 ? 3 : 0},
        {kCaptionTab + 3, skin.M() + 3 * d + d / 2, upper, 0},
        {kCaptionMinimize, skin.N() + e / 2, upper, 0},
        {kCaptionMaximize, w - 2 * e + e / 4, upper, 0},
        {kCaptionHide, w - e / 2, upper, 0},
        {kCaptionPlayer, skin.N() + e, lower, playerShown ? 0 : 2},
    };
    for (const Control& c : controls) {
        const int x = cw - w + c.column;
        SCOPED_TRACE(testing::Message() << "control " << c.code << " at x " << x << " of " << cw);
        ASSERT_GE(x, 0);
        const Shown s = shownAt(shown, x, c.y);
        EXPECT_EQ(s.picture, c.picture);
        EXPECT_EQ(s.column, c.column);
        EXPECT_EQ(skin.HitTest(x, c.y, cw, caption->height(), main.width()), c.code);
    }
    // The name at the left stays the left part of the normal picture.
    EXPECT_EQ(shownAt(shown, skin.L() / 2, upper).column, skin.L() / 2);
}

TEST(TFormMain, CaptionFollowsTheWindowWidth) {
    ui::testing::qtApp();
    testkit::TempDir root("caption");
    writeSkin(root / "PLAIN", 600, 28, 180, 190, 510);     // needs 590: the window's own 600 holds
    writeSkin(root / "WIDE", 700, 28, 200, 220, 580);      // needs 680
    TFormMain main(root.path().string());
    main.LoadCaptionSkin("PLAIN");
    main.resize(1000, 600);
    main.show();
    ASSERT_TRUE(ui::testing::waitUntil([&] { return main.Caption()->width() == 1000; }));
    expectEveryControlShown(main);

    for (int width : {760, 600, 1000, 793}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        main.resize(width, 600);
        ASSERT_TRUE(ui::testing::waitUntil([&] { return main.Caption()->width() == width; }));
        expectEveryControlShown(main);
    }
    EXPECT_EQ(main.minimumWidth(), TFormMain::kMinimumWidth);

    // A skin whose left part and tabs need more than the window's minimum raises it: the window
    // refuses to get narrower instead of cutting off the name or the tabs.
    main.resize(640, 600);
    main.LoadCaptionSkin("WIDE");
    EXPECT_EQ(main.minimumWidth(), 680);
    ASSERT_TRUE(ui::testing::waitUntil([&] { return main.Caption()->width() == 680; }));
    expectEveryControlShown(main);
    main.resize(600, 600);
    EXPECT_EQ(main.width(), 680);
    expectEveryControlShown(main);
    main.LoadCaptionSkin("PLAIN");
    EXPECT_EQ(main.minimumWidth(), TFormMain::kMinimumWidth);
    expectEveryControlShown(main);  // a skin that leaves the width as it was

    // What changes while the window is hidden shows when it comes back.
    main.hide();
    main.SelectPage(2);
    main.show();
    expectEveryControlShown(main, 2);
    // A page chosen for the user while the window is away (a search that waited for the login).
    main.hide();
    main.SelectPage(0);
    main.show();
    expectEveryControlShown(main, 0);

    // Chosen for the user while the window is shown: the caption follows at once.
    main.SelectPage(2);
    expectEveryControlShown(main, 2);
    main.ShowPlayerPanel(false);
    expectEveryControlShown(main, 2, false);
    main.ShowPlayerPanel(true);
    expectEveryControlShown(main, 2);
    // The user's own click on a tab.
    const int tab1 = main.Caption()->width() - main.Skin().W() + main.Skin().M() + main.Skin().TabWidth() * 3 / 2;
    main.CaptionMouseDown(tab1, 2);
    main.CaptionMouseUp(tab1, 2);
    EXPECT_EQ(main.CurrentPage(), 1);
    expectEveryControlShown(main, 1);

    // Choices that change no page leave the caption as it is, the tab under the cursor still lit.
    const int tab0 = tab1 - main.Skin().TabWidth();
    main.CaptionMouseMove(tab0, 2);
    const auto tab0Shown = [&] { return shownAt(main.Caption()->grab().toImage(), tab0, 2).picture; };
    ASSERT_EQ(tab0Shown(), 1);
    for (int page : {3, -1, 7, 1}) {
        main.SelectPage(page);
        EXPECT_EQ(tab0Shown(), 1) << "page " << page;
    }
    main.ShowPlayerPanel(true);
    EXPECT_EQ(tab0Shown(), 1) << "the player panel shown already";
    EXPECT_EQ(main.CurrentPage(), 1);
}

}  // namespace
}  // namespace tn::forms
