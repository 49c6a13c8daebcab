/*
 * Carries HTTP requests over libcurl, either blocking or driven by an event loop through a multi
 * handle. Both ways build the handle in makeEasy, which points libcurl's callbacks at a Context;
 * the callbacks pass on head, body and progress and note why they stopped. resultOf then turns
 * libcurl's code and those notes into one outcome. The blocking calls differ mainly in where the
 * body goes: a sink, memory, a file or a reply text. SplitUrl stands apart and only uses libcurl's
 * URL parser.
 */
#include "platform/http/Http.h"

#include "platform/Text.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace tn::platform::http {

namespace {

// call_once runs the set-up a single time, even when several threads make their first request
// together; the others wait until it is done.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Only the part before the colon is compared, without regard to case, so "content-type: text/xml"
// counts as Content-Type.
bool hasHeader(const std::vector<std::string>& headers, std::string_view name)
{
    for (const auto& h : headers) {
        const size_t colon = h.find(':');
        if (colon != std::string::npos && iequals(std::string_view(h).substr(0, colon), name, Charset::Utf8))
            return true;
    }
    return false;
}

// What one transfer collects while it runs.
struct Context {
    // Set by makeEasy together with `easy`. The context owns neither.
    const Request* request = nullptr;
    // Gets the piece, the bytes received so far and the announced total, 0 when unknown. False
    // ends the transfer.
    std::function<bool(std::string_view, uint64_t, uint64_t)> onData;
    std::function<bool(long, uint64_t)> onResponse;
    // Speaks of the head now being read; each status line resets it.
    bool headHasLocation = false;
    CURL* easy = nullptr;
    uint64_t received = 0;
    bool stopped = false;   // a callback said no
    // This flag and writeFailed are set by an onData before it returns false, so that the stop is
    // not taken for the caller's wish.
    bool tooLarge = false;
    bool writeFailed = false;
    std::string writeError;
};

// libcurl gives -1 for an unknown length. That and an announced length of 0 both come out as 0.
uint64_t announcedLength(CURL* easy)
{
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? uint64_t(length) : 0;
}

// Takes one piece of the body. libcurl goes on only when the whole size is returned;
// CURL_WRITEFUNC_ERROR ends the transfer with CURLE_WRITE_ERROR.
size_t onWrite(char* data, size_t, size_t size, void* user)
{
    auto& c = *static_cast<Context*>(user);
    if (c.stopped)
        return CURL_WRITEFUNC_ERROR;
    // A redirect's own body is not the caller's.
    long status = 0;
    // With redirects allowed, a 3xx answer for which libcurl names a target is swallowed:
    // returning size claims the piece without counting it or passing it on. With maxRedirects 0
    // the body of a 3xx is delivered like any other.
    curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400 && c.request->maxRedirects > 0) {
        char* location = nullptr;
        curl_easy_getinfo(c.easy, CURLINFO_REDIRECT_URL, &location);
        if (location)
            return size;
    }
    c.received += size;
    if (c.onData && !c.onData(std::string_view(data, size), c.received, announcedLength(c.easy))) {
        // A cap passed or a failed write has its own flag. Any other refusal came from the caller,
        // and resultOf reports it as Aborted.
        c.stopped = !c.tooLarge && !c.writeFailed;
        return CURL_WRITEFUNC_ERROR;
    }
    return size;
}

// Finds the end of each response head; the final one goes to onResponse.
size_t onHeader(char* data, size_t, size_t size, void* user)
{
    auto& c = *static_cast<Context*>(user);
    if (c.stopped)
        return 0;
    // libcurl hands over one header line per call, with its line end but no terminating null,
    // hence the explicit size.
    const std::string_view line(data, size);
    // A status line starts a new head, so the Location of a 301 must not still count when the 200
    // after it is judged.
    if (line.rfind("HTTP/", 0) == 0)
        c.headHasLocation = false;
    else if (istartsWith(line, "location:", Charset::Utf8))
        c.headHasLocation = true;
    // The blank line closes the head; only then is it certain whether a Location came.
    if (line != "\r\n" && line != "\n")
        return size;
    long status = 0;
    curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer such as 100 Continue is followed by the real one.
    if (status >= 100 && status < 200)
        return size;
    if (status >= 300 && status < 400 && c.headHasLocation && c.request->maxRedirects > 0)
        return size;  // followed: not the final response
    // Returning 0 for a line that has bytes makes libcurl end the transfer with a write error.
    if (c.onResponse && !c.onResponse(status, announcedLength(c.easy))) {
        c.stopped = true;
        return 0;
    }
    return size;
}

