/*
 * Exercises the desktop integration against a temporary home: choosing and splitting browser
 * commands, starting openers, writing desktop entries, editing the default applications list and
 * moving files to the trash. The tests compare the exact bytes written, since other programs parse
 * these files. Where a program is started, small shell scripts stand in for the real ones and
 * record their arguments. The fixture gives each test its own folder, so settings and trash from
 * one test do not show up in the next.
 */
#include "platform/Desktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using tn::testkit::readFile;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;
using tn::testkit::waitForLine;
using tn::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

using Argv = std::vector<std::string>;

// Sorted because directory_iterator promises no order. Comparing the whole listing also reveals
// temporary files left behind by a writer.
std::vector<std::string> listFolder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The members depend on each other in declaration order: dir needs the folder made by tmp, and
// home needs dir. The path is made canonical so that results compare equal even if the temporary
// root is reached through a link.
class DesktopTest : public ::testing::Test {
protected:
    TempDir tmp{"tn-desktop"};
    fs::path dir = fs::canonical(tmp.path());
    ScopedEnv home{"TAVENORA_HOME", (dir / "home").string()};
};

}  // namespace

TEST(CommandArgv, PlaceholdersTakeTheTargetAsOneArgument) {
    // The blank and the quotes would split the address if it were put into the template before the
    // template is cut into words.
    const std::string url = "http://example.test/a b?x=\"1\"&y=2";
    // The template is cut at blanks, with quotes holding a word together, and then each word that
    // is exactly %1 or %* becomes the target. If no word was replaced, the target is appended. So
    // "browser --app=%1" keeps its word and gains a third argument, a quoted empty word stays as
    // an empty argument, and an empty template yields the target alone.
    const struct {
        const char* commandTemplate;
        Argv expected;
    } cases[] = {
        {"xdg-open \"%1\"", {"xdg-open", url}},
        {"browser %1", {"browser", url}},
        {"browser \"%*\" --new", {"browser", url, "--new"}},
        {"\"/opt/My Browser/browser\" -url \"%1\"", {"/opt/My Browser/browser", "-url", url}},
        {"browser --new-window", {"browser", "--new-window", url}},
        {"browser --app=%1", {"browser", "--app=%1", url}},  // only a whole word is replaced
        {"  browser\t \"\"  x ", {"browser", "", "x", url}},
        {"/usr/bin/lumeo %1 %1", {"/usr/bin/lumeo", url, url}},
        {"", {url}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandArgv(c.commandTemplate, url), c.expected) << c.commandTemplate;
}

TEST_F(DesktopTest, BrowserCommandComesFromHtmlClassThenHttpThenXdgOpen) {
    Registry& reg = Registry::standard();
    // With nothing in the registry the built-in fallback is used.
    EXPECT_EQ(BrowserCommandTemplate(), "xdg-open \"%1\"");

    RegKey key;
    ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "Software\\Classes\\http\\shell\\open\\command", key),
              ERROR_SUCCESS);
    ASSERT_EQ(reg.setString(key, "", "web-browser %1"), ERROR_SUCCESS);
    ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "Software\\Classes\\.html", key), ERROR_SUCCESS);
    ASSERT_EQ(reg.setString(key, "", "TavHTML"), ERROR_SUCCESS);
    EXPECT_EQ(BrowserCommandTemplate(), "web-browser %1");  // the class has no command yet

    // The .html mapping was made for the current user and the command of its class is made for the
    // local machine, so the lookup has to consider both roots.
    ASSERT_EQ(reg.createKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\TavHTML\\shell\\open\\command",
                            key),
              ERROR_SUCCESS);
    ASSERT_EQ(reg.setString(key, "", "html-viewer \"%1\""), ERROR_SUCCESS);
    EXPECT_EQ(BrowserCommandTemplate(), "html-viewer \"%1\"");
}

TEST_F(DesktopTest, OpenersGetAnAddressWithBlanksAsOneArgument) {
    fs::create_directories(dir / "bin");
    for (const char* name : {"xdg-open", "html-viewer"}) {
        // Each script writes its argument count and then one argument per line. It writes to a
        // .tmp name and renames afterwards, so the waiting test cannot read a half-written file.
        writeFile(dir / "bin" / name,
                  std::string("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$TN_OPENED.tmp\"\n"
                              "mv \"$TN_OPENED.tmp\" \"$TN_OPENED.") + name + "\"\n");
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }
    // The scripts' folder comes first so that they hide installed programs of the same name; the
    // old PATH stays behind it because the scripts need mv.
    ScopedEnv path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    ScopedEnv opened("TN_OPENED", (dir / "opened").string());
    const std::string url = "http://example.test/a page?q=a b&r=\"c\"";

    ASSERT_TRUE(OpenWithDesktop(url));
    // The leading 1 is the argument count and proves that the address was not split at its blanks.
    // The test waits for the file because the opener runs as a separate process.
    EXPECT_EQ(waitForLine(dir / "opened.xdg-open"), "1\n" + url + "\n");

    ASSERT_TRUE(SpawnDetached(CommandArgv("html-viewer \"%1\"", url)));
    EXPECT_EQ(waitForLine(dir / "opened.html-viewer"), "1\n" + url + "\n");
}

