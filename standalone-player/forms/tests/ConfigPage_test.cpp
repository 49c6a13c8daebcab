// The configuration page offscreen: the transition button, sliders and arrows, the apply
// buttons' restarts onto their sub-pages, the language, the file-type boxes and the dialogs
// answered by the prompt hook.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "standalone-player/FileTypes.h"
#include "standalone-player/forms/ConfigPage.h"
#include "standalone-player/forms/tests/ProgramFixture.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

// Each test calls Start itself, after it has set up the files and environment the program is to
// find. The page pointer holds only until an apply restarts the program.
class ConfigPageTest : public testing::ProgramTest {
protected:
    void Start() {
        // Saved before the start, because the English captions compared below belong to language
        // 1.
        core.Settings().Set(Setting::LanguageCode, 1);
        core.Settings().Save();
        StartProgram();
        Route(kCodePlain, kSlotPageButton + kConfigPage);
        page = dynamic_cast<ConfigPage*>(program->Page(kConfigPage));
        ASSERT_NE(page, nullptr);
    }
    int Get(Setting s) { return core.Settings().Get(s); }
    ConfigPage* Current() { return dynamic_cast<ConfigPage*>(program->Page(kConfigPage)); }
    // After an apply: until the restart has built new pages.
    bool Restarted() {
        // Read after the button was routed, which works because the restart runs later, while
        // waitUntil waits. The count alone is not enough: the program must also be running again.
        const int before = control.starts;
        return ui::testing::waitUntil([&] { return program->Running() && control.starts > before; }, 10000);
    }

    ConfigPage* page = nullptr;
};

TEST_F(ConfigPageTest, TransitionButtonCyclesBackToOff) {
    Start();
    EXPECT_EQ(page->SubPage(), 0);
    Route(kCodeButton, 229);  // the animation sub-page
    EXPECT_EQ(page->SubPage(), 6);
    // One full round: the first press leaves Off and the seventh returns to it, which is kind 0.
    const char* names[] = {"Center A", "Center B", "Left A", "Left B", "Top Left A", "Top Left B", "Off"};
    for (const char* name : names) {
        Route(kCodeButton, kSlotTransition);
        EXPECT_EQ(page->Caption(kSlotTransition), std::string("Page Transition - ") + name);
    }
    EXPECT_EQ(program->TransitionKind(), 0);
    Route(kCodeButton, kSlotConfigBack);
    EXPECT_EQ(page->SubPage(), 0);
}

TEST_F(ConfigPageTest, SlidersAndArrowsWithTheirInverses) {
    Start();
    CSpriteWindow& sprites = *program->Sprites();
    // Colours: the middle is 0, the right end 100; arrows by 5 within -100..100.
    Route(kCodeHorizontalDrag, kSlotRedSlider, 0.5f);
    EXPECT_EQ(Get(Setting::ColorR), 0);
    Route(kCodeHorizontalDrag, kSlotRedSlider, 1.0f);
    EXPECT_EQ(Get(Setting::ColorR), 100);
    Route(kCodeHorizontalEnd, kSlotRedSlider);
    EXPECT_EQ(Get(Setting::ColorR), 100);
    // The slider two slots on is blue. One arrow step from 0 gives -5, and the slider follows to
    // (-5 + 100) / 200 = 0.475.
    Route(kCodeHorizontalStart, kSlotRedSlider + 2);
    EXPECT_EQ(Get(Setting::ColorB), -5);
    EXPECT_NEAR(sprites.GetSprite(kSlotRedSlider + 2)->Value(), 0.475, 0.01);
    EXPECT_EQ(page->Caption(kSlotRedLabel), "Red = 100");
    // Pressing a colour's label puts that colour back to 0.
    Route(kCodeButton, kSlotRedLabel);
    EXPECT_EQ(Get(Setting::ColorR), 0);
    // Frame rate: the left end gives 4; speed at least 0.2; their labels and sliders follow.
    Route(kCodeHorizontalDrag, kSlotFpsSlider, 0.0f);
    EXPECT_EQ(sprites.Fps(), 4);
    // The arrow at the lower limit must not go below it.
    Route(kCodeHorizontalStart, kSlotFpsSlider);
    EXPECT_EQ(sprites.Fps(), 4);
    Route(kCodeHorizontalDrag, kSlotFpsSlider, 0.5f);
    EXPECT_EQ(sprites.Fps(), 20);
    EXPECT_EQ(page->Caption(kSlotFpsLabel), "FPS = 20");
    EXPECT_NEAR(sprites.GetSprite(kSlotFpsSlider)->Value(), 0.5, 0.01);
    Route(kCodeHorizontalDrag, kSlotSpeedSlider, 0.05f);
    EXPECT_FLOAT_EQ(sprites.AnimationSpeed(), 0.2f);
    Route(kCodeHorizontalEnd, kSlotSpeedSlider);
    // One arrow step adds 0.01, starting from the floor of 0.2 that the drag to 0.05 was held to.
    EXPECT_NEAR(sprites.AnimationSpeed(), 0.21, 0.001);
    Route(kCodeButton, kSlotSpeedLabelC);
    EXPECT_EQ(page->Caption(kSlotSpeedLabelC), "Speed = 100");
}

