// The hand-off to the main program: starting it, and the window messages that bring its main
// window forward and hand it commands.

#include "starter/CVersionCheck.h"

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/http/Http.h"
#include "setup/SetupPaths.h"
#include "shell/ServiceEndpoints.h"

#include <thread>

namespace tn::starter {
namespace {

using Clock = std::chrono::steady_clock;

// Looks the window up afresh on each call, by class and caption together. The result is zero while
// the main program has no such window, and callers test for that.
platform::HWND findMainWindow()
{
    return platform::FindWindow(kMainFormClass, kMainCaption);
}

// The static is built on first use and handed out by reference, so SetHandOffClock can swap it
// while now() and sleepFor() go on reading the same object. An unset member falls back to the real
// clock or sleep on its own.
WaitClock& waitClock()
{
    static WaitClock clock;
    return clock;
}

Clock::time_point now()
{
    return waitClock().now ? waitClock().now() : Clock::now();
}

void sleepFor(std::chrono::milliseconds period)
{
    if (waitClock().sleep)
        waitClock().sleep(period);
    else
        std::this_thread::sleep_for(period);
}

// Polls `check` every `period` until it holds or `bound` passed.
template <class Check>
bool pollUntil(Check check, std::chrono::milliseconds bound, std::chrono::milliseconds period)
{
    // The deadline is fixed once, and the condition is tested before the time, so even a zero
    // bound gets one check. With a bound of 100 ms and a period of 30 ms, quick checks fall at 0,
    // 30, 60, 90 and 120 ms before it gives up.
    const auto deadline = now() + bound;
    while (!check()) {
        if (now() >= deadline)
            return false;
        sleepFor(period);
    }
    return true;
}

}  // namespace

// A replacement now must advance, by itself or through sleep; otherwise a poll whose condition
// stays false never reaches its deadline. A WaitClock with neither member set brings the real
// clock back.
void SetHandOffClock(WaitClock clock)
{
    waitClock() = std::move(clock);
}

// "login" with "abc" becomes COMMAND=login, a line feed, PARAM=abc, a line feed and a NUL: 25
// bytes, as the NUL counts in the string's size and so travels with the block.
std::string FormatMainCommand(std::string_view command, std::string_view param)
{
    std::string text = "COMMAND=";
    text.append(command);
    text += "\nPARAM=";
    text.append(param);
    text += "\n";
    text.push_back('\0');
    return text;
}

bool IsServiceHost(std::string_view host)
{
    return platform::iendsWith(host, "." + service::ServiceDomain());
}

void BringMainWindowForward(platform::HWND mainWindow)
{
    platform::PostMessage(mainWindow, platform::WM_SHOWMAIN, 1, 0);
    // The show happens while the main program handles the posted message; a window that never
    // shows still gets the command afterwards.
    pollUntil([&] { return platform::IsWindowVisible(mainWindow); }, kShowWait, kShowPoll);
}

void SendMainCommand(platform::HWND mainWindow, std::string_view command, std::string_view param)
{
    platform::SendCopyData(mainWindow, 0, kMainCommandData, FormatMainCommand(command, param));
}

// With a main window present the parameter goes out as a login command, and true says no more than
// that it was sent. Otherwise it becomes the new process's one argument, spaces included.
bool CVersionCheck::RunProgram(const BStrArg& param)
{
    if (const platform::HWND main = findMainWindow()) {
        BringMainWindowForward(main);
        SendMainCommand(main, "login", AnsiArg(param));
        return true;
    }
    // Only a listed program file is started; a folder or nothing is a failed start.
    if (programPath_.empty())
        return false;
    const std::string program = setup::NativePath(programPath_);
    return !program.empty() && platform::SpawnDetached({program, AnsiArg(param)});
}

// The login key is required just when no window exists, because the check then has to start the
// program with it. A running program skips the check altogether.
HRESULT CVersionCheck::handOff(std::string_view command, const BStrArg& data, const BStrArg& loginKey,
                               const BStrArg& programName, const BStrArg& xmlUrl, const BStrArg& excute)
{
    platform::HWND main = findMainWindow();
    if (!main) {
        if (!loginKey)
            return kNoLoginKey;
        // Starts as false because the outcome is read from status, not from the call's result.
        VARIANT_BOOL status = VARIANT_FALSE;
        VersionCheck(programName, xmlUrl, loginKey, excute, &status);
        if (status == VARIANT_FALSE)
            return kCheckFailed;
        // The check started the program, itself or through the setup program.
        if (!pollUntil([&] { return (main = findMainWindow()) != 0; }, kStartWait, kStartPoll))
            return kCheckFailed;
    }
    BringMainWindowForward(main);
    // The login goes before the command, so the command reaches a program that was already given
    // this key.
    SendMainCommand(main, "login", AnsiArg(loginKey));
    SendMainCommand(main, command, AnsiArg(data));
    return S_OK;
}

HRESULT CVersionCheck::SendAlbumPage(const BStrArg& addr, const BStrArg& loginKey, const BStrArg& programName,
                                     const BStrArg& xmlUrl, const BStrArg& excute)
{
    const auto parts = platform::http::SplitUrl(AnsiArg(addr));
    if (!parts || parts->host.size() >= 260 || !IsServiceHost(parts->host))
        return kNotServiceAddress;
    return handOff("jump", addr, loginKey, programName, xmlUrl, excute);
}

HRESULT CVersionCheck::SendToTavenora(const BStrArg& type, const BStrArg& data, const BStrArg& loginKey,
                                      const BStrArg& programName, const BStrArg& xmlUrl, const BStrArg& excute)
{
    return handOff(AnsiArg(type), data, loginKey, programName, xmlUrl, excute);
}

// Addresses a different window class under the same caption. Without that window the query is
// dropped and the page still sees success.
HRESULT CVersionCheck::P2pDownload(const BStrArg& query)
{
    const platform::HWND app = platform::FindWindow(kApplicationClass, kMainCaption);
    if (!app)
        return S_OK;
    std::string bytes = AnsiArg(query);
    bytes.push_back('\0');
    platform::SendCopyData(app, 0, kP2pDownloadData, bytes);
    return S_OK;
}

HRESULT CVersionCheck::IsExecuteTavenora(VARIANT_BOOL* isExecute)
{
    if (!isExecute)
        return E_POINTER;
    *isExecute = findMainWindow() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace tn::starter
