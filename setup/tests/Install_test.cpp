/*
 * Runs whole installs in a temporary home and checks what they leave behind. A test writes zip
 * packages and an XML description into its file folder, passes the description's address to
 * StartSetup, and compares the two result values, the recorded window activity, the log and the
 * files on disk. The fake window answers dialogs by id and the fake steps record their calls or
 * fail on request; both belong to the fixture and are reset between the runs of a test where old
 * records would disturb. The setup result code and the busy state belong to the process, and the
 * installed versions follow TAVENORA_HOME, so order matters: redirect the home first, then set
 * versions and write files. A few tests skip StartSetup and call LoadDescription, CheckFiles and
 * ShouldCopy directly, in that order.
 */
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "setup/CTNInstall.h"
#include "setup/ErrorReport.h"
#include "setup/RunLog.h"
#include "setup/tests/SetupTestKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tn::setup {
namespace {

namespace fs = std::filesystem;
using com::E_FAIL;
using com::HRESULT;
using com::S_OK;
using setuptest::FakeSteps;
using setuptest::FakeUi;
using setuptest::FileBytes;
using setuptest::ZipSpec;

// Text that is not valid UTF-8 comes back as an empty string, not as an error, so a bad literal
// would reach the install as an empty argument.
std::u16string w(const std::string& utf8)
{
    return platform::utf8ToUtf16(utf8).value_or(u"");
}

// Installs work on the fixture's own window and steps, not on copies: tests read `ui` and `steps`
// after a run, and assigning a new FakeUi between runs clears the record for the next one.
class InstallTest : public setuptest::SetupTest {
protected:
    com::ComModule module{"setup_tests"};
    FakeUi ui;
    FakeSteps steps;
    // Put in front of the existing PATH, so the bare name `tn-regsvr` that registration commands
    // use is looked up in this folder first.
    testkit::ScopedEnv path{"PATH", setuptest::RegsvrFolder().string() + ":" + std::getenv("PATH")};

    // The result code outlives a single install object. Starting from failed keeps a success left
    // by an earlier test from satisfying a later check.
    InstallTest() { SetSetupResultCode(kSetupFailed); }

    com::ComPtr<CTNInstall> make() { return com::makeObject<CTNInstall>(module, ui, steps); }

    // The two values answer different questions. `hr` tells whether the call was carried out,
    // `result` how the install ended: a package that cannot be fetched gives S_OK in `hr` and 3 in
    // `result`. `install` keeps the object alive so a test can look at its lists afterwards.
    struct Run {
        HRESULT hr = S_OK;
        // A start value that no check on a Run expects, so an install that leaves the out
        // parameter unwritten shows up as -7 and not as a lucky 0.
        int32_t result = -7;
        com::ComPtr<CTNInstall> install;
    };
    // `description` is a file name that url() turns into an address. With the two optional
    // arguments left out, no program is asked for after the install.
    Run start(const std::string& description, const std::string& execute = {}, const std::string& param = {})
    {
        Run r;
        r.install = make();
        r.hr = r.install->StartSetup(u"Test target", w(url(description)), w(execute), w(param), &r.result);
        return r;
    }

    // An ASSERT in a helper returns from the helper alone; the test goes on with the failure
    // recorded.
    void package(const std::string& name, const std::vector<ZipSpec>& entries)
    {
        ASSERT_TRUE(setuptest::WriteZip(files / name, entries));
    }