TEST_F(ConfigPageTest, ApplyRestartsOntoItsSubPageWithTheValuesKept) {
    Start();
    const std::pair<int, int> applies[] = {{kSlotApplySkin, 1}, {kSlotApplyColours, 2}, {kSlotApplyFont, 4}};
    // 25, 50 and 75 give slider values 0.625, 0.75 and 0.875, so no rounding can shift the colour
    // by one. A new colour each round shows that the value survived this restart and not an
    // earlier one.
    int colour = 25;  // slider values exact in binary
    for (const auto& [button, sub] : applies) {
        Route(kCodeHorizontalDrag, kSlotRedSlider, 0.5f + float(colour) / 200);
        Route(kCodeButton, button);
        ASSERT_TRUE(Restarted());
        // The restart builds new pages, so the old pointer must not be used after it.
        page = Current();
        EXPECT_EQ(program->CurrentPage(), kConfigPage);
        EXPECT_EQ(page->SubPage(), sub);
        EXPECT_EQ(Get(Setting::ColorR), colour);
        EXPECT_EQ(program->Sprites()->TintRed(), colour);
        colour += 25;
    }
}

TEST_F(ConfigPageTest, LanguageShowsNowAndTheMenuFollowsAfterApply) {
    Start();
    const std::string englishQuit = program->Menu()->Label(kCmdQuit);
    Route(kCodeButton, kSlotLanguage);
    EXPECT_EQ(Get(Setting::LanguageCode), 0);
    // Captions are CP949 while the source text is UTF-8, so the word is converted before it is
    // looked for.
    EXPECT_NE(page->Caption(kSlotLanguage).find(*platform::utf8ToCp949("한국어")), std::string::npos);
    EXPECT_EQ(program->Menu()->Label(kCmdQuit), englishQuit);
    Route(kCodeButton, kSlotApplyFont);
    ASSERT_TRUE(Restarted());
    EXPECT_NE(program->Menu()->Label(kCmdQuit), englishQuit);
}

