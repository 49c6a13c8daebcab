/*
 * Answers client requests from settings that a test or program can change while the server runs,
 * and keeps what clients sent for later inspection. start() gives an HttpServer two callbacks:
 * handle() picks the reply by trying handlers in a fixed order, and log() records the request
 * before that reply goes out. Both run on connection threads, so settings, online peers and
 * records share mutex_, which is not recursive: a method holding it must not call another that
 * takes it. The upload, transfer, file, locker and error-report members are called without that
 * lock.
 */
#include "devservice/DevService.h"

#include <cstdio>
#include <ctime>

#include "shell/Base64.h"
#include "shell/Scrambler.h"
#include "shell/ServiceClock.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"

namespace tn::devservice {

namespace {

constexpr size_t kTokenLength = 32;

// Accepts exactly 32 characters of the base64 alphabet, without '=' padding. The fixed length
// matters to gate(), which joins tokens with nothing between them: a token of another length would
// shift every token after it.
bool isPeerToken(const std::string& t) {
    if (t.size() != kTokenLength) return false;
    for (char c : t) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

HttpResponse text(std::string body) { return {200, "text/plain", std::move(body)}; }
HttpResponse notFound() { return {404, "text/plain", "not found\n"}; }
HttpResponse badRequest(const std::string& why) { return {400, "text/plain", why + "\n"}; }

// Built once, on first use; C++ makes that initialisation thread-safe, which matters because
// lockerAuth() runs on several connection threads.
const std::string& marker() {
    static const std::string m = std::string("|") + service::kProductWord;
    return m;
}

}  // namespace

DevService::DevService() = default;

// Ends the threads that call handle() and log() while the members they use still exist.
DevService::~DevService() { stop(); }

bool DevService::start(const std::string& address, uint16_t port, std::string* error) {
    // The callbacks capture this, so the object must stay at its address while the server runs. On
    // a second start() the assignment destroys the previous server, which stops it, before the new
    // one binds; the same port can therefore be used again.
    server_ = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handle(r); },
                                           [this](const HttpRequest& r, int status, size_t bytes) { log(r, status, bytes); });
    // Has to come before start(): connection threads read the body limit and the gate without a
    // lock. acceptBody sees a POST after its head has arrived and before the rest of its body is
    // read.
    server_->acceptPosts(HttpServer::kMaxBodyBytes, [this](const HttpRequest& r) { return uploads_.acceptBody(r); });
    if (!server_->start(address, port, error)) {
        // Without a server, port() gives 0 and address() an empty string, the same as before the
        // first start.
        server_.reset();
        return false;
    }
    return true;
}

void DevService::stop() {
    if (server_) server_->stop();
}

uint16_t DevService::port() const { return server_ ? server_->port() : 0; }

const std::string& DevService::address() const {
    // The return type is a reference, so the empty case needs a string that outlives the call.
    static const std::string none;
    return server_ ? server_->address() : none;
}

std::string DevService::baseUrl() const { return "http://" + address(); }

void DevService::setLogToStdout(bool on) {
    std::lock_guard lock(mutex_);
    logToStdout_ = on;
}

void DevService::setConfigText(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    configText_ = std::move(text);
}

void DevService::setNick(const std::string& userId, const std::string& nick) {
    std::lock_guard lock(mutex_);
    nicks_[userId] = nick;
}

void DevService::setServiceTime(std::optional<std::string> yyyymmddhhnnss) {
    std::lock_guard lock(mutex_);
    serviceTime_ = std::move(yyyymmddhhnnss);
}

void DevService::setGateOverride(std::optional<HttpResponse> reply) {
    std::lock_guard lock(mutex_);
    gateOverride_ = std::move(reply);
}

std::vector<RequestRecord> DevService::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while new requests are being
    // recorded. usageReports() and onlinePeers() do the same.
    return requests_;
}

std::vector<std::string> DevService::usageReports() const {
    std::lock_guard lock(mutex_);
    return usageReports_;
}

std::vector<std::pair<std::string, std::string>> DevService::onlinePeers() const {
    std::lock_guard lock(mutex_);
    return online_;
}

std::string DevService::MintToken(const std::string& userId) {
    // Being static, this reads the local clock; a time set with setServiceTime() does not reach
    // the token.
    return EscapeUrlText(
        ScrambleText(FormatDateTime14(LocalNow()) + "|" + service::kProductWord + "|" + userId + "|"));
}