    // Two packages: "common" with Common\a.dll and Common\sub\b.dat (and an unlisted file),
    // "main" with TestSetup\prog (the test program) and TestSetup\lib.so (the test library).
    void twoPackages(const std::string& extraRoot = {}, const std::string& itemExtras = {})
    {
        package("common.zip", {{"a.dll", "A1"}, {"sub/b.dat", "B1"}, {"extra.txt", "X1"}});
        package("main.zip", {{"prog", FileBytes(setuptest::TestProgram()), 0755},
                             {"lib.so", FileBytes(setuptest::TestLibrary()), 0755}});
        // An item list finds its package by name: installInfo='common' leads to the `p` entry
        // named common and so to common.zip. `itemExtras` lands inside the tag of b.dat, not of
        // a.dll. Both items of the second list carry isRegistry, so a full install registers
        // twice.
        writeDescription("d.xml", extraRoot,
                         "<commonItems installInfo='common'><i name='Common\\a.dll'/><i name='Common\\sub\\b.dat' " +
                             itemExtras +
                             "/></commonItems>"
                             "<anotherItems installInfo='main'><i name='TestSetup\\prog' isRegistry='1'/>"
                             "<i name='TestSetup\\lib.so' isRegistry='1'/></anotherItems>"
                             "<installInfos><p name='common' pos='" +
                             url("common.zip") + "'/><p name='main' pos='" + url("main.zip") +
                             "'/></installInfos>");
    }
};

// Which dialog appears follows from the description's agreement version and the versions recorded
// at home. Each row sets both sides, gives one answer, and expects either a full install or a
// refusal before the progress window is created.
TEST_F(InstallTest, ConsentByDescriptionAndRegistry)
{
    struct Case {
        const char* agreeVersion;
        bool agreeWindow;
        const char* installed;
        const char* agreed;
        const char* answer;
        const char* dialog;  // "" none
        bool accepted;
    };
    // Without an agreeVersion the installed version decides: "1.0" asks nothing, an empty one
    // brings "prompt". With agreeVersion 3 the agreed version decides: 3 asks nothing, while 2 or
    // none brings "agree", unless agreeWindow is off, as in the last row.
    const Case cases[] = {
        {"", false, "1.0", "", "", "", true},
        {"", true, "", "", "ok", "prompt", true},
        {"", false, "", "", "cancel", "prompt", false},
        {"3", true, "", "3", "", "", true},
        {"3", true, "1.0", "2", "ok", "agree", true},
        {"3", true, "", "", "cancel", "agree", false},
        {"3", false, "", "2", "", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        testkit::TempDir caseHome("consent");
        // Must come before setInstalled: the versions are kept under this home, and those of one
        // row would otherwise decide the dialog of the next.
        testkit::ScopedEnv env("TAVENORA_HOME", caseHome.path().string());
        setInstalled(c.installed, c.agreed);
        writeDescription("c.xml",
                         std::string("agreeVersion='") + c.agreeVersion + "' agreeWindow='" + (c.agreeWindow ? "1" : "0") + "'",
                         "");
        ui = FakeUi();
        // Both dialogs get the same answer, so the answer cannot hide a wrong dialog; the list of
        // shown ids tells which one came up.
        ui.answers["prompt"] = ui.answers["agree"] = c.answer;
        const Run r = start("c.xml");
        EXPECT_EQ(c.dialog == std::string() ? std::vector<std::string>{} : std::vector<std::string>{c.dialog}, ui.dialogs);
        if (c.accepted) {
            EXPECT_EQ(S_OK, r.hr);
            EXPECT_EQ(0, r.result);
            // Consent counts as given when a dialog was shown and accepted. An install that had
            // nothing to ask leaves agreed() false.
            EXPECT_EQ(!std::string(c.dialog).empty(), r.install->agreed());
            // Shown for the install, gone once its last step ended.
            EXPECT_TRUE(ui.created);
            EXPECT_FALSE(ui.shown);
            EXPECT_EQ(1, ui.hides);
        } else {
            // A refusal fails the call itself, yet the out parameter is written: it holds 0, not
            // the -7 it started with.
            EXPECT_EQ(E_FAIL, r.hr);
            EXPECT_EQ(0, r.result);
            EXPECT_FALSE(ui.created);
            EXPECT_EQ(1, logCount("사용자 설치 취소 버튼 클릭"));
            // The marker closes this row's stretch of the log. Two rows are refused, and the
            // second must again count one line, not two.
            setup::WriteLog(marker);
        }
        ++n;
    }
}

// One complete install with every optional part switched on: a closing message, a firewall item,
// two registrations and a program to start. The expected lists fix the order of the steps, so
// moving a step in the install breaks this test first.
TEST_F(InstallTest, StatusesAndProgressInOrder)
{
    twoPackages("message='설치 끝'", "isFireWall='1'");
    const Run r = start("d.xml", "prog", "token");
    ASSERT_EQ(S_OK, r.hr);
    EXPECT_EQ(S_OK, r.result);
    EXPECT_EQ((std::vector<std::string>{"설치에 필요한 정보를 수집합니다.", "파일 체크 작업을 수행합니다.",
                                        "정상설치시 종료해야 할 프로그램을 찾습니다.", "파일 다운로드를 시작합니다.",
                                        "프로그램을 등록합니다.", "프로그램을 등록합니다.", "임시 폴더 및 파일을 삭제합니다.",
                                        "레지스트리에 등록합니다.", "방화벽 설정 작업을 수행합니다.", "프로그램을 실행합니다."}),
              ui.statuses);
    // The bar shows the same five positions for one package as for two. The second 100 belongs to
    // success: a failed package stops after the first one.
    EXPECT_EQ((std::vector<int>{25, 50, 75, 100, 100}), ui.positions);
    // The path step runs before the packages are handled, the other three after the files are in
    // place. The firewall step receives the item name as the description spells it, backslashes
    // included.
    EXPECT_EQ((std::vector<std::string>{"path", "registry", "shortcuts", "firewall Common\\sub\\b.dat"}), steps.calls);
    ASSERT_EQ((std::vector<std::string>{"message"}), ui.boxIds());
    EXPECT_EQ("설치 끝", ui.boxes[0].text);
    // The box belongs to the progress window, which exists by now. When a description is refused
    // no window has been created, and the box has no owner.
    EXPECT_EQ(BoxOwner::Progress, ui.boxes[0].owner);
    EXPECT_EQ(kSetupSucceeded, SetupResultCode());
    EXPECT_EQ("Setup Successed", logSince().back());

    const fs::path dir = installDir();
    EXPECT_EQ("A1", FileBytes(dir / "Common/a.dll"));
    EXPECT_EQ("B1", FileBytes(dir / "Common/sub/b.dat"));
    // The description does not list this file. Unlisted files are copied with their package; what
    // is held back is a listed file that is already current.
    EXPECT_EQ("X1", FileBytes(dir / "Common/extra.txt"));
    EXPECT_TRUE(fs::exists(dir / "TestSetup/prog.log"));  // registered as a program
    EXPECT_TRUE(fs::exists(dir / "TestSetup/lib.so.registered"));  // through tn-regsvr
    EXPECT_FALSE(fs::exists(dir / "Temp"));
    // The install starts the program without waiting for it, so its output file may appear after
    // StartSetup has returned and has to be polled for.
    EXPECT_TRUE(setuptest::WaitUntil([&] { return fs::exists(dir / "TestSetup/prog.started"); }));
    EXPECT_EQ("token\n", FileBytes(dir / "TestSetup/prog.started"));
}

// A package that cannot be fetched or unpacked ends the install but not the call: `hr` stays S_OK,
// `result` carries the error, and the process-wide code remains failed.
TEST_F(InstallTest, AFailedPackageKeepsTheFailedCode)
{
    struct Case {
        const char* pos;
        HRESULT result;
        std::vector<std::string> boxes;
    };
    // A failed connection gives the code 3 and a box of its own. A server that answers with
    // something other than an archive gives E_FAIL and no box, since the download itself worked.
    const Case cases[] = {
        {"http://127.0.0.1:1/none.zip", 3, {"download"}},
        {"MISSING", E_FAIL, {}},  // a 404 page is saved and does not unpack
        {"BROKEN", E_FAIL, {}},
    };
    // The bytes open like a zip entry but no archive follows. The blank after \x04 also ends the
    // hex escape, which would otherwise take in following hex digits.
    testkit::writeFile(files / "broken.zip", "PK\x03\x04 not really");
    for (const Case& c : cases) {
        const std::string pos = c.pos == std::string("MISSING") ? url("missing.zip")
                              : c.pos == std::string("BROKEN")  ? url("broken.zip")
                                                                 : c.pos;
        writeDescription("f.xml", "",
                         "<commonItems installInfo='p'><i name='Common\\x'/></commonItems>"
                         "<installInfos><p name='p' pos='" + pos + "'/></installInfos>");
        ui = FakeUi();
        // The fake steps collect calls across runs; without a new one the second row would see
        // "path" twice.
        steps = FakeSteps();
        const Run r = start("f.xml");
        EXPECT_EQ(S_OK, r.hr) << c.pos;
        EXPECT_EQ(c.result, r.result) << c.pos;
        EXPECT_EQ(c.boxes, ui.boxIds()) << c.pos;
        // The path step has already run when the package fails; registry and shortcuts are not
        // reached.
        EXPECT_EQ((std::vector<std::string>{"path"}), steps.calls) << c.pos;
        EXPECT_EQ(kSetupFailed, SetupResultCode());
        EXPECT_EQ("Func. InstallDownLoad", logSince().back());
        // The temporary folder is removed after a failure as well as after a success.
        EXPECT_FALSE(fs::exists(installDir() / "Temp"));
        EXPECT_EQ((std::vector<int>{25, 50, 75, 100}), ui.positions);
    }
}

// Two kinds of failure that must stay apart. A description that cannot be used fails the call
// before a window exists; a step that fails during the install leaves `hr` at S_OK and reports
// through `result`.
TEST_F(InstallTest, RefusedDescriptionsAndFailingSteps)
{
    writeDescription("ok.xml", "", "");
    // Written by hand because the root attributes are what gets refused here. The unnamed stream
    // closes at the end of the statement, so the file is complete before the install reads it.
    std::ofstream(files / "noroot.xml") << "<d setupName='A' rootInstallPath='CSIDL_WINDOWS'/>";
    std::ofstream(files / "noname.xml") << "<d setupName='-x' rootInstallPath='CSIDL_PERSONAL'/>";
    for (const char* name : {"missing.xml", "noroot.xml", "noname.xml"}) {
        ui = FakeUi();
        const Run r = start(name);
        EXPECT_EQ(E_FAIL, r.hr) << name;
        EXPECT_EQ((std::vector<std::string>{"xml"}), ui.boxIds());
        EXPECT_EQ(BoxOwner::None, ui.boxes[0].owner);
        EXPECT_FALSE(ui.created);
        EXPECT_EQ("XML Pasing Failed", logSince().back());
    }
    struct Failing {
        // Points at one of the on/off flags of FakeSteps, so a table row can choose the step that
        // fails; `steps.*f.step = false` then switches that flag off in the fixture's object.
        bool FakeSteps::*step;
        HRESULT result;
        const char* log;
        std::vector<std::string> boxes;
    };
    // Only a failing path step shows a box; the other two are reported by the log alone. As the
    // failing step's name is the last line in the log, it also shows that "Setup Successed" was
    // not written after it.
    const Failing failing[] = {{&FakeSteps::path, E_FAIL, "Func. AddEnvironment", {"env"}},
                               {&FakeSteps::registry, E_FAIL, "Func. RegWrite", {}},
                               {&FakeSteps::shortcuts, E_FAIL, "Func. ShortCut", {}}};
    for (const Failing& f : failing) {
        ui = FakeUi();
        steps = FakeSteps();
        steps.*f.step = false;
        const Run r = start("ok.xml");
        EXPECT_EQ(S_OK, r.hr);
        EXPECT_EQ(f.result, r.result) << f.log;
        EXPECT_EQ(f.log, logSince().back());
        EXPECT_EQ(f.boxes, ui.boxIds());
        EXPECT_EQ(kSetupFailed, SetupResultCode());
    }
}

// Delete entries are run twice, first without consent and then with it. Files placed next to and
// behind the targets show that an entry removes what it names and nothing reached through a link.
TEST_F(InstallTest, DeleteEntries)
{
    const fs::path desktop = home / "desktop";
    const fs::path docs = home / "documents";
    fs::create_directories(desktop / "Old/deep");
    fs::create_directories(docs / "Keep");
    fs::create_directories(home / "outside/victim");
    testkit::writeFile(desktop / "Old/deep/f", "x");
    testkit::writeFile(desktop / "gone.lnk", "x");
    testkit::writeFile(desktop / "kept.lnk", "x");
    testkit::writeFile(home / "outside/victim/f", "x");
    // Both links lead to the same outside folder. `link` is used as a step on the way to something
    // else and must block the entry; `link2` is itself the thing to delete.
    fs::create_symlink(home / "outside", desktop / "link");
    fs::create_symlink(home / "outside", desktop / "link2");
    // Nine entries in three groups. Old, gone.lnk and link2 are deleted. kept.lnk and Keep lack
    // alwaysDelete and are passed over without a log line. The other four are refused with one
    // line apiece: an unknown root word, an entry that names its root folder itself, and two that
    // go through `link`.
    writeDescription("del.xml", "",
                     "<deletes>"
                     "<d deleteRootPath='CSIDL_DESKTOP' deletePath='Old' alwaysDelete='1'/>"
                     "<d deleteRootPath='CSIDL_DESKTOP' deleteFileName='gone.lnk' alwaysDelete='1'/>"
                     "<d deleteRootPath='CSIDL_DESKTOP' deleteFileName='kept.lnk'/>"
                     "<d deleteRootPath='CSIDL_PERSONAL' deletePath='Keep'/>"
                     "<d deleteRootPath='CSIDL_WINDOWS' deletePath='System32' alwaysDelete='1'/>"
                     "<d deleteRootPath='CSIDL_PERSONAL' alwaysDelete='1'/>"
                     "<d deleteRootPath='CSIDL_DESKTOP' deletePath='link\\victim' alwaysDelete='1'/>"
                     "<d deleteRootPath='CSIDL_DESKTOP' deletePath='link' deleteFileName='victim' alwaysDelete='1'/>"
                     "<d deleteRootPath='CSIDL_DESKTOP' deletePath='link2' alwaysDelete='1'/>"
                     "</deletes>");
    setInstalled("1.0");  // no prompt: only the entries marked alwaysDelete apply
    const Run r = start("del.xml");
    ASSERT_EQ(S_OK, r.hr);
    EXPECT_FALSE(fs::exists(desktop / "Old"));
    EXPECT_FALSE(fs::exists(desktop / "gone.lnk"));
    EXPECT_TRUE(fs::exists(desktop / "kept.lnk"));
    EXPECT_TRUE(fs::exists(docs / "Keep"));
    EXPECT_TRUE(fs::exists(docs));
    // The file behind the links survives both the refused entries and the removal of link2, so
    // deleting a link does not empty the folder it points to.
    EXPECT_TRUE(fs::exists(home / "outside/victim/f"));
    // A plain exists() would follow the link and report on its target; symlink_status looks at the
    // entry itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(desktop / "link2")));  // the link itself goes
    EXPECT_EQ(4, logCount("Func. DeleteDirectory"));  // unknown word, the folder itself, the links

    // After an accepted prompt every entry applies.
    testkit::TempDir other("del2");
    // The recorded version 1.0 stays behind in the old home. In the new one nothing is installed,
    // so the same description now brings up the prompt.
    testkit::ScopedEnv env("TAVENORA_HOME", other.path().string());
    fs::create_directories(other / "documents/Keep");
    fs::create_directories(other / "desktop");
    testkit::writeFile(other / "desktop/kept.lnk", "x");
    ui.answers["prompt"] = "ok";
    ASSERT_EQ(S_OK, start("del.xml").hr);
    EXPECT_FALSE(fs::exists(other / "documents/Keep"));
    EXPECT_FALSE(fs::exists(other / "desktop/kept.lnk"));
}

// Every path a description holds names a place strictly below its folder: the folder itself
// ("", ".", "a/..") and anything outside it ("../x", absolute paths) are refused, a delete
// entry is skipped; a plain path that only looks odd ("x/./y") works.
TEST_F(InstallTest, DescriptionPathsStayStrictlyBelowTheirFolders)
{
    // Ten spellings against five places in a description, fifty installs. Both kinds of slash
    // appear because descriptions use backslashes while the files lie under forward ones.
    const std::string paths[] = {".", "./", ".\\.", "a/..", "../x", "/x", "\\x", "C:\\x", "x/./y", ""};
    // The values index `kinds` below and bound the loop, which runs from InstallPath to LinkName.
    // A new kind needs a name at the same position, and the loop's end moved if it comes last.
    enum Kind { InstallPath, ItemName, Delete, IconTarget, LinkName };
    const char* kinds[] = {"install path", "item name", "delete", "icon target", "link name"};
    // The machine may already have an /x. The test therefore compares with the state before it,
    // not with absence.
    const bool rootExisted = fs::exists("/x");
    package("p.zip", {{"f", "F"}});
    // From here on this string hides the helper function of the same name, so the zip has to be
    // made before this line.
    const std::string package = "<installInfos><p name='p' pos='" + url("p.zip") + "'/></installInfos>";
    for (int kind = InstallPath; kind <= LinkName; ++kind) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(kinds[kind]) + " '" + path + "'");
            testkit::TempDir caseHome("paths");
            testkit::ScopedEnv env("TAVENORA_HOME", caseHome.path().string());
            const fs::path data = caseHome / "data", documents = caseHome / "documents", desktop = caseHome / "desktop";
            // The user's own files in and around every folder a path could name.
            const std::vector<fs::path> kept = {caseHome / "x/keep",          data / "x/keep",
                                                data / "keep",                data / "Temp/keep",
                                                data / "applications/keep",   data / "Tavenora/keep",
                                                documents / "keep",           documents / "x/keep",
                                                desktop / "keep"};
            // Each case plants these files anew in its own home, and each must still hold "mine"
            // at the end, whether the path was refused or used.
            for (const fs::path& f : kept) {
                fs::create_directories(f.parent_path());
                testkit::writeFile(f, "mine");
            }
            // Gives the one usable path something to work on: "x/./y" means x/y, which the delete
            // case removes while x/keep beside it has to stay.
            fs::create_directories(documents / "x/y/z");
            fs::create_directories(data / "x/y/z");
            const std::string quoted = "'" + path + "'";
            std::string root = "installPath='Tavenora'", children;
            switch (kind) {
            case InstallPath:
                root = "installPath=" + quoted;
                children = "<anotherItems installInfo='p'><i name='TestSetup\\f'/></anotherItems>" + package;
                break;
            // The first item is fine and the second carries the path under test, so a refusal
            // shows that one bad name rejects the whole description.
            case ItemName:
                children = "<anotherItems installInfo='p'><i name='TestSetup\\f'/><i name=" + quoted +
                           "/></anotherItems>" + package;
                break;
            // The same path is tried below two different roots, which is why the log count further
            // down is two and not one.
            case Delete:
                children = "<deletes><d deleteRootPath='CSIDL_PERSONAL' deletePath=" + quoted +
                           " alwaysDelete='1'/><d deleteRootPath='CSIDL_PROGRAM_FILES' deletePath=" + quoted +
                           " alwaysDelete='1'/></deletes>";
                break;
            case IconTarget:
                children = "<icons><i name='L' lnkName='L.lnk' filePath=" + quoted + " bProgramMenu='1'/></icons>";
                break;
            case LinkName:
                children =
                    "<icons><i name='L' lnkName=" + quoted + " filePath='TestSetup\\f' bProgramMenu='1'/></icons>";
                break;
            }
            std::ofstream(files / "paths.xml") << "<d setupName='TestSetup' rootInstallPath='CSIDL_PROGRAM_FILES' "
                                               << root << ">" << children << "</d>";
            ui = FakeUi();
            com::ComModule caseModule("paths");
            // The real steps in place of the fake: the link files checked below have to be written
            // to disk, and the fake only records that it was called.
            SystemInstallSteps linking;
            auto install = com::makeObject<CTNInstall>(caseModule, ui, linking);
            int32_t result = -1;
            const HRESULT hr = install->StartSetup(u"t", w(url("paths.xml")), u"", u"", &result);

            // The ten paths fall into three groups: one plain, four that lead outside the folder,
            // and five (".", "./", ".\.", "a/..", "") that name the folder itself. What happens to
            // the last group depends on the kind.
            const bool plain = path == "x/./y";
            const bool escapes = path == "../x" || path == "/x" || path == "\\x" || path == "C:\\x";
            // Refused at load, or (a delete, a link to the folder itself, no link name) skipped.
            const bool refused = kind == InstallPath || kind == ItemName ? !plain
                                 : kind == IconTarget                    ? escapes
                                 : kind == LinkName                      ? !path.empty()
                                                                         : false;
            if (refused) {
                EXPECT_EQ(E_FAIL, hr);
                EXPECT_EQ((std::vector<std::string>{"xml"}), ui.boxIds());
            } else {
                EXPECT_EQ(S_OK, hr);
                EXPECT_EQ(S_OK, result);
            }
            // The middle "." drops out: the install lands in x/y, and the package's `f` goes into
            // TestSetup because the item list it belongs to names that folder.
            if (kind == InstallPath && plain) {
                EXPECT_EQ("F", FileBytes(data / "x/y/TestSetup/f"));
            }
            if (kind == Delete) {
                // Both entries are skipped with a log line each, or both are carried out silently.
                EXPECT_EQ(plain ? 0 : 2, logCount("Func. DeleteDirectory"));
                EXPECT_EQ(!plain, fs::exists(documents / "x/y")) << "the plain path's folder goes";
                EXPECT_EQ(!plain, fs::exists(data / "x/y"));
                // Starts a new stretch of log, so the next delete case counts its own lines.
                setup::WriteLog(marker);
            }
            // A link only for the plain target, and then to the file below the install folder.
            const bool linked = kind == IconTarget && plain;
            EXPECT_EQ(linked, fs::exists(desktop / "L.desktop"));
            EXPECT_EQ(linked, fs::exists(data / "applications/Tavenora/L.desktop"));
            if (linked) {
                // The target is written with its "." removed and below the install folder. No such
                // file exists in this case; the link is made all the same.
                const std::string exec = "Exec=" + (data / "Tavenora/x/y").string() + "\n";
                EXPECT_NE(std::string::npos, FileBytes(desktop / "L.desktop").find(exec));
            }
            for (const fs::path& f : kept)
                EXPECT_EQ("mine", FileBytes(f)) << f;
            // Looks for strays: besides the planted `keep`, only the prepared `y` may be found in
            // these folders.
            for (const fs::path& folder : {caseHome / "x", data / "x", documents / "x"})
                for (const auto& entry : fs::directory_iterator(folder))
                    EXPECT_TRUE(entry.path().filename() == "keep" || entry.path().filename() == "y") << entry.path();
            EXPECT_EQ(rootExisted, fs::exists("/x"));
            EXPECT_FALSE(fs::exists(data / "f"));
            EXPECT_FALSE(fs::exists(caseHome / "f"));
        }
    }
}

