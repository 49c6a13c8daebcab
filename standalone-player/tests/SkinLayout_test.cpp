/*
 * Checks how a skin's layout text becomes a SkinLayout and how LumeoCore picks the file to read it
 * from. The first test runs a table of texts through the parser; each row holds the full expected
 * result, so a statement that touches a wrong field shows. The second builds skin folders step by
 * step in a temporary home and reads again after each step with the same core, so a later read has
 * to replace what an earlier one chose.
 */
#include "standalone-player/SkinLayout.h"

#include <gtest/gtest.h>

#include "standalone-player/LumeoCore.h"
#include "tools/testkit/TestKit.h"

namespace tn::lumeo {
namespace {

// The text is a stream of words in which line ends count as blanks, so several statements may
// share a line. A statement that cannot be read leaves its field at the default and the next key
// word is still found.
TEST(SkinLayout, WordsOfTheLayoutFile) {
    struct Case {
        const char* name;
        const char* text;
        ColorRef transparent, selected;
        std::optional<LayoutRect> window;
        std::array<int, 4> effects;
        bool pulse;
    };
    const std::array<int, 4> none{};
    // Effects are listed in the order TOGB, MAGB, PLGB, MIGB. ADD or 1 gives 1, SUB gives 2 and
    // AVE gives 3, but a written 2 or a lower-case word gives nothing. BK turns the pulse on with
    // 1 and with SUB alike. For the window far right, 2147483000 + 2000 is 1353 more than an int
    // holds.
    const Case cases[] = {
        {"empty: the defaults", "", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"colours and window", "COLOR TRANSPARENT 255 0 255\nCOLOR SELECTEDSONG 1 2 3\r\nWINDOW 10 20 300 200",
         Rgb(255, 0, 255), Rgb(1, 2, 3), LayoutRect{10, 20, 300, 200}, none, false},
        {"other colour names are read and ignored", "COLOR FONT 1 2 3 WINDOW 1 2 3 4", 0xFFFF00, 0x64FF64,
         LayoutRect{1, 2, 3, 4}, none, false},
        {"effects by word", "EFFECT TOGB ADD EFFECT MAGB SUB EFFECT PLGB AVE EFFECT MIGB 1 EFFECT BK 1", 0xFFFF00,
         0x64FF64, std::nullopt, {1, 2, 3, 1}, true},
        {"only the four words count", "EFFECT MAGB 2 EFFECT TOGB add EFFECT BK SUB EFFECT XX ADD", 0xFFFF00, 0x64FF64,
         std::nullopt, none, true},
        {"key words are exact", "color TRANSPARENT 1 1 1 Window 1 2 3 4", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"a bad number drops its statement only", "COLOR TRANSPARENT 1 x 3 WINDOW 5 6 7 8", 0xFFFF00, 0x64FF64,
         LayoutRect{5, 6, 7, 8}, none, false},
        {"a short statement at the end", "WINDOW 1 2 3", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"channels beyond a byte are limited", "COLOR TRANSPARENT 300 -5 7", Rgb(255, 0, 7), 0x64FF64, std::nullopt, none,
         false},
        {"other words are skipped", "# comment SKIN 1 WINDOW 0 0 64 48 trailing", 0xFFFF00, 0x64FF64,
         LayoutRect{0, 0, 64, 48}, none, false},
        // Crafted rectangles whose right or bottom edge would not fit an int are dropped.
        {"a window far right", "WINDOW 2147483000 0 2000 10", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"a window far up", "WINDOW 0 -2147483648 10 10", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"a window too wide", "WINDOW 0 0 2147483647 2147483647", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"a number beyond an int", "WINDOW 0 0 99999999999 10", 0xFFFF00, 0x64FF64, std::nullopt, none, false},
        {"the edges of the range", "WINDOW -65536 65536 65536 0", 0xFFFF00, 0x64FF64,
         LayoutRect{-65536, 65536, 65536, 0}, none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SkinLayout l = ParseLayoutText(c.text);
        EXPECT_EQ(l.transparent, c.transparent);
        EXPECT_EQ(l.selectedSong, c.selected);
        EXPECT_EQ(l.window, c.window);
        EXPECT_EQ((std::array<int, 4>{l.effects[0], l.effects[1], l.effects[2], l.effects[3]}), c.effects);
        EXPECT_EQ(l.backdropPulse, c.pulse);
    }
    // Without a WINDOW statement the content fills the size passed in; with one, that size plays
    // no part.
    EXPECT_EQ(ParseLayoutText("").ContentRect(320, 240), (LayoutRect{0, 0, 320, 240}));
    EXPECT_EQ(ParseLayoutText("WINDOW 8 9 10 11").ContentRect(320, 240), (LayoutRect{8, 9, 10, 11}));
}

TEST(SkinLayout, TheChosenSkinElseTheDefaultFoundIgnoringCase) {
    testkit::TempDir home("lumeo-skin");
    testkit::ScopedEnv env("TAVENORA_HOME", home.path().string());
    const LumeoPaths paths{home.path(), home.path() / "data"};
    LumeoCore core(paths);
    std::vector<std::string> tried;
    core.Settings().SetText(Setting::Skin, "blue");
    EXPECT_FALSE(core.ReadSkinLayout(&tried));
    // The chosen skin is tried before the default, and the report gives the names as they were
    // asked for.
    EXPECT_EQ(tried, (std::vector<std::string>{home.path().string() + "/skin/blue/ui.txt",
                                               home.path().string() + "/skin/default/ui.txt"}));

    std::filesystem::create_directories(home / "skin/Default");
    std::filesystem::create_directories(home / "skin/blue");
    testkit::writeFile(home / "skin/Default/UI.TXT", "WINDOW 1 1 2 2");
    // The blue folder exists by now but has no ui.txt, so the folder alone does not stop the
    // fallback.
    EXPECT_TRUE(core.ReadSkinLayout());
    // The folder is reported as the disk spells it, "Default", because paths built from it must
    // also open where case matters.
    EXPECT_EQ(core.SkinFolder(), home.path().string() + "/skin/Default/");
    testkit::writeFile(home / "skin/blue/ui.txt", "COLOR TRANSPARENT 0 0 0");
    EXPECT_TRUE(core.ReadSkinLayout());
    EXPECT_EQ(core.SkinFolder(), home.path().string() + "/skin/blue/");
    // Black differs from the default 0xFFFF00, which proves that blue's file was parsed and not
    // just found.
    EXPECT_EQ(core.Layout().transparent, 0u);
    // A skin name never leaves the skin folder.
    core.Settings().SetText(Setting::Skin, "../blue");
    // The read still succeeds, through the default skin, and SkinFolder moves back from blue.
    EXPECT_TRUE(core.ReadSkinLayout());
    EXPECT_EQ(core.SkinFolder(), home.path().string() + "/skin/Default/");
}

}  // namespace
}  // namespace tn::lumeo
