/*
 * Builds error and crash reports, each a description of the computer plus log text, and posts them
 * as a form. Both posting functions take the same path: GatherSystemInfo collects the texts,
 * ComposeLogContent fits crash text and log into one bounded field, ComposeErrorReport fills the
 * form and Send delivers it. A detail that cannot be read usually becomes an empty text, so the
 * report still goes out without it. The helpers share no state of their own and need no set-up
 * call first.
 */
#include "setup/ErrorReport.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/CFileVersion.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "setup/SetupPrompt.h"
#include "shell/AnsiText.h"
#include "shell/ServiceEndpoints.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tn::setup {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInfoText = 259;
constexpr size_t kMaxLogContent = 4095;
// The content limit less the banner's 78 bytes: 4095 - 78 = 4017. Leading text shorter than this
// leaves room for the whole banner and at least one byte of log.
constexpr size_t kBannerLimit = 4017;
constexpr char kLogBanner[] =
    "\n\n\n############################### LOG  STACK ###############################\n";

std::string cut(std::string text, size_t limit = kMaxInfoText)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// A file that cannot be opened gives an empty text, the same as an empty file. Reading goes by
// whole chunks, so the text can pass the limit before the final cut: with a limit of 64, up to
// 4096 bytes may be read first.
std::string readSmallFile(const fs::path& path, size_t limit = 64 * 1024)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in && text.size() < limit) {
        in.read(buffer, sizeof buffer);
        // The last read is normally short and sets the fail state, yet its bytes still belong to
        // the text, hence gcount.
        text.append(buffer, size_t(in.gcount()));
    }
    return text.substr(0, limit);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = platform::asciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "aa:bb:cc:dd:ee:ff" as 12 lower-case digits; empty for anything else or all zeros.
std::string macText(std::string_view address)
{
    while (!address.empty() && (address.back() == '\n' || address.back() == ' '))
        address.remove_suffix(1);
    if (address.size() != 17)
        return {};
    std::string out;
    bool zero = true;
    for (size_t i = 0; i < 17; i += 3) {
        // Pairs start at 0, 3, up to 15; the last one has no separator to check, as index 17 is
        // past the end. "00:1A:2b:3c:4d:5e" gives "001a2b3c4d5e".
        if ((i + 2 < 17 && address[i + 2] != ':') || hexValue(address[i]) < 0 || hexValue(address[i + 1]) < 0)
            return {};
        out += platform::asciiLower(address[i]);
        out += platform::asciiLower(address[i + 1]);
        zero = zero && address[i] == '0' && address[i + 1] == '0';
    }
    return zero ? std::string() : out;
}

// The value of KEY= in os-release text, without its quotes.
std::string osReleaseValue(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The key must start the line and '=' must follow it directly, so NAME matches neither
        // "NAME_X=" nor "PRETTY_NAME=".
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            std::string_view value = line.substr(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return {};
}

// The locale number of a locale name ("ko_KR.UTF-8"); the C locale is US English.
unsigned localeNumber(std::string_view locale)
{
    // Drops the encoding and modifier, so "ko_KR.UTF-8" is looked up as "ko_KR" and gives 1042.
    // The match is exact: "de_AT" gets the fallback number although "de_DE" is listed.
    locale = locale.substr(0, locale.find_first_of(".@"));
    static constexpr std::pair<std::string_view, unsigned> kNumbers[] = {
        {"", 1033},      {"C", 1033},     {"POSIX", 1033}, {"en_US", 1033}, {"ko_KR", 1042}, {"ko", 1042},
        {"en", 1033},    {"en_GB", 2057}, {"ja_JP", 1041}, {"zh_CN", 2052}, {"zh_TW", 1028}, {"de_DE", 1031},
        {"fr_FR", 1036}, {"es_ES", 3082},
    };
    for (const auto& [name, number] : kNumbers)
        if (locale == name)
            return number;
    return 0x1000;  // a locale without a number of its own
}

}  // namespace

