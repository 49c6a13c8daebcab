// The mixer page offscreen with a recording mixer: the slider mapping and arrows, the graph's
// points, presets and their names, effects and play modes, mute, and the values the mixer gets.

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/Text.h"
#include "standalone-player/forms/MixerPage.h"
#include "standalone-player/forms/tests/ProgramFixture.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

TEST(MixerMapping, SliderValuesAndGraphPoints) {
    struct Case {
        float v;
        int volume, balance, speed;
    };
    // The last row shows that fractions are cut towards zero, not rounded: 0.333 gives 66.6 for
    // volume and becomes 66, -33.4 for balance becomes -33, and 91.65 for speed becomes 91.
    const Case cases[] = {{0, 0, -100, 75}, {0.5f, 100, 0, 100}, {1, 200, 100, 125}, {0.333f, 66, -33, 91}};
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeOf(c.v), c.volume) << c.v;
        EXPECT_EQ(BalanceOf(c.v), c.balance) << c.v;
        EXPECT_EQ(SpeedOf(c.v), c.speed) << c.v;
        // The slider positions UpdateMixerTexts sets give the values back.
        EXPECT_EQ(VolumeOf(float(c.volume) / 200), c.volume);
        // Going back must not lose a step to the same cutting: speed 91 is placed at 16 / 50 =
        // 0.32 and has to read as 91 again, not 90.
        EXPECT_EQ(SpeedOf(float(c.speed - 75) / 50), c.speed);
    }
    // Row 0 is the top of the graph and the highest gain, so a larger y means a lower gain.
    EXPECT_FLOAT_EQ(GainAt(0, 100), 1.5f);
    EXPECT_FLOAT_EQ(GainAt(100, 100), 0.5f);
    EXPECT_FLOAT_EQ(GainAt(-40, 100), 1.5f);   // above the graph
    EXPECT_FLOAT_EQ(GainAt(300, 100), 0.5f);   // below it
    // Sixteen bands share 160 pixels, ten each, so 159 is the last column of band 15; columns
    // outside are held to the first or last band.
    EXPECT_EQ(BandAt(0, 160), 0);
    EXPECT_EQ(BandAt(159, 160), 15);
    EXPECT_EQ(BandAt(-5, 160), 0);
    EXPECT_EQ(BandAt(9999, 160), 15);
}

// Drives the mixer page through routed slot events, then compares three places that must agree:
// the stored settings, the page's captions and the values the recording mixer received.
class MixerPageTest : public testing::ProgramTest {
protected:
    // English unless said otherwise.
    void Start(int language = 1) {
        // The language is stored before the program starts, so the page already comes up with it.
        core.Settings().Set(Setting::LanguageCode, language);
        core.Settings().Save();
        StartProgram();
        Route(kCodePlain, kSlotPageButton + kMixerPage);
        page = dynamic_cast<MixerPage*>(program->Page(kMixerPage));
        // ASSERT_NE only compiles in a function returning void, so Start leaves the page in a
        // member instead of returning it.
        ASSERT_NE(page, nullptr);
    }
    int Get(Setting s) { return core.Settings().Get(s); }
    // Looks the index up on each call, so after a preset change it refers to the newly selected
    // preset.
    const EqPreset& Preset() { return page->Presets().presets[size_t(Get(Setting::EffectEQCurrent))]; }
    // Asked again for every event, so events go to whichever of the two graph slots is visible at
    // that moment.
    int Graph() { return page->VisibleGraph() == 0 ? kSlotGraphA : kSlotGraphB; }

    MixerPage* page = nullptr;
};

