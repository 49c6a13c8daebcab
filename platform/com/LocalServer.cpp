/*
 * Serves COM classes to processes of the same user over one Unix socket per class. An I/O thread
 * owns the listeners and connections: it cuts incoming bytes into frames, decodes them and posts
 * the requests to the UI thread, where the clients' objects live and calls run. Replies go back by
 * a post to the I/O loop, so conns belongs to one thread and clients and queues to the other,
 * without locks. Calls on the same object run one at a time through a queue keyed by its identity.
 * The server ends once no connection is left and the module is idle.
 */
#include "platform/com/LocalServer.h"

#include "platform/EventLoop.h"
#include "platform/Folders.h"
#include "platform/UniqueFd.h"
#include "platform/com/Apartment.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Wire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace tn::com {

using platform::EventLoop;
using platform::PollEventLoop;
using platform::UniqueFd;

// ---- the folder ----------------------------------------------------------------------------

namespace {

// Creates the folder or takes an existing one, then checks it. lstat doesn't follow a symbolic
// link, so a link in its place fails S_ISDIR, and a folder of another user is refused. A mode of
// 0755 leaves 0755 & 077 = 055, so chmod brings it down to 0700.
bool privateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

bool unixAddress(const std::string& path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, so with its 108 bytes on Linux a path of 107
    // characters fits and one of 108 is refused.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string localServerFolder()
{
    const std::filesystem::path runtime = platform::specialFolder(platform::SpecialFolder::Runtime);
    if (runtime.empty())
        return {};
    platform::ensureDir(runtime);
    const std::string ours = (runtime / "tavenora").string();
    const std::string com = ours + "/com";
    if (!privateFolder(ours) || !privateFolder(com))
        return {};
    return com;
}

std::string localServerSocket(const CLSID& clsid)
{
    const std::string folder = localServerFolder();
    return folder.empty() ? std::string() : folder + "/" + formatGuid(clsid) + ".sock";
}

// ---- the server ----------------------------------------------------------------------------

struct LocalServer::Impl : std::enable_shared_from_this<LocalServer::Impl> {
    Impl(ComModule& m, platform::UiDispatcher& d) : module(m), ui(d) {}

    ComModule& module;
    platform::UiDispatcher& ui;
    std::vector<std::pair<CLSID, ObjectCreator>> classes;
    std::function<void()> onEnd;
    bool started = false;

    // ---- I/O thread --------------------------------------------------------------------
    struct Listener {
        CLSID clsid;
        UniqueFd fd;
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        EventLoop::Id watch = 0;
    };
    struct Conn {
        UniqueFd fd;
        EventLoop::Id readWatch = 0;
        EventLoop::Id writeWatch = 0;
        std::string in;
        std::string out;
        int outstanding = 0;  // requests handed to the UI thread and not answered yet
    };
    static constexpr int kMaxOutstanding = 8;

    std::unique_ptr<PollEventLoop> io;
    std::thread ioThread;
    std::vector<Listener> listeners;
    std::map<uint64_t, Conn> conns;
    uint64_t nextConn = 1;
    bool ending = false;

    // ---- UI thread ---------------------------------------------------------------------
    struct Handle {
        ComPtr<IUnknown> object;  // the interface `iid` of it
        IID iid;
        IUnknown* identity = nullptr;
        uint32_t count = 1;
    };
    struct Client {
        std::map<uint32_t, Handle> handles;
        uint32_t nextHandle = 1;
    };
    struct Queue {
        bool busy = false;
        std::deque<std::function<void()>> pending;
    };
    std::map<uint64_t, Client> clients;
    std::map<IUnknown*, Queue> queues;

    // Posting to the UI thread: the call is dropped once the server is gone.
    void toUi(std::function<void(Impl&)> fn)
    {
        ui.post([weak = weak_from_this(), fn = std::move(fn)] {
            if (auto self = weak.lock())
                fn(*self);
        });
    }

    // ---- listening (UI thread, before the I/O thread runs) -----------------------------

    bool listenFor(const CLSID& clsid)
    {
        const std::string path = localServerSocket(clsid);
        sockaddr_un addr;
        if (path.empty() || !unixAddress(path, addr))
            return false;
        // A socket that answers belongs to a live server of this class: leave it that one.
        {
            UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (probe && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return false;
        }
        ::unlink(path.c_str());
        // bind fails on a path that exists, which is why a leftover socket file is unlinked first.
        // The listener is nonblocking so that accept returns at once when the waiting connection
        // has already gone.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd.get(), 64) != 0)
            return false;
        struct stat st{};
        ::stat(path.c_str(), &st);
        Listener l;
        l.clsid = clsid;
        l.fd = std::move(fd);
        l.path = path;
        l.dev = st.st_dev;
        l.ino = st.st_ino;
        listeners.push_back(std::move(l));
        return true;
    }

    void closeListeners()
    {
        for (Listener& l : listeners) {
            if (l.watch)
                io->removeWatch(l.watch);
            // Device and inode are compared with those noted after bind, so a socket file that has
            // since replaced ours at this path stays.
            struct stat st{};
            if (::stat(l.path.c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino)
                ::unlink(l.path.c_str());
            l.fd.reset();
        }
        listeners.clear();
    }

    // ---- I/O thread ----------------------------------------------------------------------

    void watchListeners()
    {
        for (Listener& l : listeners) {
            const int fd = l.fd.get();
            l.watch = io->addReadWatch(fd, [this, fd] { accept(fd); });
        }
        // A server nobody connects to (its starter died) does not wait for ever.
        io->addTimer(10000, false, [this] { maybeEnd(); });
    }

    void accept(int listenFd)
    {
        UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
            return;  // same user only
        const uint64_t id = nextConn++;
        Conn& c = conns[id];
        const int raw = fd.get();
        c.fd = std::move(fd);
        c.readWatch = io->addReadWatch(raw, [this, id] { readable(id); });
        c.writeWatch = io->addWriteWatch(raw, [this, id] { flush(id); });
        // A socket with room in its buffer counts as writable, so with nothing to send an enabled
        // watch would fire again and again. flush turns it on when bytes are left over.
        io->setWatchEnabled(c.writeWatch, false);
        toUi([id](Impl& s) { s.clients[id]; });
    }

    void readable(uint64_t id)
    {
        auto it = conns.find(id);
        if (it == conns.end())
            return;
        Conn& c = it->second;
        char buf[65536];
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            closeConn(id);
            return;
        }
        c.in.append(buf, size_t(n));
        // One recv may bring part of a frame or several frames. A frame is a 4-byte length and
        // that many bytes: with 20 bytes buffered and a length of 10, 14 are taken and 6 stay for
        // the next round. An incomplete frame waits in c.in for more data.
        while (c.in.size() >= 4) {
            const auto length = wire::frameLength(reinterpret_cast<const unsigned char*>(c.in.data()));
            if (!length) {
                closeConn(id);  // a bad frame ends its connection, never the server
                return;
            }
            if (c.in.size() < 4 + size_t(*length))
                break;
            wire::Request request;
            const bool ok = wire::decode(std::string_view(c.in).substr(4, *length), request);
            c.in.erase(0, 4 + size_t(*length));
            // Reading a request raises the count and send lowers it, so a client with eight
            // requests unanswered loses its connection on the ninth. closeConn destroys c, which
            // is why the function must return right after it.
            if (!ok || ++c.outstanding > kMaxOutstanding) {
                closeConn(id);
                return;
            }
            toUi([id, request = std::move(request)](Impl& s) mutable { s.onRequest(id, std::move(request)); });
        }
    }

    void send(uint64_t id, std::string bytes)
    {
        auto it = conns.find(id);
        if (it == conns.end())
            return;
        it->second.outstanding--;
        it->second.out += bytes;
        flush(id);
    }

    void flush(uint64_t id)
    {
        auto it = conns.find(id);
        if (it == conns.end())
            return;
        Conn& c = it->second;
        // send may take only part of the buffer; the sent bytes are cut off and the rest is tried
        // until the socket is full (EAGAIN). The write watch then stays on just as long as bytes
        // remain.
        while (!c.out.empty()) {
            const ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            if (n <= 0) {
                closeConn(id);
                return;
            }
            c.out.erase(0, size_t(n));
        }
        io->setWatchEnabled(c.writeWatch, !c.out.empty());
    }

    void closeConn(uint64_t id)
    {
        auto it = conns.find(id);
        if (it == conns.end())
            return;
        io->removeWatch(it->second.readWatch);
        io->removeWatch(it->second.writeWatch);
        conns.erase(it);
        toUi([id](Impl& s) { s.dropClient(id); });
        maybeEnd();
    }

    void maybeEnd()
    {
        // The objects of a closed connection are released later, on the UI thread, so the call
        // from closeConn may come while the module is still in use; the idle handler set in start
        // then asks again. ending keeps onEnd from being posted twice.
        if (ending || !conns.empty() || !module.idle())
            return;
        ending = true;
        closeListeners();
        toUi([](Impl& s) {
            if (s.onEnd)
                s.onEnd();
        });
    }

    // ---- UI thread -----------------------------------------------------------------------

    void reply(uint64_t id, wire::Reply& r)
    {
        if (!io)
            return;  // stopped
        std::string payload;
        // A result that can't be encoded is replaced by an error, so the client still gets an
        // answer and its outstanding count goes down.
        if (!wire::encode(r, payload)) {
            r.result.clear();
            r.hr = DISP_E_BADVARTYPE;
            wire::encode(r, payload);
        }
        io->post([this, id, bytes = wire::frame(payload)]() mutable { send(id, std::move(bytes)); });
    }

    void dropClient(uint64_t id)
    {
        auto it = clients.find(id);
        if (it == clients.end())
            return;
        std::map<uint32_t, Handle> gone;
        gone.swap(it->second.handles);
        clients.erase(it);
        gone.clear();  // may end objects, and with them the server
    }

    void onRequest(uint64_t id, wire::Request request)
    {
        auto it = clients.find(id);
        if (it == clients.end())
            return;  // the client went away meanwhile
        if (request.kind == wire::Kind::Create) {
            wire::Reply r;
            create(it->second, request.clsid, r);
            reply(id, r);
            return;
        }
        auto h = it->second.handles.find(request.handle);
        if (h == it->second.handles.end()) {
            wire::Reply r;
            r.hr = E_HANDLE;
            reply(id, r);
            return;
        }
        // The job carries its own reference to the object and a copy of the IID, because an
        // earlier job may release the handle while this one waits. Create skips the queue, as
        // there is no object yet to queue on.
        IUnknown* identity = h->second.identity;
        ComPtr<IUnknown> target = h->second.object;
        const IID iid = h->second.iid;
        queues[identity].pending.push_back([this, id, request = std::move(request), target, iid]() mutable {
            if (!clients.count(id))
                return;  // no one waits for the answer any more
            wire::Reply r;
            run(id, request, target.get(), iid, r);
            reply(id, r);
        });
        runQueue(identity);
    }

    // Runs the object's next call unless one is running (perhaps pumping further out).
    void runQueue(IUnknown* identity)
    {
        // A call that pumps messages can let in requests for the same object while it runs; busy
        // keeps them in pending. Say A runs and B and C arrive: both wait, the end of A posts
        // runQueue, that call runs B and posts again, and the next one runs C and erases the
        // queue. A posted call that finds no queue left does nothing.
        auto q = queues.find(identity);
        if (q == queues.end())
            return;
        if (q->second.busy)
            return;
        if (q->second.pending.empty()) {
            queues.erase(q);
            return;
        }
        auto job = std::move(q->second.pending.front());
        q->second.pending.pop_front();
        q->second.busy = true;
        job();
        q = queues.find(identity);
        q->second.busy = false;
        if (!q->second.pending.empty())
            toUi([identity](Impl& s) { s.runQueue(identity); });
        else
            queues.erase(q);
    }

    uint32_t addHandle(Client& c, ComPtr<IUnknown> object, const IID& iid)
    {
        // Two handles to one object, say for two of its interfaces, get different numbers but the
        // same identity, and so share one queue. The identity is kept as a raw pointer, which
        // stays valid because the handle's object member holds a reference.
        ComPtr<IUnknown> identity = object.as<IUnknown>();
        const uint32_t n = c.nextHandle++;
        c.handles[n] = Handle{std::move(object), iid, identity.get(), 1};
        return n;
    }

    void create(Client& c, const CLSID& clsid, wire::Reply& r)
    {
        for (const auto& [served, creator] : classes) {
            if (served == clsid) {
                ComPtr<IUnknown> object;
                r.hr = creator(module, IUnknown::kIid, object.putVoid());
                if (SUCCEEDED(r.hr))
                    r.handle = addHandle(c, std::move(object), IUnknown::kIid);
                return;
            }
        }
        r.hr = CLASS_E_CLASSNOTAVAILABLE;
    }

    void run(uint64_t id, wire::Request& request, IUnknown* target, const IID& iid, wire::Reply& r)
    {
        Client& c = clients.at(id);
        switch (request.kind) {
        case wire::Kind::QueryInterface: {
            ComPtr<IUnknown> other;
            r.hr = target->QueryInterface(request.iid, other.putVoid());
            if (SUCCEEDED(r.hr))
                r.handle = addHandle(c, std::move(other), request.iid);
            return;
        }
        case wire::Kind::AddRef: {
            // count tallies the client's references to this handle; the server holds a single COM
            // reference for it, however high the count goes.
            auto h = c.handles.find(request.handle);
            if (h == c.handles.end())
                r.hr = E_HANDLE;
            else
                h->second.count++;
            return;
        }
        case wire::Kind::Release: {
            auto h = c.handles.find(request.handle);
            if (h != c.handles.end() && --h->second.count == 0) {
                // The handle leaves the map before its reference is dropped at the end of the
                // block. The running job has a reference of its own, which keeps the object alive
                // until runQueue has finished with the queue.
                Handle gone = std::move(h->second);
                c.handles.erase(h);
            }
            return;
        }
        case wire::Kind::GetIDsOfNames: {
            ComPtr<IDispatch> d;
            r.hr = target->QueryInterface(IDispatch::kIid, d.putVoid());
            if (SUCCEEDED(r.hr)) {
                const char16_t* names[] = {request.name.c_str()};
                r.hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &r.dispid);
            }
            return;
        }
        case wire::Kind::Invoke:
            invoke(request, target, iid, r);
            return;
        case wire::Kind::Create:
            return;
        }
    }

    void invoke(wire::Request& request, IUnknown* target, const IID& iid, wire::Reply& r)
    {
        ComPtr<IDispatch> d;
        r.hr = target->QueryInterface(IDispatch::kIid, d.putVoid());
        if (FAILED(r.hr))
            return;
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params;
        // The arguments go in as they came, so the request must already hold them last first. A
        // property put names its new value with DISPID_PROPERTYPUT, through a local that must live
        // until the call returns.
        params.rgvarg = request.args.empty() ? nullptr : request.args.data();
        params.cArgs = unsigned(request.args.size());
        if (request.namedPut) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        Variant* result = request.wantResult ? &r.result : nullptr;

        // Through the table when the object has one for this interface: the member's own
        // HRESULT then crosses unchanged (S_FALSE included).
        const DispatchTable* table = nullptr;
        // The table is valid only as long as its type information, so info must stay alive until
        // invokeMember has returned.
        ComPtr<ITypeInfo> info;
        if (SUCCEEDED(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info)
            table = info->GetTable();
        // The table describes one interface. A handle for that interface, for IDispatch or for
        // IUnknown may use it; a handle with another IID goes through Invoke below.
        if (table && (table->iid == iid || iid == IDispatch::kIid || iid == IUnknown::kIid)) {
            r.hr = invokeMember(*table, d.get(), request.dispid, request.flags, &params, result, &r.argErr,
                                &r.memberCalled);
            if (r.memberCalled && FAILED(r.hr)) {
                ComPtr<IErrorInfo> error;
                // invokeMember empties the thread's error information before the member runs, so
                // an error found here was set during this call.
                if (GetErrorInfo(error.put()) == S_OK) {
                    r.hasError = true;
                    r.error = readErrorInfo(error.get());
                }
            }
            return;
        }
        EXCEPINFO excep;
        r.hr = d->Invoke(request.dispid, IID_NULL, LOCALE_USER_DEFAULT, request.flags, &params, result, &excep,
                         &r.argErr);
        if (r.hr == DISP_E_EXCEPTION) {
            r.memberCalled = true;
            // An exception without a code becomes E_FAIL, since an hr of 0 would tell the client
            // that the call succeeded.
            r.hr = excep.scode ? excep.scode : E_FAIL;
            r.hasError = true;
            r.error = errorRecordFrom(excep, iid);
        }
    }
};

LocalServer::LocalServer(ComModule& module, platform::UiDispatcher& ui)
    : impl_(std::make_shared<Impl>(module, ui))
{
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::addClass(const CLSID& clsid, ObjectCreator create) { impl_->classes.emplace_back(clsid, create); }

void LocalServer::setOnEnd(std::function<void()> onEnd) { impl_->onEnd = std::move(onEnd); }

bool LocalServer::start()
{
    Impl& s = *impl_;
    if (s.started)
        return true;
    // A class that can't listen, perhaps because another server already answers for it, is passed
    // over; start fails only when no class is left to serve.
    for (const auto& [clsid, creator] : s.classes)
        s.listenFor(clsid);
    if (s.listeners.empty())
        return false;
    s.started = true;
    s.io = std::make_unique<PollEventLoop>();
    // maybeEnd uses listeners and conns, which belong to the I/O thread, so the handler only posts
    // it there.
    s.module.setIdleHandler([&s] { s.io->post([&s] { s.maybeEnd(); }); });
    s.watchListeners();
    s.ioThread = std::thread([&s] { s.io->run(); });

    // The client that started us waits for this byte.
    if (const char* ready = std::getenv("TN_COM_READY_FD")) {
        const int fd = std::atoi(ready);
        ::unsetenv("TN_COM_READY_FD");
        if (fd > 2) {
            const char one = 1;
            [[maybe_unused]] ssize_t n = ::write(fd, &one, 1);
            ::close(fd);
        }
    }
    return true;
}

void LocalServer::stop()
{
    Impl& s = *impl_;
    if (!s.started)
        return;
    s.started = false;
    // The order matters here. The idle handler goes first because it posts to io. Listeners and
    // connections are closed on their own thread, and join waits for that. Only then can io be
    // destroyed, after which reply sees null and gives up. The clients' objects are released last,
    // swapped out so that code run by a release doesn't meet a map that is being cleared.
    s.module.setIdleHandler({});
    s.io->post([&s] {
        s.closeListeners();
        for (auto& [id, c] : s.conns) {
            s.io->removeWatch(c.readWatch);
            s.io->removeWatch(c.writeWatch);
        }
        s.conns.clear();
        s.io->quit();
    });
    s.ioThread.join();
    s.io.reset();
    std::map<uint64_t, Impl::Client> gone;
    gone.swap(s.clients);
    gone.clear();
}

int serveEmbedding(LocalServer& server)
{
    ApartmentLoop apartment;
    bool ended = false;
    // start launches the I/O thread, so the handler is set before it. It is called through toUi on
    // the UI thread, which is why a plain bool is enough.
    server.setOnEnd([&ended] { ended = true; });
    if (!server.start())
        return 1;
    apartment.runUntil([&ended] { return ended; }, UINT32_MAX);
    server.stop();
    return 0;
}

}  // namespace tn::com