std::string GetMacAddressText(const fs::path& netFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(netFolder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the choice repeatable. Later valid addresses
    // replace earlier ones, so with eth0 and wlan0 both usable, wlan0 wins.
    std::sort(names.begin(), names.end());
    std::string result;
    for (const std::string& name : names) {
        if (name == "lo")
            continue;
        const std::string mac = macText(readSmallFile(netFolder / name / "address", 64));
        if (!mac.empty())
            result = mac;
    }
    return result;
}

std::string FormatOsDescription(std::string_view osRelease, std::string_view release, std::string_view version,
                                std::string_view locale)
{
    std::string text = osReleaseValue(osRelease, "PRETTY_NAME");
    if (text.empty())
        text = osReleaseValue(osRelease, "NAME");
    if (text.empty())
        text = "Linux";
    // The kernel's build number is the "#N" its version starts with.
    unsigned build = 0;
    // "#45 SMP" gives 45; a version without the leading '#' gives 0. Wrapping of a huge number
    // leaves its low 16 bits intact, and only those are printed: 70000 shows as 4464.
    if (!version.empty() && version[0] == '#')
        for (size_t i = 1; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i)
            build = build * 10 + unsigned(version[i] - '0');
    char tail[64];
    std::snprintf(tail, sizeof tail, " (Build %u)", build & 0xFFFF);
    text += " " + std::string(release) + tail;
    const unsigned number = localeNumber(locale);
    if (number == 1033) {
        text += " En";
    } else if (number == 1042) {
        text += " Kor";
    } else {
        // The number is in hexadecimal with at least four digits: 1041 (ja_JP) becomes " 0X0411".
        std::snprintf(tail, sizeof tail, " 0X%04x", number);
        text += tail;
    }
    return cut(text);
}

std::string GetOsDescription()
{
    std::string osRelease = readSmallFile("/etc/os-release");
    if (osRelease.empty())
        osRelease = readSmallFile("/usr/lib/os-release");
    utsname u{};
    if (::uname(&u) != 0)
        return {};
    const char* locale = nullptr;
    // The usual precedence of locale variables: the first one that is set and not empty decides.
    // With none, the empty name counts as the C locale and ends as " En".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) {
            locale = v;
            break;
        }
    return FormatOsDescription(osRelease, u.release, u.version, locale ? locale : "");
}

std::optional<std::string> ReadRegistryText(std::string_view root, std::string_view keyPath, std::string_view valueName,
                                            size_t size)
{
    platform::RegKey base;
    if (root == "HKLM")
        base = platform::HKEY_LOCAL_MACHINE;
    else if (root == "HKCU")
        base = platform::HKEY_CURRENT_USER;
    else if (root == "HKCR")
        base = platform::HKEY_CLASSES_ROOT;
    else
        return std::nullopt;
    auto& store = platform::Registry::standard();
    platform::RegKey key;
    if (store.openKeyAnsi(base, keyPath, key) != platform::ERROR_SUCCESS)
        return std::nullopt;
    std::vector<char> buffer(size);
    uint32_t type = 0;
    // Holds the buffer's capacity going in and the value's length coming out, which is why the
    // search for the NUL below stops at it.
    uint32_t bytes = uint32_t(size);
    if (store.queryValueAnsi(key, valueName, &type, buffer.data(), &bytes) != platform::ERROR_SUCCESS ||
        (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) || bytes == 0)
        return std::nullopt;
    return std::string(buffer.data(), std::find(buffer.data(), buffer.data() + bytes, '\0'));
}

