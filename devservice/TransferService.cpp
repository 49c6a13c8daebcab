/*
 * Plays the scripts a transfer client talks to, answering from lists and file paths registered
 * beforehand and recording what was asked. A request is matched by path, and for the lists by
 * query id too; an empty optional tells the caller that nothing here matched. List and monitor
 * requests carry a scrambled value that is unscrambled first. One mutex covers the maps, the
 * records and the download counter, so they can be set and read while requests are served.
 */
#include "devservice/TransferService.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devservice/DevService.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"

namespace tn::devservice {

namespace {

// The third "|" field of "time|tavenora|key..." (the key may itself hold "|").
std::string keyOf(const std::string& plain) {
    // "12|tavenora|a|b" gives a = 2 and b = 11, so the key is "a|b". With fewer than two bars the
    // key is empty.
    const size_t a = plain.find('|');
    const size_t b = a == std::string::npos ? a : plain.find('|', a + 1);
    return b == std::string::npos ? std::string() : plain.substr(b + 1);
}

bool isFileId(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

void TransferService::setSongList(const std::string& key, const std::string& text) {
    std::lock_guard lock(mutex_);
    songs_[key] = text;
}

void TransferService::setAlbumList(const std::string& key, const std::string& text) {
    std::lock_guard lock(mutex_);
    albums_[key] = text;
}

void TransferService::addLockerFile(const std::string& fileId, const std::string& path) {
    std::lock_guard lock(mutex_);
    lockerFiles_[fileId] = path;
}

bool TransferService::loadLockerFolder(const std::string& folder) {
    std::error_code ec;
    // addLockerFile takes the mutex for each file, so it must not be held here: one thread cannot
    // lock a std::mutex twice.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        // 36 is the 32 digits of an id plus the four characters of ".mp3". The id keeps its letter
        // case, and the download lookup is exact.
        if (name.size() == 36 && name.ends_with(".mp3") && isFileId(name.substr(0, 32)))
            addLockerFile(name.substr(0, 32), entry.path().string());
    }
    return !ec;
}

std::vector<std::string> TransferService::monitorReports() const {
    std::lock_guard lock(mutex_);
    return monitorReports_;
}

std::vector<std::string> TransferService::listRequests() const {
    std::lock_guard lock(mutex_);
    return listRequests_;
}

int TransferService::lockerDownloads() const {
    std::lock_guard lock(mutex_);
    return lockerDownloads_;
}

std::optional<HttpResponse> TransferService::handle(const HttpRequest& r) {
    if (r.path == service::kProcessPath && (r.param("queryid") == "4" || r.param("queryid") == "5")) {
        const std::string plain = UnscrambleText(r.param("val"));
        if (plain.empty()) return HttpResponse{400, "text/plain", "unreadable request\n"};
        const std::string key = keyOf(plain);
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so a key without a list shows up too, for example as "4
        // abc".
        listRequests_.push_back(r.param("queryid") + " " + key);
        const auto& lists = r.param("queryid") == "4" ? songs_ : albums_;
        const auto it = lists.find(key);
        return HttpResponse{200, "text/xml", it == lists.end() ? std::string() : it->second};
    }
    if (r.path == kMonitorPath) {
        const std::string plain = UnscrambleText(r.param("val"));
        std::lock_guard lock(mutex_);
        // A report that unscrambles to nothing is dropped, yet the client still gets OK.
        if (!plain.empty()) monitorReports_.push_back(plain);
        return HttpResponse{200, "text/plain", "OK\n"};
    }
    if (r.path == kLockerDownloadScript) {
        std::string path;
        {
            // The lock ends with this block, so reading the file does not hold up other requests.
            // The count rises before the file is opened and so includes a registered file that
            // then gives 404.
            std::lock_guard lock(mutex_);
            const auto it = lockerFiles_.find(r.param("md5"));
            if (it == lockerFiles_.end()) return HttpResponse{404, "text/plain", "not found\n"};
            path = it->second;
            ++lockerDownloads_;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) return HttpResponse{404, "text/plain", "not found\n"};
        std::ostringstream body;
        body << in.rdbuf();
        return HttpResponse{200, "audio/mpeg", body.str()};
    }
    return std::nullopt;
}

}  // namespace tn::devservice
