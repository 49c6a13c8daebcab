// lumeo's window offscreen: the start on the default skin, routing (the toolbar first, then the
// current page), the mouse's codes, the keyboard hook, text input, menu 104, Auto 2 and drops.
// The pages are recorders here: each notes the events it is given.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/QtUiPump.h"
#include "standalone-player/forms/LumeoProgram.h"
#include "standalone-player/forms/tests/NoWindowEvents.h"
#include "standalone-player/sprites/CSurface.h"
#include "standalone-player/tests/NullEngine.h"
#include "tools/testkit/TestKit.h"
#include "ui/tests/QtTestApp.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

// One call of a page's handler, with the index of the page that got it, so a test can tell where a
// command went.
struct Event {
    int page, code, sprite;
    float a, b;
};

// Notes the program's calls to the application instead of acting on them, so a quit command ends
// up in quits and the test runs on.
class Control : public AppControl {
public:
    void PostQuit(int code) override { quits.push_back(code); }
    void AddTrayIcon(const std::string&) override { ++trays; }
    void RemoveTrayIcon() override {}
    void WindowShown(bool visible) override { shown = visible; }
    void CaptionChanged(const std::string&) override {}
    void OpenInBrowser(const std::string& target) override { opened.push_back(target); }

    std::vector<int> quits;
    std::vector<std::string> opened;
    int trays = 0;
    bool shown = false;
};

// A desktop of 1024 x 768 whose cursor is a plain field, so AutoTick can be tested without a
// mouse. Its last corner pixel is (1023, 767), not (1024, 768).
class FakeDesktop : public DesktopProbe {
public:
    QPoint Cursor() const override { return cursor; }
    QRect Screen() const override { return QRect(0, 0, 1024, 768); }
    QPoint cursor;
};

// Sprites of the recording main page: a slider 100 long, a vertical one, a check box, a button
// and a plain sprite, in group 1.
constexpr int kSlider = 60, kVertical = 61, kCheck = 62, kButton = 63, kPlain = 64;

// Answers each command with 1 and keeps it in the vector the pages share, in the order of arrival.
// Build and Show still run the base class, so the page's own group and tile are there as usual.
class RecordingPage : public LumeoPage {
public:
    RecordingPage(int index, std::vector<Event>& events) : LumeoPage(index, kTiles[index]), events_(events) {}

    void Build(PageContext& c) override {
        LumeoPage::Build(c);
        // The other pages get nothing but what the base class builds, so the mouse tests need the
        // main page.
        if (Index() != kMainPage) return;
        c.sprites.CreateImageSprite(kSlider, "cc-sliderh.bmp", 100, 0, CSprite::kHorizontalSlider, kGroupPage);
        c.sprites.CreateImageSprite(kVertical, "cc-sliderv.bmp", 0, 100, CSprite::kVerticalSlider, kGroupPage);
        c.sprites.CreateImageSprite(kCheck, "cc-checkbox.bmp", 40, 12, CSprite::kCheckBox, kGroupPage);
        c.sprites.CreateImageSprite(kButton, "to-bt-play.bmp", 0, 0, CSprite::kButton, kGroupPage);
        c.sprites.CreateImageSprite(kPlain, "ma-sa-prev.bmp", 0, 0, CSprite::kPlain, kGroupPage);
        // Slot, x and y within the page group; Content turns such a place into window coordinates.
        const int places[][3] = {{kSlider, 10, 10}, {kVertical, 150, 10}, {kCheck, 10, 60}, {kButton, 10, 90}, {kPlain, 60, 90}};
        for (const auto& p : places) {
            CSprite& s = *c.sprites.GetSprite(p[0]);
            s.SetPosition(p[1], p[2]);
            s.SetHome(p[1], p[2]);
            s.SetSubLayer(2);
            s.SetVisible(true);
        }
    }
    void Show(PageContext& c, bool wait) override {
        LumeoPage::Show(c, wait);
        ++shows;
    }
    int Handler(PageContext&, int code, int sprite, float a, float b) override {
        events_.push_back({Index(), code, sprite, a, b});
        return 1;
    }

    static constexpr const char* kTiles[kPageCount] = {"tile-ma.bmp", "tile-pl.bmp", "tile-mi.bmp", "tile-co.bmp"};

private:
    std::vector<Event>& events_;

public:
    int shows = 0;
};

