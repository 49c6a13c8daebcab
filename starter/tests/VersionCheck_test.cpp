// The version check against devservice and a fake setup server: loading the description,
// the registry version, the listed files, the setup call, and what each failure logs and
// reports.

#include "starter/tests/StarterFixture.h"

#include "devservice/DevService.h"
#include "platform/Folders.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Site.h"
#include "setup/CFileDigest.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "platform/Text.h"

#include <fstream>
#include <thread>

namespace tn::startertest {
namespace {

namespace fs = std::filesystem;
using com::BStr;
using com::BStrArg;
using com::E_FAIL;
using com::HRESULT;
using com::S_OK;
using com::VARIANT_BOOL;
using setuptest::SetupTest;

std::string ansiPath(const fs::path& p)
{
    // A path that cannot be converted becomes "".
    return setup::AnsiPath(p).value_or("");
}

// Checks a round trip through devservice's scrambler, then that each malformed text decodes to "",
// the decoder's only sign of failure here.
TEST(DescriptionUrl, DecodesOnlyWellFormedScrambledTexts)
{
    const std::string plain = "http://127.0.0.1:8080/Configure/d.xml?x=1";
    const std::string good = devservice::DevService::ScrambleDescriptionUrl(plain);
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(plain, starter::DecodeDescriptionUrl(BStr(good.begin(), good.end())));
    const struct {
        std::u16string text;
        const char* why;
    } bad[] = {
        {u"", "empty"},
        {u"====", "only padding (a negative length unchecked)"},
        {u"ab=c", "padding inside"},
        {u"abc", "length not a multiple of four"},
        {u"ab!d", "outside the alphabet"},
        {BStr(good.begin(), good.end() - 1), "cut short"},
    };
    for (const auto& c : bad)
        EXPECT_EQ("", starter::DecodeDescriptionUrl(c.text)) << c.why;
}

TEST(CheckFile, ComparesWhatTheDescriptionGives)
{
    testkit::TempDir dir{"checkfile"};
    testkit::writeFile(dir / "data.bin", "hello");  // MD5 5d41402abc4b2a76b9719d911017c592
    const std::string data = ansiPath(dir / "data.bin");
    const std::string versioned = ansiPath(TN_VERSION_FIXTURE_OK);  // product version 6.42.0.1000
    const std::string unversioned = ansiPath(TN_VERSION_FIXTURE_NONE);
    const struct {
        std::string path, version, md5;
        int32_t size;
        bool current;
    } cases[] = {
        {data, "", "", 0, true},
        {data, "", "", 5, true},
        {data, "", "", 6, false},
        {data, "", "5d41402abc4b2a76b9719d911017c592", 5, true},
        {data, "", "5D41402ABC4B2A76B9719D911017C592", 0, true},
        {data, "", "5d41402abc4b2a76b9719d911017c593", 0, false},
        {data, "1.0.0.0", "", 0, false},
        {versioned, "6.42.0.1000", "", 0, true},
        {versioned, "6.42.0.100", "", 0, false},
        {unversioned, "1.0.0.0", "", 0, false},
        {ansiPath(dir / "missing"), "", "", 0, false},
        {ansiPath(dir.path()), "", "", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.current, starter::CheckFile(c.path, c.version, c.md5, c.size))
            << c.path << " " << c.version << " " << c.md5 << " " << c.size;
}

// The domain must end the host and follow a dot, so the bare domain, a longer name ending in the
// same letters and a host that merely contains it are refused. Letter case does not matter.
TEST(ServiceHost, OnlyHostsEndingInTheDomain)
{
    EXPECT_TRUE(starter::IsServiceHost("www.tavenora.example"));
    EXPECT_TRUE(starter::IsServiceHost("WWW.Tavenora.EXAMPLE"));
    EXPECT_FALSE(starter::IsServiceHost("tavenora.example"));
    EXPECT_FALSE(starter::IsServiceHost("x.tavenora.example.evil.example"));
    EXPECT_FALSE(starter::IsServiceHost("eviltavenora.example"));
    testkit::ScopedEnv domain("TAVENORA_SERVICE_DOMAIN", "127.0.0.1");
    EXPECT_FALSE(starter::IsServiceHost("127.0.0.1"));
    EXPECT_TRUE(starter::IsServiceHost("www.127.0.0.1"));
}

TEST(MainCommand, TextAndItsLengthIncludeTheNul)
{
    const std::string text = starter::FormatMainCommand("login", "k");
    // The explicit length keeps the closing NUL, which a plain literal would drop. "COMMAND=login"
    // with its newline is 14 characters, "PARAM=k" with its newline 8, and the NUL makes 23.
    EXPECT_EQ(std::string("COMMAND=login\nPARAM=k\n\0", 23), text);
    // The fixed part is 17: "COMMAND=" 8, "PARAM=" 6, two newlines and the NUL.
    EXPECT_EQ(5u + 1u + 17u, text.size());
}

class VersionCheckTest : public StarterTest {
protected:
    // A description of one program and one common file, both present and matching.
    void writeCurrentInstall(const std::string& name = "d.xml", const std::string& extraRoot = "version='1.0'")
    {
        fs::create_directories(installDir() / "Common");
        testkit::writeFile(installDir() / "Common" / "c.dat", "common");
        setup::CFileDigest digest;
        // The digest is taken from the file just written, so the description's MD5 matches it;
        // size='6' is the length of "common".
        ASSERT_TRUE(digest.ComputeNative(installDir() / "Common" / "c.dat"));
        // Overwrites, because some tests call this several times in one home.
        fs::copy_file(setuptest::TestProgram(), installDir() / "tavenora", fs::copy_options::overwrite_existing);
        writeDescription(name, extraRoot,
                         "<anotherItems installInfo='main'><i name='tavenora'/></anotherItems>"
                         "<commonItems installInfo='common'><i name='Common\\c.dat' size='6' md5='" +
                             digest.text() + "'/></commonItems>");
        // The installed version is 1.0 whatever extraRoot says. Passing version='1.1' therefore
        // gives matching files with an outdated registry version, which the busy test relies on.
        setInstalled("1.0");
    }

    // Both outputs of a check, since the HRESULT and the status are set separately and tests
    // compare both.
    struct Result {
        HRESULT hr;
        int status;
    };
    Result versionCheck(const BStrArg& startName, const BStrArg& url, const BStrArg& param, const BStrArg& excute)
    {
        // Starts at 7, a status no test expects, so an output the check left unwritten would show
        // up.
        VARIANT_BOOL status = VARIANT_BOOL(7);
        const HRESULT hr = check->VersionCheck(startName, url, param, excute, &status);
        return {hr, int(status)};
    }
    // The token and caller are fixed, so a setup call made through here ends in "|tokenA|caller".
    Result client(const BStrArg& startName, const BStrArg& url, const BStrArg& excute = u"tavenora")
    {
        int32_t status = 7;
        // The status started at 7 for the same reason as in versionCheck.
        const HRESULT hr = check->VersionCheck_Client(startName, url, u"tokenA", excute, u"caller", &status);
        return {hr, int(status)};
    }
};

TEST_F(VersionCheckTest, CurrentInstallStartsTheListedProgramWithTheToken)
{
    writeCurrentInstall();
    // The program name is given in capitals while the description lists "tavenora", so the lookup
    // must ignore case. The blank and the "|" in the token show that it reaches the program as one
    // unsplit argument.
    const auto r = versionCheck(u"Tavenora", scrambled("d.xml"), u"token A|x", u"TAVENORA");
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);  // the number 1, not VARIANT_TRUE
    const fs::path started = installDir() / "tavenora.started";
    // The program runs on its own after the check returns, so its file has to be waited for.
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(started); }));
    EXPECT_EQ("token A|x\n", testkit::readFile(started));
    EXPECT_EQ(setup::NativePath(check->programPath()), (installDir() / "tavenora").string());
    // Compares the whole log since the mark, so an extra failure line would fail the test too.
    EXPECT_EQ((std::vector<std::string>{"Tavenora", "Web에서 호출", "설치할 필요없음. 프로그램 실행합니다."}), logSince());
    EXPECT_TRUE(setupCalls().empty());
    EXPECT_TRUE(reportCodes().empty());
}