// What makes an item count as out of date. A missing file is queued; for a present one the
// attributes given in the description decide, and with none given, being there is enough.
TEST_F(InstallTest, CheckFilesQueuesMissingAndDifferentFiles)
{
    const fs::path dir = installDir();
    fs::create_directories(dir / "Common/folder");
    testkit::writeFile(dir / "Common/same", "12345");
    testkit::writeFile(dir / "Common/empty", "");
    fs::copy_file(TN_VERSION_FIXTURE_OK, dir / "Common/v.so");
    // The same digest is used in capitals and in small letters; both must match.
    const std::string md5 = "827CCB0EEA8A706C4C34A16891F84E7B";  // of "12345"
    struct Case {
        std::string attributes;
        bool queued;
    };
    const Case cases[] = {
        {"name='Common\\missing'", true},
        {"name='Common\\same'", false},
        {"name='Common\\same' size='5'", false},
        {"name='Common\\same' size='6'", true},
        {"name='Common\\same' md5='" + md5 + "'", false},
        {"name='Common\\same' md5='827ccb0eea8a706c4c34a16891f84e7b'", false},
        {"name='Common\\same' md5='00000000000000000000000000000000'", true},
        {"name='Common\\same' version='1.0.0.0'", true},  // no version block
        {"name='Common\\empty' md5='D41D8CD98F00B204E9800998ECF8427E'", true},  // an empty file has no digest
        {"name='Common\\v.so' version='6.42.0.1000'", false},
        {"name='Common\\v.so' version='6.42.0.999'", true},
        {"name='Common\\v.so' version='1.2.3.4'", true},  // the file version is not compared
        {"name='Common\\folder'", false},
        {"name='Common\\folder' size='4096'", false},
        {"name='Common\\folder' version='1.0.0.0'", true},
        {"name='Common\\folder' md5='" + md5 + "'", true},
    };
    for (const Case& c : cases) {
        writeDescription("chk.xml", "",
                         "<commonItems installInfo='pk'><i " + c.attributes + " isFireWall='1'/></commonItems>");
        auto install = make();
        ASSERT_EQ(S_OK, install->LoadDescription(url("chk.xml")));
        EXPECT_EQ(S_OK, install->CheckFiles());
        EXPECT_EQ(c.queued ? 1u : 0u, install->commonToInstall().size()) << c.attributes;
        // The package name is set only when something from the list is queued; with nothing to
        // install it stays empty.
        EXPECT_EQ(c.queued ? u"pk" : u"", install->commonPackage()) << c.attributes;
        // Firewall items are collected whether or not the file is queued, so a current file still
        // gets its rule.
        EXPECT_EQ(1u, install->fireWallItems().size());
        EXPECT_TRUE(install->anotherPackage().empty());
    }
}

