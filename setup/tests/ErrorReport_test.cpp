/*
 * Checks the report the setup sends about a run or a crash, from its parts up to the whole path.
 * The first tests give the composing functions fixed input and compare exact bytes, lengths and
 * texts. The ErrorReportPost tests send real posts to the fixture's local service and read back
 * what arrived, including after an outage and from a child program that crashes while a helper
 * reports for it. The last test covers the mapping from signals to codes and from addresses to
 * modules.
 */
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/CrashFilter.h"
#include "setup/ErrorReport.h"
#include "setup/RunLog.h"
#include "setup/tests/SetupTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace tn::setup {
namespace {

using setuptest::SetupTest;

std::string field(std::string name, std::string value)
{
    return "--18364918273913\r\nContent-Disposition: form-data; name=" + name + "\r\n\r\n" + value + "\r\n";
}

TEST(ErrorReport, BodyAndHeadersOfTheWireForm)
{
    SystemInfo info{"00163e5a1b2c", "TNSetup_V01.exe", "1,0,0,18", "Debian Kor", ""};
    const CMultipartPost form = ComposeErrorReport(info, "ffffffff", "LOG : x\n");
    // The end is the boundary with its two dashes, 16 bytes, and a zero byte. The length 17 has to
    // be given, because a string built from the literal alone would stop before the zero.
    const std::string expected = field("USERID", "00163e5a1b2c") + field("ERRORMODULE", "TNSetup_V01.exe") +
                                 field("VERSION", "1,0,0,18") + field("ERRORCODE", "ffffffff") +
                                 field("OSINFO", "Debian Kor") + field("IEINFO", "") + field("LOGCONTENT", "LOG : x\n") +
                                 std::string("--18364918273913\0", 17);
    EXPECT_EQ(expected, form.Body());
    EXPECT_EQ(expected.size(), form.Total());
    EXPECT_EQ((std::vector<std::string>{"Content-Type: multipart/form-data; boundary=18364918273913",
                                        "Content-Length: " + std::to_string(expected.size())}),
              form.Headers());
    // 61 bytes a field besides its name and value, 17 for the end.
    CMultipartPost empty;
    EXPECT_EQ(17u, empty.Total());
    CMultipartPost cut;
    // Name and value are each cut to 4095 bytes, so the total is 17 + 61 + 8190 = 8268 and not the
    // 10078 of the uncut texts.
    cut.AddField(0, std::string(5000, 'n'), std::string(5000, 'v'));
    EXPECT_EQ(17u + 61u + 2u * 4095u, cut.Total());
}

TEST(ErrorReport, LogContentKeepsTheNewestLines)
{
    const std::string banner = "\n\n\n############################### LOG  STACK ###############################\n";
    // The limits below follow from this size: the whole content holds at most 4095 bytes, so 4095
    // - 78 = 4017 are left for crash text and log together.
    ASSERT_EQ(78u, banner.size());
    EXPECT_EQ(banner + "LOG : a\n", ComposeLogContent("", "LOG : a\n"));
    EXPECT_EQ("crash" + banner + "log", ComposeLogContent("crash", "log"));
    // A long log keeps its end, so the failing step is there.
    std::string log;
    for (int i = 0; i < 200; ++i)
        log += "LOG : step " + std::to_string(i) + " ...................\n";
    // The crash text and banner take 3078 bytes, which leaves 1017 for a log of several thousand.
    // The log therefore loses its beginning.
    const std::string content = ComposeLogContent(std::string(3000, 'c'), log);
    EXPECT_EQ(4095u, content.size());
    EXPECT_TRUE(content.ends_with("LOG : step 199 ...................\n"));
    // A crash text of 4017 bytes or more leaves no room for the banner.
    EXPECT_EQ(std::string(4017, 'c'), ComposeLogContent(std::string(4017, 'c'), log));
    // One byte less of crash text lets the banner in again: 4016 + 78 = 4094, and a single byte of
    // the log fills the content.
    EXPECT_EQ(4095u, ComposeLogContent(std::string(4016, 'c'), log).size());
    EXPECT_EQ(std::string(4095, 'c'), ComposeLogContent(std::string(9000, 'c'), log));
}

TEST(ErrorReport, HardwareAddressOfTheLastAdapter)
{
    testkit::TempDir net("net");
    // Imitates the system's network folder: a folder for the adapter with its address in a file,
    // ended by a line break.
    auto adapter = [&](const std::string& name, const std::string& address) {
        std::filesystem::create_directories(net / name);
        testkit::writeFile(net / name / "address", address);
    };
    EXPECT_EQ("", GetMacAddressText(net.path()));
    adapter("lo", "00:00:00:00:00:00\n");
    EXPECT_EQ("", GetMacAddressText(net.path()));
    // tun0 and wg0 come after eth0 both by name and by creation, so eth0 is found only if empty
    // and all-zero addresses do not replace an earlier good one. The address of dummy fails on its
    // first two characters, which are not hex digits. The result drops the colons and turns to
    // lower case.
    adapter("eth0", "00:16:3E:5a:1b:2c\n");
    adapter("tun0", "\n");
    adapter("wg0", "00:00:00:00:00:00\n");
    adapter("dummy", "zz:16:3e:5a:1b:2c\n");
    EXPECT_EQ("00163e5a1b2c", GetMacAddressText(net.path()));
    adapter("wlan0", "a4:5e:60:01:02:03\n");
    EXPECT_EQ("a45e60010203", GetMacAddressText(net.path()));
    EXPECT_EQ("", GetMacAddressText(net / "missing"));
}

TEST(ErrorReport, OsDescriptionWithItsLanguage)
{
    const std::string release = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n";
    const std::string version = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)";
    // Korean and English have short names, and C, POSIX and an empty locale count as English.
    // Other known languages appear as a hexadecimal language number, and an unknown one as 0X1000.
    // What follows "." or "@" in the locale does not matter.
    const std::pair<const char*, const char*> cases[] = {
        {"ko_KR.UTF-8", " Kor"}, {"en_US.UTF-8", " En"}, {"C.UTF-8", " En"},      {"", " En"},
        {"POSIX", " En"},        {"ja_JP.UTF-8", " 0X0411"}, {"de_DE@euro", " 0X0407"}, {"xx_YY", " 0X1000"},
    };
    for (const auto& [locale, suffix] : cases)
        EXPECT_EQ(std::string("Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 (Build 1)") + suffix,
                  FormatOsDescription(release, "6.1.0-18-amd64", version, locale))
            << locale;
    // Without PRETTY_NAME the plain NAME is used, quoted or not, and the build number is the run
    // of digits after "#", so "#42-x" gives 42.
    EXPECT_EQ("Alpine 6.6.0 (Build 42) Kor", FormatOsDescription("NAME=Alpine\n", "6.6.0", "#42-x", "ko_KR"));
    // Each missing piece has a substitute: "Linux" for the name and 0 for the build.
    EXPECT_EQ("Linux 6.6.0 (Build 0) En", FormatOsDescription("", "6.6.0", "SMP", "C"));
    EXPECT_LE(FormatOsDescription("NAME=" + std::string(400, 'n'), "r", "#1", "C").size(), 259u);
    EXPECT_FALSE(GetOsDescription().empty());
}

