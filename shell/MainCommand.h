#pragma once
// The main window's mailbox: the starter's command text (WM_COPYDATA, dwData 100, "COMMAND=" +
// command + "\n" + "PARAM=" + parameter + "\n") and what each command does. Commands that need
// a logged-in session and come earlier are parked in the session and replayed by OnLoggedIn.
// UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tn {

class LoginSession;

inline constexpr uint64_t kMainCommandData = 100;
// The longest search word a "sword" command carries (the receiving buffer holds it and a NUL).
inline constexpr size_t kMaxSearchWord = 255;

struct MainCommand {
    std::string command;
    std::string param;  // every "|" already turned into ","
};

// The command and parameter of a WM_COPYDATA text; nullopt unless dwData is 100. The text ends
// at cbData or at a NUL within it. Each line gives the part after its first "=" (the whole line
// without one); a missing second line is an empty parameter.
std::optional<MainCommand> ParseMainCommandText(uint64_t dwData, std::string_view bytes);

// What the commands need of the windows beyond SessionHooks.
class MainCommandHooks {
public:
    virtual ~MainCommandHooks() = default;
    // Stops a running search and searches the word as a link search.
    virtual void searchFor(const std::string& word) { (void)word; }
    // Puts the word into the search page's keyword box.
    virtual void setSearchKeyword(const std::string& word) { (void)word; }
    // Shows the search page, paints the caption and opens the URL in the page's browser.
    virtual void jumpTo(const std::string& url) { (void)url; }
    // A new log-in: the search page's browser is replaced by a fresh one.
    virtual void replaceSearchBrowser() {}
    // The process-wide command-line token.
    virtual void setCommandLineToken(const std::string& token) { (void)token; }
};

// The decoded word of a "sword" parameter (Base64); empty when it is not Base64 or longer than
// kMaxSearchWord bytes.
std::string DecodeSearchWord(std::string_view param);

// Runs one command; unknown commands are ignored. "login" may run a whole log-in sequence.
void RunMainCommand(LoginSession& session, MainCommandHooks& hooks, const MainCommand& command);

}  // namespace tn
