/*
 * Checks how settings pass between the registry and LumeoSettings: which values Load fills in, how
 * it treats values out of range or of the wrong type, and what Save writes back. The tests put raw
 * values under upper-case names, call Load or one of the ReadSetting functions, and then compare
 * both the value read and the one left in the store. The two can differ, because a clamped number
 * is not written back.
 */
#include "standalone-player/LumeoSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "tools/testkit/TestKit.h"

namespace tn::lumeo {
namespace {

using platform::Registry;

class SettingsTest : public ::testing::Test {
protected:
    // Creates the key if needed, so a test can store values before the first Load.
    platform::RegKey Key() {
        platform::RegKey key;
        EXPECT_EQ(Registry::standard().createKeyAnsi(platform::HKEY_CURRENT_USER, kSettingsKey, key),
                  platform::ERROR_SUCCESS);
        return key;
    }
    void StoreDword(const std::string& name, int value) {
        Registry::standard().setValueAnsi(Key(), name, platform::REG_DWORD, &value, 4);
    }
    void StoreText(const std::string& name, const std::string& text) {
        // The text is stored without a terminator, so its length alone marks where it ends.
        Registry::standard().setValueAnsi(Key(), name, platform::REG_SZ, text.data(), uint32_t(text.size()));
    }
    // The stored values: upper-case name and its text or number.
    std::map<std::string, std::string> Stored() {
        std::map<std::string, std::string> out;
        std::string name;
        platform::RegValue v;
        // Walks the values by index until the registry reports no further one.
        for (uint32_t i = 0; Registry::standard().enumValueAnsi(Key(), i, name, &v) == platform::ERROR_SUCCESS; ++i) {
            int32_t n = 0;
            // Numbers are copied into a signed integer, so a stored -1 comes out as "-1" and not
            // as 4294967295.
            if (v.type == platform::REG_DWORD) std::memcpy(&n, v.data.data(), 4);
            out[name] = v.type == platform::REG_DWORD ? std::to_string(n) : v.data;
        }
        return out;
    }

