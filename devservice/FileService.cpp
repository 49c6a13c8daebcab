/*
 * Turns a request path into a file below the configured folder and describes in an HttpResponse
 * how that file is to be sent. Nothing is read here: handle() sets the file, pace and stopping
 * point, and HttpServer carries them out. A path that names no regular file in the folder gives
 * nullopt, even with a mode parameter.
 */
#include "devservice/FileService.h"

#include <algorithm>
#include <charconv>

namespace tn::devservice {

namespace {

// A decimal parameter within [low, high]; `fallback` when absent or malformed.
uint64_t number(const HttpRequest& r, const std::string& key, uint64_t fallback, uint64_t low, uint64_t high) {
    const std::string text = r.param(key);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits, so "12x" and "-1" give the fallback, as does a number too big
    // for 64 bits. A readable number out of range is clamped instead: piece=0 becomes 1.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return fallback;
    return std::clamp(value, low, high);
}

// The file below `root` that the request path names, when it stays inside.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // Dropping the leading slash makes the path relative. "/a/../../x" normalises to "../x" and is
    // refused below; "//x" leaves "/x", which is absolute and refused too.
    const std::filesystem::path relative = std::filesystem::path(path.substr(1)).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
    std::error_code ec;
    const auto base = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    // canonical() follows symbolic links, so the comparison with base below also catches a link
    // inside the folder that points out of it.
    const auto file = std::filesystem::canonical(base / relative, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto inside = file.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return file;
}

}  // namespace

void FileService::setFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

std::filesystem::path FileService::folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

std::optional<HttpResponse> FileService::handle(const HttpRequest& r) const {
    const std::filesystem::path root = folder();
    if (root.empty()) return std::nullopt;
    const auto file = resolve(root, r.path);
    if (!file) return std::nullopt;

    const std::string mode = r.param("mode");
    if (mode == "404") return HttpResponse{404, "text/plain", "not found\n"};
    if (mode == "500") return HttpResponse{500, "text/plain", "server error\n"};
    // Taken from the target as received, so the Location header keeps its percent-encoding.
    const std::string plainPath = r.target.substr(0, r.target.find('?'));
    if (mode == "redirect" || mode == "loop") {
        HttpResponse moved{302, "text/plain", "moved\n"};
        moved.headers.push_back("Location: " + (mode == "loop" ? r.target : plainPath));
        return moved;
    }

    // Pages are shown by browsers, everything else is a download.
    const std::string ext = file->extension().string();
    const bool page = ext == ".html" || ext == ".htm";
    HttpResponse reply{200, page ? "text/html" : "application/octet-stream", ""};
    reply.file = *file;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(*file, ec);
    if (mode == "trickle") {
        reply.paceBytes = number(r, "piece", 4096, 1, 1 << 20);
        reply.paceMs = static_cast<uint32_t>(number(r, "pause", 20, 0, 1000));
    } else if (mode == "nolength") {
        reply.announceLength = false;
    } else if (mode == "cut" || mode == "stall") {
        // For a file of 1000 bytes the default is 500, and at=5000 is clamped to 1000. Stopping at
        // the full size counts as a whole reply, so neither cut nor stall takes effect then.
        reply.stopAfter = number(r, "at", size / 2, 0, size);
        reply.closeAtStop = mode == "cut";
    }
    return reply;
}

}  // namespace tn::devservice
