// The settings store on a registry of its own: defaults written back, clamps, forced writes.

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "shell/AnsiText.h"
#include "shell/Settings.h"
#include "tools/testkit/TestKit.h"

namespace tn {
namespace {

// Gives each test a store of its own by pointing TAVENORA_HOME at a fresh temporary folder while
// the fixture lives. home has to be declared before env, whose initializer reads its path; members
// go in reverse order, so env is destroyed while the folder object still exists.
class SettingsTest : public ::testing::Test {
protected:
    testkit::TempDir home{"settings"};
    testkit::ScopedEnv env{"TAVENORA_HOME", home.path().string()};

    // Opens the key anew at each call. EXPECT_EQ does not stop the test, so after a failed open
    // the caller still gets a key object.
    platform::RegKey key() {
        platform::RegKey k;
        EXPECT_EQ(platform::Registry::standard().openKey(platform::HKEY_CURRENT_USER, kSettingsKey, k),
                  platform::ERROR_SUCCESS);
        return k;
    }
    // Keeps the order in which the registry enumerates, because the test of the empty store checks
    // order as well as names. The index runs up until enumValue answers with anything but success.
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        std::string name;
        for (uint32_t i = 0; platform::Registry::standard().enumValue(key(), i, name) == platform::ERROR_SUCCESS; ++i)
            names.push_back(name);
        return names;
    }
    // The screen of 1024 by 768 sets the numbers expected below, such as the width 924 and the
    // position limits 924 and 668. "Default" stands second in the skin list, so choosing it can be
    // told from taking the first.
    static SettingsContext context() {
        SettingsContext c;
        c.screenWidth = 1024;
        c.screenHeight = 768;
        c.downloadFolder = "/home/u/Music/";
        c.dataFolder = "/home/u/Music/Tavenora/";
        c.skins = {"BLUE", "Default"};
        return c;
    }
};

TEST_F(SettingsTest, StoreReadsWritesBackAndForces) {
    // The second argument is stored when the value is missing; with true as the third it replaces
    // what is there. A different default at each call shows which source answered.
    EXPECT_EQ(RegReadString("DirOpen", "/a/"), "/a/");
    EXPECT_EQ(RegReadString("DirOpen", "/b/"), "/a/");  // stored now
    EXPECT_EQ(RegReadString("DirOpen", "/c/", true), "/c/");
    EXPECT_EQ(RegReadString("DirOpen", "/d/"), "/c/");
    EXPECT_EQ(RegReadDword("MaxDownload", 5), 5);
    EXPECT_EQ(RegReadDword("MaxDownload", 7), 5);
    EXPECT_EQ(RegReadDword("MaxDownload", -3, true), -3);
    EXPECT_EQ(RegReadDword("maxdownload", 0), -3);  // names are upper-cased
    // Stored upper-cased, as texts without a terminating zero and as 4-byte numbers.
    platform::RegValue v;
    ASSERT_EQ(platform::Registry::standard().getValue(key(), "MAXDOWNLOAD", v), platform::ERROR_SUCCESS);
    EXPECT_EQ(v.type, platform::REG_DWORD);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"DIROPEN", "MAXDOWNLOAD"}));
    // A value of the other type counts as missing.
    EXPECT_EQ(RegReadString("MaxDownload", "x"), "x");
    EXPECT_EQ(RegReadDword("DirOpen", 9), 9);
    // Korean texts pass as CP949 both ways; a long text is kept whole.
    const std::string korean = Ansi("/home/u/내 음악/");
    EXPECT_EQ(RegReadString("DirSave", korean), korean);
    // The empty default differs from the Korean text, so this answer can only come from the store.
    EXPECT_EQ(RegReadString("DirSave", ""), korean);
    std::string longList;
    // Each line has 21 to 23 characters, so 400 of them make more than 8400 bytes.
    for (int i = 0; i < 400; ++i) longList += "/srv/music/folder" + std::to_string(i) + "/\r\n";
    ASSERT_GT(longList.size(), 4096u);
    RegReadString("DirLibrary", longList, true);
    EXPECT_EQ(RegReadString("DirLibrary", ""), longList);
}

