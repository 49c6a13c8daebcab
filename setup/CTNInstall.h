#pragma once
// The install class of the setup program: one object serves one setup. StartSetup loads the
// install description, asks for consent where the description and the registry call for it,
// shows the progress window and runs the install steps before it returns; StartSetup_Client
// returns at once and runs the same steps once the calling program has ended.
//
// Everything runs on the server's UI thread: the calls, the progress window, the timer of
// StartSetup_Client (on the thread's apartment loop) and the steps.

#include "platform/EventLoop.h"
#include "platform/ProcScan.h"
#include "platform/com/SetupInterfaces.h"
#include "setup/CInstallDescription.h"
#include "setup/InstallSteps.h"
#include "setup/SetupUi.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tn::setup {

using com::BStrArg;

// The process's setup result: 0xFFFFFFFF until an install completes, then 0x11111111. Any thread.
uint32_t SetupResultCode();
void SetSetupResultCode(uint32_t code);

// The windows and steps every new install object uses unless it is given its own: a
// ScriptedSetupUi and NoInstallSteps until these are set. Set them on the UI thread before the
// first object; the caller keeps them alive while they are set (nullptr restores the default).
void SetDefaultSetupUi(SetupUi* ui);
void SetDefaultInstallSteps(InstallSteps* steps);

// The first running process, in pid order, whose program file name is `fileName` (ASCII case
// ignored, the whole name); nullopt when none runs. A process that has ended but is not yet
// collected does not run. Any thread.
std::optional<platform::ProcessEntry> FindRunningProcess(std::string_view fileName);

// One install at a time in a process: StartSetup, StartSetup_Client and Uninstall called while
// another install or uninstall of the process runs (a client install from its call until its
// steps have ended; a call gets in while the running one pumps its windows) answer kBusy at
// once and change nothing. Each call starts from an empty object: its description, lists and
// progress bar are those of that call alone.
class CTNInstall final : public com::ComObject<CTNInstall, com::DispatchImpl<com::ITNInstall>> {
public:
    // What a call answers while another runs: the RPC "server too busy" code.
    static constexpr HRESULT kBusy = com::RPC_S_SERVER_TOO_BUSY;

    // How often StartSetup_Client looks for its caller.
    static constexpr uint32_t kCallerTimerMs = 1000;
    // How long a registration may take.
    static constexpr uint32_t kRegisterWaitMs = 10000;
    // How long each program holding a queued file has to end.
    static constexpr uint32_t kEndProgramMs = 3000;
    // The most a package download may bring.
    static constexpr uint64_t kMaxPackageBytes = 1ull << 30;

    explicit CTNInstall(com::ComModule& module);
    CTNInstall(com::ComModule& module, SetupUi& ui, InstallSteps& steps);
    ~CTNInstall() override;

    // ---- ITNInstall
    // A refused consent answers E_FAIL with the error information "사용자 설치 취소 버튼 클릭"
    // (and *succeeded 0), so the caller can tell the user's no from a failure.
    HRESULT StartSetup(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                       const BStrArg& param, int32_t* succeeded) override;
    HRESULT StartSetup_Client(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                              const BStrArg& param, const BStrArg& callerName, int32_t* succeeded) override;
    // Creates the progress window when there is none and runs UninstallWorker for
    // `programName` there; S_OK whatever the worker answered (kBusy while an install runs).
    // The folder argument is not used.
    HRESULT Uninstall(const BStrArg& programName, const BStrArg& deleteDirectory) override;

    // Loads the description and finds the install folder: E_FAIL for a description that does
    // not load or that this setup refuses (see CInstallDescription::Installable).
    HRESULT LoadDescription(const std::string& url);

    // ---- the install steps, in the order RunInstall takes them
    // S_OK, E_FAIL, or 3 when a package could not be downloaded.
    HRESULT RunInstall();
    void ApplyDeletes();
    HRESULT CheckFiles();
    HRESULT CloseHoldingPrograms();
    void FindHoldingPrograms();
    bool ProcessHoldsFile(pid_t pid) const;
    HRESULT InstallPackages();
    void PrepareFolders();
    // Into a new file at the native `path` (made exclusively, private to us).
    HRESULT DownloadFile(const std::string& url, const std::string& path);
    // The archive at the native `zipPath`; kind 1 unpacks below Temp\Common, 2 below
    // Temp\<setupName>.
    HRESULT ExtractPackage(const std::string& zipPath, int kind);
    // ANSI folders; true when the source could be listed. Nothing is made or written through
    // a link in the install folder (a queued file that would be fails the step).
    bool CopyTree(const std::string& source, const std::string& target);
    // An ANSI path in the install folder.
    bool ShouldCopy(const std::string& targetPath) const;
    HRESULT RegisterServers(const std::vector<InstallItem>& items);
    bool RegisterServer(const std::string& path);
    void RunProgram();
    BStr FindItemByExeName(std::u16string_view name) const;

    // ---- recording and linking the installation (what InstallSteps calls in the program)
    // The product key and the uninstall entry: 1, or 0 when a key cannot be made.
    int WriteProductRegistry();
    // The description's folders in the process's and the user's PATH: 1 when at least one
    // entry is there now, 0 when none could be added (1 too when there are none).
    int AddToUserPath();
    // The description's links on the desktop and in the programs menu: 0 only for an unknown
    // install folder.
    int CreateShortcuts();
    HRESULT CreateShortcut(const IconEntry& entry);
    // Records the firewall rule of one installed program (see FirewallCommand).
    void AddFirewallRule(const InstallItem& item);