std::string DevService::ScrambleDescriptionUrl(const std::string& url) {
    mssl_key* key = mssl_make_key(service::kDescriptionKeyWord);
    // One byte more than the encoded length is given to the encoder and cut off at the end: an
    // encoded length of 24 means a buffer of 25 and a result of 24.
    std::string out(mssl_encoded_length(url.size()) + 1, '\0');
    const int ok = mssl_encode_bytes(key, url.data(), url.size(), out.data(), out.size());
    // Freed before the result is checked, so the failure path releases the key too. A failed
    // encoding gives an empty string.
    mssl_free_key(key);
    if (!ok) return {};
    out.resize(out.size() - 1);
    return out;
}

std::string DevService::MobileDescription() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<setup setupName=\"TNMobile\" productName=\"Tavenora Mobile\" rootInstallPath=\"CSIDL_PROGRAM_FILES\" "
           "installPath=\"Tavenora\\Mobile\" regPath=\"SOFTWARE\\TAVENORA\\Mobile\" version=\"1.0.0.1\">\n"
           "</setup>\n";
}

std::string DevService::configText() const {
    {
        std::lock_guard lock(mutex_);
        if (configText_) return *configText_;
    }
    // Built anew for each request from the current address, so the text follows a restart on
    // another address. Each URL stands on the line below its section name.
    const std::string base = baseUrl();
    return "[URL_LOGIN]\n" + base + kGatePath + "\n" +
           "[URL_UTILITY]\n" + base + kUtilityPath + "\n" +
           "[URL_PROCESS]\n" + base + service::kProcessPath + "\n" +
           "[WEB_HOME]\n" + base + kWebHomePath + kWebHomeQuery + "\n" +
           "[OPTIONS]\nBRELIO\n";
}

std::string DevService::serviceTime() const {
    {
        std::lock_guard lock(mutex_);
        if (serviceTime_) return *serviceTime_;
    }
    return FormatDateTime14(LocalNow());
}

HttpResponse DevService::handle(const HttpRequest& r) {
    // Uploads and error reports come before the GET check because error reports arrive as POST; a
    // handler that does not own the path returns nullopt and the next one is tried.
    if (auto reply = uploads_.handle(r)) return *reply;
    if (auto reply = errorReports_.handle(r)) return *reply;
    if (r.method != "GET") return {405, "text/plain", "only GET\n"};
    if (auto reply = transfers_.handle(r)) return *reply;
    if (r.path == service::kConfigPath) return text(configText());
    if (r.path == kUtilityPath) return account(r);
    if (r.path == kGatePath) return gate(r);
    if (r.path == service::kProcessPath) return process(r);
    // The path alone is not enough here: with another breliogbn value the request falls through to
    // the checks below.
    if (r.path == "/Gate/BrelioUpDown.php" && r.param("breliogbn") == "auth") return lockerAuth();
    if (r.path == kLockerSearchScript) return locker_.handle(r);
    if (r.path == service::kMobileDescriptionPath) return {200, "text/xml", MobileDescription()};
    if (r.path == kWebHomePath) return homePage();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (r.path.rfind("/devservice/", 0) == 0) return inspect(r);
    // Plain files come last, so a file in the folder cannot replace a script that has the same
    // path.
    if (auto reply = files_.handle(r)) return *reply;
    return notFound();
}

HttpResponse DevService::homePage() {
    // The service's pages start searches and song-list downloads through link words.
    const std::string word = kHomeSearchWord;
    std::string encoded(base64::encodedLength(word.size()), '\0');
    base64::encode(reinterpret_cast<const uint8_t*>(word.data()), word.size(), encoded.data());
    return {200, "text/html",
            "<html><body><h3>Tavenora</h3>\n"
            "<p><a href=\"sword:" + encoded + "\">" + word + "</a> | <a href=\"song:" + kHomeSongKey +
                "\">song</a> | <a href=\"album:" + kHomeAlbumKey + "\">album</a></p>\n</body></html>\n"};
}

HttpResponse DevService::account(const HttpRequest& r) {
    if (r.param("action") != "nick" || !r.has("id")) return badRequest("unknown action");
    const std::string id = r.param("id");
    std::string nick;
    {
        // The lock ends with this block because serviceTime() below locks mutex_ itself; holding
        // it until then would deadlock.
        std::lock_guard lock(mutex_);
        auto it = nicks_.find(id);
        nick = it == nicks_.end() ? id : it->second;
    }
    return text("NICK:" + nick + "\nTIME:" + serviceTime() + "\nMON:" + baseUrl() + kMonitorPath + "\n");
}