class LumeoWindowTest : public ::testing::Test {
protected:
    // Each test works on its own copy of the skin in a temporary folder, so it can remove or add
    // files there.
    LumeoWindowTest() {
        fs::create_directories(dir.path() / "skin" / "default");
        for (const auto& file : fs::directory_iterator(TN_LUMEO_SKIN_DIR))
            fs::copy_file(file.path(), dir.path() / "skin" / "default" / file.path().filename());
    }

    void Start() {
        // A QApplication must exist before the program makes its first widget.
        ui::testing::qtApp();
        program = std::make_unique<LumeoProgram>(
            core, control, [](auto, auto) { return std::make_unique<testing::NullEngine>(); },
            [this](int index) { return std::make_unique<RecordingPage>(index, events); });
        ASSERT_EQ(program->AppStartup(nullptr, kNormalStart), 1);
        program->SetDesktopProbe(&desktop);
    }

    // The codes the pages were given since the last look.
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const Event& e : events) codes.push_back(e.code);
        events.clear();
        return codes;
    }

    QPoint Content(int x, int y) const {
        const Group& g = *program->Sprites()->GetPage(kGroupPage);
        return QPoint(g.rawX + x, g.rawY + y);
    }

    // Calls the hook directly, without the event filter and its test for the widget, so no focus
    // is needed. The default is a release, on which the function keys act.
    void Key(int key, QEvent::Type type = QEvent::KeyRelease, bool repeat = false, int count = 1) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat, ushort(count));
        lastHandled = program->KeyboardHookProc(&event);
    }

    // The order matters: members are destroyed from the last to the first, so the program goes
    // before the events, desktop, control and core it was given, and the environment is set before
    // the core is made.
    platform::qt::QtUiPump pump;
    testkit::TempDir dir{"lumeo-window"};
    testkit::ScopedEnv home{"TAVENORA_HOME", dir.path().string()};
    LumeoCore core{LumeoPaths{dir.path(), dir.path() / "data"}};
    Control control;
    FakeDesktop desktop;
    std::vector<Event> events;
    std::unique_ptr<LumeoProgram> program;
    bool lastHandled = false;
};

TEST_F(LumeoWindowTest, TheDefaultSkinShapesTheWindowAndEveryBitmapLoads) {
    for (const auto& file : fs::directory_iterator(TN_LUMEO_SKIN_DIR)) {
        if (file.path().extension() != ".bmp") continue;
        CSurface surface;
        EXPECT_TRUE(surface.Load(file.path().string(), 0xFFFF00)) << file.path();
        EXPECT_GT(surface.Width(), 0) << file.path();
    }
    Start();
    LumeoWindow& window = *program->Window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(424, 336));
    EXPECT_EQ(control.trays, 1);
    EXPECT_EQ(program->CurrentPage(), kMainPage);
    // The toolbar has slid in: the play button is where group 2 ends up.
    const Group& transport = *program->Sprites()->GetPage(kGroupTransport);
    // Slid fully in: an offset other than 0 would mean that the start returned in the middle of
    // the slide.
    EXPECT_EQ(transport.x, 0);
    // The shape leaves out the key-coloured corners and the hole.
    const QRegion mask = window.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(424 - 30, 12)));
    EXPECT_TRUE(mask.contains(QPoint(200, 150)));
}

TEST_F(LumeoWindowTest, AMissingBitmapIsTakenFromTheDefaultSkin) {
    // A skin "mine" with only a layout and a background of its own.
    const fs::path mine = dir.path() / "skin" / "mine";
    fs::create_directories(mine);
    // The layout asks for 300 x 200, but the window is expected at 64 x 64, the size of the
    // background image: the image decides, not this line.
    testkit::writeFile(mine / "ui.txt", "COLOR TRANSPARENT 255 0 255\nWINDOW 0 0 300 200\n");
    fs::copy_file(dir.path() / "skin" / "default" / "tile-ma.bmp", mine / "background.bmp");
    core.Settings().SetText(Setting::Skin, "mine");
    core.Settings().Save();
    // Gone from both skins now. The sprite must still exist, with width 0, so code that asks for
    // its slot gets no null.
    fs::remove(dir.path() / "skin" / "default" / "to-system.bmp");
    Start();
    EXPECT_EQ(program->Window()->size(), QSize(64, 64));  // its own background
    EXPECT_NE(program->Sprites()->GetSprite(kSlotPlay), nullptr);    // from the default skin
    EXPECT_EQ(program->Sprites()->GetSprite(kSlotSystem)->Width(), 0);  // nowhere: empty, not drawn
}