// A nonzero return ends the transfer. libcurl also calls this while no data flows, so a stop takes
// effect even on a silent connection.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto& c = *static_cast<Context*>(user);
    if (c.stopped)
        return 1;
    if (c.request->progress && dlnow > 0 && !c.request->progress(uint64_t(dlnow), dltotal > 0 ? uint64_t(dltotal) : 0)) {
        c.stopped = true;
        return 1;
    }
    return 0;
}

// The easy handle of a request; `headers` must outlive the transfer.
Easy makeEasy(const Request& request, Context& context, Slist& headers, const std::vector<std::string>& extra)
{
    globalInit();
    Easy easy(curl_easy_init());
    if (!easy)
        return easy;
    CURL* e = easy.get();
    context.request = &request;
    context.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Redirects are held to the same two schemes as the first address, so a server cannot lead the
    // transfer to another protocol.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    // Keeps libcurl from using signals for its timeouts, which act on the whole process and do not
    // suit several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // To libcurl 0 means its own default time, so a zero is raised to 1 ms.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<uint32_t>(request.connectTimeoutMs, 1)));
    // Both low-speed options together make the stall limit: less than 1 byte per second for that
    // many seconds ends the transfer as timed out. Milliseconds are rounded up to seconds, so 1500
    // gives (1500 + 999) / 1000 = 2. The floor of 1 matters because 0 would switch the check off.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max<uint32_t>((request.stallTimeoutMs + 999) / 1000, 1)));
    if (request.totalTimeoutMs)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.totalTimeoutMs));
    if (!request.agent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, request.agent.c_str());
    // Held between 1 KiB and 10 MiB; 0 leaves libcurl's own size.
    if (request.bufferBytes)
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(std::clamp<size_t>(request.bufferBytes, 1024, 10 << 20)));
    curl_slist* list = nullptr;
    for (const auto& h : request.headers)
        list = curl_slist_append(list, h.c_str());
    for (const auto& h : extra)
        list = curl_slist_append(list, h.c_str());
    // libcurl keeps only a pointer to the list, so the caller's `headers` takes it over and frees
    // it.
    headers.reset(list);
    if (list)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &context);
    // Progress calls are off by default; without this onProgress would not run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    return easy;
}

// Builds the answer from the handle and the context's notes. It must run before the handle is
// freed, since the address it reads belongs to the handle and is copied here.
Result resultOf(CURLcode code, CURL* easy, const Context& context, const char* errorText)
{
    Result r;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    if (url)
        r.effectiveUrl = url;
    r.received = context.received;
    r.total = announcedLength(easy);
    // The error buffer is more exact; when libcurl left it empty, the general text for the code
    // serves.
    r.error = errorText && *errorText ? errorText : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OK:
        // Complete says nothing of the HTTP status: a 404 that arrived whole ends here too, so
        // callers look at status.
        r.outcome = Outcome::Complete;
        r.error.clear();
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        r.outcome = Outcome::Refused;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        r.outcome = Outcome::TimedOut;
        break;
    // The connection was made but ended early: fewer bytes than announced, a failed read or no
    // answer at all.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        r.outcome = Outcome::CutShort;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        r.outcome = Outcome::Aborted;
        break;
    case CURLE_WRITE_ERROR:
        // One libcurl code covers three cases, which the flags tell apart: the cap was passed, the
        // local write failed, or a callback refused.
        r.outcome = context.tooLarge ? Outcome::TooLarge : context.writeFailed ? Outcome::Failed : Outcome::Aborted;
        if (context.writeFailed)
            r.error = context.writeError;
        break;
    default:
        r.outcome = Outcome::Failed;
        break;
    }
    // A callback's refusal outranks the code libcurl ended with, unless the transfer had completed
    // all the same.
    if (context.stopped && r.outcome != Outcome::Complete)
        r.outcome = Outcome::Aborted;
    return r;
}

