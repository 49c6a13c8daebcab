/*
 * Passes a file path to a running player window, and a URL to a newly started browser process.
 */
#include "shell/PlayerCommand.h"

#include <cerrno>

#include "platform/Desktop.h"
#include "platform/Process.h"
#include "platform/WinBus.h"

namespace tn {

std::string PlayerDropText(std::string_view path) { return ":d " + std::string(path); }

bool PlayerDropFile(const std::string& path) {
    const platform::HWND player = platform::FindWindow("lumeo");
    if (!player) return false;
    platform::SendResult how = platform::SendResult::Done;
    platform::SendCopyData(player, player, 0, PlayerDropText(path), &how);
    // A player that was found but did not complete the message also gives false.
    return how == platform::SendResult::Done;
}

int OpenUrlInBrowser(const std::string& url) {
    const std::vector<std::string> argv = platform::CommandArgv(platform::BrowserCommandTemplate(), url);
    if (argv.empty()) return ENOENT;
    int error = 0;
    // A failed start without an error code becomes ENOENT, since 0 means success.
    return platform::SpawnDetached(argv, {}, &error) ? 0 : (error ? error : ENOENT);
}

}  // namespace tn