TEST_F(DesktopTest, ShortcutKeepsBlanksPercentAndBackslashesOfItsCommand) {
    DesktopLink link;
    link.name = "Tavenora 6";
    link.comment = "Music, shared";
    // The arguments cover a blank, a percent sign, a backslash and quotes, beside two plain words
    // that need no quoting.
    link.exec = {"/opt/Tava nora/run 100%.sh", "--token", "C:\\x \"q\"", "plain"};
    link.icon = "/opt/Tava nora/icon.png";
    const LinkResult r = WriteDesktopLink(dir / "desk", "Tavenora.lnk", link);
    ASSERT_EQ(r.status, LinkStatus::Written) << r.error.message();
    EXPECT_EQ(r.path, dir / "desk" / "Tavenora.desktop");
    // Exec is escaped twice, once for quoting an argument and once for a string value in the file.
    // One backslash therefore becomes four, and a quote becomes two backslashes and the quote. A
    // percent sign is doubled, since a single one would begin a field code. Plain words such as
    // --token stay unquoted.
    EXPECT_EQ(readFile(r.path),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Tavenora 6\n"
              "Comment=Music, shared\n"
              "Exec=\"/opt/Tava nora/run 100%%.sh\" --token \"C:\\\\\\\\x \\\\\"q\\\\\"\" plain\n"
              "Icon=/opt/Tava nora/icon.png\n"
              "Terminal=false\n");
    struct stat st{};
    ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
    // The entry must carry the execute bits, and the exact comparison assumes that the umask does
    // not decide the mode.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(listFolder(dir / "desk"), std::vector<std::string>{"Tavenora.desktop"});

    // A relative icon is written absolute.
    link.icon = "icons/tn.png";
    // The name has no extension here, so .desktop is simply added.
    ASSERT_EQ(WriteDesktopLink(dir / "desk", "Player", link).status, LinkStatus::Written);
    EXPECT_NE(readFile(dir / "desk" / "Player.desktop").find("\nIcon=" + (fs::current_path() / "icons/tn.png").string() + "\n"),
              std::string::npos);
}

TEST_F(DesktopTest, ProgramEntryNamesItsTypesAndTakesFilesByFieldCode) {
    DesktopLink link;
    link.name = "lumeo";
    link.exec = {"/opt/lu meo/lumeo"};
    link.fieldCode = "%f";
    link.mimeTypes = {"audio/mpeg", "audio/x-mpegurl"};
    ASSERT_EQ(WriteDesktopLink(dir / "apps", "lumeo.desktop", link).status, LinkStatus::Written);
    const std::string entry = readFile(dir / "apps" / "lumeo.desktop");
    // The field code must stand outside the quotes, because inside them it would not be expanded.
    // The list of types ends with a semicolon after its last item too.
    EXPECT_NE(entry.find("\nExec=\"/opt/lu meo/lumeo\" %f\nMimeType=audio/mpeg;audio/x-mpegurl;\n"), std::string::npos)
        << entry;
    // Both values would change the meaning of the entry: the first adds text after the field code,
    // and the second holds the separator of the type list and would become two types.
    for (const auto& [code, types] : {std::pair<std::string, Argv>{"%f; rm", {}}, {"", {"audio/mpeg;x"}}}) {
        link.fieldCode = code;
        link.mimeTypes = types;
        EXPECT_EQ(WriteDesktopLink(dir / "apps", "bad.desktop", link).status, LinkStatus::Failed) << code;
    }
}