// Runs one blocking transfer. `configure` comes after makeEasy, so it can add to or replace the
// common options.
Result perform(const Request& request, Context& context, const std::vector<std::string>& extra,
               const std::function<void(CURL*)>& configure = {})
{
    // Declared before the handle so that it is destroyed after it; the handle points to this list.
    Slist headers;
    Easy easy = makeEasy(request, context, headers, extra);
    if (!easy) {
        Result r;
        r.error = "libcurl could not start a transfer";
        return r;
    }
    if (configure)
        configure(easy.get());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = curl_easy_perform(easy.get());
    return resultOf(code, easy.get(), context, errorText);
}

}  // namespace

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Complete: return "complete";
    case Outcome::CutShort: return "cut short";
    case Outcome::Refused: return "refused";
    case Outcome::TimedOut: return "timed out";
    case Outcome::Aborted: return "aborted";
    case Outcome::TooLarge: return "too large";
    case Outcome::Failed: return "failed";
    }
    // There is no default case above, so a compiler can warn when an outcome is added without a
    // name.
    return "?";
}

Result get(const Request& request, const DataSink& sink)
{
    Context context;
    // An empty sink takes everything and drops it.
    context.onData = [&sink](std::string_view chunk, uint64_t, uint64_t) { return !sink || sink(chunk); };
    return perform(request, context, {});
}

Result getToMemory(const Request& request, std::string& body, size_t cap)
{
    body.clear();
    Context context;
    context.onData = [&](std::string_view chunk, uint64_t, uint64_t total) {
        // A body announced larger than the cap ends at its first piece; one that fits is
        // held in one allocation.
        if (body.size() + chunk.size() > cap || total > cap) {
            // With a cap of 10, pieces of 6 and 4 bytes fit, and one more byte makes 11 and ends
            // here. The body keeps the pieces taken before.
            context.tooLarge = true;
            return false;
        }
        if (body.empty() && total > chunk.size())
            body.reserve(size_t(total));
        body.append(chunk);
        return true;
    };
    return perform(request, context, {});
}

Result getToFile(const Request& request, const std::filesystem::path& path)
{
    // Into a file beside the target, which takes its place only when everything arrived.
    const std::filesystem::path part = path.string() + ".part";
    // Truncating clears what an earlier try may have left; O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Result r;
        r.error = "cannot create " + part.string() + ": " + std::strerror(errno);
        return r;
    }
    Context context;
    context.onData = [&](std::string_view chunk, uint64_t, uint64_t) {
        while (!chunk.empty()) {
            // write may take fewer bytes than asked, so the loop moves on by n until the piece is
            // used up. A call broken by a signal is tried again.
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Makes resultOf report Failed with this text instead of Aborted.
                context.writeFailed = true;
                context.writeError = "cannot write " + part.string() + ": " + std::strerror(errno);
                return false;
            }
            chunk.remove_prefix(size_t(n));
        }
        return true;
    };
    Result r = perform(request, context, {});
    // The data is forced to disk before the rename, so that the final name does not come to stand
    // for contents that are not yet there.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (r.complete() && synced)
        std::filesystem::rename(part, path, ec);
    // On failure the partial file goes and a target from before stays as it was. The outcome is
    // changed only if the transfer itself had succeeded; otherwise r already tells why it failed.
    if (!r.complete() || !synced || ec) {
        std::filesystem::remove(part, ec);
        if (r.complete()) {
            r.outcome = Outcome::Failed;
            r.error = "cannot store " + path.string();
        }
    }
    return r;
}

Result post(const Request& request, std::string_view body, std::string& reply, size_t cap)
{
    reply.clear();
    // libcurl's own headers go unless the caller gave them.
    std::vector<std::string> extra{"Expect:"};
    // To libcurl a name with nothing after the colon means leaving that header out. Without this
    // entry it would label the body as application/x-www-form-urlencoded.
    if (!hasHeader(request.headers, "Content-Type"))
        extra.push_back("Content-Type:");
    if (!hasHeader(request.headers, "Accept"))
        extra.push_back("Accept:");
    Context context;
    context.onData = [&](std::string_view chunk, uint64_t, uint64_t) {
        // Unlike getToMemory, this does not look at the announced length, so a reply that is too
        // long is noticed only when its pieces pass the cap.
        if (reply.size() + chunk.size() > cap) {
            context.tooLarge = true;
            return false;
        }
        reply.append(chunk);
        return true;
    };
    // The size is given explicitly, so the body may hold null bytes and needs no terminator.
    // libcurl does not copy it, which works because perform returns only after the transfer.
    return perform(request, context, extra, [body](CURL* e) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    });
}

