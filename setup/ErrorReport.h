#pragma once
// The error report: the run log, an error code and a description of the computer, posted as a
// multipart form to the maker's error-log service ("/MakeLogIns.php" on the maker host of
// shell/ServiceEndpoints). Reports go out synchronously on the calling thread, bounded by
// CMultipartPost's time-outs; the reply is ignored.

#include "setup/CMultipartPost.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tn::setup {

// Error codes of reports.
inline constexpr uint32_t kSetupSucceeded = 0x11111111;
inline constexpr uint32_t kSetupFailed = 0xFFFFFFFF;
inline constexpr uint32_t kProgramNotStarted = 0xEEEEEEEE;

// What a process's reports need beyond the log: set once at start.
struct ReportContext {
    // Show the apology box before a crash report (the setup program does; the starter not).
    bool crashNotice = false;
    // The program that sends crash reports; empty: tn-crash-report beside the module that
    // holds this code.
    std::string crashHelper;
};

// The description of the computer a report carries; every text at most 259 bytes.
struct SystemInfo {
    std::string userId;       // the network adapter's hardware address, 12 hex digits
    std::string errorModule;  // file name of the main program
    std::string version;      // its file version "a,b,c,d"; empty without version information
    std::string osInfo;
    std::string ieInfo;       // HKLM "Software\Microsoft\Internet Explorer" "VERSION"
};

// For `programFile` (a symbolic link such as /proc/self/exe is followed).
SystemInfo GatherSystemInfo(const std::filesystem::path& programFile = "/proc/self/exe");

// The hardware address of the last adapter in `netFolder` (in name order) other than "lo"
// with a six-byte address that is not all zero; empty when there is none.
std::string GetMacAddressText(const std::filesystem::path& netFolder = "/sys/class/net");

// The system's description: the release's name, the kernel release and build, and the
// language (" En", " Kor", or " 0X%04x" of its locale number).
std::string GetOsDescription();
// The same from given parts: os-release text, uname release and version, the locale name.
std::string FormatOsDescription(std::string_view osRelease, std::string_view release, std::string_view version,
                                std::string_view locale);

// A registry text under one of the roots "HKLM", "HKCU", "HKCR" (exact names; the system's
// other roots have nothing here): nullopt when the key or value is missing, not a text, or
// `size` bytes cannot hold it with its NUL.
std::optional<std::string> ReadRegistryText(std::string_view root, std::string_view keyPath, std::string_view valueName,
                                            size_t size);

// LOGCONTENT: `leading` (a crash text, or empty), then, when it is under 4017 bytes, the log
// banner and as much of the end of `log` as fits in 4095 bytes.
std::string ComposeLogContent(std::string_view leading, std::string_view log);

// The form of one report, fields in the service's order.
CMultipartPost ComposeErrorReport(const SystemInfo& info, std::string_view errorCode, std::string_view logContent);

// The whole log, however long its lines.
inline constexpr size_t kReportLogSize = 4096;

// Posts a report with `code` ("%08x") and the process's run log. Any thread; blocks.
void PostErrorReport(const ReportContext& context, uint32_t code);

// Posts a crash report as the crash filter's helper does: code "%08X", the crash text, then
// the run log, for the program at `programFile`. The apology box first when asked for.
void PostCrashReport(uint32_t exceptionCode, const std::filesystem::path& programFile, std::string_view crashText,
                     std::string_view log, bool apology);

// The box that tells the user the setup program must end.
void ShowCrashApology();

}  // namespace tn::setup