// The status tells whether the install is current, not whether a program was started: both checks
// give 1.
TEST_F(VersionCheckTest, CurrentInstallWithoutAProgramToStart)
{
    writeCurrentInstall();
    // No program file name: nothing is started.
    auto r = versionCheck(u"Tavenora", scrambled("d.xml"), u"t", u"");
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);
    // A name no listed file holds: the start fails, the status stays 1.
    r = versionCheck(u"Tavenora", scrambled("d.xml"), u"t", u"lumeo");
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(1, logCount("Func. ExecuteProgram"));
    // A failed start is reported as eeeeeeee; the failed setups and loads in the tests below are
    // reported as ffffffff.
    EXPECT_EQ((std::vector<std::string>{"eeeeeeee"}), reportCodes());
    EXPECT_FALSE(fs::exists(installDir() / "tavenora.started"));
}

// No answer file exists, so the fake setup answers 0 and the status is 1 in every row. Only the
// number of setup calls tells a current install from an outdated one.
TEST_F(VersionCheckTest, WhatCountsAsCurrent)
{
    registerFakeSetup();
    const struct {
        const char* why;
        std::string root;
        std::string installed;  // "" : no registry value
        bool changeFile;
        bool current;
    } cases[] = {
        {"all matches", "version='1.0'", "1.0", false, true},
        {"registry version differs", "version='1.0'", "1.1", false, false},
        {"registry version absent", "version='1.0'", "", false, false},
        {"a listed file changed", "version='1.0'", "1.0", true, false},
        {"empty regPath is never current", "", "1.0", false, false},
    };
    // Each row starts by writing the whole install again, which undoes the file and registry
    // changes of the row before.
    for (const auto& c : cases) {
        writeCurrentInstall("w.xml", "version='1.0'");
        if (c.root.empty()) {
            std::string text = testkit::readFile(files / "w.xml");
            const std::string reg = std::string("regPath=\"") + kRegPath + "\"";
            // The attribute must be in the text exactly as built here: if find fails, replace
            // throws out_of_range.
            text.replace(text.find(reg), reg.size(), "regPath=\"\"");
            testkit::writeFile(files / "w.xml", text);
        }
        // Has to follow writeCurrentInstall, which has just set the version to 1.0.
        if (c.installed.empty())
            platform::Registry::standard().deleteKey(platform::HKEY_LOCAL_MACHINE, kRegPath);
        else
            setInstalled(c.installed);
        // Same length as "common", so the size still matches and only the MD5 gives the change
        // away.
        if (c.changeFile)
            testkit::writeFile(installDir() / "Common" / "c.dat", "commoN");
        // The fake server appends to this file, so calls of earlier rows would be counted again.
        fs::remove(fake / "calls");
        const auto r = versionCheck(u"Tavenora", scrambled("w.xml"), u"t", u"");
        EXPECT_EQ(S_OK, r.hr) << c.why;
        EXPECT_EQ(1, r.status) << c.why;
        EXPECT_EQ(c.current ? 0u : 1u, setupCalls().size()) << c.why;
    }
}

