/*
 * Carries one HTTP download into a file on the event loop. createFile must come before start;
 * incoming pieces then gather in pending_, and flush writes them and reports progress. finish ends
 * the transfer, keeps the file only on success and reports the result once, while stop ends it
 * silently and deletes the file. Since a callback may stop the job, running_ is checked again
 * after the calls that can reach the page.
 */
#include "web-controls/http-downloader/DownloadJob.h"

#include "platform/com/SystemMessage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tn::webctl {

using namespace tn::com;
namespace http = tn::platform::http;

namespace {

constexpr size_t kPieceBytes = 65536;
constexpr int kMaxRedirects = 10;
// 262,144 bytes, so four full pieces of 65,536 in one round trigger a write without waiting for
// the round to end.
constexpr size_t kFlushBytes = 256 * 1024;

// Covers how the transfer itself ended; an HTTP error status can come with a complete transfer and
// is judged by failureOfStatus.
HRESULT failureOf(const http::Result& r)
{
    switch (r.outcome) {
    case http::Outcome::Complete:
        return S_OK;
    case http::Outcome::Refused:
        return INET_E_CANNOT_CONNECT;
    case http::Outcome::TimedOut:
        return INET_E_CONNECTION_TIMEOUT;
    default:
        return INET_E_DOWNLOAD_FAILURE;
    }
}

HRESULT failureOfStatus(long status)
{
    return status == 404 || status == 410 ? INET_E_RESOURCE_NOT_FOUND : INET_E_DOWNLOAD_FAILURE;
}

}  // namespace

DownloadJob::DownloadJob(platform::EventLoop& loop, Timeouts timeouts)
    : loop_(loop), timeouts_(timeouts), transfer_(loop)
{
}

DownloadJob::~DownloadJob() { stop(); }

HRESULT DownloadJob::createFile(const std::filesystem::path& path)
{
    // Lets go of an earlier file without deleting it.
    closeFile(true);
    // Not through a link planted under the name.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        return hresultFromErrno(errno);
    path_ = path;
    file_ = std::move(fd);
    return S_OK;
}

HRESULT DownloadJob::start(const std::string& url, Events events)
{
    if (!file_)
        return E_UNEXPECTED;
    const auto parts = http::SplitUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
        return INET_E_UNKNOWN_PROTOCOL;
    http::Request request;
    request.url = url;
    request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
    request.connectTimeoutMs = timeouts_.connectMs;
    request.stallTimeoutMs = timeouts_.stallMs;
    request.maxRedirects = kMaxRedirects;
    request.bufferBytes = kPieceBytes;

    http::AsyncGet::Callbacks callbacks;
    callbacks.onResponse = [this](long status, uint64_t total) {
        if (status >= 400) {
            // finish() has already reported the failure when false is returned, and the error
            // page's body never reaches the file.
            finish(failureOfStatus(status));
            return false;
        }
        // A total of 0 counts as an unknown size and is not reported.
        if (total && events_.sized)
            events_.sized(total);
        return running_;
    };
    callbacks.onData = [this](std::string_view piece, uint64_t received, uint64_t) {
        if (!running_)
            return false;
        // Gathered until this round of the loop is over: one write and one report for it
        // (sooner when a round brings much).
        pending_.append(piece);
        received_ = received;
        if (pending_.size() >= kFlushBytes)
            return flush();
        // One flush is posted per round, however many pieces arrive in it.
        if (!flushPosted_) {
            flushPosted_ = true;
            // The job may be gone when the loop gets here. The weak pointer then fails to lock,
            // and `this` is not touched.
            loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock()) {
                    flushPosted_ = false;
                    flush();
                }
            });
        }
        return running_;
    };
    callbacks.onDone = [this](const http::Result& result) {
        // Writes what is still gathered, so the last progress report comes before the end. A false
        // result means that a failed write has already been reported or that the page stopped the
        // job from its progress event.
        if (!running_ || !flush())
            return;
        finish(result.complete() && result.status >= 400 ? failureOfStatus(result.status) : failureOf(result));
    };
    events_ = std::move(events);
    pending_.clear();
    received_ = 0;
    if (!transfer_.start(request, std::move(callbacks)))
        return E_FAIL;
    running_ = true;
    return S_OK;
}

bool DownloadJob::flush()
{
    if (!running_ || pending_.empty())
        return running_;
    // errno must be read right after the failed write, before another call can change it.
    if (!write(pending_)) {
        finish(hresultFromErrno(errno));
        return false;
    }
    pending_.clear();
    if (events_.progress)
        events_.progress(received_);
    // Read afresh, because the progress handler may have called stop().
    return running_;
}

bool DownloadJob::write(std::string_view piece)
{
    // write may take less than it is given, so the loop goes on with the rest; an interrupted call
    // is simply repeated. A result of 0 sets no errno, so EIO stands in to give the caller an
    // error code.
    while (!piece.empty()) {
        const ssize_t n = ::write(file_.get(), piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        piece.remove_prefix(size_t(n));
    }
    return true;
}

void DownloadJob::finish(HRESULT result)
{
    // Cleared first, so callbacks and a posted flush that still arrive do nothing.
    running_ = false;
    transfer_.cancel();
    pending_.clear();
    // A file that cannot be closed cleanly did not arrive whole.
    if (SUCCEEDED(result) && ::close(file_.release()) != 0)
        result = hresultFromErrno(errno);
    // On success release() has already emptied file_, so the descriptor is not closed twice. If
    // that close failed, result is now a failure and the file is deleted.
    closeFile(SUCCEEDED(result));
    // Moved to a local and called last, when the job is fully closed down, because the handler may
    // retire this job and start another.
    const auto ended = std::move(events_.ended);
    events_ = {};
    if (ended)
        ended(result);
}

void DownloadJob::stop()
{
    running_ = false;
    transfer_.cancel();
    events_ = {};
    pending_.clear();
    closeFile(false);
}

void DownloadJob::closeFile(bool keep)
{
    // path_ is tested as well, since finish() can get here with the descriptor released and the
    // path still set. Once the path is cleared, stop() from the destructor cannot delete a
    // finished file.
    if (!file_ && path_.empty())
        return;
    file_.reset();
    if (!keep && !path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

// Puts off the job's destruction until the loop runs or drops a posted function, so the job's
// methods still on the stack can return. The module stays locked until then, which keeps its code
// loaded.
void DownloadJob::retire(std::unique_ptr<DownloadJob> job, ComModule& module)
{
    if (!job)
        return;
    // Unlocked when the holder goes, whether the loop runs it or drops it.
    class Holder {
    public:
        Holder(std::unique_ptr<DownloadJob> job, ComModule& module) : job_(std::move(job)), module_(module)
        {
            module_.lock();
        }
        ~Holder()
        {
            // Destroyed before the unlock, because the job's destructor is code of the locked
            // module.
            job_.reset();
            module_.unlock();
        }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;

    private:
        std::unique_ptr<DownloadJob> job_;
        ComModule& module_;
    };
    // Taken before the job is moved away on the next line.
    platform::EventLoop& loop = job->loop_;
    auto holder = std::make_shared<Holder>(std::move(job), module);
    // The function does nothing; it exists to own the holder. Sharing lets it be copied while
    // there is still one Holder and one unlock.
    loop.post([holder] {});
}

}  // namespace tn::webctl
