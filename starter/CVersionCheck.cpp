// The version check: the description, the registry version, the listed files, and the call of
// the setup program's install class.

#include "starter/CVersionCheck.h"

#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/SetupInterfaces.h"
#include "setup/CFileDigest.h"
#include "setup/CFileVersion.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/Scrambler.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace tn::starter {
namespace {

using setup::ToAnsi;
using setup::WriteLog;

// Bytes a path of ours may take, as the system's MAX_PATH buffers (with the NUL).
constexpr size_t kMaxPath = 260;

}  // namespace

std::string AnsiArg(const BStrArg& text)
{
    return text ? ToAnsi(*text) : std::string();
}

// Turns the text to ANSI and decodes it with a key made from the service's key word. Each failure
// gives an empty address, which loadForCheck treats like a description that cannot be loaded.
std::string DecodeDescriptionUrl(std::u16string_view scrambled)
{
    const std::string text = ToAnsi(scrambled);
    if (text.empty())
        return {};
    // The unique_ptr frees the key on each of the early returns below.
    std::unique_ptr<mssl_key, decltype(&mssl_free_key)> key(mssl_make_key(service::kDescriptionKeyWord),
                                                             &mssl_free_key);
    // The validating decode: a malformed text (bad length, alphabet or "=" inside) gives 0.
    const size_t length = mssl_decoded_length(text.c_str());
    if (!key || length == 0)
        return {};
    // One byte more than the decoded length leaves room for the NUL at which the text is cut
    // below.
    std::vector<char> plain(length + 1);
    if (mssl_decode(key.get(), text.c_str(), plain.data(), plain.size()) != 1)
        return {};
    return std::string(plain.data());  // an address ends at its first NUL
}

bool IsInternetConnected()
{
    // Only the exact texts "0" and "1" decide; another value, or none, leaves the answer to the
    // interfaces.
    if (const char* forced = std::getenv("TAVENORA_ONLINE"); forced && (forced == std::string_view("0") ||
                                                                         forced == std::string_view("1")))
        return forced[0] == '1';
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool online = false;
    // An interface may be listed without an address, so ifa_addr is tested before its family is
    // read. The loop ends at the first match and has no return inside, so the list is freed on
    // both outcomes.
    for (const ifaddrs* a = list; a && !online; a = a->ifa_next) {
        online = a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK) &&
                 (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
    }
    ::freeifaddrs(list);
    return online;
}

// The cheap tests come first: existence, then size, and only then the digest and the version,
// which have to read the file. A file that cannot be read counts as not matching.
bool CheckFile(std::string_view ansiPath, std::string_view version, std::string_view md5, int32_t size)
{
    const std::string native = setup::NativePath(ansiPath);
    std::error_code ec;
    if (native.empty() || !std::filesystem::is_regular_file(native, ec))
        return false;
    const auto actual = std::filesystem::file_size(native, ec);
    if (ec)
        return false;
    // The size arrives as a signed 32-bit number, so a file of 3000000000 bytes is described as
    // -1294967296. Going through uint32_t restores the real size; widening it directly would
    // extend the sign and never match.
    if (size != 0 && uint64_t(uint32_t(size)) != actual)
        return false;
    // Hex digits may come in either case, so the MD5 ignores it; the version text below must match
    // exactly.
    if (!md5.empty()) {
        setup::CFileDigest digest;
        if (!digest.Compute(ansiPath) || !platform::iequals(digest.text(), md5))
            return false;
    }
    if (!version.empty()) {
        setup::CFileVersion fileVersion;
        if (!fileVersion.Read(ansiPath) || fileVersion.text() != version)
            return false;
    }
    return true;
}

CVersionCheck::CVersionCheck(ComModule& module) : ComObject(module)
{
    // The log is one shared instance, so this limit also holds for others that write to it in the
    // process.
    setup::RunLog::instance().SetMaxLines(10);
}