TEST_F(VersionCheckTest, SetupServerCallsAndTheirFailures)
{
    // The description asks for 2.0 and nothing is installed, so every check in this test needs the
    // setup program.
    writeDescription("n.xml", "version='2.0'", "");
    const std::string address = url("n.xml");
    // Not registered: the creation fails.
    auto r = versionCheck(u"Tavenora", scrambled("n.xml"), u"tokenA", u"tavenora");
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(0, r.status);
    // The order shows how the failure climbs: first the creation, then the setup method, then the
    // step that called it.
    EXPECT_EQ((std::vector<std::string>{"Tavenora", "Web에서 호출", "설치작업 필요. Setup프로세스 호출",
                                        "Func. CoCreateInstance", "StartSetup Method Failed", "Func. ExecuteSetup"}),
              logSince());

    registerFakeSetup();
    const struct {
        const char* answer;
        HRESULT hr;
        int status;
    } cases[] = {
        {"result=0", S_OK, 1},
        {"result=3", E_FAIL, 0},  // the install's own failure counts
        {"fail", E_FAIL, 0},
    };
    for (const auto& c : cases) {
        answerSetup(c.answer);
        fs::remove(fake / "calls");
        // Moves the mark that logSince and logCount read from, so each row counts its own lines
        // only.
        setup::WriteLog(marker);
        r = versionCheck(u"Tavenora", scrambled("n.xml"), u"tokenA", u"tavenora");
        EXPECT_EQ(c.hr, r.hr) << c.answer;
        EXPECT_EQ(c.status, r.status) << c.answer;
        // The fields are target, address, program and parameter, in the order the fake server
        // writes them.
        EXPECT_EQ((std::vector<std::string>{"StartSetup|Tavenora|" + address + "|tavenora|tokenA"}), setupCalls());
        EXPECT_EQ(c.hr == S_OK ? 0 : 1, logCount("StartSetup Method Failed")) << c.answer;
        EXPECT_EQ(c.hr == S_OK ? 0 : 1, logCount("Func. ExecuteSetup")) << c.answer;
    }
    // One report each for the unregistered server, "result=3" and "fail"; the row that succeeded
    // adds none.
    EXPECT_EQ((std::vector<std::string>{"ffffffff", "ffffffff", "ffffffff"}), reportCodes());

    // RunTavenora gives the check's HRESULT.
    answerSetup("fail");
    EXPECT_EQ(E_FAIL, check->RunTavenora(u"tokenA", u"Tavenora", scrambled("n.xml"), u"tavenora"));
    answerSetup("result=0");
    EXPECT_EQ(S_OK, check->RunTavenora(u"tokenA", u"Tavenora", scrambled("n.xml"), u"tavenora"));
}

