#pragma once
// The local stand-in of the music service: configuration file, account script, locker
// authorisation, gate and process script, the upload scripts and the error-log script, all on
// one HTTP server. Tests run it in-process or as the `devservice` program; the demo runs the
// program.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devservice/ErrorReports.h"
#include "devservice/FileService.h"
#include "devservice/HttpServer.h"
#include "devservice/LockerSearch.h"
#include "devservice/TransferService.h"
#include "devservice/UploadService.h"

namespace tn::devservice {

// Paths of the scripts the configuration file names.
inline constexpr char kGatePath[] = "/Gate/TaveP2P/P2PLogin.php";
inline constexpr char kUtilityPath[] = "/Gate/TaveP2P/P2PUtility.php";
inline constexpr char kWebHomePath[] = "/home/index.html";
// The configuration's home page address ends here: the program appends its token.
inline constexpr char kWebHomeQuery[] = "?token=";
// What the home page's three links name: a search word, a song and an album.
inline constexpr char kHomeSearchWord[] = "evening";
inline constexpr char kHomeSongKey[] = "home-song";
inline constexpr char kHomeAlbumKey[] = "home-album";
inline constexpr char kMonitorPath[] = "/Gate/TaveP2P/P2PMonitor.php";

struct RequestRecord {
    std::string peer;    // client address
    std::string target;  // path and query exactly as received
    int status = 0;
};

class DevService {
public:
    DevService();
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // Listens on address:port (0 picks a free port). False with a reason on failure.
    bool start(const std::string& address = "127.0.0.1", uint16_t port = 0, std::string* error = nullptr);
    void stop();
    uint16_t port() const;
    const std::string& address() const;
    // "http://address": where the configuration file points. Clients reach the port through
    // TAVENORA_HTTP_PORT (every service request goes to one port), see shell/ServiceEndpoints.h.
    std::string baseUrl() const;

    // Prints one line per request to stdout (the program does; tests need not).
    void setLogToStdout(bool on);

    // ---- what the service answers (any thread)
    // The configuration file's text; nullopt (default) serves the one pointing at this server.
    void setConfigText(std::optional<std::string> text);
    std::string configText() const;
    // A user's nick as the account script answers it; unknown users get their id.
    void setNick(const std::string& userId, const std::string& nick);
    // The service clock ("yyyymmddhhnnss"); nullopt (default) is the local clock.
    void setServiceTime(std::optional<std::string> yyyymmddhhnnss);
    // Serves this body (with status) for every gate command instead of the peer list.
    void setGateOverride(std::optional<HttpResponse> reply);

    // The songs the locker search answers from.
    LockerCatalogue& lockerCatalogue() { return locker_; }
    // Song and album lists, monitor reports and the locker download.
    TransferService& transfers() { return transfers_; }
    // A folder of plain files served at their paths, for anything no script answers.
    FileService& files() { return files_; }
    // The picture upload scripts.
    UploadService& uploads() { return uploads_; }
    // The error reports posted to "/MakeLogIns.php".
    ErrorReports& errorReports() { return errorReports_; }

    // ---- what the service received (any thread)
    std::vector<RequestRecord> requests() const;
    // The unscrambled usage reports, oldest first.
    std::vector<std::string> usageReports() const;
    // User ids online, in the order they came in, and their peer tokens.
    std::vector<std::pair<std::string, std::string>> onlinePeers() const;

    // The reply to one request (what the HTTP server calls).
    HttpResponse handle(const HttpRequest& request);

    // A login token for a user id: percent-encoded scrambled "time|tavenora|id|".
    // The process scrambler key must exist (InitTextScrambler).
    static std::string MintToken(const std::string& userId);
    // A description address scrambled as the service gives it to the starter component.
    static std::string ScrambleDescriptionUrl(const std::string& url);
    // The fixed install description of the mobile-transfer feature.
    static std::string MobileDescription();

private:
    HttpResponse config() const;
    static HttpResponse homePage();
    HttpResponse account(const HttpRequest& request);
    HttpResponse lockerAuth() const;
    HttpResponse gate(const HttpRequest& request);
    HttpResponse process(const HttpRequest& request);
    HttpResponse inspect(const HttpRequest& request) const;
    std::string serviceTime() const;
    void log(const HttpRequest& request, int status, size_t bytes);

    mutable std::mutex mutex_;
    std::optional<std::string> configText_;
    std::map<std::string, std::string> nicks_;
    std::optional<std::string> serviceTime_;
    std::optional<HttpResponse> gateOverride_;
    std::vector<std::pair<std::string, std::string>> online_;  // user id, peer token
    std::vector<RequestRecord> requests_;
    std::vector<std::string> usageReports_;
    bool logToStdout_ = false;
    LockerCatalogue locker_;
    TransferService transfers_;
    FileService files_;
    UploadService uploads_;
    ErrorReports errorReports_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace tn::devservice