TEST_F(LumeoWindowTest, CommandsGoToTheToolbarFirstThenToTheCurrentPage) {
    Start();
    // The toolbar's button and page switches never reach a page.
    program->RouteCommand(kCodeButton, kSlotStop, kLeftDown, 0);
    // Switches the page as well, so the commands below must reach the mixer page and no longer the
    // main page.
    program->RouteCommand(kCodePlain, kSlotPageButton + kMixerPage, kLeftDown, 0);
    EXPECT_EQ(program->CurrentPage(), kMixerPage);
    EXPECT_TRUE(Codes().empty());
    // Anything else goes to the page that is current now.
    program->RouteCommand(kCodeButton, 70, kLeftDown, 0);
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdSort);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].page, kMixerPage);
    // A menu command travels with code kMenuCommandCode, no sprite, and its id in b as a float.
    EXPECT_EQ(events[1].b, float(kCmdSort));
    events.clear();
    // Quit and help are the toolbar's.
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdQuit);
    EXPECT_EQ(control.quits, std::vector<int>{0});
    fs::create_directories(dir.path() / "help");
    testkit::writeFile(dir.path() / "help" / "index.html", "<html></html>");
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdHelp);
    ASSERT_EQ(control.opened.size(), 1u);
    EXPECT_NE(control.opened[0].find("help/index.html"), std::string::npos);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(LumeoWindowTest, ScreenModeCommandsPickTheirModesAndRestart) {
    // In menu order the fifth command is mode 5 and the sixth is mode 4, so the mode cannot be had
    // by subtracting kCmdScreenNormal.
    const int modes[] = {0, 1, 2, 3, 5, 4, 6};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ScreenModeOfCommand(kCmdScreenNormal + i), modes[i]);
    EXPECT_EQ(ScreenModeOfCommand(kCmdScreenNormal - 1), -1);
    EXPECT_EQ(ScreenModeOfCommand(kCmdScreen640Big + 1), -1);
    Start();
    program->RouteCommand(kCodePlain, kSlotPageButton + kPlaylistPage, kLeftDown, 0);
    // 640 x 480 small: offscreen the display cannot switch, so the window keeps the mode's size;
    // the restart keeps the page.
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdScreen640Small);
    // The mode is tested along with Running, since the program was running before the command too
    // and that alone could end the wait early.
    ASSERT_TRUE(ui::testing::waitUntil([&] { return program->Running() && program->ScreenMode() == 5; }, 10000));
    EXPECT_EQ(core.Settings().Get(Setting::FullScreenMode), 5);
    EXPECT_EQ(program->Window()->BufferSize(), QSize(640, 480));
    EXPECT_EQ(program->CurrentPage(), kPlaylistPage);
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdScreenNormal);
    ASSERT_TRUE(ui::testing::waitUntil([&] { return program->Running() && program->ScreenMode() == 0; }, 10000));
    EXPECT_EQ(program->Window()->size(), QSize(424, 336));
}