// A declined install fails the check at once with what the setup program said; a busy setup
// program is waited for, and its other install may make this one current meanwhile.
TEST_F(VersionCheckTest, DeclinedAndBusySetups)
{
    registerFakeSetup();
    writeDescription("n.xml", "version='2.0'", "");
    // GetErrorInfo hands over the thread's error object and clears it, so the second check below
    // has to set the text anew to pass.
    auto takeError = [] {
        com::ComPtr<com::IErrorInfo> info;
        com::GetErrorInfo(info.put());
        return platform::utf16ToUtf8(com::readErrorInfo(info.get()).description).value_or("?");
    };
    answerSetup("decline");
    auto r = versionCheck(u"Tavenora", scrambled("n.xml"), u"tokenA", u"tavenora");
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("사용자 설치 취소 버튼 클릭", takeError());
    const auto c = client(u"Tavenora", scrambled("n.xml"));
    EXPECT_EQ(E_FAIL, c.hr);
    // The web check gives status 0 for a declined install, the client check 3.
    EXPECT_EQ(3, c.status);
    EXPECT_EQ("사용자 설치 취소 버튼 클릭", takeError());

    // Busy twice, then the call goes through: no failure is logged or reported.
    answerSetup("busy:2");
    // "busy:2" is judged by the lines in this file, and the declined calls have left two. From an
    // empty file, calls 1 and 2 are busy, since each is recorded before it is counted, and call 3
    // goes through.
    fs::remove(fake / "calls");
    setup::WriteLog(marker);
    // The declined install may already have been reported, so the count is compared with this one
    // and not with zero.
    const size_t reports = reportCodes().size();
    r = versionCheck(u"Tavenora", scrambled("n.xml"), u"tokenA", u"tavenora");
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(3u, setupCalls().size());
    EXPECT_EQ(0, logCount("StartSetup Method Failed"));
    EXPECT_EQ(reports, reportCodes().size());

    // Busy for longer than the check waits: a failed setup.
    answerSetup("busy");
    // Shortened so that the test need not sit through the normal wait.
    check->SetSetupBusyWait(std::chrono::milliseconds(1500));
    r = versionCheck(u"Tavenora", scrambled("n.xml"), u"tokenA", u"tavenora");
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(0, r.status);
    // The mark is still the one set before the "busy:2" check. That check logged no failure, so
    // the single line belongs to this one.
    EXPECT_EQ(1, logCount("StartSetup Method Failed"));
    EXPECT_EQ(1, logCount("Func. ExecuteSetup"));

    // The other install made this one current while the check waited: the program starts.
    writeCurrentInstall("d.xml", "version='1.1'");
    // The short wait stays set on the object and has to be raised again, or the check could give
    // up before the other install is seen.
    check->SetSetupBusyWait(std::chrono::seconds(30));
    fs::remove(fake / "calls");
    // Plays the other install. The answer is still "busy", so only the registry change can end the
    // wait with success; the files match already.
    std::thread other([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setInstalled("1.1");
    });
    r = versionCheck(u"Tavenora", scrambled("d.xml"), u"tokenA", u"tavenora");
    // Joined before the expectations, so the thread has ended whatever they find.
    other.join();
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);
    // One call only: after the busy answer the check must look at the installed version again
    // before it calls the setup program a second time.
    EXPECT_EQ(1u, setupCalls().size());
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(installDir() / "tavenora.started"); }));
    EXPECT_EQ("tokenA\n", testkit::readFile(installDir() / "tavenora.started"));
}

