/*
 * Drives the file-type and shortcut functions against a registry and desktop folders that live in
 * a temporary home, then reads back the class keys, default applications and desktop entries they
 * leave. Each test starts with an empty home, so it first builds the state it checks. The box
 * tests go through LumeoCore, whose boxes show the store's state after ReadFileTypeBoxes has run.
 */
#include "standalone-player/FileTypes.h"

#include <gtest/gtest.h>

#include "platform/Desktop.h"
#include "platform/Registry.h"
#include "standalone-player/LumeoCore.h"
#include "tools/testkit/TestKit.h"

namespace tn::lumeo {
namespace {

using platform::Registry;
namespace fs = std::filesystem;

class FileTypesTest : public ::testing::Test {
protected:
    // The default value of an HKEY_CLASSES_ROOT key; "-" when the key is missing.
    std::string ClassText(const std::string& path) {
        platform::RegKey key;
        if (Registry::standard().openKey(platform::HKEY_CLASSES_ROOT, path, key) != platform::ERROR_SUCCESS) return "-";
        return Registry::standard().readString(key, "", "");
    }
    // Opens the key without creating it, so the check cannot bring about what it looks for.
    bool HasSettingsKey() {
        platform::RegKey key;
        return Registry::standard().openKey(platform::HKEY_CURRENT_USER, "Software\\lumeo", key) == platform::ERROR_SUCCESS;
    }

    // The order of these three members matters: env and paths are built from home, and env is
    // undone before the folder is deleted.
    testkit::TempDir home{"lumeo-types"};
    testkit::ScopedEnv env{"TAVENORA_HOME", home.path().string()};
    LumeoPaths paths{home.path() / "prog", home.path() / "data" / "lumeo"};
};

TEST_F(FileTypesTest, TheFileClassOpensWithTheProgramAndShowsItsIcon) {
    RegisterFileClass(paths);
    const std::string program = (paths.programDir / "lumeo").string();
    EXPECT_EQ(ClassText("lumeo.FILE"), "lumeo.FILE");
    EXPECT_EQ(ClassText("lumeo.FILE\\DefaultIcon"), paths.programDir.string() + "/lumeofile.ICO");
    EXPECT_EQ(ClassText("lumeo.FILE\\Shell\\Open\\Command"), program + " %1");
    // The icon is a setting, read (and written) with its default.
    EXPECT_EQ(ReadSettingString("Icon", "x"), paths.programDir.string() + "/lumeofile.ICO");
    // On the desktop: the menu entry that opens one file and names the types.
    const std::string entry = testkit::readFile(home.path() / "data" / "applications" / "lumeo.desktop");
    // The line breaks around the searched text make it match a whole line, so an extra argument
    // after %f would fail.
    EXPECT_NE(entry.find("\nExec=" + program + " %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=audio/mpeg;audio/mp2;audio/x-mpegurl;\n"), std::string::npos) << entry;
}

TEST_F(FileTypesTest, BoxesReadTheStoreAndTickedTypesMakeLumeoTheirDefaultApplication) {
    // Another player is the default beforehand, so the test can see lumeo placed ahead of it and,
    // after the release, see it left alone in the list.
    platform::SetDefaultApplication("audio/mpeg", "vlc.desktop");
    for (const char* ext : kFileTypeExtensions) SetFileTypeBox(paths, ext, true);
    LumeoCore core(paths);
    core.ReadFileTypeBoxes();
    EXPECT_EQ(core.FileTypeBoxes(), (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(platform::DefaultApplications("audio/mpeg"), (std::vector<std::string>{"lumeo.desktop", "vlc.desktop"}));
    EXPECT_EQ(platform::DefaultApplications("audio/x-mpegurl"), std::vector<std::string>{"lumeo.desktop"});

    SetFileTypeBox(paths, ".MP3", false);
    SetFileTypeBox(paths, ".PLA", false);
    core.ReadFileTypeBoxes();
    // The first and last boxes are .MP3 and .PLA, the two just cleared.
    EXPECT_EQ(core.FileTypeBoxes(), (std::array<bool, 4>{false, true, true, false}));
    // A released extension keeps an empty class, while one that was never associated has no value
    // at all; callers can tell the two apart.
    EXPECT_EQ(ReadExtensionClass(".MP3"), std::optional<std::string>(""));
    EXPECT_EQ(ReadExtensionClass(".OGG"), std::nullopt);
    // Releasing takes out lumeo's entry only.
    EXPECT_EQ(platform::DefaultApplications("audio/mpeg"), std::vector<std::string>{"vlc.desktop"});
    EXPECT_EQ(platform::DefaultApplications("audio/mp2"), std::vector<std::string>{"lumeo.desktop"});
}

TEST_F(FileTypesTest, UnregisterAllDeletesSettingsAndClassButKeepsTheExtensions) {
    // Reading a missing setting writes its default, so the settings key exists before
    // UnregisterAll and its absence afterwards means something.
    ReadSettingDword("FPS", 30);
    RegisterFileClass(paths);
    AssociateExtension(".MP3");
    AssociateExtension(".PLA");
    // A start with "/c": everything deleted, the class written anew.
    UnregisterAll();
    EXPECT_FALSE(HasSettingsKey());
    for (const char* key : {"lumeo.FILE", "lumeo.FILE\\DefaultIcon", "lumeo.FILE\\Shell"}) EXPECT_EQ(ClassText(key), "-") << key;
    EXPECT_EQ(ClassText(".MP3"), "lumeo.FILE");
    // The extensions still name lumeo.FILE, so writing the class again is enough to bring both
    // boxes back without a second AssociateExtension.
    RegisterFileClass(paths);
    LumeoCore core(paths);
    core.ReadFileTypeBoxes();
    EXPECT_EQ(core.FileTypeBoxes(), (std::array<bool, 4>{true, false, false, true}));
    EXPECT_EQ(platform::DefaultApplications("audio/mpeg"), std::vector<std::string>{"lumeo.desktop"});
}

TEST_F(FileTypesTest, ShortcutsAreDesktopEntriesThatStartTheProgram) {
    ASSERT_TRUE(CreateStartShortcut(paths));
    const std::string link = testkit::readFile(home.path() / "desktop" / "lumeo.desktop");
    EXPECT_NE(link.find("\nName=lumeo\n"), std::string::npos) << link;
    // The line ends right after the program, since this shortcut passes no file, unlike the menu
    // entry with its %f.
    EXPECT_NE(link.find("\nExec=" + (paths.programDir / "lumeo").string() + "\n"), std::string::npos) << link;
    // The flag picks the folder: false puts the entry on the desktop, true among the applications.
    ASSERT_TRUE(CreatePageShortcut(paths, false));
    ASSERT_TRUE(CreatePageShortcut(paths, true));
    EXPECT_NE(testkit::readFile(home.path() / "desktop" / "Lumeo.desktop").find("\nName=Lumeo\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(home.path() / "data" / "applications" / "Lumeo.desktop"));
    EXPECT_FALSE(CreateShortcut("Lumeo", "/opt/lumeo/lumeo", "", "Lumeo.lnk"));  // no folder: no shortcut
}

}  // namespace
}  // namespace tn::lumeo