TEST_F(MixerPageTest, SlidersArrowsAndResetsReachTheMixer) {
    Start();
    Route(kCodeHorizontalDrag, kSlotSpeed, 1.0f);
    EXPECT_EQ(Get(Setting::SliderSpd), 125);
    // The end arrow at the upper limit of 125 changes nothing, while the start arrow below takes
    // one step down to 124.
    Route(kCodeHorizontalEnd, kSlotSpeed);
    EXPECT_EQ(Get(Setting::SliderSpd), 125);
    Route(kCodeHorizontalStart, kSlotSpeed);
    EXPECT_EQ(Get(Setting::SliderSpd), 124);
    Route(kCodeHorizontalDrag, kSlotVolume, 0.25f);
    Route(kCodeHorizontalDrag, kSlotBalance, 0.0f);
    // Balance is already at -100 here, so this arrow checks the lower limit.
    Route(kCodeHorizontalStart, kSlotBalance);
    EXPECT_EQ(Get(Setting::SliderPan), -100);
    EXPECT_EQ(page->Caption(kSlotVolumeLabel), "Volume = 50");
    // The mixer gets the settings divided by 100: volume 50 as 0.5, balance -100 as -1.0, speed
    // 124 as 1.24.
    EXPECT_FLOAT_EQ(recorder->values.masterGain, 0.5f);
    EXPECT_FLOAT_EQ(recorder->values.pan, -1.0f);
    EXPECT_FLOAT_EQ(recorder->values.pitch, 1.24f);
    EXPECT_NEAR(program->Sprites()->GetSprite(kSlotVolume)->Value(), 0.25, 0.01);
    for (int label : {kSlotVolumeLabel, kSlotBalanceLabel, kSlotSpeedLabel}) Route(kCodeButton, label);
    EXPECT_EQ(Get(Setting::SliderVol), 100);
    EXPECT_EQ(Get(Setting::SliderPan), 0);
    EXPECT_EQ(Get(Setting::SliderSpd), 100);
}

TEST_F(MixerPageTest, TheGraphTakesPointsClampedIntoIt) {
    Start();
    Route(kCodePlain, kSlotFirstTab + 1);
    EXPECT_EQ(page->Tab(), 1);
    const CSprite& g = *program->Sprites()->GetSprite(Graph());
    const int W = g.Width(), H = g.Height();
    Route(kLeftDown, Graph(), 1, 0);
    EXPECT_FLOAT_EQ(Preset().gains[0], 1.5f);
    // The left button is still held from the press above, so this move sets another point of the
    // same drag.
    Route(kMouseMove, Graph(), float(W + 50), float(H + 50));  // outside: the last band, the bottom
    EXPECT_FLOAT_EQ(Preset().gains[15], 0.5f);
    Route(kLeftUp, Graph(), 0, 0);
    // The right button sets the entry after the sixteen bands, index 16. A y of -30 would clamp to
    // 1.5 in GainAt, so the expected 1.45 shows that this entry does not use the bands' row
    // mapping.
    Route(kRightDown, Graph(), 5, -30);
    Route(kRightUp, Graph(), 5, -30);
    EXPECT_FLOAT_EQ(Preset().gains[16], 1.45f);
    EXPECT_FLOAT_EQ(recorder->values.equalizerGains[16], 1.45f);
    EXPECT_FLOAT_EQ(recorder->values.equalizerGains[0], 1.5f);
    // Reset makes the preset flat; the switch toggles.
    EXPECT_EQ(page->Caption(kSlotEqReset), "Reset");
    Route(kCodeButton, kSlotEqReset);
    // Covers entry 16 as well as the bands; the exact comparison works because 1.0 has an exact
    // float value.
    for (float gain : Preset().gains) EXPECT_EQ(gain, 1.0f);
    // The test only relies on the switch changing, not on its starting state.
    const int before = Get(Setting::EffectEQSwitch);
    Route(kCodeButton, kSlotEqSwitch);
    EXPECT_NE(Get(Setting::EffectEQSwitch), before);
    EXPECT_EQ(recorder->values.equalizerOn, Get(Setting::EffectEQSwitch));
    EXPECT_EQ(page->Caption(kSlotEqSwitch), Get(Setting::EffectEQSwitch) ? "On" : "Off");
}