TEST(ErrorReport, RegistryTextsUnderTheKnownRoots)
{
    testkit::TempDir home("report");
    testkit::ScopedEnv env("TAVENORA_HOME", home.path().string());
    auto& store = platform::Registry::standard();
    platform::RegKey key;
    ASSERT_EQ(platform::ERROR_SUCCESS, store.createKey(platform::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", key));
    store.setString(key, "VERSION", "6.0.2900.5512");
    store.setDword(key, "Build", 5512);
    EXPECT_EQ("6.0.2900.5512", ReadRegistryText("HKLM", "Software\\Microsoft\\Internet Explorer", "VERSION", 260));
    // The value is 13 characters long, so a limit of 13 is refused outright and the text is not
    // cut to fit.
    EXPECT_FALSE(ReadRegistryText("HKLM", "Software\\Microsoft\\Internet Explorer", "VERSION", 13));
    // A number is not turned into text, and the root names below must match exactly, in upper
    // case.
    EXPECT_FALSE(ReadRegistryText("HKLM", "Software\\Microsoft\\Internet Explorer", "Build", 260));
    EXPECT_FALSE(ReadRegistryText("HKLM", "Software\\Missing", "VERSION", 260));
    EXPECT_FALSE(ReadRegistryText("hklm", "Software\\Microsoft\\Internet Explorer", "VERSION", 260));
    EXPECT_FALSE(ReadRegistryText("HKCC", "Software\\Microsoft\\Internet Explorer", "VERSION", 260));
    EXPECT_EQ("6.0.2900.5512", GatherSystemInfo().ieInfo);
}

class ErrorReportPost : public SetupTest {};

TEST_F(ErrorReportPost, OnePostWithTheFormAndItsLength)
{
    WriteLog("Func. InstallDownLoad");
    // The reports are read straight after the call without waiting, so the post has to be complete
    // when it returns.
    PostErrorReport({}, kSetupFailed);
    const auto reports = service.errorReports().reports();
    ASSERT_EQ(1u, reports.size());
    const auto& r = reports[0];
    // Header names are compared without regard to case, as HTTP requires. A missing header gives
    // nullopt, which differs from one with an empty value.
    auto header = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& [k, v] : r.headers)
            if (platform::iequals(k, name))
                return v;
        return std::nullopt;
    };
    EXPECT_EQ("multipart/form-data; boundary=18364918273913", header("Content-Type"));
    EXPECT_EQ(std::to_string(r.body.size()), header("Content-Length"));
    // An Expect header would have the client wait for an interim answer before it sends the body.
    EXPECT_FALSE(header("Expect"));
    EXPECT_TRUE(r.body.ends_with(std::string("--18364918273913\0", 17)));
    // The names are compared as a list, so their order on the wire is checked too.
    std::vector<std::string> names;
    for (const auto& part : r.fields)
        names.push_back(part.name);
    EXPECT_EQ((std::vector<std::string>{"USERID", "ERRORMODULE", "VERSION", "ERRORCODE", "OSINFO", "IEINFO", "LOGCONTENT"}),
              names);
    EXPECT_EQ("ffffffff", r.field("ERRORCODE"));
    EXPECT_EQ("tn_setup_tests", r.field("ERRORMODULE"));
    EXPECT_EQ("", r.field("VERSION"));  // the test program has no version block
    const std::string content = r.field("LOGCONTENT").value_or("");
    EXPECT_TRUE(content.starts_with("\n\n\n####")) << content;
    EXPECT_TRUE(content.ends_with("[Func. InstallDownLoad]\n")) << content;
    EXPECT_EQ(1, logCount("Func. InstallDownLoad"));  // a report leaves the log as it was

    PostErrorReport({}, kSetupSucceeded);
    ASSERT_EQ(2u, service.errorReports().reports().size());
    EXPECT_EQ("11111111", service.errorReports().reports()[1].field("ERRORCODE"));
}

