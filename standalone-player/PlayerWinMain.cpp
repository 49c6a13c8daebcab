/*
 * Turns the arguments into one command text and makes sure that a single copy normally runs. A
 * copy whose window is found gets the command, and this process ends with its answer; otherwise
 * the named mutex decides who starts. With "/c" the running copy is asked to quit and the
 * registrations are made anew before the window runs. The text is built before the change to the
 * program folder, because relative paths refer to the caller's folder.
 */
#include "standalone-player/PlayerWinMain.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Text.h"
#include "platform/WinBus.h"
#include "standalone-player/FileTypes.h"

namespace tn::lumeo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string Absolute(const std::string& path, const std::string& cwd) {
    if (path.empty() || path.front() == '/') return path;
    return cwd + (cwd.ends_with('/') ? "" : "/") + path;
}

// The running copy's window has gone (its settings and list are saved by then), or the wait
// is over.
void WaitUntilGone(platform::HWND window) {
    const auto end = Clock::now() + kStartWait;
    while (platform::IsWindow(window) && Clock::now() < end) std::this_thread::sleep_for(kPoll);
    if (platform::IsWindow(window)) std::fprintf(stderr, "lumeo: the running copy did not quit within 10 s\n");
}

}  // namespace

// Joining with spaces lets an unquoted name work: "my" and "song.mp3" become "my song.mp3". From
// "/home/u", ":a song.mp3" keeps its first three characters and becomes ":a /home/u/song.mp3". The
// "/c" test comes first, since that text would otherwise pass for an absolute path.
std::optional<std::string> CommandText(const std::vector<std::string>& args, const std::string& cwd) {
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
    if (text == "/c" || text.empty()) return text;
    if (text.front() != ':') {
        text = Absolute(text, cwd);
    } else if (text.size() > 3 && std::string_view("afdr").find(text[1]) != std::string_view::npos) {
        text = text.substr(0, 3) + Absolute(text.substr(3), cwd);
    }
    return platform::utf8ToCp949(text);
}

int PlayerWinMain(const std::vector<std::string>& args, const LumeoPaths& paths, const RunWindowFn& run) {
    char cwdBuffer[4096];
    const std::string cwd = ::getcwd(cwdBuffer, sizeof cwdBuffer) ? cwdBuffer : "/";
    const auto made = CommandText(args, cwd);
    if (!made) {
        std::fprintf(stderr, "lumeo: the command line has characters the player's code page (CP949) cannot hold\n");
        return 1;
    }
    std::string command = *made;
    const bool clean = command == "/c";

    // The running copy takes the command; one still starting gets the time to show its window.
    platform::NamedMutex instance;
    // One deadline covers all rounds. If WaitUntilGone used its full 10 s, this one has passed
    // too, and the mutex gets a single try before the start goes ahead.
    const auto end = Clock::now() + kStartWait;
    bool quitAsked = false;
    for (;;) {
        const platform::HWND window = platform::FindWindow(kWindowClass);
        // quitAsked lets WM_QUIT be posted once only; later rounds just try for the mutex.
        if (window && clean && !quitAsked) {
            platform::PostMessage(window, platform::WM_QUIT);
            quitAsked = true;
            WaitUntilGone(window);
        } else if (window && !clean) {
            // With nothing to hand over, a second start ends quietly and sends the running copy no
            // message.
            if (command.empty()) return 0;
            platform::SendResult how = platform::SendResult::Done;
            const platform::LRESULT taken = platform::SendCopyData(window, window, 0, command, &how);
            if (how == platform::SendResult::Done) {
                if (taken == 1) return 0;
                std::fprintf(stderr, "lumeo: the running player did not take the command (%zu bytes; it takes fewer than %zu)\n",
                             command.size(), size_t(255));
                return 1;
            }
            // That copy went away during the call: start in its place.
        }
        if (instance.open("lumeo") == platform::NamedMutex::Result::Created) break;
        // Closed before the sleep and opened afresh in the next round, so this process does not
        // hold on to the name while it waits for Created.
        instance.close();
        if (Clock::now() >= end) {
            // A holder that never shows a window (hung, or ending): start all the same.
            std::fprintf(stderr, "lumeo: another copy holds the start for 10 s without a window; starting anyway\n");
            instance.open("lumeo");
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }

    if (::chdir(paths.programDir.c_str()) != 0) std::perror("lumeo: the program folder");
    // The old registrations go first so that they cannot remove the new ones. The command is then
    // emptied, as "/c" has done its work and must not reach the window as a path.
    if (clean) {
        UnregisterAll();
        RegisterFileClass(paths);
        CreateStartShortcut(paths);
        command.clear();
    }
    // The mutex is passed on still open, so later starts keep finding it held while the window is
    // being made.
    return run(command, instance);
}

}  // namespace tn::lumeo
