/*
 * Shuts the session down in a fixed order: first the timers and whatever works in the background,
 * then the last two requests, then the leftover files. The requests still need the own peer
 * record, the user id and the stored times, so none of these is cleared before. Results of the
 * requests and deletions are not checked, so a failure there does not keep the program from
 * quitting.
 */
#include "shell/Logout.h"

#include <filesystem>
#include <system_error>

#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/LoginSession.h"
#include "shell/ServiceConstants.h"
#include "shell/CHTTPGet.h"
#include "shell/Utility.h"

namespace tn {

namespace fs = std::filesystem;

std::string UsageReportText(const LoginSession& session, const UsageCounts& counts) {
    // One snapshot and one reading of the clock serve the whole text, so the service time is the
    // same in both places.
    const SessionSnapshot snap = session.snapshot();
    const std::string now = FormatDateTime14(snap.ServerNow(session.localClock()));
    return std::string(service::kProductWord) + "|" + snap.userId + "|" + FormatDateTime14(snap.serverTimeAtLogin) +
           ":" + now + ":" + std::to_string(counts.downloads) + ":" + std::to_string(counts.uploads) + ":" +
           std::to_string(counts.searches) + ":" + std::to_string(counts.libraryRecords) + "|" + now;
}

std::string UsageReportUrl(const LoginSession& session, const UsageCounts& counts) {
    return session.processUrl() + "?queryid=1&val=" + EscapeUrlText(ScrambleText(UsageReportText(session, counts)));
}

bool Logout(LoginSession& session) {
    SessionHooks& hooks = *session.hooks();
    if (StatusView* view = session.status.view()) view->centreOverMain();
    session.status.ShowAlways(Ansi("이용해 주셔서 감사합니다."), Ansi("로그아웃 중 입니다."));

    hooks.enableTimers(false);
    // A late "alive" reply would fill the peer list the log-out empties.
    hooks.stopKeepAlive();
    hooks.stopSearch();
    hooks.stopLibraryUpdate();
    hooks.stopJobThread();
    // Has to come before CleanTempFiles, which deletes partial files by extension without asking
    // whether one is in use.
    hooks.stopDownloads();
    hooks.savePlaylist();
    hooks.stopUdp();
    hooks.stopUploadServer();

    session.parkedSearch = false;
    session.parkedJump = false;
    // Does nothing if nobody was logged in, but the steps after it run all the same.
    OnLoggedOut(session);
    session.nick.clear();

    // Inside a private network GateCommand turns "out" into an empty command, and nothing is sent.
    GateRequest(session, "out");
    // Read after the stops above, so that work ending during the shutdown can still be counted.
    const UsageCounts counts{hooks.downloadsCompleted(), hooks.uploadsCompleted(), hooks.searchesStarted(),
                             hooks.libraryRecordCount()};
    HttpGetText(UsageReportUrl(session, counts));
    CleanTempFiles(session);
    session.status.Hide();
    return true;
}

void CleanTempFiles(LoginSession& session) {
    struct Row {
        std::string folder;
        const char* extension;
    };
    const std::string download = session.hooks()->downloadFolder();
    const std::string cache = session.hooks()->cacheFolder();
    // Extensions are compared whole, so ".MPS" does not cover ".MPSF" and each needs its row. MP3s
    // are listed for the cache folder only.
    const Row rows[] = {{download, ".MPS"}, {download, ".MPSF"}, {cache, ".MP3"}, {cache, ".MPS"}, {cache, ".MPSF"}};
    for (const Row& row : rows) {
        // An unknown folder is no folder: never fall back on the working directory.
        if (row.folder.empty()) continue;
        // With error codes instead of exceptions, a missing or unreadable folder just skips its
        // row.
        std::error_code ec;
        fs::directory_iterator it(row.folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            // The status is that of the entry itself, so symbolic links are passed over like
            // directories, and subfolders are not entered.
            if (it->symlink_status(sec).type() != fs::file_type::regular || sec) continue;
            const std::string name = it->path().filename().string();
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos || platform::asciiUpper(name.substr(dot), platform::Charset::Utf8) != row.extension)
                continue;
            // Lift a read-only mark, then delete; a file the system keeps stays.
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, sec);
            fs::remove(it->path(), sec);
        }
    }
}

}  // namespace tn
