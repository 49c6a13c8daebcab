#pragma once
// One download of a URL into a file, driven by an event loop: the file is created anew before
// the transfer starts, what arrives in one round of the loop (read 65,536 bytes at a time) is
// written at once and reported once, and the file is closed when the transfer ends, deleted
// unless it completed. A failed write, a cut transfer or an HTTP status of 400 or more ends it
// with a failure.
//
// Construct, use and destroy it on the loop's thread; its events run there, and an event may
// stop this job (it then reports nothing more) and start another. Destroy it only outside its
// own events (retire() does that safely).

#include "platform/EventLoop.h"
#include "platform/UniqueFd.h"
#include "platform/com/Module.h"
#include "platform/com/Types.h"
#include "platform/http/Http.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tn::webctl {

class DownloadJob {
public:
    struct Timeouts {
        uint32_t connectMs = 30000;
        uint32_t stallMs = 60000;  // no byte for this long ends the transfer
    };
    struct Events {
        // The length the server announced, before any of the body (only when it announced one).
        std::function<void(uint64_t total)> sized;
        // After each piece was written: the body bytes so far.
        std::function<void(uint64_t received)> progress;
        // Once: S_OK, or why it failed. The file is closed (and deleted on failure) first.
        std::function<void(com::HRESULT result)> ended;
    };

    DownloadJob(platform::EventLoop& loop, Timeouts timeouts);
    // Stops a running job (its file is deleted).
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // Creates (or truncates) the file; the HRESULT of the system error when it cannot.
    com::HRESULT createFile(const std::filesystem::path& path);
    // Starts the GET (no cache, a bounded number of redirects). INET_E_UNKNOWN_PROTOCOL for
    // anything but an http or https address, E_UNEXPECTED without a file.
    com::HRESULT start(const std::string& url, Events events);
    // Ends the job at once: the transfer stops, the file is closed and deleted, no event follows.
    void stop();
    bool running() const { return running_; }

    // Destroys `job` from the loop once the current event is over, holding a lock on `module`
    // until then so that the code that runs it stays loaded.
    static void retire(std::unique_ptr<DownloadJob> job, com::ComModule& module);

private:
    void finish(com::HRESULT result);
    void closeFile(bool keep);
    bool write(std::string_view piece);
    // Writes and reports what arrived since the last time; false when the write failed (the
    // job has then ended).
    bool flush();

    platform::EventLoop& loop_;
    Timeouts timeouts_;
    platform::http::AsyncGet transfer_;
    Events events_;
    std::filesystem::path path_;
    platform::UniqueFd file_;
    bool running_ = false;
    std::string pending_;        // arrived, not yet written
    uint64_t received_ = 0;
    bool flushPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the posted flush
};

}  // namespace tn::webctl