TEST_F(SettingsTest, EmptyStoreCreatesEveryValueInReadingOrder) {
    SettingsContext c = context();
    c.skins = {"BLUE", "GREEN"};
    const ProgramSettings s = LoadProgramSettings(c);
    // Vectors are compared element by element, so a value that LoadProgramSettings reads earlier
    // or later than listed fails the test. The column names come from the program's own tables,
    // upper-cased as the store keeps them.
    std::vector<std::string> expected = {"UPGRADEPATH", "LEFT", "TOP", "WIDTH", "HEIGHT", "MAXIMIZED", "DIRSAVE",
                                         "DIRLIBRARY", "DIRCONFIGURATION", "DIROPEN", "DISPLAYMODE"};
    for (const char* n : kSearchColumnFlags) expected.push_back(platform::asciiUpper(n));
    for (const char* n : kSearchColumnWidths) expected.push_back(platform::asciiUpper(n));
    for (const char* n : kLibraryColumnFlags) expected.push_back(platform::asciiUpper(n));
    for (const char* n : kLibraryColumnWidths) expected.push_back(platform::asciiUpper(n));
    for (const char* n : {"LGHEIGHT", "MAXDOWNLOAD", "MAXUPLOAD", "SEARCHSPEED", "BANGETLIB", "SHOWHINT", "SEARCHSTATUS",
                          "SCANTHREADS", "RENAMEFORMAT0", "RENAMEFORMAT1", "RENAMEFORMAT2", "RENAMEFORMAT3", "SKIN"})
        expected.push_back(n);
    EXPECT_EQ(storedNames(), expected);

    EXPECT_EQ(s.left, 50);
    // With the left edge at 50, a width of 924 leaves 50 of the 1024 pixels free on the right.
    EXPECT_EQ(s.width, 924);
    EXPECT_EQ(s.height, 668);
    EXPECT_EQ(s.dirSave, "/home/u/Music/");
    EXPECT_EQ(s.dirLibrary, (std::vector<std::string>{"/home/u/Music/"}));
    EXPECT_EQ(s.dirConfiguration, "/home/u/Music/Tavenora/");
    EXPECT_EQ(s.searchColumnVisible, (std::array<bool, 7>{true, true, false, false, true, true, true}));
    EXPECT_EQ(s.searchColumnWidth[0], 243);
    EXPECT_EQ(s.libraryColumnVisible[6], false);
    EXPECT_EQ(s.libraryColumnWidth[7], 100);
    EXPECT_EQ(s.renameFormats[3], Ansi("[가수] 앨범 (트랙) - 제목"));
    EXPECT_EQ(s.scanThreads, 0);
    // A default of 0 is written back like any other number, so this read finds 0 and not 9.
    EXPECT_EQ(RegReadDword("ScanThreads", 9), 0);
    // No "DEFAULT" among the skins: the first one is taken and stored.
    EXPECT_EQ(s.skin, "BLUE");
    EXPECT_EQ(RegReadString("Skin", ""), "BLUE");
    EXPECT_EQ(RegReadString("UpgradePath", "x"), "");
}