SystemInfo GatherSystemInfo(const fs::path& programFile)
{
    SystemInfo info;
    std::error_code ec;
    fs::path program = programFile;
    // Without this step the default path would report "exe" as the module name instead of the
    // program's own file name.
    if (fs::is_symlink(programFile, ec))
        program = fs::read_symlink(programFile, ec);
    if (const auto resource = ReadVersionResource(program))
        if (const auto fixed = FixedInfoOf(*resource))
            info.version = FormatVersion(fixed->fileVersionMS, fixed->fileVersionLS, ',');
    const auto name = AnsiPath(program.filename());
    info.errorModule = cut(name ? *name : std::string());
    info.userId = GetMacAddressText();
    info.osInfo = GetOsDescription();
    // 260 bytes hold 259 characters and the NUL, the same bound that cut applies.
    info.ieInfo = cut(ReadRegistryText("HKLM", "Software\\Microsoft\\Internet Explorer", "VERSION", 260).value_or(""));
    return info;
}

std::string ComposeLogContent(std::string_view leading, std::string_view log)
{
    std::string text(leading.substr(0, kMaxLogContent));
    if (text.size() >= kBannerLimit)
        return text;
    text += kLogBanner;
    const size_t room = kMaxLogContent - text.size();
    // Keeps the end of the log, where the latest lines are. With no leading text the room is 4017
    // bytes, so a log of 4090 bytes loses its first 73.
    if (log.size() > room)
        log = log.substr(log.size() - room);
    text += log;
    return text;
}

// Only fills the form; the caller sends it. The order of the AddField calls is the order the
// service expects, so keep it when changing fields.
CMultipartPost ComposeErrorReport(const SystemInfo& info, std::string_view errorCode, std::string_view logContent)
{
    CMultipartPost form;
    form.ClearFields();
    form.SetPost(true);
    form.AddField(0, "USERID", info.userId);
    form.AddField(0, "ERRORMODULE", info.errorModule);
    form.AddField(0, "VERSION", info.version);
    form.AddField(0, "ERRORCODE", errorCode);
    form.AddField(0, "OSINFO", info.osInfo);
    form.AddField(0, "IEINFO", info.ieInfo);
    form.AddField(0, "LOGCONTENT", logContent);
    return form;
}

void PostErrorReport(const ReportContext&, uint32_t code)
{
    char errorCode[16];
    // Lower-case digits here, upper-case in PostCrashReport: kSetupFailed goes out as "ffffffff",
    // an access violation as "C0000005".
    std::snprintf(errorCode, sizeof errorCode, "%08x", code);
    const SystemInfo info = GatherSystemInfo();
    const std::string log = RunLog::instance().FormatContent(kReportLogSize);
    ComposeErrorReport(info, errorCode, ComposeLogContent({}, log)).Send(service::ServiceEndpoints::Current().MakerLogUrl());
}

// Runs in the helper process, so the log and the program's path must be passed in: this process's
// own RunLog and /proc/self/exe would describe the helper, not the program that crashed.
void PostCrashReport(uint32_t exceptionCode, const fs::path& programFile, std::string_view crashText,
                     std::string_view log, bool apology)
{
    if (apology)
        ShowCrashApology();
    char errorCode[16];
    std::snprintf(errorCode, sizeof errorCode, "%08X", exceptionCode);
    const SystemInfo info = GatherSystemInfo(programFile);
    ComposeErrorReport(info, errorCode, ComposeLogContent(crashText, log))
        .Send(service::ServiceEndpoints::Current().MakerLogUrl());
}

void ShowCrashApology()
{
    // The box has no owner, as the helper process that shows it has no setup window of its own.
    Prompts().MessageBox("apology",
                         Ansi("이용에 불편을 드려 죄송합니다. 설치 프로그램에 문제가 있어서 프로그램을 종료해야합니다.\r\n"
                              "현재 작업중인 정보를 잃게 됩니다.\r\n\r\n"
                              "이 문제에 대해 Tavenora에 오류 신고를 하여 프로그램의 품질을 향상시키겠습니다.\r\n"
                              "이 내용은 기밀로 간주되며 익명으로 관리합니다.\r\n"),
                         Ansi("에러 보고"), BoxButtons::Ok, BoxOwner::None);
}

}  // namespace tn::setup