TEST_F(MixerPageTest, PresetsWrapAndRenameWithTheCaretAfterTheNumber) {
    Start();
    Route(kCodePlain, kSlotFirstTab + 1);
    // Stepping back from index 0 wraps to 63, the last preset; captions count from one, hence 64.
    Route(kCodeButton, kSlotPresetPrevious);
    EXPECT_EQ(Get(Setting::EffectEQCurrent), 63);
    EXPECT_EQ(page->Caption(kSlotPresetLabel), "64. User Preset");
    Route(kCodeButton, kSlotPresetNext);
    EXPECT_EQ(Get(Setting::EffectEQCurrent), 0);
    EXPECT_EQ(page->Caption(kSlotPresetLabel), "1. User Preset");
    core.Settings().Set(Setting::EffectEQCurrent, 9);
    Route(kCodeButton, kSlotPresetLabel);
    // Fatal on failure, because the lines below type into the running input.
    ASSERT_TRUE(program->TextInputRunning());
    program->InputControl()->setText(QStringLiteral("Rock"));
    // The poll alone carries the typed text into the preset; the name is checked while the input
    // is still open.
    program->PollTextInput();
    EXPECT_EQ(page->Presets().Name(9), "Rock");
    EXPECT_EQ(page->Caption(kSlotPresetLabel), "10. Rock");
    Route(kCodeButton, kSlotPresetNext);  // ends the input
    EXPECT_FALSE(program->TextInputRunning());
    // Saved at quit, read at the next start.
    program->AppShutdown();
    // The file must have exactly kEqSetBytes, also with a renamed preset in it.
    EXPECT_EQ(fs::file_size(dir.path() / "data" / "EQ.SET"), kEqSetBytes);
    EXPECT_EQ(LoadEqPresets(dir.path() / "data" / "EQ.SET").Name(9), "Rock");
}

TEST_F(MixerPageTest, EffectsPlayModesAndMute) {
    Start();
    // T. Enhancer steps 0, 1, 2, 0 whatever the box says.
    const char* captions[] = {"T. Enhancer-1", "T. Enhancer-2", "T. Enhancer"};
    for (int i = 0; i < 3; ++i) {
        // The box sends 1 each time, yet the effect moves on by one, so the third press returns to
        // 0 and the plain caption.
        Route(kCodeCheckBox, 201, 1);
        EXPECT_EQ(page->Caption(201), captions[i]);
        EXPECT_EQ(recorder->values.reverb, (i + 1) % 3);
    }
    Route(kCodeCheckBox, 204, 1);
    EXPECT_EQ(recorder->values.autoGain, 1);
    Route(kCodeCheckBox, 203, 1);
    EXPECT_EQ(recorder->values.phaseInvert, 1);
    // Play mode cycles and reaches the playlist.
    const char* modes[] = {"Play Mode - Selected", "Play Mode - Unselected", "Play Mode - All"};
    // Starts from mode 0, all; the presses give 1, 2 and 0 again.
    for (int i = 0; i < 3; ++i) {
        Route(kCodeButton, kSlotPlayMode);
        EXPECT_EQ(page->Caption(kSlotPlayMode), modes[i]);
        EXPECT_EQ(List().ModePlay(), (i + 1) % 3);
    }
    Route(kCodeCheckBox, kSlotShuffle, 1);
    EXPECT_TRUE(List().Shuffle());
    Route(kCodeButton, kSlotDj);
    EXPECT_EQ(page->Caption(kSlotDj), "DJ - RiruvirOrodez");
    Route(kCodeButton, kSlotDj);
    EXPECT_EQ(page->Caption(kSlotDj), "DJ - Off");
    // F9 twice restores the volume; quitting while muted keeps the volume from before.
    core.Settings().Set(Setting::SliderVol, 150);
    // Muting lowers the stored volume itself, here from 150 to 15, so the earlier value has to be
    // remembered for the second call.
    page->ToggleMute(program->Context());
    EXPECT_EQ(Get(Setting::SliderVol), 15);
    page->ToggleMute(program->Context());
    EXPECT_EQ(Get(Setting::SliderVol), 150);
    // Mutes again, so that the shutdown has to put 150 back into the settings.
    page->ToggleMute(program->Context());
    program->AppShutdown();
    EXPECT_EQ(Get(Setting::SliderVol), 150);
}

TEST_F(MixerPageTest, KoreanTextsWithLanguageCodeZero) {
    Start(0);
    // Captions are CP949 bytes, so the UTF-8 literal is converted before comparing; the number
    // comes from the settings, which keeps the test independent of the default volume.
    EXPECT_EQ(page->Caption(kSlotVolumeLabel), platform::utf8ToCp949("볼륨 = " + std::to_string(Get(Setting::SliderVol))));
    EXPECT_EQ(page->Caption(kSlotPlayMode), platform::utf8ToCp949("모두 재생"));
}

}  // namespace
}  // namespace tn::lumeo