TEST_F(LumeoWindowTest, TheMouseGivesEachKindItsCodes) {
    Start();
    LumeoWindow& window = *program->Window();
    // Goes through the window's own mouse events, so positions and buttons take the same way as a
    // user's.
    auto press = [&](QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(&window, button, Qt::NoModifier, at);
        QTest::mouseRelease(&window, button, Qt::NoModifier, at);
    };
    // Horizontal slider, 12-pixel segments: left arrow, right arrow, the track's middle.
    press(Content(10 + 5, 15));
    // 5 is below 12 and lies on the left arrow; 95 is past 100 - 12 = 88 and lies on the right
    // one.
    press(Content(10 + 95, 15));
    // A slider's release is not passed on raw.
    EXPECT_EQ(Codes(), (std::vector<int>{kLeftDown, kCodeHorizontalStart, kLeftDown, kCodeHorizontalEnd}));
    // Pressed and held. (50 - 12) / 76 = 0.5, where 76 is the length 100 less the two arrows. The
    // first event is the raw press and the second the drag.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, Content(10 + 50, 15));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].code, kCodeHorizontalDrag);
    EXPECT_NEAR(events[1].a, 0.5, 0.01);
    events.clear();
    // Pixel 88 is where the track ends: (88 - 12) / 76 = 1.
    QTest::mouseMove(&window, Content(10 + 88, 15));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, kCodeHorizontalDrag);
    EXPECT_NEAR(events.back().a, 1.0, 0.01);  // held to the track
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, Content(10 + 88, 15));
    events.clear();
    // Vertical slider: the top arrow is the start; the top of the track is 0.
    press(Content(150 + 5, 10 + 4));
    EXPECT_EQ(Codes(), (std::vector<int>{kLeftDown, kCodeVerticalStart}));
    // One pixel past a 12-pixel arrow: 1 / 76 is about 0.013, which the tolerance of 0.02 accepts
    // as the top.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, Content(155, 10 + 13));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].code, kCodeVerticalDrag);
    EXPECT_NEAR(events[1].a, 0.0, 0.02);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, Content(155, 10 + 13));
    events.clear();
    // Check box: 1, then 0; button and plain with the right button.
    press(Content(15, 65));
    press(Content(15, 65));
    std::vector<float> checks;
    for (const Event& e : events)
        if (e.code == kCodeCheckBox) checks.push_back(e.a);
    EXPECT_EQ(checks, (std::vector<float>{1, 0}));
    events.clear();
    press(Content(15, 95), Qt::RightButton);
    press(Content(65, 95), Qt::RightButton);
    // The button that was pressed goes along as a, so a right click is told from a left one on the
    // same sprite.
    std::vector<std::pair<int, float>> got;
    for (const Event& e : events)
        if (e.code == kCodeButton || e.code == kCodePlain) got.push_back({e.code, e.a});
    EXPECT_EQ(got, (std::vector<std::pair<int, float>>{{kCodeButton, float(kRightDown)}, {kCodePlain, float(kRightDown)}}));
    events.clear();
    // Nothing there: the raw press in window coordinates.
    press(Content(300, 150));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].code, kLeftDown);
    EXPECT_EQ(events[0].sprite, -1);
    // Without a sprite the position is the window's own, so the group's offset stays in it.
    EXPECT_EQ(events[0].a, float(Content(300, 150).x()));
}

TEST_F(LumeoWindowTest, TheKeyboardHookActsOnItsKeysAndPassesTheRest) {
    Start();
    // F-keys act on release; their presses and repeats are swallowed without acting.
    Key(Qt::Key_F6, QEvent::KeyPress);
    EXPECT_TRUE(lastHandled);
    EXPECT_EQ(program->CurrentPage(), kMainPage);
    // A release marked as a repeat comes while the key is still held and must not switch the page.
    Key(Qt::Key_F6, QEvent::KeyRelease, true);
    EXPECT_EQ(program->CurrentPage(), kMainPage);
    Key(Qt::Key_F6);
    EXPECT_EQ(program->CurrentPage(), kPlaylistPage);
    // F7 and F8: the mixer and its first or fourth tab.
    Key(Qt::Key_F8);
    EXPECT_EQ(program->CurrentPage(), kMixerPage);
    ASSERT_FALSE(events.empty());
    // The switch itself is taken by the toolbar, so the tab press is the last event and goes to
    // the mixer page.
    EXPECT_EQ(events.back().sprite, 154);
    events.clear();
    // Page keys only where they belong: Delete off the playlist page passes on.
    Key(Qt::Key_Delete, QEvent::KeyPress);
    EXPECT_FALSE(lastHandled);
    // Back to the main page, where Enter is taken although Delete is not.
    Key(Qt::Key_F5);
    Key(Qt::Key_Return, QEvent::KeyPress);
    EXPECT_TRUE(lastHandled);
    Key(Qt::Key_A, QEvent::KeyPress);
    EXPECT_FALSE(lastHandled);
    // Off while a playlist dialog is open.
    program->SuspendKeyboardHook(true);
    Key(Qt::Key_F6);
    EXPECT_FALSE(lastHandled);
    EXPECT_EQ(program->CurrentPage(), kMainPage);
    program->SuspendKeyboardHook(false);
    // And while a modal dialog is up.
    QDialog dialog;
    // exec blocks until the dialog is closed, so the key is sent from a timer that fires inside
    // its event loop, while the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        Key(Qt::Key_F6);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_FALSE(lastHandled);
    EXPECT_EQ(program->CurrentPage(), kMainPage);
}

