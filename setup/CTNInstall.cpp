/*
 * Runs an install from its description to the finished product, one at a time in the process. Both
 * start calls take the process-wide flag with begin, load the description and ask for consent in
 * prepare, then reach RunInstall: StartSetup within the call, StartSetup_Client from a timer once
 * its caller has gone. Every path that took the flag must give it back through end, or later calls
 * are answered kBusy. The steps pass their findings on through members, which begin empties, and
 * the injected SetupUi and InstallSteps do the windows and the recording.
 */
#include "setup/CTNInstall.h"

#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "setup/ErrorReport.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/AnsiText.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

namespace tn::setup {

namespace fs = std::filesystem;

namespace {

// Starts as failure, so a process that ends before an install completes reports one; RunInstall
// sets success as one of its last acts.
std::atomic<uint32_t> g_resultCode{kSetupFailed};
// An install or uninstall of this process runs.
std::atomic<bool> g_running{false};
std::atomic<SetupUi*> g_defaultUi{nullptr};
std::atomic<InstallSteps*> g_defaultSteps{nullptr};

SetupUi& defaultUi()
{
    static ScriptedSetupUi scripted;
    SetupUi* ui = g_defaultUi.load();
    return ui ? *ui : scripted;
}

InstallSteps& defaultSteps()
{
    static NoInstallSteps none;
    InstallSteps* steps = g_defaultSteps.load();
    return steps ? *steps : none;
}

BStr text(const BStrArg& arg)
{
    return arg.value_or(BStr());
}

}  // namespace

uint32_t SetupResultCode()
{
    return g_resultCode.load();
}

void SetSetupResultCode(uint32_t code)
{
    g_resultCode.store(code);
}

void SetDefaultSetupUi(SetupUi* ui)
{
    g_defaultUi.store(ui);
}

void SetDefaultInstallSteps(InstallSteps* steps)
{
    g_defaultSteps.store(steps);
}

std::optional<platform::ProcessEntry> FindRunningProcess(std::string_view fileName)
{
    // An empty name matches no process, so a client install without a caller name starts at its
    // first tick.
    if (fileName.empty())
        return std::nullopt;
    for (const platform::ProcessEntry& p : platform::ScanProcesses())
        if (!p.zombie && platform::iequals(p.exeName, fileName, platform::Charset::Utf8))
            return p;
    return std::nullopt;
}

// The defaults are looked up once, here, and kept as references: a later SetDefaultSetupUi or
// SetDefaultInstallSteps reaches only objects made after it.
CTNInstall::CTNInstall(com::ComModule& module) : CTNInstall(module, defaultUi(), defaultSteps()) {}

CTNInstall::CTNInstall(com::ComModule& module, SetupUi& ui, InstallSteps& steps)
    : ComObject(module), ui_(ui), steps_(steps)
{
}

CTNInstall::~CTNInstall()
{
    // Only when the process ends while a client install still waits for its caller.
    if (callerTimer_) {
        // The callback holds a bare this; left in the UI, it could be called on a destroyed
        // object.
        ui_.progressClosed = nullptr;
        end();
    }
}

bool CTNInstall::Busy()
{
    return g_running.load();
}

bool CTNInstall::begin()
{
    // Test and set in one step, before any member is touched: the running install may belong to
    // this very object, and a refused call must not wipe its state.
    if (g_running.exchange(true))
        return false;
    description_.Clear();
    installFolder_.clear();
    startParam_.clear();
    executeName_.clear();
    callerName_.clear();
    agreed_ = false;
    commonToInstall_.clear();
    anotherToInstall_.clear();
    fireWallItems_.clear();
    commonPackage_.clear();
    anotherPackage_.clear();
    holderPaths_.clear();
    holderPrograms_.clear();
    copyFailed_ = false;
    callerTicks_ = 0;
    iconCount_ = 0;
    return true;
}

// Gives back only the flag. The lists and the description stay readable until the next begin.
void CTNInstall::end()
{
    g_running.store(false);
}

void CTNInstall::status(const char* utf8)
{
    ui_.SetStatus(Ansi(utf8));
}

std::string CTNInstall::InstalledPath(std::u16string_view name) const
{
    return JoinPath(installFolder_, ToAnsi(name));
}

std::string CTNInstall::TempFolder() const
{
    return JoinPath(installFolder_, "Temp");
}

// Load appends to the model, so begin must have cleared it first. The install folder is written
// only on success; after begin, a failure leaves it empty.
HRESULT CTNInstall::LoadDescription(const std::string& url)
{
    // A description that names no folder of its own is refused like one that does not load.
    int folder = 0;
    std::optional<std::string> root;
    if (description_.Load(url) == com::S_OK && description_.Installable() &&
        description_.LookupFolder(description_.rootInstallPath, folder))
        root = SpecialFolderPath(folder);
    if (!root)
        return com::E_FAIL;
    installFolder_ = JoinPath(*root, ToAnsi(description_.installPath));
    return com::S_OK;
}

HRESULT CTNInstall::prepare(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                            const BStrArg& param, int32_t* succeeded)
{
    WriteLog(ToAnsi(text(targetName)));
    if (LoadDescription(ToUtf8(text(xmlUrl))) != com::S_OK) {
        // CreateProgress comes only after consent, so this box has no progress window to belong
        // to.
        ui_.MessageBox("xml", Ansi("설치파일정보가 잘못되었습니다.\r\n잠시후에 시도바랍니다"), kProductCaption,
                       BoxButtons::Ok, BoxOwner::None);
        WriteLog("XML Pasing Failed");
        return com::E_FAIL;
    }
    if (!consent(targetName)) {
        *succeeded = 0;
        const std::u16string declined = u"사용자 설치 취소 버튼 클릭";
        WriteLog(ToAnsi(declined));
        return com::reportError(com::E_FAIL, com::ITNInstall::kIid, u"TNSetup.TNInstall", declined);
    }
    ui_.CreateProgress();
    startParam_ = text(param);
    executeName_ = text(executeProcessName);
    ui_.ShowProgress(ToAnsi(description_.secondBgImage));
    status("설치에 필요한 정보를 수집합니다.");
    return com::S_OK;
}

// Decides whether the user must be asked. With no agreeVersion, a recorded VERSION is enough and
// otherwise the install prompt decides. With agreeVersion "2" and a recorded AGREEVERSION "1", the
// agreement is shown if agreeWindow is set, and passed over if not. agreed_ becomes true only
// after an actual yes in this call, and ApplyDeletes depends on that.
bool CTNInstall::consent(const BStrArg& targetName)
{
    const std::string regPath = ToAnsi(description_.regPath);
    const std::string installed = ReadRegistryText("HKLM", regPath, "VERSION", 260).value_or("");
    const std::string agreedVersion = ReadRegistryText("HKLM", regPath, "AGREEVERSION", 260).value_or("");
    if (description_.agreeVersion.empty()) {
        if (!installed.empty())
            return true;
        if (ui_.InstallPrompt(ToAnsi(text(targetName)), ToAnsi(description_.secondBgImage)) != 1)
            return false;
        agreed_ = true;
        return true;
    }
    if (!agreedVersion.empty() && agreedVersion == ToAnsi(description_.agreeVersion))
        return true;
    if (!description_.agreeWindow)
        return true;
    if (ui_.Agreement(ToAnsi(description_.agreeTextURL), ToAnsi(description_.firstBgImage)) != 1)
        return false;
    agreed_ = true;
    return true;
}

HRESULT CTNInstall::StartSetup(const BStrArg& targetName, const BStrArg& xmlUrl, const BStrArg& executeProcessName,
                               const BStrArg& param, int32_t* succeeded)
{
    if (!succeeded)
        return com::E_POINTER;
    if (!begin())
        return kBusy;
    const HRESULT h = prepare(targetName, xmlUrl, executeProcessName, param, succeeded);
    if (h != com::S_OK) {
        end();
        return h;
    }
    // The steps pump windows, so the caller's last release can arrive during them; the object must
    // live until end has run.
    com::ComPtr<CTNInstall> hold(this);
    *succeeded = RunInstall();
    ui_.HideProgress();
    end();
    // S_OK even when a step failed: the steps' own result is in *succeeded, 0 for a completed
    // install and, for example, 3 for a package that could not be downloaded.
    return com::S_OK;
}

HRESULT CTNInstall::StartSetup_Client(const BStrArg& targetName, const BStrArg& xmlUrl,
                                      const BStrArg& executeProcessName, const BStrArg& param,
                                      const BStrArg& callerName, int32_t* succeeded)
{
    if (!succeeded)
        return com::E_POINTER;
    // Checked before begin, so this refusal has no flag to give back.
    platform::EventLoop* loop = com::apartmentLoop();
    if (!loop)
        return com::E_UNEXPECTED;
    if (!begin())
        return kBusy;
    const HRESULT h = prepare(targetName, xmlUrl, executeProcessName, param, succeeded);
    if (h != com::S_OK) {
        end();
        return h;
    }
    callerName_ = text(callerName);
    // The timer holds this object until the install has run or the user cancelled it.
    com::ComPtr<CTNInstall> hold(this);
    callerTimer_ = loop->addTimer(kCallerTimerMs, true, [this, hold, loop] { callerTick(loop); });
    // Captures a bare this, which the timer's reference keeps valid; callerTick and cancelWaiting
    // therefore clear it whenever they remove the timer.
    ui_.progressClosed = [this, loop] { cancelWaiting(loop); };
    *succeeded = 0;
    // Means only that the wait has begun. The flag stays taken, and the outcome shows later in
    // SetupResultCode and the log.
    return com::S_OK;
}

void CTNInstall::callerTick(platform::EventLoop* loop)
{
    if (!callerTimer_)
        return;
    ++callerTicks_;
    if (FindRunningProcess(ToUtf8(callerName_)))
        return;
    // Removing the timer drops the reference its callback holds, which may be the last one.
    com::ComPtr<CTNInstall> keep(this);
    // The member is zeroed before the timer is removed, so a late tick or close returns at its
    // first check and the destructor does not call end again.
    loop->removeTimer(std::exchange(callerTimer_, 0));
    // From here on, closing the progress window no longer cancels: the install is about to run.
    ui_.progressClosed = nullptr;
    RunInstall();
    ui_.HideProgress();
    end();
}

void CTNInstall::cancelWaiting(platform::EventLoop* loop)
{
    if (!callerTimer_)
        return;
    // Closing the window that waits answers as the prompt's cancel: nothing is installed.
    com::ComPtr<CTNInstall> keep(this);
    loop->removeTimer(std::exchange(callerTimer_, 0));
    ui_.progressClosed = nullptr;
    WriteLog(Ansi("사용자 설치 취소 버튼 클릭"));
    ui_.HideProgress();
    end();
}

// The order matters. Deletes come first so that they cannot remove what this install brings, and
// programs holding files are closed before the packages replace them. A failing step returns at
// once and leaves the result code as it was.
HRESULT CTNInstall::RunInstall()
{
    ui_.StepProgress(25);
    ApplyDeletes();
    if (!steps_.AddToUserPath(*this)) {
        ui_.MessageBox("env", Ansi("환경변수등록에 실패하였습니다.\r\n잠시후에 시도바랍니다"), kProductCaption,
                       BoxButtons::Ok, BoxOwner::Progress);
        WriteLog("Func. AddEnvironment");
        return com::E_FAIL;
    }
    ui_.StepProgress(25);
    status("파일 체크 작업을 수행합니다.");
    CheckFiles();
    ui_.StepProgress(25);
    status("정상설치시 종료해야 할 프로그램을 찾습니다.");
    if (const HRESULT h = CloseHoldingPrograms(); h != com::S_OK)
        return h;
    status("파일 다운로드를 시작합니다.");
    // The result is kept, not returned yet, so that the Temp folder is removed after a failed
    // download as well.
    const HRESULT packages = InstallPackages();
    ui_.StepProgress(25);
    status("임시 폴더 및 파일을 삭제합니다.");
    if (!RemoveFolder(TempFolder()))
        WriteLog("Func. DeleteDirectory");
    if (packages != com::S_OK) {
        WriteLog("Func. InstallDownLoad");
        return packages;
    }
    status("레지스트리에 등록합니다.");
    // Reached only with the packages in place, so a failed download is not recorded as an
    // installed product.
    if (!steps_.WriteProductRegistry(*this)) {
        WriteLog("Func. RegWrite");
        return com::E_FAIL;
    }
    if (!steps_.CreateShortcuts(*this)) {
        WriteLog("Func. ShortCut");
        return com::E_FAIL;
    }
    if (!fireWallItems_.empty()) {
        status("방화벽 설정 작업을 수행합니다.");
        for (const InstallItem& item : fireWallItems_)
            steps_.AddFirewallRule(*this, item);
    }
    if (!description_.message.empty())
        ui_.MessageBox("message", ToAnsi(description_.message), kProductCaption, BoxButtons::Ok, BoxOwner::Progress);
    ui_.StepProgress(0);
    RunProgram();
    SetSetupResultCode(kSetupSucceeded);
    WriteLog("Setup Successed");
    return com::S_OK;
}

void CTNInstall::ApplyDeletes()
{
    for (const DeleteEntry& entry : description_.deletes) {
        // Without a yes in this call, as in an update that asked nothing, only entries marked
        // alwaysDelete are applied.
        if (!agreed_ && !entry.alwaysDelete)
            continue;
        int number = 0;
        const std::optional<std::string> root =
            description_.LookupFolder(entry.deleteRootPath, number) ? SpecialFolderPath(number) : std::nullopt;
        // Only what lies strictly below the special folder, reached without a link, and never
        // a folder of the user's own.
        std::string target;
        // An unknown folder word or an entry not marked below leaves target empty, which the check
        // further down logs and skips.
        if (root && entry.below) {
            target = JoinPath(*root, ToAnsi(entry.deletePath));
            if (!entry.deleteFileName.empty())
                target = JoinPath(target, ToAnsi(entry.deleteFileName));
        }
        const fs::path base = NativePath(root.value_or(""));
        const fs::path native = NativePath(target);
        // Only the folders above the target are tested for links: for base /r and target /r/a/b
        // that is "a". The target may be a link, since both removals below take the link itself.
        // The user-folder test applies only when a whole folder would go.
        if (target.empty() || base.empty() || native.empty() ||
            PassesLink(base, native.lexically_relative(base).parent_path()) ||
            (entry.deleteFileName.empty() && ReachesUserFolder(native))) {
            WriteLog("Func. DeleteDirectory");
            continue;
        }
        if (entry.deleteFileName.empty()) {
            if (!RemoveFolder(target))
                WriteLog("Func. DeleteDirectory");
        } else {
            struct stat st {};
            // lstat judges a link itself rather than what it leads to. A directory of that name is
            // left alone, and a missing file is passed over without a log entry.
            if (::lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                ::unlink(native.c_str());
        }
    }
}

bool CTNInstall::RemoveFolder(const std::string& folder)
{
    const std::string native = NativePath(folder);
    if (native.empty())
        return false;
    // A link goes itself; what it leads to stays (remove_all never follows one below).
    std::error_code ec;
    // A folder that does not exist is no error here, so removing a Temp folder that was never made
    // answers true.
    fs::remove_all(native, ec);
    return !ec;
}

}  // namespace tn::setup
