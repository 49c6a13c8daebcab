#pragma once
// The service stand-in's transfer scripts: the song and album lists the background jobs fetch
// (process script, queryid 4 and 5), the monitor reports, and the locker download
// ("/brelio/P2PIO.cgi?md5=<file id>") served from files registered by file id.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devservice/HttpServer.h"

namespace tn::devservice {

inline constexpr char kLockerDownloadScript[] = "/brelio/P2PIO.cgi";

class TransferService {
public:
    // The list text answered for a song or album key (no list: an empty body).
    void setSongList(const std::string& key, const std::string& text);
    void setAlbumList(const std::string& key, const std::string& text);
    // The locker serves this file for the file id.
    void addLockerFile(const std::string& fileId, const std::string& path);
    // Every "<file id>.mp3" of a folder; false when the folder cannot be listed.
    bool loadLockerFolder(const std::string& folder);

    // Unscrambled monitor reports and song-list keys asked for, oldest first.
    std::vector<std::string> monitorReports() const;
    std::vector<std::string> listRequests() const;
    int lockerDownloads() const;

    // The reply when the request is one of these scripts.
    std::optional<HttpResponse> handle(const HttpRequest& request);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> songs_, albums_, lockerFiles_;
    std::vector<std::string> monitorReports_, listRequests_;
    int lockerDownloads_ = 0;
};

}  // namespace tn::devservice