TEST_F(LumeoWindowTest, PressingTheCurrentPageButtonOrF5OnTheMainPageDoesNothing) {
    Start();
    auto& main = static_cast<RecordingPage&>(*program->Page(kMainPage));
    // The start has shown the page already, so the count is compared with this value and not with
    // 0.
    const int shows = main.shows;
    Key(Qt::Key_F5);
    program->RouteCommand(kCodePlain, kSlotPageButton + kMainPage, kLeftDown, 0);
    EXPECT_EQ(main.shows, shows);
    // A negative a forces it.
    program->RouteCommand(kCodePlain, kSlotPageButton + kMainPage, -1, 0);
    EXPECT_EQ(main.shows, shows + 1);
}

TEST_F(LumeoWindowTest, TextInputReportsTheCaretAndEnterEndsItKeepingTheText) {
    Start();
    QLineEdit& edit = *program->InputControl();
    program->StartTextInput(70, "Rock");
    EXPECT_TRUE(program->TextInputRunning());
    // The typed letter goes in after the fourth one, so the caret reported is 5.
    edit.setCursorPosition(4);
    QTest::keyClicks(&edit, QStringLiteral("y"));
    program->PollTextInput();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, kCodeTextInput);
    EXPECT_EQ(events.back().a, 5.0f);
    // Enter only marks the input as finished. The letters typed before the next poll still land in
    // the edit, which is why just the first five bytes of the text are compared.
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("zz"));
    program->PollTextInput();
    EXPECT_FALSE(program->TextInputRunning());
    EXPECT_EQ(events.back().a, kTextInputEnded);
    EXPECT_EQ(program->InputText().substr(0, 5), "Rocky");
    events.clear();
    // A page switch ends a running input; a long text is cut.
    program->StartTextInput(70, std::string(400, 'x'));
    EXPECT_LE(program->InputText().size(), 256u);
    // The function keys work during text input. The page switch ends the input first, so its end
    // is the first event recorded.
    Key(Qt::Key_F6);
    EXPECT_FALSE(program->TextInputRunning());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().code, kCodeTextInput);
    EXPECT_EQ(events.front().a, kTextInputEnded);
}

TEST(Menu104Test, BothLanguagesAndTheRadioItems) {
    ui::testing::qtApp();
    const Menu104 english(false), korean(true);
    EXPECT_EQ(english.Label(kCmdSelectAll), "Select All");
    EXPECT_EQ(english.Label(kCmdScreen512Big), "512 x 384 big");
    // Labels compare with the source's UTF-8 text directly, with no conversion to CP949.
    EXPECT_EQ(korean.Label(kCmdSelectAll), "모두 선택함");
    EXPECT_EQ(korean.Label(kCmdAutoOff), "사용안함");
    EXPECT_EQ(korean.Label(kCmdQuit), "종료");
    // Positions 0 to 4 each have a popup; the next one gives null, which ShowPopupMenu takes as
    // nothing to show.
    for (int position = 0; position < 5; ++position) EXPECT_NE(english.Popup(position), nullptr);
    EXPECT_EQ(english.Popup(5), nullptr);

    struct Case {
        int position;
        MenuState state;
        std::vector<MenuCheck> checks;
    };
    // Fields a case leaves out keep their defaults, so some marks come from those, such as
    // position 0 in the rotate cases. In the last case screen mode 4 is marked at position 5,
    // since the menu lists mode 5 before mode 4.
    const Case cases[] = {
        {kMenuFunction, {.playlistDisplayMode = 2}, {{-1, 8}}},
        {kMenuMode, {.mainDisplayMode = 1, .rotate = 0}, {{-1, 1}, {-1, 4}}},
        {kMenuMode, {.rotate = 30}, {{-1, 0}, {-1, 5}}},
        {kMenuMode, {.rotate = 60}, {{-1, 0}, {-1, 6}}},
        {kMenuMode, {.rotate = 120}, {{-1, 0}, {-1, 7}}},
        {kMenuMode, {.rotate = -1}, {{-1, 0}, {-1, 8}}},
        {kMenuSystem, {.alwaysOnTop = true, .autoMode = 2, .screenMode = 0}, {{-1, 0}, {2, 3}, {3, 0}}},
        {kMenuSystem, {.autoMode = 1, .screenMode = 4}, {{2, 2}, {3, 5}}},
    };
    for (const Case& c : cases) {
        auto got = MenuRadios(c.position, c.state);
        auto want = c.checks;
        // The order in which the marks are given does not matter, so both lists are sorted by sub
        // and position before they are compared.
        std::sort(got.begin(), got.end(), [](auto& x, auto& y) { return std::pair{x.sub, x.position} < std::pair{y.sub, y.position}; });
        std::sort(want.begin(), want.end(), [](auto& x, auto& y) { return std::pair{x.sub, x.position} < std::pair{y.sub, y.position}; });
        EXPECT_EQ(got, want) << "position " << c.position;
    }
}

