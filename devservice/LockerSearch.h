#pragma once
// The music-locker search script of the service stand-in: answers a keyword from a small
// catalogue it is given, one song a line, eight tab-separated fields (file id, size, path,
// title, artist, album, seconds, bit rate).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/HttpServer.h"

namespace tn::devservice {

inline constexpr char kLockerSearchScript[] = "/Gate/P2PBrelioSearch.php";

struct LockerSong {
    std::string fileId;
    long long size = 0;
    std::string path, title, artist, album;
    int seconds = 0;
    std::string bitrate;  // as the service writes it, e.g. "192kbps"
};

class LockerCatalogue {
public:
    void setSongs(std::vector<LockerSong> songs);
    // A catalogue file: one song a line in the reply's own format. False when unreadable.
    bool load(const std::string& path);
    std::vector<LockerSong> songs() const;

    // The reply body for a keyword: songs whose path, title, artist or album hold every word
    // before the first "-" and none after it (ASCII letters in any case).
    std::string search(std::string_view keyword) const;
    // SearchKeyWord is the keyword in Base64 (percent-escaped on the way).
    HttpResponse handle(const HttpRequest& request) const;

    static std::string line(const LockerSong& song);

private:
    mutable std::mutex mutex_;
    std::vector<LockerSong> songs_;
};

}  // namespace tn::devservice