// A FIFO or a device where an item's file belongs is never opened to wait or read without end:
// the check ends at once and the item is installed again.
TEST_F(InstallTest, FifosAndDevicesAtAnItemsPathCountAsChanged)
{
    const fs::path dir = installDir() / "Common";
    fs::create_directories(dir);
    // Opening a FIFO for reading blocks until a writer appears, and here none comes. /dev/zero
    // below is the opposite trap: it opens at once and its data has no end.
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
    fs::create_symlink("/dev/zero", dir / "zero");
    // The empty entry matters too: with nothing to compare, a regular file would pass by existing,
    // but these two must still be queued.
    const std::string attributes[] = {"", " size='5'", " version='1.0.0.0'", " md5='827CCB0EEA8A706C4C34A16891F84E7B'"};
    for (const std::string& a : attributes) {
        SCOPED_TRACE(a);
        writeDescription("dev.xml", "",
                         "<commonItems installInfo='pk'><i name='Common\\fifo'" + a + "/><i name='Common\\zero'" + a +
                             "/></commonItems>");
        auto install = make();
        ASSERT_EQ(S_OK, install->LoadDescription(url("dev.xml")));
        // The lambda holds its own reference to the object, so a check that outlasts the wait does
        // not lose it.
        if (!setuptest::EndsWithin([install] { install->CheckFiles(); })) {
            ADD_FAILURE() << "the check hangs";
            // Let a reader that waits for a writer go on.
            ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK));
            return;
        }
        EXPECT_EQ(2u, install->commonToInstall().size());
    }
}