TEST_F(LumeoWindowTest, AutoHideHidesAfterTwoTicksOutsideAndShowsAtTheCornerRestedOn) {
    Start();
    LumeoWindow& window = *program->Window();
    // At 424 x 336 the window covers x 300 to 723 and y 200 to 535, so (350, 250) is inside and
    // (10, 500) is outside.
    window.move(300, 200);
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdAutoHide);
    EXPECT_EQ(core.Settings().Get(Setting::Auto), 2);
    desktop.cursor = QPoint(350, 250);  // inside
    // Leaves a tick inside as the last one, so that the next tick is surely the first outside.
    program->AutoTick();
    desktop.cursor = QPoint(10, 500);
    program->AutoTick();
    EXPECT_TRUE(window.isVisible());  // one tick outside
    program->AutoTick();
    EXPECT_FALSE(window.isVisible());
    // Resting in the bottom-right corner: shown there.
    desktop.cursor = QPoint(1023, 767);
    // The cursor was elsewhere at the tick before, so this one only notes the corner; the next
    // finds it unmoved and shows the window.
    program->AutoTick();
    EXPECT_FALSE(window.isVisible());
    program->AutoTick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), QPoint(1024 - window.width(), 768 - window.height()));
    program->RouteCommand(kMenuCommandCode, -1, 0, kCmdAutoOff);
    EXPECT_EQ(core.Settings().Get(Setting::Auto), 0);
}

TEST_F(LumeoWindowTest, DropsReplaceTheListUnlessShiftIsHeld) {
    Start();
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) testkit::writeFile(dir.path() / name, std::string(2000, '\0'));
    const std::string a = (dir.path() / "a.mp3").string(), b = (dir.path() / "b.mp3").string(),
                      c = (dir.path() / "c.mp3").string();
    program->FilesDropped({a, b}, false);
    EXPECT_EQ(core.Playlist().Count(), 2);
    EXPECT_EQ(program->CurrentPage(), kPlaylistPage);
    // With Shift the third file joins the two; the same drop without it then leaves one entry.
    program->FilesDropped({c}, true);
    EXPECT_EQ(core.Playlist().Count(), 3);
    program->FilesDropped({c}, false);
    EXPECT_EQ(core.Playlist().Count(), 1);
}

}  // namespace
}  // namespace tn::lumeo

