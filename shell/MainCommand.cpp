/*
 * Turns a message of up to two lines into a command with a parameter and carries it out on the
 * session. Several commands that need a log-in are parked in LoginSession when there is none, and
 * OnLoggedIn picks them up later. A "login" command runs the whole log-in sequence itself, which
 * also releases the parked work.
 */
#include "shell/MainCommand.h"

#include <algorithm>

#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/LoginSession.h"
#include "shell/Utility.h"

namespace tn {

namespace {

// The part of a line after its first "=", or the whole line.
std::string valueOf(std::string_view line) {
    // Only the first "=" splits, so padding at the end of a value survives: "p=ab==" gives "ab==".
    const size_t eq = line.find('=');
    return std::string(eq == std::string_view::npos ? line : line.substr(eq + 1));
}

}  // namespace

std::optional<MainCommand> ParseMainCommandText(uint64_t dwData, std::string_view bytes) {
    if (dwData != kMainCommandData) return std::nullopt;
    // Text ends at the first NUL, or at the end of the bytes if there is none.
    std::string text(bytes.substr(0, bytes.find('\0')));
    text += '\n';
    MainCommand out;
    const size_t first = text.find('\n');
    out.command = valueOf(std::string_view(text).substr(0, first));
    // The newline added above ends the last line too: "a=song" and "b=1|2" give the command "song"
    // and the parameter "1,2". With one line the parameter stays empty, and lines after the second
    // are ignored.
    const size_t second = text.find('\n', first + 1);
    if (second != std::string::npos) out.param = valueOf(std::string_view(text).substr(first + 1, second - first - 1));
    std::replace(out.param.begin(), out.param.end(), '|', ',');
    return out;
}

std::string DecodeSearchWord(std::string_view param) {
    // A string_view need not end in a NUL, so the copy supplies one for c_str.
    const std::string text(param);
    char word[kMaxSearchWord + 1] = {};
    Base64DecodeText(text.c_str(), word, sizeof word);
    return word;
}

void RunMainCommand(LoginSession& session, MainCommandHooks& hooks, const MainCommand& c) {
    SessionHooks& session_hooks = *session.hooks();
    const std::string& p = c.param;
    if (c.command == "xdown") {
        if (session.loggedIn) {
            session.status.ShowStatusFor(Ansi("곡정보 수집중..."), "", 1);
            session_hooks.importSongList(p);
        } else {
            // There is one slot, so a later list replaces one still waiting.
            session.parkedSongList = p;
        }
    } else if (c.command == "song") {
        if (session.loggedIn)
            session_hooks.addJob("GETSONG", p, "", "");
        else
            session.parkedSong = p;
    } else if (c.command == "album") {
        session_hooks.addJob("GETALBUM", p, "", "");
    } else if (c.command == "sword") {
        const std::string word = DecodeSearchWord(p);
        if (session.loggedIn) {
            hooks.searchFor(word);
        } else {
            // Only the flag is parked in the session. The word itself is handed over now, as
            // runParkedSearch takes no argument.
            hooks.setSearchKeyword(word);
            session.parkedSearch = true;
        }
    } else if (c.command == "jump") {
        if (session.loggedIn) {
            hooks.jumpTo(p);
        } else {
            session.parkedJumpUrl = p;
            session.parkedJump = true;
        }
    } else if (c.command == "login") {
        const std::string uid = ParseServiceReply(p);
        if (uid.empty()) {
            session.status.ShowStatusFor("Tavenora", "Tavenora", 1);
        } else if (uid != session.userId()) {
            // Reached only for a different user; a token of the current one changes nothing.
            hooks.replaceSearchBrowser();
            hooks.setCommandLineToken(p);
            // Must be set before LoginSequence, which reads the new user id from it.
            session.token = p;
            LoginSequence(session);
        }
    } else if (c.command == "refresh") {
        if (ParseServiceReply(p) == session.userId()) LoadAccountInfo(session);
    }
}

}  // namespace tn