    testkit::TempDir home{"lumeo-settings"};
    testkit::ScopedEnv env{"TAVENORA_HOME", home.path().string()};
    // The last two numbers are the default window position, which comes back as POS_X 400 and
    // POS_Y 300.
    SettingsContext context{"/opt/lumeo/", "/home/me", 400, 300};
};

TEST_F(SettingsTest, AnEmptyStoreGetsEveryValueAStartReadsWithItsDefaultInUpperCase) {
    LumeoSettings settings;
    settings.Load(context, 0);
    const auto stored = Stored();
    std::set<std::string> expected;
    // FullScreenMode is added by hand: it is not marked as read at start, yet a Load of kind 0
    // still writes it, as 0.
    for (const SettingDef& def : SettingTable())
        if (def.readAtStart || def.id == Setting::FullScreenMode) expected.insert(platform::asciiUpper(def.name));
    std::set<std::string> names;
    for (const auto& [name, value] : stored) names.insert(name);
    // Comparing whole sets of names catches an extra value as well as a missing one.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(stored.size(), 36u);  // all 39 but the icon and the two dialog folders
    EXPECT_EQ(stored.at("SKIN"), "default");
    EXPECT_EQ(stored.at("FONTNAME"), "\xB1\xBC\xB8\xB2");  // "굴림"
    EXPECT_EQ(stored.at("FONTSIZE"), "14");
    EXPECT_EQ(stored.at("FONTCOLOR"), std::to_string(0xFFFFFF));
    EXPECT_EQ(stored.at("MAINSA"), "skydrift.sa");
    EXPECT_EQ(stored.at("SLIDERVOL"), "100");
    EXPECT_EQ(stored.at("FPS"), "20");
    EXPECT_EQ(stored.at("POS_X"), "400");
    EXPECT_EQ(stored.at("POS_Y"), "300");
    EXPECT_EQ(stored.at("PLAYLISTCURRENTSONG"), "-1");
    EXPECT_EQ(settings.Get(Setting::AnimationSpeed), 100);

    // Values read at other moments get theirs from the context.
    EXPECT_EQ(LumeoSettings::DefaultText(Setting::Icon, context), "/opt/lumeo/lumeofile.ICO");
    EXPECT_EQ(LumeoSettings::DefaultText(Setting::DirOpen, context), "/home/me");
}

TEST_F(SettingsTest, StoredValuesOutsideTheirRangeReadAsDefaultOrClamped) {
    struct Case {
        const char* name;
        Setting id;
        int stored, read;
    } cases[] = {
        {"ModePlay", Setting::ModePlay, 3, 0},
        {"ModePlay", Setting::ModePlay, 2, 2},
        {"MainDisplayMode", Setting::MainDisplayMode, -1, 0},
        {"MainSARotate", Setting::MainSARotate, 45, 0},
        {"MainSARotate", Setting::MainSARotate, -1, -1},
        {"EffectEQCurrent", Setting::EffectEQCurrent, 64, 0},
        {"EffectTE", Setting::EffectTE, 2, 2},
        {"TransitionPage", Setting::TransitionPage, 7, 0},
        {"PlaylistDisplayMode", Setting::PlaylistDisplayMode, 9, 0},
        {"Auto", Setting::Auto, 3, 0},
        {"FontSize", Setting::FontSize, 2, 4},
        {"FontSize", Setting::FontSize, 30, 24},
        {"SliderVol", Setting::SliderVol, 500, 200},
        {"SliderPan", Setting::SliderPan, -101, -100},
        {"SliderSpd", Setting::SliderSpd, 10, 75},
        {"FPS", Setting::FPS, 0, 4},
        {"AnimationSpeed", Setting::AnimationSpeed, 1000, 200},
        {"ColorR", Setting::ColorR, -300, -100},
        {"PlaylistCurrentSong", Setting::PlaylistCurrentSong, -5, -1},
        {"LanguageCode", Setting::LanguageCode, 7, 7},
        {"POS_X", Setting::PosX, -2000, -2000},
    };
    // Two rules show in the table. A choice outside its set falls back to its default, as ModePlay
    // 3 gives 0, while a quantity moves to the nearest limit, as FontSize 2 gives 4 and 30 gives
    // 24. LanguageCode 7 and POS_X -2000 pass unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
        StoreDword(platform::asciiUpper(c.name), c.stored);
        // A new object for each case keeps a value loaded by an earlier case from hiding a wrong
        // read.
        LumeoSettings settings;
        settings.Load(context, 0);
        EXPECT_EQ(settings.Get(c.id), c.read);
        EXPECT_EQ(Stored().at(platform::asciiUpper(c.name)), std::to_string(c.stored));  // the store keeps it
    }
}

TEST_F(SettingsTest, TextsEndAtTheirStoredLengthAndAreCutAt255BytesOnACharacter) {
    // 300 bytes: "xy" then double-byte characters, so byte 255 falls inside one.
    std::string long300 = "xy";
    while (long300.size() < 300) long300 += "\xB0\xA1";  // "가"
    // The two-byte characters start at even offsets, so one fills offsets 254 and 255. Keeping 255
    // bytes would leave its first half, so the cut falls back to 254: "xy" and 126 whole
    // characters.
    StoreText("SKIN", long300);
    StoreText("MAINSA", "orbit.sa");
    StoreDword("FONTNAME", 5);  // another type: the default, written back
    LumeoSettings settings;
    settings.Load(context, 0);
    EXPECT_EQ(settings.Text(Setting::Skin), long300.substr(0, 254));
    EXPECT_EQ(settings.Text(Setting::MainSA), "orbit.sa");
    EXPECT_EQ(settings.Text(Setting::FontName), "\xB1\xBC\xB8\xB2");
    EXPECT_EQ(Stored().at("FONTNAME"), "\xB1\xBC\xB8\xB2");

    EXPECT_EQ(ReadSettingString("Skin", "default"), long300.substr(0, 254));
    EXPECT_EQ(ReadSettingString("DirOpen", long300), long300.substr(0, 254));  // missing: written cut
    EXPECT_EQ(Stored().at("DIROPEN"), long300.substr(0, 254));
    // Load has already stored the default 14, so getting 10 shows that the flag makes the given
    // value replace the stored one.
    EXPECT_EQ(ReadSettingDword("FontSize", 10, true), 10);
    EXPECT_EQ(Stored().at("FONTSIZE"), "10");
}

TEST_F(SettingsTest, TheScreenModeIsReadOnlyByAScreenModeRestart) {
    StoreDword("FULLSCREENMODE", 3);
    LumeoSettings settings;
    settings.Load(context, 4);
    EXPECT_EQ(settings.Get(Setting::FullScreenMode), 3);
    EXPECT_EQ(Stored().at("FULLSCREENMODE"), "3");
    for (int kind : {0, 1, 2, 3}) {
        // Stored again on each pass, because a Load of any of these kinds overwrites it with 0.
        StoreDword("FULLSCREENMODE", 3);
        settings.Load(context, kind);
        EXPECT_EQ(settings.Get(Setting::FullScreenMode), 0) << kind;
        EXPECT_EQ(Stored().at("FULLSCREENMODE"), "0") << kind;
    }
}

TEST_F(SettingsTest, QuittingWritesTheValuesQuittingWritesAndNoOthers) {
    LumeoSettings settings;
    // Load comes first so that the store holds the defaults, among them the FONTSIZE 14 that must
    // survive Save.
    settings.Load(context, 0);
    settings.Set(Setting::SliderVol, 250);  // clamped on the way in
    settings.Set(Setting::PlaylistCurrentSong, 7);
    settings.SetText(Setting::Skin, "blue");
    settings.Set(Setting::FontSize, 20);  // the font dialog's value: not written at quit
    const auto hive = home.path() / "registry" / "HKCU.reg";
    // The file's text is taken after Load has written the defaults and before Save, so a
    // difference at the end shows that Save reached the disk and not just the registry in memory.
    const std::string text = testkit::readFile(hive);
    ASSERT_TRUE(settings.Save());
    const auto stored = Stored();
    EXPECT_EQ(stored.at("SLIDERVOL"), "200");
    EXPECT_EQ(stored.at("PLAYLISTCURRENTSONG"), "7");
    EXPECT_EQ(stored.at("SKIN"), "blue");
    // The object holds 20 by now, but the store still has the 14 from Load, since Save passes over
    // this setting.
    EXPECT_EQ(stored.at("FONTSIZE"), "14");
    EXPECT_NE(testkit::readFile(hive), text);
}

}  // namespace
}  // namespace tn::lumeo