TEST_F(DesktopTest, DefaultApplicationsGoFirstAndLeaveOnlyTheirOwnEntry) {
    const fs::path list = dir / "home" / "config" / "mimeapps.list";
    fs::create_directories(list.parent_path());
    writeFile(list,
              "[Added Associations]\naudio/mpeg=vlc.desktop;\n\n"
              "[Default Applications]\naudio/mpeg=vlc.desktop;\ntext/html=firefox.desktop;\n");
    // The new program goes in front of vlc.desktop, which stays as the second choice. A type
    // without a line, such as audio/mp2, gets one at the end of the section.
    ASSERT_TRUE(SetDefaultApplication("audio/mpeg", "lumeo.desktop"));
    ASSERT_TRUE(SetDefaultApplication("audio/mp2", "lumeo.desktop"));
    ASSERT_TRUE(SetDefaultApplication("audio/mpeg", "lumeo.desktop"));  // already first: unchanged
    EXPECT_EQ(DefaultApplications("audio/mpeg"), (Argv{"lumeo.desktop", "vlc.desktop"}));
    // The same key also occurs under Added Associations and must stay untouched there, so the edit
    // has to respect sections and not just search for the key.
    EXPECT_EQ(readFile(list),
              "[Added Associations]\naudio/mpeg=vlc.desktop;\n\n"
              "[Default Applications]\naudio/mpeg=lumeo.desktop;vlc.desktop;\ntext/html=firefox.desktop;\n"
              "audio/mp2=lumeo.desktop;\n");

    // Releasing removes one program from the list of a type. For audio/mpeg that leaves
    // vlc.desktop, while for audio/mp2 the list becomes empty and its line goes away, which brings
    // the file back to its first content.
    ASSERT_TRUE(ReleaseDefaultApplication("audio/mpeg", "lumeo.desktop"));
    ASSERT_TRUE(ReleaseDefaultApplication("audio/mp2", "lumeo.desktop"));
    ASSERT_TRUE(ReleaseDefaultApplication("text/html", "lumeo.desktop"));  // never ours: nothing to do
    EXPECT_EQ(readFile(list),
              "[Added Associations]\naudio/mpeg=vlc.desktop;\n\n"
              "[Default Applications]\naudio/mpeg=vlc.desktop;\ntext/html=firefox.desktop;\n");
    // A line break in the type would start a new section in the file, so the call is refused.
    EXPECT_FALSE(SetDefaultApplication("audio/mpeg\n[x]", "lumeo.desktop"));

    // No file yet: the section is made.
    fs::remove(list);
    ASSERT_TRUE(SetDefaultApplication("audio/x-mpegurl", "lumeo.desktop"));
    EXPECT_EQ(readFile(list), "[Default Applications]\naudio/x-mpegurl=lumeo.desktop;\n");
}

TEST_F(DesktopTest, ShortcutNamesThatLeaveTheFolderAreRefused) {
    DesktopLink link{"x", {"/bin/true"}, {}, {}};
    // Beside empty and dotted names the list holds both kinds of slash, two dots inside a word, a
    // byte that is not valid UTF-8 and an embedded zero byte. The last needs the explicit length
    // 3, because a plain literal would end at the zero and become "a".
    const std::string names[] = {"",         ".",          "..",        "../evil.lnk",
                                 "sub/evil.lnk", "/etc/evil", "evil\\x.lnk", "a..b.lnk",
                                 "\xff.lnk",  std::string("a\0b", 3)};
    for (const std::string& name : names) {
        const LinkResult r = WriteDesktopLink(dir / "desk", name, link);
        EXPECT_EQ(r.status, LinkStatus::BadName) << name;
    }
    // The refusal has to come before the folder is created, so not even an empty desk folder may
    // remain.
    EXPECT_FALSE(fs::exists(dir / "desk"));
    EXPECT_FALSE(fs::exists(dir / "evil.desktop"));

    const LinkResult r = WriteDesktopLink(dir / "desk", "Lumeo.LNK", {"y", {}, {}, {}});
    EXPECT_EQ(r.status, LinkStatus::Failed);  // nothing to run
    // The .lnk ending is recognised in any letter case and replaced, while a .desktop ending is
    // kept and not doubled.
    EXPECT_EQ(WriteDesktopLink(dir / "desk", "Lumeo.LNK", link).path, dir / "desk" / "Lumeo.desktop");
    EXPECT_EQ(WriteDesktopLink(dir / "desk", "Lumeo.desktop", link).path,
              dir / "desk" / "Lumeo.desktop");
}

TEST_F(DesktopTest, KeepExistingLeavesAnEarlierShortcut) {
    DesktopLink first{"first", {"/bin/true"}, {}, {}};
    DesktopLink second{"second", {"/bin/false"}, {}, {}};
    ASSERT_EQ(WriteDesktopLink(dir / "menu", "Tavenora.lnk", first).status, LinkStatus::Written);
    const std::string before = readFile(dir / "menu" / "Tavenora.desktop");
    // The last argument asks to keep an existing entry. The result still carries the path of that
    // entry, which is used below to read the file.
    const LinkResult kept = WriteDesktopLink(dir / "menu", "Tavenora.lnk", second, true);
    EXPECT_EQ(kept.status, LinkStatus::KeptExisting);
    EXPECT_EQ(readFile(kept.path), before);
    EXPECT_EQ(WriteDesktopLink(dir / "menu", "Tavenora.lnk", second).status, LinkStatus::Written);
    // Without the argument the same name is overwritten, and the path is the same as before.
    EXPECT_NE(readFile(kept.path).find("Name=second\n"), std::string::npos);
    EXPECT_EQ(listFolder(dir / "menu"), std::vector<std::string>{"Tavenora.desktop"});
}

