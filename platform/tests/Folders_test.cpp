/*
 * Checks how the per-user and program folders follow from the environment, how directories are
 * made, and how a file is found without regard to letter case. The environment tests start from a
 * CleanEnv and lay their own ScopedEnv values over it; as locals end in reverse order, those
 * values are undone before the baseline is. Variables and a settings file change between lookups
 * inside one test, so the expectations hold only while the folders are worked out anew at each
 * call.
 */
#include "platform/Folders.h"

#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tn::platform;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// Clears every variable the folders depend on, so the host's settings never leak in.
struct CleanEnv {
    explicit CleanEnv(const fs::path& home)
        : home_("HOME", home.string()), th_("TAVENORA_HOME", std::nullopt), data_("XDG_DATA_HOME", std::nullopt),
          config_("XDG_CONFIG_HOME", std::nullopt), runtime_("XDG_RUNTIME_DIR", std::nullopt)
    {
    }
    // The overrides last as long as this object, so a test must keep it as a named local; a
    // temporary would undo them at once.
    ScopedEnv home_, th_, data_, config_, runtime_;
};

TEST(Folders, TavenoraHomeMovesEveryPerUserFolder)
{
    TempDir tmp("folders");
    CleanEnv env(tmp / "home");
    // Both XDG variables point elsewhere on purpose: the cases below pass only if TAVENORA_HOME
    // wins over them.
    ScopedEnv data("XDG_DATA_HOME", (tmp / "xdgdata").string());
    ScopedEnv run("XDG_RUNTIME_DIR", (tmp / "xdgrun").string());
    const fs::path h = tmp / "th";
    ScopedEnv th("TAVENORA_HOME", h.string());

    // ProgramFiles shares the data folder itself, while ProgramsMenu is a folder inside it.
    const std::pair<SpecialFolder, fs::path> cases[] = {
        {SpecialFolder::Desktop, h / "desktop"},     {SpecialFolder::Documents, h / "documents"},
        {SpecialFolder::Music, h / "music"},         {SpecialFolder::Data, h / "data"},
        {SpecialFolder::Config, h / "config"},       {SpecialFolder::Runtime, h / "runtime"},
        {SpecialFolder::ProgramsMenu, h / "data" / "applications"},
        {SpecialFolder::ProgramFiles, h / "data"},
    };
    for (const auto& [which, expected] : cases)
        EXPECT_EQ(specialFolder(which), expected) << int(which);
    EXPECT_EQ(userDataDir(), h / "data" / "Tavenora");
    EXPECT_EQ(registryDir(), h / "registry");

    // Nothing in this test makes the runtime folder, so it exists here because a lookup created
    // it. The mask 0777 drops the file type bits and leaves the permissions, which must be the
    // owner's alone.
    struct stat st {};
    ASSERT_EQ(::stat((h / "runtime").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, FollowsXdgVariablesAndUserDirs)
{
    TempDir tmp("folders");
    const fs::path home = tmp / "home";
    CleanEnv env(home);

    // Defaults from HOME alone.
    EXPECT_EQ(specialFolder(SpecialFolder::Data), home / ".local/share");
    EXPECT_EQ(specialFolder(SpecialFolder::Config), home / ".config");
    EXPECT_EQ(specialFolder(SpecialFolder::Music), home / "Music");
    EXPECT_EQ(specialFolder(SpecialFolder::Desktop), home / "Desktop");
    EXPECT_EQ(registryDir(), home / ".config/tavenora/registry");

    // Relative XDG values are ignored, absolute ones honoured.
    {
        ScopedEnv rel("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(specialFolder(SpecialFolder::Data), home / ".local/share");
    }
    ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
    ScopedEnv run("XDG_RUNTIME_DIR", (tmp / "run").string());
    EXPECT_EQ(specialFolder(SpecialFolder::Data), tmp / "data");
    EXPECT_EQ(specialFolder(SpecialFolder::ProgramsMenu), tmp / "data/applications");
    EXPECT_EQ(specialFolder(SpecialFolder::ProgramFiles), tmp / "data");
    EXPECT_EQ(userDataDir(), tmp / "data/Tavenora");
    EXPECT_EQ(specialFolder(SpecialFolder::Runtime), tmp / "run");
    EXPECT_EQ(registryDir(), tmp / "config/tavenora/registry");

    // XDG_CONFIG_HOME names this directory by now, so user-dirs.dirs is looked for here and not
    // below home/.config.
    ASSERT_TRUE(ensureDir(tmp / "config"));
    tn::testkit::writeFile(tmp / "config/user-dirs.dirs",
                           "# written by xdg-user-dirs-update\n"
                           "XDG_DESKTOP_DIR=\"$HOME/바탕 화면\"\n"
                           "XDG_MUSIC_DIR=\"/srv/My \\\"Music\\\"\"\n"
                           "XDG_DOCUMENTS_DIR=\"relative/ignored\"\n");
    // The file appeared after the earlier Desktop and Music lookups, yet its values count now.
    // $HOME is replaced by the value of HOME, and \" inside the quotes becomes a plain quote.
    EXPECT_EQ(specialFolder(SpecialFolder::Desktop), home / "바탕 화면");
    EXPECT_EQ(specialFolder(SpecialFolder::Music), fs::path("/srv/My \"Music\""));
    // A relative entry is dropped, which leaves the default below home.
    EXPECT_EQ(specialFolder(SpecialFolder::Documents), home / "Documents");
}

TEST(Folders, RuntimeFallbackIsPrivate)
{
    TempDir tmp("folders");
    CleanEnv env(tmp / "home");
    // With XDG_RUNTIME_DIR unset, the fallback must land directly below TMPDIR.
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const fs::path dir = specialFolder(SpecialFolder::Runtime);
    EXPECT_EQ(dir.parent_path(), tmp.path());
    struct stat st {};
    // lstat does not follow a symbolic link, so the directory check holds only for a real
    // directory and not for a link to one.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(Folders, ProgramDirAndEnsureDir)
{
    // The helper executable is built beside this test binary.
    EXPECT_EQ(programDir(), fs::path(TN_REGISTRY_WRITER).parent_path());

    TempDir tmp("folders");
    EXPECT_TRUE(ensureDir(tmp / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    // A directory that is already there counts as success, so callers may repeat the call.
    EXPECT_TRUE(ensureDir(tmp / "a/b/c"));
    tn::testkit::writeFile(tmp / "file", "x");
    std::error_code ec;
    // A plain file in the way is a failure, reported both by the result and through the error
    // code.
    EXPECT_FALSE(ensureDir(tmp / "file", &ec));
    EXPECT_TRUE(ec);
}

}  // namespace

namespace {

TEST(Folders, FindFileIgnoringCasePrefersTheExactNameThenByteOrder)
{
    TempDir dir("find-file");
    // Two of the names differ only in case, so the test needs a file system that keeps case apart;
    // elsewhere they would be one file.
    for (const char* name : {"UI.TXT", "Ui.txt", "음악.BMP", "other.txt"})
        tn::testkit::writeFile(dir / name, "x");
    const std::string folder = dir.path().string() + "/";
    // Neither file matches exactly, so byte order decides: after the equal "U" comes 'I' (0x49)
    // against 'i' (0x69), and the smaller wins.
    EXPECT_EQ(findFileIgnoringCase(folder, "ui.txt"), folder + "UI.TXT");  // "UI.TXT" < "Ui.txt"
    EXPECT_EQ(findFileIgnoringCase(folder, "Ui.txt"), folder + "Ui.txt");
    const std::string korean = "\xC0\xBD\xBE\xC7";  // "음악" in CP949
    // The name on disk is UTF-8 while the query is CP949. The result keeps the caller's encoding
    // for the name and takes the case of the extension from the disk.
    EXPECT_EQ(findFileIgnoringCase(folder, korean + ".bmp"), folder + korean + ".BMP");
    EXPECT_EQ(findFileIgnoringCase(folder, "missing.txt"), "");
    // A folder that does not exist gives the same empty result as a file that does not.
    EXPECT_EQ(findFileIgnoringCase(folder + "none/", "ui.txt"), "");
}

}  // namespace