    // ---- uninstalling
    // Undoes what the uninstall entry `name` recorded: ends the product's running programs
    // (after one question), unregisters its servers, deletes its links and folder and forgets
    // its version and entry. E_FAIL, with nothing changed, when the user keeps the programs
    // running; S_OK otherwise, also when there is no such entry.
    HRESULT UninstallWorker(const std::string& name);
    // Whether the native `folder` is the product `setupName`'s own install folder, which its
    // entry may record and its uninstall remove: named as the product, strictly below the
    // program-files, desktop or documents folder and reached without a link, reaching no
    // folder of the user's own (ReachesUserFolder), and neither recorded by another product's
    // uninstall entry nor holding a folder one records.
    static bool IsOwnInstallFolder(const std::string& folder, std::string_view setupName);

    // The install folder (ANSI): the special folder of rootInstallPath, "\", installPath.
    // Empty while no installable description is loaded.
    const std::string& GetInstallFolder() const { return installFolder_; }
    // An item's path: the install folder, "\" and its name (ANSI).
    std::string InstalledPath(std::u16string_view name) const;
    // The install folder + "\Temp".
    std::string TempFolder() const;
    // The MD5 text of a file; empty when it cannot be opened or is empty.
    std::string GetFileDigestText(const std::string& path) const;
    // The argument vector that registers one file (a program with "-regserver", a library
    // through tn-regsvr).
    static std::vector<std::string> RegistrationCommand(const std::string& path);
    // Removes a folder with everything in it, without following links (a link is removed
    // itself); false when that failed.
    static bool RemoveFolder(const std::string& folder);
    // The command that would let `program` (native) accept connections.
    static std::string FirewallCommand(const std::string& program);
    // The uninstall entry's key below HKLM (below kUninstallRoot), and its UninstallString for a
    // setup program at the native `setupProgram`: the path (quoted when it holds a blank),
    // " -Uninstall -", the name.
    static constexpr char kUninstallRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    static std::string UninstallKey(std::string_view setupName);
    static std::string UninstallString(const std::string& setupProgram, std::string_view setupName);

    // ---- state, for the steps and for tests
    const CInstallDescription& description() const { return description_; }
    bool agreed() const { return agreed_; }
    const std::vector<InstallItem>& commonToInstall() const { return commonToInstall_; }
    const std::vector<InstallItem>& anotherToInstall() const { return anotherToInstall_; }
    const BStr& commonPackage() const { return commonPackage_; }
    const BStr& anotherPackage() const { return anotherPackage_; }
    const std::vector<InstallItem>& fireWallItems() const { return fireWallItems_; }
    const std::vector<std::string>& holderPaths() const { return holderPaths_; }
    const std::map<std::string, std::vector<platform::ProcessEntry>>& holderPrograms() const { return holderPrograms_; }
    const BStr& startParam() const { return startParam_; }
    const BStr& executeName() const { return executeName_; }
    uint32_t iconCount() const { return iconCount_; }
    SetupUi& ui() const { return ui_; }

    // Called after each unpacked entry with its target (a test's way to stop an install there).
    void SetEntryObserver(std::function<void(const std::string& target)> observer) { entryObserver_ = std::move(observer); }
    // Ticks of the caller timer so far (StartSetup_Client).
    int callerTicks() const { return callerTicks_; }

    // Whether an install or uninstall of this process runs now. UI thread.
    static bool Busy();

private:
    // Takes the process's one install for this object, emptied for a new call; false while
    // another runs.
    bool begin();
    void end();
    // A client install that waits for its caller: the caller timer's tick, and the user's close
    // of the progress window, which cancels it.
    void callerTick(platform::EventLoop* loop);
    void cancelWaiting(platform::EventLoop* loop);
    // StartSetup's steps 1 to 5 and 8; E_FAIL after a failed load or a refused consent.
    HRESULT prepare(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                    const BStrArg& param, int32_t* succeeded);
    bool consent(const BStrArg& targetName);
    void status(const char* utf8);
    // The UTF-8 path of an item or file below the install folder (empty when it has none).
    std::string nativeInstalled(std::u16string_view name) const;
    bool isQueued(const std::string& targetPath) const;
    bool copyFile(const std::filesystem::path& source, const std::string& target);
    // Whether a native path below the install folder passes a link there (itself included).
    bool throughLink(const std::filesystem::path& native) const;
    HRESULT installPackage(const InstallInfoEntry& entry, int kind, const std::string& downloadPath);

    SetupUi& ui_;
    InstallSteps& steps_;
    CInstallDescription description_;
    std::string installFolder_;
    BStr startParam_, executeName_, callerName_;
    bool agreed_ = false;
    std::vector<InstallItem> commonToInstall_, anotherToInstall_, fireWallItems_;
    BStr commonPackage_, anotherPackage_;
    std::vector<std::string> holderPaths_;
    std::map<std::string, std::vector<platform::ProcessEntry>> holderPrograms_;
    bool copyFailed_ = false;
    unsigned copyCount_ = 0;
    std::function<void(const std::string&)> entryObserver_;
    uint64_t callerTimer_ = 0;
    int callerTicks_ = 0;
    uint32_t iconCount_ = 0;
};

}  // namespace tn::setup