// "Mobile" selects the fixed address only when no address is given; with one, it is decoded like
// the others. A null address is passed on as an empty text and gives an empty result.
std::string CVersionCheck::descriptionAddress(const BStrArg& startName, const BStrArg& xmlUrl)
{
    if (startName && *startName == u"Mobile" && (!xmlUrl || xmlUrl->empty()))
        return service::ServiceEndpoints::Current().WebUrl(service::kMobileDescriptionPath);
    return DecodeDescriptionUrl(xmlUrl ? std::u16string_view(*xmlUrl) : std::u16string_view());
}

bool CVersionCheck::loadForCheck(const BStrArg& startName, const BStrArg& xmlUrl, std::u16string_view caller,
                                 std::string& url)
{
    // Path and description are emptied before anything can fail, so a failed check does not keep
    // those of an earlier one.
    programPath_.clear();
    WriteLog(AnsiArg(startName));
    WriteLog(ToAnsi(caller));
    url = descriptionAddress(startName, xmlUrl);
    description_.Clear();
    if (url.empty() || FAILED(description_.Load(url))) {
        WriteLog("XML Pasing Failed");
        setup::PostErrorReport(report_, setup::kSetupFailed);
        return false;
    }
    // Needs the loaded description, and runs before the check so that PATH is extended even when
    // no setup is needed.
    AddPathToProcessEnvironment();
    return true;
}

// The registry is asked first because it is cheap. When its version differs no file is examined,
// and programPath_ stays as it was.
bool CVersionCheck::installCurrent(const BStrArg& excute)
{
    return IsRegisteredVersionCurrent() && IsInstallCurrent(AnsiArg(excute));
}

// Loads the description, compares the installation with it and calls the setup program only on a
// mismatch. A current installation is started here if excute is given; a start that fails is
// logged and reported, but the call still returns S_OK with status 1. After a setup run nothing is
// started here.
HRESULT CVersionCheck::VersionCheck(const BStrArg& startName, const BStrArg& xmlUrl, const BStrArg& param,
                                    const BStrArg& excute, VARIANT_BOOL* status)
{
    if (!status)
        return E_POINTER;
    *status = VARIANT_BOOL(1);  // the number, not VARIANT_TRUE
    std::string url;
    if (!loadForCheck(startName, xmlUrl, u"Web에서 호출", url)) {
        *status = VARIANT_FALSE;
        return E_FAIL;
    }
    const SetupRun run =
        installCurrent(excute) ? SetupRun::Current : runSetup(startName, url, param, excute, BStr(), false);
    if (run == SetupRun::Current) {
        if (excute && !excute->empty()) {
            WriteLog(ToAnsi(u"설치할 필요없음. 프로그램 실행합니다."));
            if (!RunProgram(param)) {
                WriteLog("Func. ExecuteProgram");
                setup::PostErrorReport(report_, setup::kProgramNotStarted);
            }
        }
        return S_OK;
    }
    if (run == SetupRun::Ran)
        return S_OK;
    *status = VARIANT_FALSE;
    WriteLog("Func. ExecuteSetup");
    setup::PostErrorReport(report_, setup::kSetupFailed);
    // The page learns why: a declined install says so.
    SetErrorInfo(setupError_.get());
    return E_FAIL;
}

// Status tells the calling program what happened: 1 is nothing to do, 2 is that the setup ran, 3
// is a failure. Being offline also gives 1, tested before the description is fetched, so a program
// without a network is not held up. A current installation is not started, since the caller is
// itself a program.
HRESULT CVersionCheck::VersionCheck_Client(const BStrArg& startName, const BStrArg& xmlUrl, const BStrArg& param,
                                           const BStrArg& excute, const BStrArg& callerName, int32_t* status)
{
    if (!status)
        return E_POINTER;
    *status = 2;
    if (!IsInternetConnected()) {
        *status = 1;
        return S_OK;
    }
    std::string url;
    if (!loadForCheck(startName, xmlUrl, u"프로그램에서 호출", url)) {
        *status = 3;
        return E_FAIL;
    }
    const SetupRun run =
        installCurrent(excute) ? SetupRun::Current : runSetup(startName, url, param, excute, callerName, true);
    if (run == SetupRun::Current) {
        *status = 1;
        return S_OK;
    }
    if (run == SetupRun::Ran)
        return S_OK;
    *status = 3;
    SetErrorInfo(setupError_.get());
    return E_FAIL;
}