// Covers a missing file, a text that does not decode, no address at all and an empty one. Each
// must fail both kinds of check, with status 0 for the web and 3 for the client.
TEST_F(VersionCheckTest, DescriptionThatCannotBeLoaded)
{
    const struct {
        BStrArg startName, url;
    } cases[] = {
        {u"Tavenora", scrambled("missing.xml")},
        {u"Tavenora", u"not scrambled"},
        {u"Tavenora", std::nullopt},
        {u"mobile", u""},  // only "Mobile" has the fixed description
    };
    for (const auto& c : cases) {
        // Set anew for each row, so the count of 1 below covers this row's web check alone.
        setup::WriteLog(marker);
        const auto r = versionCheck(c.startName, c.url, u"t", u"tavenora");
        EXPECT_EQ(E_FAIL, r.hr);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(1, logCount("XML Pasing Failed"));
        const auto c2 = client(c.startName, c.url);
        EXPECT_EQ(E_FAIL, c2.hr);
        EXPECT_EQ(3, c2.status);
    }
    // Four rows with two checks each make 8. A client check does report a description it cannot
    // load, though it reports no failed setup call.
    EXPECT_EQ(std::vector<std::string>(8, "ffffffff"), reportCodes());
}

// For this start name the empty address is not an error: the check takes a fixed one on
// devservice's host and port.
TEST_F(VersionCheckTest, MobileLoadsTheFixedDescription)
{
    registerFakeSetup();
    const auto r = versionCheck(u"Mobile", u"", u"t", u"");
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);
    // The empty program name leaves an empty field, hence the "||" before the parameter.
    EXPECT_EQ((std::vector<std::string>{"StartSetup|Mobile|http://127.0.0.1:" + std::to_string(service.port()) +
                                        "/Configure/TNMobile.xml||t"}),
              setupCalls());
    // The setup name comes from the loaded description, while the call above carries the start
    // name "Mobile".
    EXPECT_EQ("TNMobile", platform::utf16ToUtf8(check->description().setupName).value_or(""));
}

// Walks through the client's statuses: 1 when offline or current, 2 when the setup program was
// called and succeeded, 3 when it failed.
TEST_F(VersionCheckTest, ClientCheck)
{
    registerFakeSetup();
    writeDescription("n.xml", "version='2.0'", "");
    // Offline: nothing is logged, loaded or installed.
    {
        // Holds for this block only; at its end the fixture's "1" is back and the next check goes
        // online.
        testkit::ScopedEnv offline("TAVENORA_ONLINE", "0");
        const auto r = client(u"Tavenora", scrambled("n.xml"));
        EXPECT_EQ(S_OK, r.hr);
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(logSince().empty());
    }
    auto r = client(u"Tavenora", scrambled("n.xml"));
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ((std::vector<std::string>{"StartSetup_Client|Tavenora|" + url("n.xml") + "|tavenora|tokenA|caller"}),
              setupCalls());
    // The second line names a program as the caller, where the web check logs its own text.
    EXPECT_EQ((std::vector<std::string>{"Tavenora", "프로그램에서 호출", "설치작업 필요. Setup프로세스 호출"}), logSince());

    // A failed call: status 3, no report.
    answerSetup("fail");
    r = client(u"Tavenora", scrambled("n.xml"));
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(3, r.status);
    EXPECT_EQ(1, logCount("StartSetup Method Failed"));
    // The web check logs this line as well when the setup fails; the client check stops at the
    // method's own line.
    EXPECT_EQ(0, logCount("Func. ExecuteSetup"));
    EXPECT_TRUE(reportCodes().empty());

    // Current: status 1 and the program is not started.
    writeCurrentInstall();
    // The fake server is still told to fail, so S_OK also shows that no setup call was made.
    r = client(u"Tavenora", scrambled("d.xml"));
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(fs::exists(installDir() / "tavenora.started"));
}