TEST_F(InstallTest, OnlyQueuedOrUnlistedFilesAreCopied)
{
    // a.dll does not exist and is queued. b.dat is listed without attributes and is created below,
    // so it counts as current. That gives one queued and one held-back item.
    writeDescription("copy.xml", "", "<commonItems><i name='Common\\a.dll' md5='0'/><i name='Common\\sub\\b.dat'/></commonItems>");
    auto install = make();
    ASSERT_EQ(S_OK, install->LoadDescription(url("copy.xml")));
    fs::create_directories(installDir() / "Common/sub");
    testkit::writeFile(installDir() / "Common/sub/b.dat", "current");
    // ShouldCopy answers from the queue that this call builds, so it has to come first.
    install->CheckFiles();
    ASSERT_EQ(1u, install->commonToInstall().size());
    const std::string base = install->GetInstallFolder();
    // A copy is refused only when the whole path matches a listed item that is not queued,
    // ignoring case and the kind of slash. The last three rows are near misses: a longer file
    // name, an added ending, and the same tail below another folder.
    const std::pair<std::string, bool> targets[] = {
        {base + "\\Common\\a.dll", true},      {base + "\\COMMON\\A.DLL", true},
        {base + "\\Common\\sub\\b.dat", false}, {base + "/Common/sub/B.DAT", false},
        {base + "\\Common\\xa.dll", true},     {base + "\\Common\\sub\\b.dat.old", true},
        {base + "\\Other\\Common\\sub\\b.dat", true},
    };
    for (const auto& [target, copy] : targets)
        EXPECT_EQ(copy, install->ShouldCopy(target)) << target;
}

// Archives with an entry that points outside, is a link or is a folder. One such entry fails the
// package, with the "unpack" box that a file which is no archive at all does not bring.
TEST_F(InstallTest, UnpackingRefusesWhatWouldLeaveItsFolder)
{
    // In the second row a harmless entry comes first, and "a/../../escape" goes down one level and
    // up two, ending one above the start. A check of the first characters alone would miss it.
    const std::vector<std::vector<ZipSpec>> refused = {
        {{"../escape", "x"}},
        {{"ok", "x"}, {"a/../../escape", "x"}},
        {{"/abs", "x"}},
        {{"link", "/etc/passwd", 0777, true}},
        {{"folder/", ""}},  // folder entries fail, as our packages store none
    };
    int n = 0;
    for (const auto& entries : refused) {
        package("r.zip", entries);
        writeDescription("r.xml", "",
                         "<commonItems installInfo='p'><i name='Common\\x'/></commonItems>"
                         "<installInfos><p name='p' pos='" + url("r.zip") + "'/></installInfos>");
        ui = FakeUi();
        const Run r = start("r.xml");
        EXPECT_EQ(E_FAIL, r.result) << n;
        EXPECT_EQ((std::vector<std::string>{"unpack"}), ui.boxIds()) << n;
        // The items belong in Common, so one level up from there is the install folder; the home
        // is checked for an entry that climbs further.
        EXPECT_FALSE(fs::exists(installDir() / "escape")) << n;
        EXPECT_FALSE(fs::exists(home / "escape")) << n;
        EXPECT_FALSE(fs::exists(installDir() / "Common/link")) << n;
        ++n;
    }
}

// A link in the install folder leads elsewhere: nothing is made or written through it, and a
// queued file that would be fails the install.
TEST_F(InstallTest, NothingIsWrittenThroughALinkInTheInstallFolder)
{
    twoPackages();
    testkit::TempDir outside("outside");
    fs::create_directories(installDir());
    // Common, where the first package belongs, is a link before the install starts, so its files
    // would end up in `outside` if the link were followed.
    fs::create_directory_symlink(outside.path(), installDir() / "Common");
    const Run r = start("d.xml");
    EXPECT_EQ(E_FAIL, r.result);
    EXPECT_EQ((std::vector<std::string>{"unpack"}), ui.boxIds());
    // Empty means that not even the `sub` folder for b.dat was made behind the link. The link
    // itself is neither replaced nor removed.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(fs::is_symlink(installDir() / "Common"));
}

TEST_F(InstallTest, UnpacksNestedTwinsAndTimesAndCopiesAtomically)
{
    package("p.zip", {{"deep/er/f.txt", "nested", 0644, false, 0x3C210000 | (10 << 11) | (20 << 5) | 15},
                      {"Twin", "upper"},
                      {"twin", "lower"},
                      {"한글.txt", "korean", 0644, false, 0x58A68C21, true}});
    package("empty.zip", {});
    writeDescription("p.xml", "",
                     "<commonItems installInfo='p'><i name='Common\\deep\\er\\f.txt'/></commonItems>"
                     "<anotherItems installInfo='e'><i name='TestSetup\\none'/></anotherItems>"
                     "<installInfos><p name='p' pos='" + url("p.zip") + "'/><p name='e' pos='" + url("empty.zip") +
                         "'/></installInfos>");
    // The archive holds Twin and twin. Item names are matched without regard to case, but the
    // files on disk are two, and unpacking must not let one overwrite the other. The second
    // package has no entries and must still count as a success.
    const Run r = start("p.xml");
    ASSERT_EQ(S_OK, r.result) << ::testing::PrintToString(ui.boxIds());
    const fs::path dir = installDir() / "Common";
    EXPECT_EQ("nested", FileBytes(dir / "deep/er/f.txt"));
    EXPECT_EQ("upper", FileBytes(dir / "Twin"));
    EXPECT_EQ("lower", FileBytes(dir / "twin"));
    EXPECT_EQ("korean", FileBytes(dir / "한글.txt"));
    // 2010-01-01 10:20:30 local time, kept through the copy.
    std::tm t = setuptest::LocalTm(2010, 1, 1, 10, 20, 30);
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir / "deep/er/f.txt").c_str(), &st));
    // The entry's time is built from 10 << 11, 20 << 5 and 15. Zip counts seconds in steps of two,
    // so 15 means 30, and as that field carries no time zone both sides are read as local time.
    EXPECT_EQ(std::mktime(&t), st.st_mtime);
    EXPECT_TRUE(fs::exists(installDir() / "TestSetup"));  // made for the empty package's items
    EXPECT_FALSE(fs::exists(installDir() / "Temp"));
}