// The same check with its arguments in another order: programName takes the place of startName.
// The status is dropped, so the caller learns the outcome from the HRESULT alone.
HRESULT CVersionCheck::RunTavenora(const BStrArg& param, const BStrArg& programName, const BStrArg& xmlUrl,
                                   const BStrArg& excute)
{
    VARIANT_BOOL status = VARIANT_FALSE;
    return VersionCheck(programName, xmlUrl, param, excute, &status);
}

HRESULT CVersionCheck::GetTNStarterVer(BStr* version)
{
    if (!version)
        return E_POINTER;
    *version = kStarterVersion;
    return S_OK;
}

void CVersionCheck::AddPathToProcessEnvironment()
{
    const char* current = std::getenv("PATH");
    const std::string old = current ? current : "";
    std::vector<std::string_view> components;
    // The bound is <= so that an empty last part is kept: "/a:" gives "/a" and "". The parts are
    // views into old, which must stay unchanged while they are in use.
    for (size_t start = 0; start <= old.size();) {
        const size_t colon = std::min(old.find(':', start), old.size());
        components.push_back(std::string_view(old).substr(start, colon - start));
        start = colon + 1;
    }
    std::string additions;
    for (const setup::PathEntry& entry : description_.variableEnvironments) {
        if (entry.basisPath.empty() || entry.path.empty())
            continue;
        int number = setup::CSIDL_DESKTOP;  // a word the table does not know: the desktop
        description_.LookupFolder(entry.basisPath, number);
        const auto base = setup::SpecialFolderPath(number);
        const std::string relative = ToAnsi(entry.path);
        if (!base || relative.empty())
            continue;
        // Description paths are joined in their own form and then made native, the form in which
        // PATH entries are compared and stored.
        const std::string folder = setup::NativePath(setup::JoinPath(*base, relative));
        if (folder.empty())
            continue;
        // Compared with the old PATH only, so a folder listed twice is added twice.
        if (std::find(components.begin(), components.end(), folder) != components.end())
            continue;
        additions += (additions.empty() ? "" : ":") + folder;
    }
    // Additions go behind the old entries, so programs found before are still found first. On a
    // repeated check the folders are already in PATH and it is left alone.
    if (additions.empty())
        return;
    ::setenv("PATH", (old.empty() ? additions : old + ":" + additions).c_str(), 1);
}

// A missing path or value counts as not current, which leads to the setup. The texts must be
// equal, so a newer registered version is a mismatch too.
bool CVersionCheck::IsRegisteredVersionCurrent() const
{
    const std::string regPath = ToAnsi(description_.regPath);
    if (regPath.empty())
        return false;
    const auto version = setup::ReadRegistryText("HKLM", regPath, "VERSION", kMaxPath);
    return version && *version == ToAnsi(description_.version);
}

// Compares each listed file with the description and, on the way, notes the path of the program to
// start. The name is taken by value because it is changed to upper case for the search.
bool CVersionCheck::IsInstallCurrent(std::string programFileName)
{
    int number = 0;
    // An unknown folder word fails the check here, where the PATH additions would fall back to the
    // desktop.
    if (!description_.LookupFolder(description_.rootInstallPath, number))
        return false;
    const auto root = setup::SpecialFolderPath(number);
    if (!root)
        return false;
    const std::string folder = setup::JoinPath(*root, ToAnsi(description_.installPath)) + "\\";
    platform::asciiUpperInPlace(programFileName);
    bool matched = false;
    // The order matters for the program: a match among anotherItems wins over one in commonItems.
    for (const setup::InstallItemList* list : {&description_.anotherItems, &description_.commonItems}) {
        for (const setup::InstallItem& item : list->items) {
            const std::string name = ToAnsi(item.name);
            // The program is the first listed file whose name holds the program's file name.
            if (!matched && !programFileName.empty() &&
                platform::asciiUpper(name).find(programFileName) != std::string::npos &&
                folder.size() + name.size() < kMaxPath) {
                // Set before the file is tested, so the path can be known even when the check then
                // fails. The limit leaves at most 259 bytes and the NUL.
                programPath_ = folder + name;
                matched = true;
            }
            if (!CheckFile(folder + name, ToAnsi(item.version), ToAnsi(item.md5), item.size))
                return false;
        }
    }
    return true;
}

