/*
 * Turns the downloaded configuration text into URLs and switches and hands them to the session and
 * its windows. The parser works on text alone and leaves a missing key as nullopt. The loader then
 * overwrites just the settings that were present, so the session's earlier values act as defaults.
 * The session's configUrl and hooks must be set before the load.
 */
#include "shell/ServiceConfig.h"

#include "shell/AnsiText.h"
#include "shell/LoginSession.h"
#include "shell/CHTTPGet.h"

namespace tn {

namespace {

// Cuts the first line (without its "\n") off text; text must hold a "\n".
std::string cutLine(std::string& text) {
    size_t nl = text.find('\n');
    std::string line = text.substr(0, nl);
    text.erase(0, nl + 1);
    return line;
}

}  // namespace

ServiceConfig ParseServiceConfig(const std::string& body) {
    std::string text;
    text.reserve(body.size() + 1);
    for (char c : body)
        if (c != '\r') text.push_back(c);
    // Ends the last line, since cutLine needs a "\n" in the text.
    text.push_back('\n');

    ServiceConfig cfg;
    // Each pass removes at least one line, so the loop ends. The line after a known key is its
    // value whatever it holds: "[OPTIONS]" followed by "x BRELIO" gives lockerSearch = true.
    while (text.find('\n') != std::string::npos) {
        const std::string key = cutLine(text);
        if (key != "[URL_LOGIN]" && key != "[URL_UTILITY]" && key != "[URL_PROCESS]" && key != "[WEB_HOME]" &&
            key != "[OPTIONS]")
            continue;
        // A key on the last line has an empty value.
        const std::string value = text.find('\n') != std::string::npos ? cutLine(text) : std::string();
        if (key == "[URL_LOGIN]") {
            cfg.hasLoginKey = true;
            if (!value.empty()) cfg.loginUrl = value;
        } else if (key == "[URL_UTILITY]") {
            if (!value.empty()) cfg.utilityUrl = value;
        } else if (key == "[URL_PROCESS]") {
            if (!value.empty()) cfg.processUrl = value;
        } else if (key == "[WEB_HOME]") {
            cfg.webHome = value;
        } else {
            cfg.lockerSearch = value.find("BRELIO") != std::string::npos;
        }
    }
    return cfg;
}

bool LoadServiceConfig(LoginSession& session) {
    SessionHooks& hooks = *session.hooks();
    session.status.ShowStatus(Ansi("초기화중입니다."), "");

    const std::string body = HttpGetText(session.configUrl);
    if (body.empty()) return false;

    const ServiceConfig cfg = ParseServiceConfig(body);
    if (cfg.loginUrl) session.loginUrl = *cfg.loginUrl;
    if (cfg.utilityUrl) session.utilityUrl = *cfg.utilityUrl;
    if (cfg.processUrl) session.setProcessUrl(*cfg.processUrl);
    if (cfg.webHome) hooks.setWebHome(*cfg.webHome);
    if (cfg.lockerSearch) hooks.setLockerSearch(*cfg.lockerSearch);

    // Tests for the key, not its value: an empty [URL_LOGIN] keeps session.loginUrl and still
    // succeeds. Other values found are already applied when this fails.
    if (!cfg.hasLoginKey) {
        session.status.ShowStatus(Ansi("초기화에 실패하였습니다."), "");
        // Hidden first, because the modal box below waits for the user.
        session.status.Hide();
        hooks.messageBox(Ansi("서버가 바쁘거나 인터넷접속이 되어있지 않습니다."));
        return false;
    }
    session.status.ShowStatus(Ansi("초기화 되었습니다."), "");
    hooks.loadChartBlockList();
    return true;
}

}  // namespace tn