// Damage that shows at different moments: a wrong checksum appears while unpacking, a cut file
// already lacks its directory, and a blocked target fails at the copy.
TEST_F(InstallTest, DamagedArchivesAndFailedCopiesFail)
{
    package("good.zip", {{"a.dll", std::string(100000, 'a')}, {"b.dll", "bbbb"}});
    std::string bytes = FileBytes(files / "good.zip");
    std::string crc = bytes;
    // A local header takes 30 bytes and the name a.dll another 5, so data can start at byte 35 and
    // byte 60 lies behind it. The XOR changes the byte whatever its value was.
    crc[60] = char(crc[60] ^ 0x55);  // inside a.dll's compressed data
    testkit::writeFile(files / "crc.zip", crc);
    // The record that closes a zip takes 22 bytes when there is no comment, so cutting 30 removes
    // it together with the end of the directory in front of it.
    testkit::writeFile(files / "cut.zip", bytes.substr(0, bytes.size() - 30));
    for (const char* name : {"crc.zip", "cut.zip"}) {
        testkit::TempDir caseHome("damaged");
        testkit::ScopedEnv env("TAVENORA_HOME", caseHome.path().string());
        writeDescription("d.xml", "",
                         "<commonItems installInfo='p'><i name='Common\\a.dll'/></commonItems>"
                         "<installInfos><p name='p' pos='" + url(name) + "'/></installInfos>");
        ui = FakeUi();
        const Run r = start("d.xml");
        EXPECT_EQ(E_FAIL, r.result) << name;
        // Content that fails its check must not reach the install folder, not even in part.
        EXPECT_FALSE(fs::exists(installDir() / "Common/a.dll")) << name;
    }
    // A queued file whose copy fails (a folder is in its place) fails the step.
    fs::create_directories(installDir() / "Common/a.dll/inside");
    writeDescription("d.xml", "",
                     "<commonItems installInfo='p'><i name='Common\\a.dll' md5='x'/><i name='Common\\b.dll'/></commonItems>"
                     "<installInfos><p name='p' pos='" + url("good.zip") + "'/></installInfos>");
    // The description's md5='x' is needed: a folder in the place of a.dll would otherwise pass as
    // current and no copy would be tried.
    ui = FakeUi();
    EXPECT_EQ(E_FAIL, start("d.xml").result);
    EXPECT_EQ((std::vector<std::string>{"unpack"}), ui.boxIds());
    EXPECT_EQ("bbbb", FileBytes(installDir() / "Common/b.dll"));  // the others are still copied
}

// First the command built for each kind of file, then what happens when a registration fails. A
// failure is tried again once; a second one ends the install.
TEST_F(InstallTest, RegistrationCommandsAndRetries)
{
    const std::string tool = "tn-regsvr";
    // Programs, with an .exe ending in any case or no ending at all, register themselves;
    // libraries go through the tool. The dot in "a.b" belongs to a folder and must not be taken
    // for an ending. Blanks need no quotes, as each argument is an element of its own.
    const std::pair<std::string, std::vector<std::string>> commands[] = {
        {"C:\\P F\\x.exe", {"C:/P F/x.exe", "-regserver"}},
        {"/opt\\a\\X.EXE", {"/opt/a/X.EXE", "-regserver"}},
        {"/opt\\a\\prog", {"/opt/a/prog", "-regserver"}},
        {"/opt\\a.b\\prog", {"/opt/a.b/prog", "-regserver"}},
        {"/opt\\a\\lib.so", {tool, "/s", "/opt/a/lib.so"}},
        {"/opt\\my dir\\lib.dll", {tool, "/s", "/opt/my dir/lib.dll"}},
    };
    for (const auto& [path, argv] : commands)
        EXPECT_EQ(argv, CTNInstall::RegistrationCommand(path)) << path;

    twoPackages();
    // The program fails its first registration, then succeeds; the second time it fails twice.
    for (int fails : {1, 2}) {
        testkit::TempDir caseHome("reg");
        testkit::ScopedEnv env("TAVENORA_HOME", caseHome.path().string());
        fs::create_directories(installDir() / "TestSetup");
        // Tells the test program how many registrations to fail. It lies beside the place where
        // the program is about to be installed, so it must be there before the install runs.
        testkit::writeFile(installDir() / "TestSetup/prog.fail", std::to_string(fails));
        ui = FakeUi();
        const Run r = start("d.xml");
        const std::string log = FileBytes(installDir() / "TestSetup/prog.log");
        if (fails == 1) {
            EXPECT_EQ(S_OK, r.result);
            EXPECT_EQ("regserver\nregserver\n", log);
            EXPECT_TRUE(ui.boxIds().empty());
        } else {
            EXPECT_EQ(E_FAIL, r.result);
            // The same two lines as in the other case: after the second failure there is no third
            // attempt.
            EXPECT_EQ("regserver\nregserver\n", log);
            EXPECT_EQ((std::vector<std::string>{"register"}), ui.boxIds());
            // The library comes after the program in the list, and registration stops at the
            // program's failure.
            EXPECT_FALSE(fs::exists(installDir() / "TestSetup/lib.so.registered"));
        }
    }
}

// Covers the start after the install: how the program is found, what it is given, and that a start
// which fails does not turn a finished install into a failed one, since `result` is S_OK in every
// row.
TEST_F(InstallTest, TheProgramStartsWithTheTokenAlone)
{
    struct Case {
        std::string setupName, execute, param;
        // No value means the program must not start; an empty string means it starts without
        // arguments. The second row needs that difference.
        std::optional<std::string> started;  // the arguments it got
        const char* log;
        std::vector<std::string> boxes;
    };
    // "PROG" finds `prog`, so case does not matter, and a token with blanks arrives as one line.
    // With the setup name Tavenora the same program is installed but not started, and a box says
    // so. An unknown name is only logged, and an empty one asks for nothing and succeeds.
    const Case cases[] = {
        {"TestSetup", "PROG", "a token with blanks", "a token with blanks\n", "Setup Successed", {}},
        {"TestSetup", "prog", "", "", "Setup Successed", {}},
        {"Tavenora", "prog", "", std::nullopt, "Func. ExecuteApp", {"execute"}},
        {"TestSetup", "nothing", "x", std::nullopt, "Func. ShellExecute", {}},
        {"TestSetup", "", "x", std::nullopt, "Setup Successed", {}},
    };
    for (const Case& c : cases) {
        testkit::TempDir caseHome("run");
        testkit::ScopedEnv env("TAVENORA_HOME", caseHome.path().string());
        const std::string folder = c.setupName;
        package("run.zip", {{"prog", FileBytes(setuptest::TestProgram()), 0755}});
        std::ofstream(files / "run.xml") << "<d setupName='" << c.setupName
                                         << "' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora'>"
                                            "<anotherItems installInfo='r'><i name='"
                                         << folder << "\\prog'/></anotherItems><installInfos><p name='r' pos='"
                                         << url("run.zip") << "'/></installInfos></d>";
        ui = FakeUi();
        const Run r = start("run.xml", c.execute, c.param);
        EXPECT_EQ(S_OK, r.result) << c.execute;
        EXPECT_EQ(c.boxes, ui.boxIds());
        const std::vector<std::string> log = logSince();
        // The wanted line may be the last one or the one before it.
        EXPECT_NE(log.end(), std::find(log.end() - 2, log.end(), c.log)) << c.log;
        const fs::path started = installDir() / folder / "prog.started";
        if (c.started) {
            ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(started); })) << c.execute;
            EXPECT_EQ(*c.started, FileBytes(started));
        } else {
            EXPECT_FALSE(fs::exists(started));
        }
        setup::WriteLog(marker);
    }
}