HttpResponse DevService::lockerAuth() const {
    // The marker is appended before scrambling, so it is part of the scrambled text in both
    // fields.
    const std::string auth = ScrambleText("devservice-locker" + marker());
    const std::string host = ScrambleText(address() + marker());
    return {200, "text/xml",
            "<?xml version=\"1.0\"?>\n<auth><authString>" + auth + "</authString><serviceHost>" + host +
                "</serviceHost></auth>\n"};
}

HttpResponse DevService::gate(const HttpRequest& r) {
    {
        std::lock_guard lock(mutex_);
        // The override wins before uid is looked at, so it also answers requests that would
        // otherwise get a 400.
        if (gateOverride_) return *gateOverride_;
    }
    const std::string user = ParseServiceReply(r.param("uid"));
    if (user.empty()) return badRequest("unknown user");
    const std::string com = r.param("com");
    const std::string pid = r.param("pid");

    // Held to the end of the command, so looking up the peer, changing the list and building the
    // reply are one step. The iterators from find() are valid only under this lock.
    std::lock_guard lock(mutex_);
    auto find = [&] {
        for (auto it = online_.begin(); it != online_.end(); ++it)
            if (it->first == user) return it;
        return online_.end();
    };
    // The three commands act alike: register or refresh the caller, then send the list. A caller
    // with a malformed token still gets the list.
    if (com == "in" || com == "alive" || com == "get") {
        // The gate learns the peer from its token; a malformed one is not listed.
        if (isPeerToken(pid)) {
            // A known user keeps its place and gets the new token, so there is one entry per user
            // and the list stays in order of arrival.
            auto it = find();
            if (it == online_.end())
                online_.emplace_back(user, pid);
            else
                it->second = pid;
        }
        std::string run;
        // Tokens follow each other without a separator and include the caller's own: two peers
        // online give 64 characters, and an empty list gives an empty body.
        for (const auto& [id, token] : online_) run += token;
        return text(run);
    }
    if (com == "ping") return text("OK");
    if (com == "out") {
        // Leaving twice, or without having come in, is also answered with OK.
        if (auto it = find(); it != online_.end()) online_.erase(it);
        return text("OK");
    }
    return badRequest("unknown command");
}

HttpResponse DevService::process(const HttpRequest& r) {
    const std::string query = r.param("queryid");
    if (query == "1") {
        // An empty result is treated as unreadable and refused, so usageReports_ holds no empty
        // entries.
        const std::string report = UnscrambleText(r.param("val"));
        if (report.empty()) return badRequest("unreadable report");
        std::lock_guard lock(mutex_);
        usageReports_.push_back(report);
        return text("OK\n");
    }
    return notFound();
}

HttpResponse DevService::inspect(const HttpRequest& r) const {
    std::string body;
    if (r.path == "/devservice/peers") {
        // The accessors used here lock mutex_ themselves, so inspect() must not hold it.
        for (const auto& [id, token] : onlinePeers()) body += id + " " + token + "\n";
    } else if (r.path == "/devservice/usage") {
        for (const auto& line : usageReports()) body += line + "\n";
    } else if (r.path == "/devservice/requests") {
        // The request for this listing is not in it yet, since log() runs after handle() has
        // returned.
        for (const auto& rec : requests()) body += rec.peer + " " + std::to_string(rec.status) + " " + rec.target + "\n";
    } else if (r.path == "/devservice/uploads") {
        // One line per upload: script, query, FileInfo, file name, picture bytes.
        for (const auto& u : uploads_.uploads())
            body += u.script + " " + u.query + " " + u.fileInfo + " " + u.fileName + " " + std::to_string(u.file.size()) +
                    (u.wellFormed ? "" : " malformed") + "\n";
    } else if (r.path == "/devservice/token") {
        body = MintToken(r.param("id")) + "\n";
    } else {
        return notFound();
    }
    return text(body);
}

void DevService::log(const HttpRequest& r, int status, size_t bytes) {
    bool print;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({r.peer, r.target, status});
        // The flag is copied under the lock and the printing done outside it, so a slow stdout
        // does not hold up other requests.
        print = logToStdout_;
    }
    if (print) {
        std::printf("%s %s %s -> %d (%zu bytes)\n", r.peer.c_str(), r.method.c_str(), r.target.c_str(), status, bytes);
        // Stdout into a pipe or file is buffered in blocks; flushing lets a reader see the line at
        // once.
        std::fflush(stdout);
    }
}

}  // namespace tn::devservice