namespace tn::lumeo {
namespace {

using testing::NoWindowEvents;

TEST(LumeoIconTest, TheBuiltIconFileHoldsA32And16PixelImageTransparentAroundItsMark) {
    ui::testing::qtApp();
    QImageReader reader(QStringLiteral(TN_LUMEO_ICON), "ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    ASSERT_EQ(reader.imageCount(), 2);
    std::vector<int> sizes;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.width(), image.height());
        sizes.push_back(image.width());
        const int n = image.width();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << n;           // the mask clears the corners
        EXPECT_EQ(qAlpha(image.pixel(n / 2, n / 2)), 255) << n;  // the disc is solid
        // A point near the left edge at half height, (5, 16) for size 32 and (3, 8) for size 16,
        // where the mark must be more green than red.
        EXPECT_GT(qGreen(image.pixel(n / 8 + 1, n / 2)), qRed(image.pixel(n / 8 + 1, n / 2))) << n;
    }
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
    EXPECT_FALSE(QIcon(QStringLiteral(TN_LUMEO_ICON)).availableSizes().isEmpty());
}

TEST(LumeoWindowFrontTest, TheHandOffTurnsBottomUpRowsIntoOpaqueTopDownPixelsWithinTheRectangle) {
    ui::testing::qtApp();
    CSpriteWindow sprites;
    NoWindowEvents events;
    LumeoWindow window(sprites, events);
    // Widths 4 and 16 have no row padding: the last pixel of the top row ends the buffer; 13 and
    // 16 are turned partly four pixels at a time.
    for (int width : {4, 5, 13, 16}) {
        SCOPED_TRACE(width);
        CSurface back;
        ASSERT_TRUE(back.Create(width, 3, 0));
        // Each pixel gets one full colour byte that moves on with x, blue, green, red and round
        // again, mixed with a value that depends on x and y. A swapped channel, a shifted column
        // or a flipped row then shows.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) back.SetPixel(x, y, ColorRef(0x10 * x + 0x3 * y) | 0xFF0000u >> (8 * x % 24));
        window.Present(back, ClipRect{0, 0, width, 3});
        QImage front = window.Front();
        ASSERT_EQ(front.size(), QSize(width, 3));
        // ColorRef keeps red in the low byte, while the image has it in bits 16 to 23 under a full
        // alpha: 0x123456 becomes 0xFF563412.
        auto expected = [](ColorRef c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) EXPECT_EQ(front.pixel(x, y), expected(back.Pixel(x, y))) << x << "," << y;
        // Only the rectangle is handed off.
        const ColorRef before = back.Pixel(0, 0);
        // The whole surface changes but only row 1 from column 1 on is handed off, as right and
        // bottom are exclusive. The pixel above and to the left, and row 2 below, must keep the
        // old frame.
        back.Fill(0x123456);
        window.Present(back, ClipRect{1, 1, width, 2});
        front = window.Front();
        EXPECT_EQ(front.pixel(0, 0), expected(before));
        EXPECT_EQ(front.pixel(1, 1), expected(0x123456));
        EXPECT_EQ(front.pixel(width - 1, 1), expected(0x123456));
        EXPECT_NE(front.pixel(1, 2), expected(0x123456));
    }
}

// Shown counts once the window has painted a frame, so that a start is not reported while the
// window is still blank; hidden counts at once.
TEST(LumeoWindowFrontTest, ShownIsToldByTheFirstPaintThatShowsAFrame) {
    ui::testing::qtApp();
    struct Events : NoWindowEvents {
        void VisibilityChanged(bool visible) override { told.push_back(visible); }
        std::vector<bool> told;
    } events;
    CSpriteWindow sprites;
    LumeoWindow window(sprites, events);
    window.resize(40, 30);
    window.show();
    // The paint that show asks for is handled here; with no frame presented yet it must tell
    // nothing.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(events.told.empty()) << "shown before any frame";

    CSurface back;
    ASSERT_TRUE(back.Create(40, 30, 0x336699));
    window.Present(back, ClipRect{0, 0, 40, 30});
    // The report comes with the paint, which the event loop may run later, so it is waited for.
    ASSERT_TRUE(ui::testing::waitUntil([&] { return !events.told.empty(); }, 5000));
    EXPECT_EQ(events.told, std::vector<bool>{true});
    // More frames tell nothing more.
    window.Present(back, ClipRect{0, 0, 40, 30});
    // repaint paints at once, so no waiting is needed to see that nothing more is told.
    window.repaint();
    EXPECT_EQ(events.told, std::vector<bool>{true});

    window.hide();
    EXPECT_EQ(events.told, (std::vector<bool>{true, false}));
    window.show();
    // The old frame is still there, so showing again needs no new Present, just a paint.
    ASSERT_TRUE(ui::testing::waitUntil([&] { return events.told.size() == 3; }, 5000));
    EXPECT_TRUE(events.told.back());
}

}  // namespace
}  // namespace tn::lumeo