// The search covers both item lists and returns the name as the description spells it, not as the
// caller typed it.
TEST_F(InstallTest, FindsTheExecutableAmongTheItems)
{
    writeDescription("f.xml", "",
                     "<commonItems><i name='Common\\TOOL.EXE'/><i name='Common\\app.exe'/></commonItems>"
                     "<anotherItems><i name='Main\\app.exe'/></anotherItems>");
    auto install = make();
    ASSERT_EQ(S_OK, install->LoadDescription(url("f.xml")));
    EXPECT_EQ(u"Common\\TOOL.EXE", install->FindItemByExeName(u"tool.exe"));
    // Two items end in app.exe; the one from the second list wins. The ending may be left out and
    // case is ignored.
    EXPECT_EQ(u"Main\\app.exe", install->FindItemByExeName(u"APP"));
    EXPECT_EQ(u"", install->FindItemByExeName(u"other.exe"));
    EXPECT_EQ(u"", install->FindItemByExeName(u"\U0001F600"));  // no CP949 form: no match either
}

// The client variant returns at once and installs later, from a timer, once the calling program
// has ended. The outcome is therefore read from the process-wide code and not from the out
// parameter.
TEST_F(InstallTest, ClientSetupWaitsForItsCaller)
{
    // The ticks arrive while this loop runs, so between calls of runUntil the install does not
    // move on.
    com::ApartmentLoop apartment;
    twoPackages();
    // The calling program: a copy of the test program under a name of its own.
    const fs::path caller = home / "caller-setup-test";
    fs::copy_file(setuptest::TestProgram(), caller);
    platform::Process running;
    ASSERT_TRUE(running.spawn({caller.string(), "--wait", (home / "ready").string()}));
    // The caller has to be running before the install starts to look for it; otherwise the first
    // tick would find nobody and install at once.
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(home / "ready"); }));

    auto install = make();
    int32_t result = -1;
    // The name is given in capitals although the file is in small letters. The 0 in `result` means
    // the request was taken, not that anything is installed.
    ASSERT_EQ(S_OK, install->StartSetup_Client(u"Test target", w(url("d.xml")), u"", u"", u"CALLER-SETUP-TEST", &result));
    EXPECT_EQ(0, result);
    EXPECT_FALSE(fs::exists(installDir() / "Common"));
    // Two ticks see the caller running and leave everything alone.
    ASSERT_TRUE(apartment.runUntil([&] { return install->callerTicks() >= 2; }, 20000));
    EXPECT_FALSE(fs::exists(installDir() / "Common"));
    EXPECT_EQ((std::vector<int>{}), ui.positions);

    running.terminate(3000);
    // Read after the caller's end but before the loop runs again, so the count cannot change in
    // between and the next tick is exactly one more.
    const int ticksAtEnd = install->callerTicks();
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(apartment.runUntil([&] { return kSetupSucceeded == SetupResultCode(); }, 20000));
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    // The first tick after the caller's end runs the install.
    EXPECT_EQ(ticksAtEnd + 1, install->callerTicks());
    EXPECT_EQ("A1", FileBytes(installDir() / "Common/a.dll"));
    // Records the delay in the test report; no limit is set on it.
    RecordProperty("install_after_caller_end_ms", std::to_string(latency.count()));

    // Without a caller name the first tick installs.
    SetSetupResultCode(kSetupFailed);
    // Waiting for success works only because the code was put back to failed; otherwise the
    // condition would hold before the first tick.
    auto second = make();
    ASSERT_EQ(S_OK, second->StartSetup_Client(u"t", w(url("d.xml")), u"", u"", u"", &result));
    ASSERT_TRUE(apartment.runUntil([&] { return kSetupSucceeded == SetupResultCode(); }, 20000));
    EXPECT_EQ(1, second->callerTicks());
}

// Running programs that use a file about to be replaced are listed and closed after a question.
// Refusing leaves them running and fails the install; accepting ends them before the copy.
TEST_F(InstallTest, ProgramsHoldingQueuedFilesAreEnded)
{
    twoPackages();
    // A real install first, because the processes must run from, and load, the very files that are
    // queued later.
    ASSERT_EQ(S_OK, start("d.xml").result);
    const fs::path prog = installDir() / "TestSetup/prog";
    const fs::path lib = installDir() / "TestSetup/lib.so";
    const fs::path holder = home / "holder";
    // This copy lies outside the install folder. It is found through the library it has loaded and
    // not through its own path.
    fs::copy_file(setuptest::TestProgram(), holder);
    // Two copies of the installed program, and another program that loaded the installed library.
    setuptest::Processes processes;
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{prog.string(), "--wait", (home / "r1").string()},
          std::vector<std::string>{prog.string(), "--wait", (home / "r2").string()},
          std::vector<std::string>{holder.string(), "--hold", lib.string(), (home / "r3").string()}})
        ASSERT_TRUE(processes.start(argv).isRunning());
    // A process counts only after it has reported ready; before that the library might not be
    // loaded yet and the holder would be missed.
    ASSERT_TRUE(setuptest::WaitUntil(
        [&] { return fs::exists(home / "r1") && fs::exists(home / "r2") && fs::exists(home / "r3"); }));
    // A size that differs queues both files again.
    writeDescription("d.xml", "",
                     "<anotherItems installInfo='main'><i name='TestSetup\\prog' size='1'/><i name='TestSetup\\lib.so' size='1'/>"
                     "</anotherItems><installInfos><p name='main' pos='" + url("main.zip") + "'/></installInfos>");

    ui = FakeUi();
    ui.answers["close"] = "no";
    // Declining brings a second box and ends the install with E_FAIL.
    const Run refused = start("d.xml");
    EXPECT_EQ(E_FAIL, refused.result);
    EXPECT_EQ((std::vector<std::string>{"close", "retry"}), ui.boxIds());
    EXPECT_EQ("TAVENORA", ui.boxes[0].caption);
    // Three processes but two lines: the text names programs, so both copies of `prog` share one.
    EXPECT_EQ("다음의 프로그램들을 종료해야 정상설치됩니다.\r\n\r\nholder\r\nprog\r\n\r\n종료하시겠습니까?", ui.boxes[0].text);
    EXPECT_EQ("사용자 실행중 프로그램 수동종료", logSince().back());
    // The map is keyed by program name and holds the processes of each, two of them under "prog".
    ASSERT_EQ(2u, refused.install->holderPrograms().size());
    EXPECT_EQ(2u, refused.install->holderPrograms().at("prog").size());
    for (auto& p : processes)
        EXPECT_TRUE(p->isRunning());

    // The same three processes are still running, so this run meets the same situation with the
    // other answer.
    ui = FakeUi();
    ui.answers["close"] = "yes";
    const Run accepted = start("d.xml");
    EXPECT_EQ(S_OK, accepted.result);
    EXPECT_EQ((std::vector<std::string>{"close"}), ui.boxIds());
    for (auto& p : processes)
        EXPECT_TRUE(p->waitFor(0).has_value());  // every copy ended before the files were copied
}