// ---- AsyncGet ----------------------------------------------------------------------------

struct AsyncGet::Impl {
    // The multi handle does not wait by itself. It names the sockets and the delay it wants
    // watched through onSocket and onTimer, the event loop watches them, and act reports back what
    // happened.
    explicit Impl(EventLoop& l) : loop(l)
    {
        globalInit();
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }
    ~Impl()
    {
        // The easy handle must leave the multi handle before that is freed.
        cleanup();
        curl_multi_cleanup(multi);
    }

    struct Watches {
        // 0 stands for a watch not yet made.
        EventLoop::Id read = 0;
        EventLoop::Id write = 0;
    };

    EventLoop& loop;
    CURLM* multi = nullptr;
    // The handle keeps pointers to the context, the header list and the error text, so these are
    // members that last as long as the transfer.
    Easy easy;
    Slist headers;
    Request request;
    Callbacks callbacks;
    Context context;
    char errorText[CURL_ERROR_SIZE] = {};
    std::map<curl_socket_t, Watches> sockets;
    EventLoop::Id timer = 0;
    bool running = false;
    bool cancelled = false;
    // Above 0 while a libcurl call that may call back is on the stack; cancel must then leave the
    // handle alone.
    int inCurl = 0;

    static int onSocket(CURL*, curl_socket_t s, int what, void* user, void*)
    {
        auto& self = *static_cast<Impl*>(user);
        // A socket seen for the first time gets an entry here with both ids 0.
        Watches& w = self.sockets[s];
        if (what == CURL_POLL_REMOVE) {
            self.loop.removeWatch(w.read);
            self.loop.removeWatch(w.write);
            self.sockets.erase(s);
            return 0;
        }
        const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        // Each watch is made once and afterwards only switched: CURL_POLL_IN leaves reading on and
        // writing off.
        if (!w.read)
            w.read = self.loop.addReadWatch(s, [&self, s] { self.act(s, CURL_CSELECT_IN); });
        if (!w.write)
            w.write = self.loop.addWriteWatch(s, [&self, s] { self.act(s, CURL_CSELECT_OUT); });
        self.loop.setWatchEnabled(w.read, in);
        self.loop.setWatchEnabled(w.write, out);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* user)
    {
        auto& self = *static_cast<Impl*>(user);
        if (self.timer)
            self.loop.removeTimer(self.timer);
        self.timer = 0;
        // A negative time means that no timer is wanted. A time of 0 also goes through the loop,
        // because libcurl must not be called again from inside its own callback.
        if (timeoutMs >= 0)
            self.timer = self.loop.addTimer(uint32_t(timeoutMs), false, [&self] {
                // The timer has fired, so its id is forgotten before act, where onTimer or cleanup
                // would otherwise remove it again.
                self.timer = 0;
                self.act(CURL_SOCKET_TIMEOUT, 0);
            });
        return 0;
    }

    void act(curl_socket_t s, int events)
    {
        int stillRunning = 0;
        ++inCurl;
        curl_multi_socket_action(multi, s, events, &stillRunning);
        --inCurl;
        // A callback called cancel during the call above and could only leave the flag. Now the
        // handle can go, and onDone is not called.
        if (cancelled) {
            cleanup();
            return;
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            // The result is read and onDone moved out before cleanup frees the one and clears the
            // other. Because cleanup comes before the call, onDone finds running false and may
            // start the next transfer at once.
            Result r = resultOf(m->data.result, easy.get(), context, errorText);
            auto done = std::move(callbacks.onDone);
            cleanup();
            if (done)
                done(r);
            // Nothing is read after onDone, which may have changed everything here; the message m
            // ended with its handle.
            return;
        }
    }

    // Returns to the idle state from which start can begin again, whether the transfer ended, was
    // cancelled or never ran.
    void cleanup()
    {
        if (easy) {
            ++inCurl;
            // Removal can call onSocket and onTimer, which change the watches and the timer, so it
            // comes before both are cleared below.
            curl_multi_remove_handle(multi, easy.get());
            --inCurl;
            easy.reset();
        }
        for (auto& [s, w] : sockets) {
            loop.removeWatch(w.read);
            loop.removeWatch(w.write);
        }
        sockets.clear();
        if (timer)
            loop.removeTimer(timer);
        timer = 0;
        // Freed only now, after the handle that pointed to the list.
        headers.reset();
        callbacks = {};
        running = false;
        cancelled = false;
    }
};