TEST_F(SettingsTest, ClampsAndForcedValuesOnLoad) {
    // Each row forces one stored number, loads the settings and compares one member through a
    // pointer to it. A position at or past its limit goes to 0, not to the limit: Left 923 stays,
    // 924 becomes 0. MaxDownload 40 is cut to 16, while SearchSpeed 7 falls back to 1.
    struct Case {
        const char* name;
        int stored;
        int ProgramSettings::*field;
        int expected;
    } cases[] = {
        {"Left", 2000, &ProgramSettings::left, 0},       {"Left", 923, &ProgramSettings::left, 923},
        {"Left", 924, &ProgramSettings::left, 0},        {"Top", 668, &ProgramSettings::top, 0},
        {"MaxDownload", 40, &ProgramSettings::maxDownload, 16}, {"MaxDownload", 0, &ProgramSettings::maxDownload, 1},
        {"MaxUpload", 99, &ProgramSettings::maxUpload, 16},     {"LGHeight", 10, &ProgramSettings::lgHeight, 50},
        {"SearchSpeed", 7, &ProgramSettings::searchSpeed, 1},   {"SearchSpeed", 3, &ProgramSettings::searchSpeed, 3},
        {"ScanThreads", -1, &ProgramSettings::scanThreads, 0},  {"ScanThreads", 500, &ProgramSettings::scanThreads, 64},
        {"ScanThreads", 3, &ProgramSettings::scanThreads, 3},
    };
    for (const auto& c : cases) {
        // Forced, because a plain read would keep the number an earlier row stored under the same
        // name.
        RegReadDword(c.name, c.stored, true);
        EXPECT_EQ(LoadProgramSettings(context()).*c.field, c.expected) << c.name << " " << c.stored;
    }
    // Hints are off whatever was stored, and 0 goes back at the next save.
    RegReadDword("ShowHint", 1, true);
    ProgramSettings s = LoadProgramSettings(context());
    EXPECT_FALSE(s.showHint);
    // Loading switches the hint off in the result only; the store holds 1 until the save.
    EXPECT_EQ(RegReadDword("ShowHint", 9), 1);
    SaveProgramSettings(s);
    EXPECT_EQ(RegReadDword("ShowHint", 9), 0);
    // The stored skin matches ignoring case; "." takes the first.
    RegReadString("Skin", "default", true);
    // The result has the spelling of the skin list, not the stored one.
    EXPECT_EQ(LoadProgramSettings(context()).skin, "Default");
    RegReadString("Skin", ".", true);
    EXPECT_EQ(LoadProgramSettings(context()).skin, "BLUE");
}

TEST_F(SettingsTest, SaveWritesEverythingAndKeepsGeometryWhileMaximised) {
    ProgramSettings s = LoadProgramSettings(context());
    s.left = 11;
    s.top = 12;
    s.width = 700;
    s.height = 600;
    s.dirLibrary = {"/srv/a/", Ansi("/srv/노래/")};
    // Column 2 is hidden by default, so reading true later proves that the save wrote it.
    s.searchColumnVisible[2] = true;
    s.libraryColumnWidth[0] = 222;
    s.maxUpload = 9;
    SaveProgramSettings(s);
    // The last folder gets a line end too.
    EXPECT_EQ(RegReadString("DirLibrary", ""), "/srv/a/\r\n" + Ansi("/srv/노래/") + "\r\n");
    ProgramSettings again = LoadProgramSettings(context());
    EXPECT_EQ(again.left, 11);
    EXPECT_EQ(again.width, 700);
    EXPECT_EQ(again.dirLibrary, s.dirLibrary);
    EXPECT_TRUE(again.searchColumnVisible[2]);
    EXPECT_EQ(again.libraryColumnWidth[0], 222);
    EXPECT_EQ(again.maxUpload, 9);

    // The maximised rectangle is handed over with the flag, yet the next load must find the
    // earlier 11 and 700, so that restoring leads back to the normal size.
    again.maximized = true;
    again.left = 0;
    again.width = 1024;
    SaveProgramSettings(again);
    const ProgramSettings third = LoadProgramSettings(context());
    EXPECT_TRUE(third.maximized);
    EXPECT_EQ(third.left, 11);
    EXPECT_EQ(third.width, 700);
}

TEST(SettingsText, FolderLinesAndSpecialFolders) {
    // Both "\r\n" and "\n" end a line, the last line needs no end, and empty lines are dropped.
    EXPECT_EQ(SplitFolderLines("/a/\r\n\r\n/b/\n/c/"), (std::vector<std::string>{"/a/", "/b/", "/c/"}));
    EXPECT_TRUE(SplitFolderLines("").empty());
    EXPECT_EQ(JoinFolderLines({"/a/", "/b/"}), "/a/\r\n/b/\r\n");
    testkit::TempDir home("special");
    // Both special folders are expected below this folder, so the variable is set before the first
    // call.
    testkit::ScopedEnv env("TAVENORA_HOME", home.path().string());
    EXPECT_EQ(GetSpecialFolder(CSIDL_MYMUSIC), (home.path() / "music").string());
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), (home.path() / "documents").string());
    EXPECT_EQ(GetSpecialFolder(0x7777), "");
    // A bound of 0 is accepted and gives 0. The draws are random, so the loop checks only that
    // they stay below 3.
    EXPECT_EQ(RandomBelow(0), 0);
    for (int i = 0; i < 50; ++i) EXPECT_LT(RandomBelow(3), 3);
}

}  // namespace
}  // namespace tn