TEST_F(ErrorReportPost, NoServiceIsNotAnError)
{
    // The port is noted before the stop, so that the service can come back at the same address for
    // the second post.
    const uint16_t port = service.port();
    service.stop();
    WriteLog("Func. InstallDownLoad");
    PostErrorReport({}, kSetupFailed);  // refused: nothing thrown
    // The run log keeps what it had, and the lost report is not sent later: the next one, once
    // the service is back, arrives alone and carries the log.
    EXPECT_EQ(1, logCount("Func. InstallDownLoad"));
    ASSERT_TRUE(service.start("127.0.0.1", port));
    PostErrorReport({}, kSetupSucceeded);
    const auto reports = service.errorReports().reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("11111111", reports[0].field("ERRORCODE"));
    EXPECT_TRUE(reports[0].field("LOGCONTENT").value_or("").ends_with("[Func. InstallDownLoad]\n"));
}

// A program with the crash filter crashes; the helper shows the apology and posts the report.
TEST_F(ErrorReportPost, CrashesAreReportedByTheHelper)
{
    // The code arrives as eight upper-case hex digits, unlike the lower-case ffffffff of a failed
    // setup.
    const std::pair<const char*, const char*> kinds[] = {
        {"segv", "C0000005"}, {"abort", "40000015"}, {"fpe", "C0000094"}, {"ill", "C000001D"}};
    const auto prompts = home / "prompts";
    for (const auto& [kind, code] : kinds) {
        platform::SpawnOptions options;
        // AddressSanitizer handles these signals itself unless told not to, and would end the
        // child before its crash filter had run. Other builds ignore the variable.
        options.env = {{"TAVENORA_PROMPT_LOG", prompts.string()},
                       {"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"}};
        platform::Process child;
        ASSERT_TRUE(child.spawn({TN_CRASH_CHILD, TN_CRASH_REPORT, kind}, options));
        const auto status = child.waitFor(60000);
        ASSERT_TRUE(status) << kind;
        // The child's own exits are 2, 3 and 4, so a wrong argument, a filter that was not
        // installed or a crash that did not happen cannot pass here.
        EXPECT_GT(*status, 128) << kind;  // ended by its signal, after the report
        const auto reports = service.errorReports().reports();
        ASSERT_FALSE(reports.empty()) << kind;
        const auto& r = reports.back();
        EXPECT_EQ(code, r.field("ERRORCODE")) << kind;
        EXPECT_EQ("tn_setup_crash_child", r.field("ERRORMODULE"));
        EXPECT_EQ("1,0,0,7", r.field("VERSION"));
        const std::string content = r.field("LOGCONTENT").value_or("");
        EXPECT_TRUE(content.starts_with(std::string("Module path : ") + TN_CRASH_CHILD + "\nFault address : ")) << content;
        EXPECT_NE(std::string::npos, content.find("CALL STACK")) << content;
        EXPECT_NE(std::string::npos, content.find("LOG  STACK")) << content;
        EXPECT_NE(std::string::npos, content.find(std::string("[Crash child is about to ") + kind + "]\n")) << content;
    }
    EXPECT_EQ(4u, service.errorReports().reports().size());
    const auto boxes = setuptest::ReadPromptLog(prompts);
    // The prompt log is shared by the four children and grows with each, one box for each crash.
    ASSERT_EQ(4u, boxes.size());
    EXPECT_EQ("apology", boxes[0].id);
    EXPECT_TRUE(boxes[0].text.starts_with("이용에 불편을 드려 죄송합니다.")) << boxes[0].text;
}