AsyncGet::AsyncGet(EventLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}

AsyncGet::~AsyncGet() = default;

bool AsyncGet::start(const Request& request, Callbacks callbacks)
{
    Impl& s = *impl_;
    // One object carries one transfer at a time; multi is null when libcurl could not make it.
    if (s.running || !s.multi)
        return false;
    s.request = request;
    s.callbacks = std::move(callbacks);
    s.context = Context();
    s.context.onData = [&s](std::string_view chunk, uint64_t received, uint64_t total) {
        // The flag is checked before and after the callback, because the callback itself may call
        // cancel.
        if (s.cancelled)
            return false;
        const bool go = !s.callbacks.onData || s.callbacks.onData(chunk, received, total);
        return go && !s.cancelled;
    };
    if (s.callbacks.onResponse)
        s.context.onResponse = [&s](long status, uint64_t total) {
            if (s.cancelled)
                return false;
            const bool go = s.callbacks.onResponse(status, total);
            return go && !s.cancelled;
        };
    s.errorText[0] = '\0';
    s.easy = makeEasy(s.request, s.context, s.headers, {});
    if (!s.easy)
        return false;
    curl_easy_setopt(s.easy.get(), CURLOPT_ERRORBUFFER, s.errorText);
    // Adding the handle makes libcurl ask for a timer; the transfer itself begins when the loop
    // runs that timer.
    if (curl_multi_add_handle(s.multi, s.easy.get()) != CURLM_OK) {
        s.easy.reset();
        return false;
    }
    s.running = true;
    return true;
}

void AsyncGet::cancel()
{
    Impl& s = *impl_;
    if (!s.running)
        return;
    // Inside a callback libcurl still runs: the transfer ends when it returns, and nothing of
    // it is called meanwhile (every callback checks the flag).
    s.cancelled = true;
    // Outside libcurl everything can be taken down at once. Either way onDone is not called.
    if (!s.inCurl)
        s.cleanup();
}

bool AsyncGet::running() const { return impl_->running; }

// ---- SplitUrl ------------------------------------------------------------------------------

std::optional<UrlParts> SplitUrl(std::string_view url)
{
    globalInit();
    CURLU* h = curl_url();
    if (!h)
        return std::nullopt;
    // curl_url_set needs a terminated string, which a view does not promise.
    const std::string text(url);
    std::optional<UrlParts> parts;
    // The flag admits schemes libcurl cannot transfer, since the address is only taken apart here.
    // Text that does not parse gives nullopt.
    if (curl_url_set(h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        UrlParts p;
        auto take = [h](CURLUPart what, std::string& out, unsigned flags = 0) {
            char* value = nullptr;
            // A part that is absent gives an error code and leaves `out` empty. A text that is
            // returned belongs to the caller and must go back through curl_free.
            if (curl_url_get(h, what, &value, flags) == CURLUE_OK && value) {
                out = value;
                curl_free(value);
            }
        };
        take(CURLUPART_SCHEME, p.scheme);
        take(CURLUPART_HOST, p.host);
        take(CURLUPART_USER, p.user);
        take(CURLUPART_PASSWORD, p.password);
        take(CURLUPART_PATH, p.path);
        std::string port, query, fragment;
        // With this flag a port that is not written comes from the scheme, so https gives 443. If
        // the scheme has no known port, the result is 0.
        take(CURLUPART_PORT, port, CURLU_DEFAULT_PORT);
        take(CURLUPART_QUERY, query);
        take(CURLUPART_FRAGMENT, fragment);
        p.port = port.empty() ? 0 : uint16_t(std::stoul(port));
        if (p.path.empty())
            p.path = "/";
        // libcurl returns query and fragment without their marks, so these are put back: "a=1" and
        // "top" give "?a=1#top".
        if (!query.empty())
            p.extra += "?" + query;
        if (!fragment.empty())
            p.extra += "#" + fragment;
        parts = p;
    }
    curl_url_cleanup(h);
    return parts;
}

}  // namespace tn::platform::http
