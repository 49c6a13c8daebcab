/*
 * Answers a keyword search over an in-memory list of songs. The list is read from a file or handed
 * over whole; a request's keyword is decoded, split into wanted and unwanted words and matched,
 * and the matches go out in the format the file uses. One mutex guards the list: readers copy it
 * and writers swap in a finished one, so neither parsing nor matching runs under the lock.
 */
#include "devservice/LockerSearch.h"

#include <fstream>
#include <sstream>

#include "platform/Text.h"
#include "shell/Utility.h"

namespace tn::devservice {

namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) out.push_back(platform::asciiUpper(w));
    return out;
}

}  // namespace

void LockerCatalogue::setSongs(std::vector<LockerSong> songs) {
    std::lock_guard lock(mutex_);
    songs_ = std::move(songs);
}

std::vector<LockerSong> LockerCatalogue::songs() const {
    std::lock_guard lock(mutex_);
    return songs_;
}

// Parses into a local list and installs it last, so a file that cannot be opened leaves the old
// catalogue in place, while one with no usable line empties it.
bool LockerCatalogue::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<LockerSong> songs;
    for (std::string text; std::getline(in, text);) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::vector<std::string> f;
        size_t pos = 0;
        // Seven tabs must be found; the eighth field is whatever follows the seventh. A line with
        // fewer tabs is skipped.
        for (int i = 0; i < 7; ++i) {
            const size_t tab = text.find('\t', pos);
            if (tab == std::string::npos) break;
            f.push_back(text.substr(pos, tab - pos));
            pos = tab + 1;
        }
        if (f.size() != 7) continue;
        f.push_back(text.substr(pos));
        LockerSong s;
        s.fileId = f[0];
        s.size = std::atoll(f[1].c_str());
        s.path = f[2];
        s.title = f[3];
        s.artist = f[4];
        s.album = f[5];
        s.seconds = std::atoi(f[6].c_str());
        s.bitrate = f[7];
        songs.push_back(std::move(s));
    }
    setSongs(std::move(songs));
    return true;
}

std::string LockerCatalogue::line(const LockerSong& s) {
    return s.fileId + "\t" + std::to_string(s.size) + "\t" + s.path + "\t" + s.title + "\t" + s.artist + "\t" +
           s.album + "\t" + std::to_string(s.seconds) + "\t" + s.bitrate + "\n";
}

std::string LockerCatalogue::search(std::string_view keyword) const {
    // The first dash alone divides: "love-live mix" wants LOVE and avoids LIVE and MIX. Words
    // match as substrings, so LOVE also finds GLOVE.
    const size_t dash = keyword.find('-');
    const auto want = words(keyword.substr(0, dash));
    const auto avoid = dash == std::string_view::npos ? std::vector<std::string>{} : words(keyword.substr(dash + 1));
    if (want.empty()) return {};
    std::string body;
    for (const auto& s : songs()) {
        // The spaces keep a word from matching across two fields, since the words themselves hold
        // no whitespace.
        const std::string text = platform::asciiUpper(s.path + " " + s.title + " " + s.artist + " " + s.album);
        bool ok = true;
        for (const auto& w : want) ok = ok && text.find(w) != std::string::npos;
        for (const auto& w : avoid) ok = ok && text.find(w) == std::string::npos;
        if (ok) body += line(s);
    }
    return body;
}

HttpResponse LockerCatalogue::handle(const HttpRequest& request) const {
    const std::string encoded = request.param("SearchKeyWord");
    std::string keyword(encoded.size() + 1, '\0');
    const size_t n = Base64DecodeText(encoded.c_str(), keyword.data(), keyword.size());
    keyword.resize(n);
    if (encoded.empty() || n == 0) return {400, "text/plain", "bad keyword\n"};
    return {200, "text/plain", search(keyword)};
}

}  // namespace tn::devservice