TEST_F(ConfigPageTest, FileTypeBoxesInTheirOrderAndTheShortcutButtons) {
    Start();
    const char* captions[] = {"mp3", "mp2", "m3u", "pla"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(captions[i]);
        EXPECT_EQ(page->Caption(kSlotFirstFileType + i), captions[i]);
        // Each box ticks its own extension and no other.
        Route(kCodeCheckBox, kSlotFirstFileType + i, 1);
        // After box i is ticked, the extensions up to i belong to the class and the later ones do
        // not: after i = 1, mp3 and mp2 do, m3u and pla do not. An extension with no class at all
        // compares unequal.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(ReadExtensionClass(kFileTypeExtensions[size_t(j)]) == std::optional<std::string>(kFileClass), j <= i)
                << kFileTypeExtensions[size_t(j)];
    }
    Route(kCodeCheckBox, kSlotFirstFileType + 1, 0);
    // A start reads the boxes back from the store, and so does the page shown again.
    auto ticks = [&] {
        // Asks the program for its sprites at each call, so that it also works after the restart.
        std::vector<float> out;
        for (int i = 0; i < 4; ++i) out.push_back(program->Sprites()->GetSprite(kSlotFirstFileType + i)->Value());
        return out;
    };
    Route(kCodeButton, kSlotApplyFont);
    ASSERT_TRUE(Restarted());
    EXPECT_EQ(ticks(), (std::vector<float>{1, 0, 1, 1}));
    // Changes the store without the page, so the mp3 box can show 0 below only if the page reads
    // the store when it is shown again. With mp2 and pla cleared through their boxes, m3u alone
    // stays ticked.
    SetFileTypeBox(core.Paths(), ".MP3", false);  // as another copy would
    Route(kCodeCheckBox, kSlotFirstFileType + 3, 0);
    Route(kCodePlain, kSlotPageButton + kMainPage);
    Route(kCodePlain, kSlotPageButton + kConfigPage);
    EXPECT_EQ(ticks(), (std::vector<float>{0, 0, 1, 0}));

    EXPECT_FALSE(fs::exists(dir.path() / "desktop" / "Lumeo.desktop"));
    Route(kCodeButton, kSlotDesktopShortcut);
    EXPECT_TRUE(fs::exists(dir.path() / "desktop" / "Lumeo.desktop"));
    // Each button makes its own file: the first must leave the start menu's entry alone.
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "applications" / "Lumeo.desktop"));
    Route(kCodeButton, kSlotStartMenuShortcut);
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "applications" / "Lumeo.desktop"));
}

TEST_F(ConfigPageTest, DialogsAnsweredByTheHook) {
    fs::create_directories(dir.path() / "skin" / "Blue Sky");
    // Answers are prompt=answer pairs with commas between, a font being name, size and colour.
    // They are set before Start, so they are there for the whole run.
    testkit::ScopedEnv scripted("TAVENORA_PROMPT_ANSWERS", "lumeo-skin=" + (dir.path() / "skin" / "Blue Sky").string() +
                                                               ",lumeo-font=Serif|14|255,lumeo-icon=" +
                                                               (dir.path() / "my.ico").string());
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir.path() / "prompts.log").string());
    Start();
    Route(kCodeButton, kSlotSkinName);
    EXPECT_EQ(core.Settings().Text(Setting::Skin), "Blue Sky");
    EXPECT_EQ(page->Caption(kSlotSkinName), "Current Skin - Blue Sky");
    Route(kCodeButton, kSlotFontName);
    EXPECT_EQ(core.Settings().Text(Setting::FontName), "Serif");
    // The answered size 14 is expected as 16 in the setting, while name and colour are stored as
    // given.
    EXPECT_EQ(Get(Setting::FontSize), 16);
    EXPECT_EQ(Get(Setting::FontColor), 255);
    Route(kCodeButton, kSlotIcon);
    EXPECT_EQ(core.Settings().Text(Setting::Icon), (dir.path() / "my.ico").string());
}

TEST_F(ConfigPageTest, CancelledDialogsChangeNothing) {
    testkit::ScopedEnv scripted("TAVENORA_PROMPT_ANSWERS", "");
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir.path() / "prompts.log").string());
    Start();
    // Copied before the dialogs, to compare with what the settings hold after them.
    const std::string skin = core.Settings().Text(Setting::Skin), font = core.Settings().Text(Setting::FontName);
    for (int button : {kSlotSkinName, kSlotFontName, kSlotIcon}) Route(kCodeButton, button);
    EXPECT_EQ(core.Settings().Text(Setting::Skin), skin);
    EXPECT_EQ(core.Settings().Text(Setting::FontName), font);
}

}  // namespace
}  // namespace tn::lumeo