// Asks for the class through the elevation moniker, so the system can prompt for consent and run
// the server with administrator rights. The class must run as a local server, because a process
// cannot raise itself.
HRESULT CVersionCheck::CoCreateInstanceAsAdmin(platform::HWND parentWindow, const CLSID& clsid, const IID& iid,
                                               void** out)
{
    const std::string name = "Elevation:Administrator!new:" + formatGuid(clsid);
    BIND_OPTS3 options;
    options.cbStruct = 36;  // the 32-bit structure's size
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    options.hwnd = intptr_t(parentWindow);
    return CoGetObject(std::u16string(name.begin(), name.end()), &options, iid, out);
}

CVersionCheck::SetupRun CVersionCheck::runSetup(const BStrArg& startName, const std::string& url, const BStrArg& param,
                                                const BStrArg& excute, const BStrArg& callerName, bool useClientMethod)
{
    WriteLog(ToAnsi(u"설치작업 필요. Setup프로세스 호출"));
    // The deadline is tested with the next pause added, so no pause runs past it: with 300 s and a
    // 1 s poll the last begins by 299 s. A limit under one poll gives up at the first busy answer.
    const auto deadline = std::chrono::steady_clock::now() + busyWait_;
    for (;;) {
        if (RunSetupServer(startName, url, param, excute, callerName, useClientMethod))
            return SetupRun::Ran;
        // Only a busy setup program is worth asking again; other failures end the attempt at once.
        if (setupResult_ != RPC_S_SERVER_TOO_BUSY)
            return SetupRun::Failed;
        // Another install runs in the setup program: when it ends, this one may be current.
        if (std::chrono::steady_clock::now() + kSetupBusyPoll > deadline) {
            WriteLog("StartSetup Method Failed");
            return SetupRun::Failed;
        }
        std::this_thread::sleep_for(kSetupBusyPoll);
        // Looks again before asking again: if the other install brought the files up to date, a
        // second run would repeat it. The description loaded at the start is used for this.
        if (installCurrent(excute))
            return SetupRun::Current;
    }
}

// Creates the elevated setup object and makes one blocking call on it. The HRESULT is kept in
// setupResult_, from which runSetup tells a busy program from a failed one.
bool CVersionCheck::RunSetupServer(const BStrArg& startName, const std::string& url, const BStrArg& param,
                                   const BStrArg& excute, const BStrArg& callerName, bool useClientMethod)
{
    // Dropped first, so that a later failure without details does not show those of an earlier
    // call.
    setupError_.reset();
    // The system here is of the elevating kind (major version 6 and later).
    ComPtr<ITNInstall> install;
    HRESULT h = CoCreateInstanceAsAdmin(0, CLSID_CTNInstall, ITNInstall::kIid, install.putVoid());
    if (FAILED(h)) {
        WriteLog("Func. CoCreateInstance");
    } else {
        const BStr wideUrl = platform::cp949ToUtf16(url).value_or(BStr());
        int32_t result = 0;
        if (useClientMethod) {
            // Both setup methods take excute before param, the reverse of the order used in this
            // class.
            h = install->StartSetup_Client(startName, wideUrl, excute, param, callerName, &result);
        } else {
            h = install->StartSetup(startName, wideUrl, excute, param, &result);
            // The install's own result: anything but S_OK is a failed install.
            if (SUCCEEDED(h) && result != 0)
                h = E_FAIL;
        }
    }
    setupResult_ = h;
    if (FAILED(h)) {
        // Fetched right after the failure, because a later COM call may replace the thread's error
        // object. Fetching also clears it, so the checks set it again before they return.
        GetErrorInfo(setupError_.put());
        // A busy setup program is waited for, not a failure yet.
        if (h != RPC_S_SERVER_TOO_BUSY)
            WriteLog("StartSetup Method Failed");
        return false;
    }
    return true;
}

}  // namespace tn::starter