TEST_F(DesktopTest, TrashMovesFilesWithInfoAndUniqueNames) {
    // The trash sits in the data folder, which the fixture's home redirects, so the user's own
    // trash is not touched.
    const fs::path trash = specialFolder(SpecialFolder::Data) / "Trash";
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b" / "album");
    // The name mixes a blank, a percent sign and a three-byte UTF-8 letter to test the encoding of
    // the recorded path.
    const fs::path odd = dir / "a" / "a b%\xED\x95\x9C.mp3";
    writeFile(odd, "odd");
    writeFile(dir / "a" / "song.mp3", "first");
    writeFile(dir / "b" / "song.mp3", "second");
    writeFile(dir / "b" / "album" / "song.mp3", "third");

    // The missing file sits in the middle to show that it does not stop the ones after it. The
    // results keep the order of the request, one for each path.
    const auto results = MoveToTrash({odd, dir / "a" / "song.mp3", dir / "missing.mp3",
                                      dir / "b" / "song.mp3", dir / "b" / "album"});
    ASSERT_EQ(results.size(), 5u);
    const TrashStatus expected[] = {TrashStatus::Trashed, TrashStatus::Trashed,
                                    TrashStatus::Missing, TrashStatus::Trashed,
                                    TrashStatus::Trashed};
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].status, expected[i]) << i;
    EXPECT_EQ(results[1].trashedAs, trash / "files" / "song.mp3");
    // The second song.mp3 would collide with the first, so a number goes in before the extension
    // and the type of the file stays recognisable.
    EXPECT_EQ(results[3].trashedAs, trash / "files" / "song.2.mp3");
    EXPECT_EQ(readFile(trash / "files" / "song.mp3"), "first");
    EXPECT_EQ(readFile(trash / "files" / "song.2.mp3"), "second");
    EXPECT_EQ(readFile(trash / "files" / "album" / "song.mp3"), "third");
    EXPECT_FALSE(fs::exists(dir / "b" / "album"));

    // The info file is named after the plain file name; only the path inside it is encoded.
    const std::string info = readFile(trash / "info" / (odd.filename().string() + ".trashinfo"));
    const std::regex form("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(info, m, form)) << info;
    // The blank becomes %20, the percent sign %25 and the letter one escape for each of its three
    // bytes. Slashes stay as they are.
    EXPECT_EQ(m[1].str(), (dir / "a").string() + "/a%20b%25%ED%95%9C.mp3");
    EXPECT_NE(readFile(trash / "info" / "song.2.mp3.trashinfo").find("Path=" + (dir / "b" / "song.mp3").string() + "\n"),
              std::string::npos);

    // What cannot be trashed stays where it is.
    const auto self = MoveToTrash({trash});
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0].status, TrashStatus::Failed);
    EXPECT_TRUE(fs::exists(trash / "files" / "song.mp3"));
}

TEST_F(DesktopTest, TrashOnAnotherFileSystemStaysOnIt) {
    // /dev/shm is a file system of its own on most machines.
    struct stat shm{}, here{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const fs::path base = "/dev/shm";
    // The process id keeps test runs that share this folder apart.
    const fs::path file = base / ("tn-trash-test-" + std::to_string(::getpid()));
    writeFile(file, "x");
    // A file on another file system goes to a trash at the top of that file system, named by the
    // user id, so that it can be renamed there instead of copied.
    const fs::path trash = base / (".Trash-" + std::to_string(::geteuid()));
    const bool hadTrash = fs::exists(trash);

    const auto r = MoveToTrash({file});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, TrashStatus::Trashed) << r[0].error.message();
    EXPECT_EQ(r[0].trashedAs, trash / "files" / file.filename());
    const std::string info = readFile(trash / "info" / (file.filename().string() + ".trashinfo"));
    // In such a trash the path is relative to the top of the file system, so only the file name
    // remains.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + file.filename().string() + "\n")) << info;

    // This folder is shared with the rest of the machine, so the test removes just its own two
    // files, and the whole trash only if there was none before.
    fs::remove(r[0].trashedAs);
    fs::remove(trash / "info" / (file.filename().string() + ".trashinfo"));
    if (!hadTrash)
        fs::remove_all(trash);
}
