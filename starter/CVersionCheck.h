#pragma once
// CVersionCheck: decides whether an installation matches its install description, has the
// setup program install it when it does not, and starts the main program or hands the running
// one a command over the window bus.
//
// Apartment-threaded: every method runs synchronously on the caller's thread (the install run
// inside StartSetup blocks it for as long as the install takes). The free functions below may
// be called from any thread.

#include "platform/WinBus.h"
#include "platform/com/Site.h"
#include "setup/CInstallDescription.h"
#include "setup/ErrorReport.h"
#include "starter/VersionCheckInterfaces.h"

#include <chrono>
#include <functional>
#include <string>

namespace tn::starter {

// The component's own version, as GetTNStarterVer reports it.
inline constexpr char16_t kStarterVersion[] = u"1,0,0,18";
// The main program's windows.
inline constexpr char kMainFormClass[] = "TFormMain";
inline constexpr char kApplicationClass[] = "TApplication";
inline constexpr char kMainCaption[] = "Tavenora";
// dwData of the main window's command text and of the application window's download query.
inline constexpr uint64_t kMainCommandData = 100;
inline constexpr uint64_t kP2pDownloadData = 1124;
// Results of the hand-off methods, returned as their HRESULT.
inline constexpr HRESULT kNoLoginKey = -1;
inline constexpr HRESULT kCheckFailed = -3;
inline constexpr HRESULT kNotServiceAddress = -4;

// How long the hand-off waits for the main window to show after WM_SHOWMAIN (then the
// command is sent anyway), and for it to appear after a check started the program; and how
// often it looks meanwhile.
inline constexpr std::chrono::milliseconds kShowWait{5000};
inline constexpr std::chrono::milliseconds kStartWait{60000};
inline constexpr std::chrono::milliseconds kShowPoll{10};
inline constexpr std::chrono::milliseconds kStartPoll{50};
// While the setup program is busy with another install, a check waits for it (asking again
// every kSetupBusyPoll, and checking whether that install made this one current) for at most
// kSetupBusyWait.
inline constexpr std::chrono::milliseconds kSetupBusyWait{300000};
inline constexpr std::chrono::milliseconds kSetupBusyPoll{1000};

// What the hand-off's waits read the time from and sleep with.
struct WaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
// Tests: replaces the waits' clock (the steady clock and a real sleep); an empty one brings
// those back. Only while no hand-off runs.
void SetHandOffClock(WaitClock clock);

// The plain address of a scrambled description address; empty when the text is not a
// well-formed scrambled text.
std::string DecodeDescriptionUrl(std::u16string_view scrambled);

// Whether the computer is online: a non-loopback interface is up with an address, unless
// TAVENORA_ONLINE=0|1 says otherwise.
bool IsInternetConnected();

// An [in] BSTR as ANSI text; a null BSTR is an empty text.
std::string AnsiArg(const BStrArg& text);

// The MainCommandText bytes for a command word and its parameter (CP949), NUL included.
std::string FormatMainCommand(std::string_view command, std::string_view param);

// Whether a host name lies on the service's domain: it ends in "." + the domain (any case).
bool IsServiceHost(std::string_view host);

// The file test of the check: the file exists, and its size, MD5 and version match where the
// description gives them (0 / empty: not compared). Paths are ANSI.
bool CheckFile(std::string_view ansiPath, std::string_view version, std::string_view md5, int32_t size);

class CVersionCheck final
    : public ComObject<CVersionCheck, DispatchImpl<IVersionCheck>, ObjectSafetyImpl<>, ObjectWithSiteImpl,
                       ProvideClassInfo2Impl<&versionCheckClass>> {
public:
    explicit CVersionCheck(ComModule& module);

    HRESULT VersionCheck(const BStrArg& startName, const BStrArg& xmlUrl, const BStrArg& param, const BStrArg& excute,
                         VARIANT_BOOL* status) override;
    HRESULT RunTavenora(const BStrArg& param, const BStrArg& programName, const BStrArg& xmlUrl,
                        const BStrArg& excute) override;
    HRESULT GetTNStarterVer(BStr* version) override;
    HRESULT P2pDownload(const BStrArg& query) override;
    HRESULT SendAlbumPage(const BStrArg& addr, const BStrArg& loginKey, const BStrArg& programName,
                          const BStrArg& xmlUrl, const BStrArg& excute) override;
    HRESULT SendToTavenora(const BStrArg& type, const BStrArg& data, const BStrArg& loginKey,
                           const BStrArg& programName, const BStrArg& xmlUrl, const BStrArg& excute) override;
    HRESULT VersionCheck_Client(const BStrArg& startName, const BStrArg& xmlUrl, const BStrArg& param,
                                const BStrArg& excute, const BStrArg& callerName, int32_t* status) override;
    HRESULT IsExecuteTavenora(VARIANT_BOOL* isExecute) override;

    // The steps, public for the tests.
    void AddPathToProcessEnvironment();
    bool IsRegisteredVersionCurrent() const;
    bool IsInstallCurrent(std::string programFileName);
    // One call of the setup server; false when it cannot be created or its method fails (the
    // failure's error information is kept for the check's caller).
    bool RunSetupServer(const BStrArg& startName, const std::string& url, const BStrArg& param,
                        const BStrArg& excute, const BStrArg& callerName, bool useClientMethod);
    static HRESULT CoCreateInstanceAsAdmin(platform::HWND parentWindow, const CLSID& clsid, const IID& iid,
                                           void** out);
    bool RunProgram(const BStrArg& param);

    setup::CInstallDescription& description() { return description_; }
    const std::string& programPath() const { return programPath_; }
    // How long a check waits for a busy setup program (kSetupBusyWait).
    void SetSetupBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }

private:
    // How the setup step of a check ended: the setup server ran, it failed (or stayed busy),
    // or another install made this one current while the check waited.
    enum class SetupRun { Ran, Failed, Current };
    SetupRun runSetup(const BStrArg& startName, const std::string& url, const BStrArg& param, const BStrArg& excute,
                      const BStrArg& callerName, bool useClientMethod);
    // The description's address for a call: the fixed mobile one, or the scrambled one decoded.
    static std::string descriptionAddress(const BStrArg& startName, const BStrArg& xmlUrl);
    // What both checks do first: the log lines (the name, then who calls), an empty program
    // path, the description loaded from its address and the PATH additions. False (logged and
    // reported) when the description cannot be loaded.
    bool loadForCheck(const BStrArg& startName, const BStrArg& xmlUrl, std::u16string_view caller, std::string& url);
    bool installCurrent(const BStrArg& excute);
    // Steps 2 to 5 of the hand-off: the main window (started through a check when absent),
    // brought forward, "login" with the key, then the command.
    HRESULT handOff(std::string_view command, const BStrArg& data, const BStrArg& loginKey,
                    const BStrArg& programName, const BStrArg& xmlUrl, const BStrArg& excute);

    setup::ReportContext report_;
    setup::CInstallDescription description_;
    std::string programPath_;  // ANSI, at most 259 bytes
    std::chrono::milliseconds busyWait_ = kSetupBusyWait;
    HRESULT setupResult_ = S_OK;      // of the last setup call
    ComPtr<IErrorInfo> setupError_;   // what its failure said, handed to the check's caller
};

// Posts WM_SHOWMAIN to the main window and waits (bounded) until it is visible.
void BringMainWindowForward(platform::HWND mainWindow);
// Sends one MainCommandText; the receiver's answer is not read.
void SendMainCommand(platform::HWND mainWindow, std::string_view command, std::string_view param);

}  // namespace tn::starter