// The additions are compared with the PATH found at the start, not with the list as it grows.
// Documents/Bin is there already and is skipped, while Tools, listed twice and absent before, is
// added twice. An unknown base word falls back to the desktop, and an empty one drops its entry.
TEST_F(VersionCheckTest, PathAdditionsKeepTheHostsPath)
{
    const std::string docs = platform::specialFolder(platform::SpecialFolder::Documents).string();
    const std::string desktop = platform::specialFolder(platform::SpecialFolder::Desktop).string();
    writeDescription("p.xml", "",
                     "<variableEnvironments>"
                     "<e basisPath='CSIDL_PERSONAL' path='Tools'/>"
                     "<e basisPath='CSIDL_PERSONAL' path='Bin'/>"
                     "<e basisPath='NO_SUCH_WORD' path='Other'/>"
                     "<e basisPath='CSIDL_PERSONAL' path='Tools'/>"
                     "<e basisPath='' path='Skipped'/>"
                     "</variableEnvironments>");
    // Loads the description directly, so no version check or setup call is involved.
    ASSERT_EQ(S_OK, check->description().Load(url("p.xml")));
    testkit::ScopedEnv path("PATH", "/usr/Bin:" + docs + "/Bin");
    check->AddPathToProcessEnvironment();
    // Case kept, ":" between, whole components compared; a folder listed twice is added twice.
    EXPECT_EQ("/usr/Bin:" + docs + "/Bin:" + docs + "/Tools:" + desktop + "/Other:" + docs + "/Tools",
              std::string(std::getenv("PATH")));

    // With no PATH at all the result must not begin with ":", and Bin is now added because nothing
    // holds it.
    testkit::ScopedEnv none("PATH", std::nullopt);
    check->AddPathToProcessEnvironment();
    // The second call works from the same loaded description, so calling it again is no problem.
    EXPECT_EQ(docs + "/Tools:" + docs + "/Bin:" + desktop + "/Other:" + docs + "/Tools", std::string(std::getenv("PATH")));
}

TEST_F(VersionCheckTest, ObjectIdentityAndSafety)
{
    com::BStr version;
    EXPECT_EQ(S_OK, check->GetTNStarterVer(&version));
    EXPECT_EQ(u"1,0,0,18", version);

    com::ComPtr<com::IObjectSafety> safety;
    ASSERT_EQ(S_OK, check->QueryInterface(com::IObjectSafety::kIid, safety.putVoid()));
    // Preset to 9 so that the 0 expected below must have been written by the call.
    com::DWORD supported = 0, enabled = 9;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(starter::IVersionCheck::kIid, &supported, &enabled));
    // The two option bits 1 and 2 together.
    EXPECT_EQ(3u, supported);
    EXPECT_EQ(0u, enabled);
    // Bit 4 is not among the supported ones, so the request is refused.
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(com::IDispatch::kIid, 4, 4));
    // Refused for the mask alone: 7 includes bit 4, although the values asked for, 3, are all
    // supported.
    EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(com::IDispatch::kIid, 7, 3));
    // The mask 3 covers both bits and the value 1 sets only the first, so 1 is read back as
    // enabled.
    EXPECT_EQ(S_OK, safety->SetInterfaceSafetyOptions(com::IDispatch::kIid, 3, 1));
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(com::IDispatch::kIid, &supported, &enabled));
    EXPECT_EQ(1u, enabled);
    // An interface the object does not have is refused, even though the options themselves could
    // be read.
    EXPECT_EQ(com::E_NOINTERFACE,
              safety->GetInterfaceSafetyOptions(com::guid("{00000000-0000-0000-0000-0000000000AA}"), &supported, &enabled));

    for (const com::IID& iid : {com::IObjectWithSite::kIid, com::IProvideClassInfo::kIid, starter::IVersionCheck::kIid}) {
        // Declared inside the loop, so each reference is released before the next interface is
        // asked for.
        com::ComPtr<com::IUnknown> other;
        EXPECT_EQ(S_OK, check->QueryInterface(iid, other.putVoid()));
    }
    EXPECT_EQ(u"IVersionCheck 인터페이스", starter::versionCheckHelpString(com::MEMBERID_NIL));
    // 6 is the member id of SendToTavenora; MEMBERID_NIL above asks for the text of the interface
    // itself.
    EXPECT_EQ(u"메서드 SendToTavenora", starter::versionCheckHelpString(6));
}

}  // namespace
}  // namespace tn::startertest