TEST(CrashFilter, CodesAndTheModuleOfAnAddress)
{
    EXPECT_EQ(0xC0000005u, ExceptionCodeOf(SIGSEGV));
    EXPECT_EQ(0xC0000005u, ExceptionCodeOf(SIGBUS));
    EXPECT_EQ(0xC000001Du, ExceptionCodeOf(SIGILL));
    EXPECT_EQ(0xC0000094u, ExceptionCodeOf(SIGFPE));
    EXPECT_EQ(0x40000015u, ExceptionCodeOf(SIGABRT));
    // A signal that is not a crash has no code and gives 0.
    EXPECT_EQ(0u, ExceptionCodeOf(SIGTERM));

    char path[4096];
    unsigned section = 99;
    uintptr_t offset = 0;
    // The function is linked into the test program, so its address must lead back to this
    // executable.
    ASSERT_TRUE(GetAddressModule(reinterpret_cast<uintptr_t>(&ExceptionCodeOf), path, sizeof path, &section, &offset));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/self/exe").string(), path);
    EXPECT_GE(section, 1u);
    // A stack address is mapped memory but belongs to no module, so it is refused just as address
    // 0 is.
    int onStack = 0;
    EXPECT_FALSE(GetAddressModule(reinterpret_cast<uintptr_t>(&onStack), path, sizeof path, &section, &offset));
    EXPECT_FALSE(GetAddressModule(0, path, sizeof path, &section, &offset));
    char small[8];
    // A path too long for the buffer is cut and not treated as a failure: 8 bytes hold 7
    // characters and the ending zero.
    ASSERT_TRUE(GetAddressModule(reinterpret_cast<uintptr_t>(&ExceptionCodeOf), small, sizeof small, &section, &offset));
    EXPECT_EQ(7u, std::strlen(small));
    EXPECT_FALSE(FormatCrashText(nullptr, path, sizeof path));
}

}  // namespace
}  // namespace tn::setup
