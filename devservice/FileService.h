#pragma once
// The service stand-in's plain files: a folder served at the request path, each request shaped
// by its "mode" parameter so that clients can be tested against servers that misbehave:
//   (none)    the whole file with its length
//   trickle   in pieces of `piece` bytes (default 4096) with `pause` ms between (default 20)
//   nolength  without Content-Length; the close ends the body
//   cut       the whole length announced, `at` bytes sent (default half), then closed
//   stall     the same, but the connection stays open and silent
//   404, 500  that status with a short text
//   redirect  302 to the same path without the query; loop: 302 to itself, for ever
// Paths that leave the folder (".." or links out of it) are not served.

#include <filesystem>
#include <mutex>
#include <optional>

#include "devservice/HttpServer.h"

namespace tn::devservice {

class FileService {
public:
    // Any thread; an empty path serves nothing.
    void setFolder(const std::filesystem::path& folder);
    std::filesystem::path folder() const;

    // The reply when the path names a file of the folder (any thread).
    std::optional<HttpResponse> handle(const HttpRequest& request) const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path folder_;
};

}  // namespace tn::devservice