// With no items there are no files to look for in running programs, so the question about closing
// them is left out.
TEST_F(InstallTest, NoQueuedFileAsksNothing)
{
    writeDescription("n.xml", "", "");
    const Run r = start("n.xml");
    EXPECT_EQ(S_OK, r.result);
    EXPECT_TRUE(r.install->holderPaths().empty());
    EXPECT_TRUE(ui.boxIds().empty());
}

// One install at a time in a process: a call that gets in while another runs (as a second
// client's does while the first install pumps its window) answers busy at once and changes
// nothing; every call starts from an empty object and an empty bar.
TEST_F(InstallTest, OneInstallAtATime)
{
    com::ApartmentLoop apartment;
    twoPackages();
    auto second = make();
    std::vector<HRESULT> nested;
    bool tempSeen = false;
    // Called from inside the first install, on its own stack, so the nested calls below come in
    // while that install is unfinished. The registration status is chosen because the packages are
    // unpacked by then and the temporary folder is not yet deleted.
    ui.onStatus = [&](const std::string& status) {
        if (status != "프로그램을 등록합니다.")
            return;
        // The first install has unpacked into its temporary folder and registers its servers.
        tempSeen = fs::exists(installDir() / "Temp/Common/a.dll");
        int32_t r = -7;
        nested.push_back(second->StartSetup(u"other", w(url("d.xml")), u"", u"", &r));
        nested.push_back(second->StartSetup_Client(u"other", w(url("d.xml")), u"", u"", u"", &r));
        nested.push_back(second->Uninstall(u"TestSetup", u""));
        // A busy answer leaves the out parameter alone, so it keeps the -7 it had.
        EXPECT_EQ(-7, r);
        EXPECT_TRUE(CTNInstall::Busy());
    };
    const Run first = start("d.xml");
    ASSERT_EQ(S_OK, first.hr);
    EXPECT_EQ(S_OK, first.result);
    EXPECT_TRUE(tempSeen);
    // The registration status comes twice, once for the program and once for the library, with
    // three calls at each.
    ASSERT_EQ(6u, nested.size());  // two registrations
    for (const HRESULT h : nested)
        EXPECT_EQ(CTNInstall::kBusy, h);
    EXPECT_EQ("A1", FileBytes(installDir() / "Common/a.dll"));
    EXPECT_TRUE(fs::exists(installDir() / "TestSetup/lib.so.registered"));
    EXPECT_EQ((std::vector<int>{25, 50, 75, 100, 100}), ui.positions);
    EXPECT_FALSE(CTNInstall::Busy());

    // The same object again: its lists are this call's alone, its bar starts empty.
    ui.onStatus = nullptr;
    // This window is kept and not replaced, so the positions of the first run have to be removed
    // by hand.
    ui.positions.clear();
    writeDescription("d2.xml", "",
                     "<commonItems installInfo='common'><i name='Common\\a.dll' size='3'/></commonItems>"
                     "<installInfos><p name='common' pos='" + url("common.zip") + "'/></installInfos>");
    int32_t result = -1;
    // a.dll holds two bytes ("A1") while d2.xml says three, so the item is queued again although
    // the first install has just written it.
    ASSERT_EQ(S_OK, first.install->StartSetup(u"again", w(url("d2.xml")), u"", u"", &result));
    EXPECT_EQ(S_OK, result);
    // One and none: had the lists of the first call been kept, its items would be counted here as
    // well.
    EXPECT_EQ(1u, first.install->commonToInstall().size());
    EXPECT_TRUE(first.install->anotherToInstall().empty());
    EXPECT_EQ(1u, first.install->description().commonItems.items.size());
    EXPECT_EQ((std::vector<int>{25, 50, 75, 100, 100}), ui.positions);

    // A client install counts from its call: until its caller has ended, others are busy.
    ASSERT_EQ(S_OK, second->StartSetup_Client(u"c", w(url("d2.xml")), u"", u"", u"", &result));
    EXPECT_EQ(CTNInstall::kBusy, first.install->StartSetup(u"x", w(url("d2.xml")), u"", u"", &result));
    ASSERT_TRUE(apartment.runUntil([&] { return !CTNInstall::Busy(); }, 20000));
    EXPECT_EQ(1, second->callerTicks());

    // Closing the window a client install waits in cancels it: nothing is installed.
    ASSERT_EQ(S_OK, second->StartSetup_Client(u"c", w(url("d.xml")), u"", u"", u"", &result));
    ASSERT_TRUE(ui.progressClosed);
    const int hides = ui.hides;
    // A copy, because the handler clears ui.progressClosed, as the check below shows, and a
    // std::function should not be destroyed while it is running.
    const auto close = ui.progressClosed;
    close();
    EXPECT_FALSE(CTNInstall::Busy());
    EXPECT_FALSE(ui.progressClosed);
    EXPECT_EQ(hides + 1, ui.hides);
    EXPECT_EQ("사용자 설치 취소 버튼 클릭", logSince().back());
    // The condition cannot become true, so the loop runs its full 1500 ms and gives a leftover
    // tick the chance to fire.
    apartment.runUntil([] { return false; }, 1500);
    // The same object counted one tick in its previous client install; zero shows both that the
    // count starts anew and that the cancelled timer did not fire.
    EXPECT_EQ(0, second->callerTicks());
}

// The search compares the whole name without regard to case. A prefix and an empty name both find
// nothing.
TEST(FindRunningProcess, ByWholeNameInAnyCase)
{
    testkit::TempDir dir("find");
    // The name is made for this run, so a process left by something else is not mistaken for the
    // copy started here.
    const std::string name = setuptest::PidName("Find-Me-");
    const std::string upper = platform::asciiUpper(name, platform::Charset::Utf8);
    const std::string lower = platform::asciiLower(name, platform::Charset::Utf8);
    const fs::path copy = dir / name;
    fs::copy_file(setuptest::TestProgram(), copy);
    platform::Process p;
    ASSERT_TRUE(p.spawn({copy.string(), "--wait", (dir / "ready").string()}));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(dir / "ready"); }));
    const auto found = FindRunningProcess(upper);
    ASSERT_TRUE(found);
    EXPECT_EQ(p.pid(), found->pid);
    // The running name goes on after "Find-Me", so a search that accepted a prefix would find it.
    EXPECT_FALSE(FindRunningProcess("Find-Me"));
    EXPECT_FALSE(FindRunningProcess(""));
    // Not yet collected with waitFor, the killed process stays in the process table as a zombie.
    // The check that follows needs that state, so the waitFor has to come last.
    p.kill(SIGKILL);
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !FindRunningProcess(lower); }));  // a zombie does not run
    p.waitFor();
}

}  // namespace
}  // namespace tn::setup
