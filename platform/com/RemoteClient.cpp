// The client side of local servers: activation, the connection and the proxies.

#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/com/LocalServer.h"
#include "platform/com/Wire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

// spawnDetached copies this into the server's environment, leaving out an inherited
// TN_COM_READY_FD.
extern char** environ;

namespace tn::com {

using platform::UniqueFd;

namespace {

// One budget for a whole activation, in milliseconds: the deadline made from it covers retries
// after a lost server as well as the wait for readiness.
constexpr int kActivationMs = 10000;

// ---- the connection --------------------------------------------------------------------

// One connection to a server: one call at a time, request then reply. Once the server is
// gone every call fails at once.
class Channel {
public:
    explicit Channel(UniqueFd fd) : fd_(std::move(fd)) {}

    // S_OK means only that a reply arrived and was decoded; how the server fared is in reply.hr,
    // which callers must test separately. A request that cannot be encoded fails before anything
    // is sent, so the connection stays usable.
    HRESULT call(const wire::Request& request, wire::Reply& reply)
    {
        std::string payload;
        if (!wire::encode(request, payload))
            return DISP_E_BADVARTYPE;
        const std::string bytes = wire::frame(payload);
        const pid_t me = gettid();
        // Tested before locking: on the UI thread pumpUntil can run a handler that calls this same
        // channel, and locking the mutex its own thread already holds would hang.
        if (caller_.load() == me)
            return RPC_E_CANTCALLOUT_ININPUTSYNCCALL;  // a call pumped from inside our own wait
        std::lock_guard lock(mutex_);
        if (dead_)
            return RPC_S_SERVER_UNAVAILABLE;
        caller_.store(me);
        std::string answer;
        bool ok = false;
        auto& ui = platform::UiDispatcher::instance();
        if (ui.isUiThread()) {
            // The UI thread keeps serving its queue while the server works.
            std::atomic<bool> done{false};
            // The blocking exchange moves to a worker so that this thread can pump. The worker
            // uses our locals by reference, so the join must come before ok and answer are read or
            // go out of scope.
            std::thread worker([&] {
                ok = exchange(bytes, answer);
                // Setting the flag through the UI queue also wakes the pump, which waits without a
                // time limit.
                ui.notify([&] { done.store(true); });
            });
            ui.pumpUntil([&] { return done.load(); }, platform::UiDispatcher::kInfinite);
            worker.join();
        } else {
            ok = exchange(bytes, answer);
        }
        caller_.store(0);
        if (!ok || !wire::decode(answer, reply)) {
            // After a broken exchange or an unreadable reply, the stream can no longer be matched
            // to requests, so the connection is closed for good. This call gets RPC_S_CALL_FAILED,
            // later ones RPC_S_SERVER_UNAVAILABLE.
            dead_ = true;
            fd_.reset();
            return RPC_S_CALL_FAILED;
        }
        return S_OK;
    }

private:
    static constexpr HRESULT RPC_E_CANTCALLOUT_ININPUTSYNCCALL = hr(0x8001010D);

    // Sends one whole frame, then reads one whole frame. Runs with the mutex held by call, perhaps
    // on its worker thread, so nothing else touches the descriptor meanwhile.
    bool exchange(const std::string& bytes, std::string& answer)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that could end the client.
            const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        unsigned char prefix[4];
        if (!readAll(prefix, 4))
            return false;
        // The four bytes give the payload's size; a prefix that yields no length fails the
        // exchange before any buffer is sized from it.
        const auto length = wire::frameLength(prefix);
        if (!length)
            return false;
        answer.resize(*length);
        return readAll(answer.data(), *length);
    }

    bool readAll(void* buffer, size_t size)
    {
        auto* p = static_cast<char*>(buffer);
        while (size) {
            const ssize_t n = ::recv(fd_.get(), p, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the server closed its end, so a reply cut off halfway counts as a
            // failure, not as a short answer.
            if (n <= 0)
                return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

    // Held for a full request and reply, so that two threads' frames cannot mix; it also guards
    // fd_ and dead_.
    std::mutex mutex_;
    UniqueFd fd_;
    bool dead_ = false;
    // Thread id of the caller now holding the mutex, 0 when there is none. Atomic because call
    // reads it before locking.
    std::atomic<pid_t> caller_{0};
};

// ---- the object's proxy --------------------------------------------------------------------

struct ProxyTable {
    std::mutex mutex;
    std::vector<std::pair<IID, ProxyFactory>> factories;
};

ProxyTable& proxies()
{
    // Allocated once and never freed, so lookups still work while static objects are being
    // destroyed at exit.
    static ProxyTable* t = new ProxyTable;
    return *t;
}

// The lock covers only the search; the caller runs the factory after it is released, so a factory
// may itself register proxies.
ProxyFactory proxyFor(const IID& iid)
{
    auto& t = proxies();
    std::lock_guard lock(t.mutex);
    for (const auto& [known, factory] : t.factories)
        if (known == iid)
            return factory;
    return nullptr;
}

// Gives one handle back to the server. The destructors ignore the result: on a dead channel the
// call fails at once and there is nothing left to release.
HRESULT releaseHandle(Channel& channel, uint32_t handle)
{
    wire::Request request;
    request.kind = wire::Kind::Release;
    request.handle = handle;
    wire::Reply reply;
    return channel.call(request, reply);
}

// Calls `dispid` through `handle`; DISPPARAMS order in `args`.
HRESULT remoteInvoke(Channel& channel, uint32_t handle, DISPID dispid, uint16_t flags, std::vector<Variant> args,
                     bool wantResult, wire::Reply& reply)
{
    wire::Request request;
    request.kind = wire::Kind::Invoke;
    request.handle = handle;
    request.dispid = dispid;
    request.flags = flags;
    // Derived from the flags, so both kinds of property put set it and a plain call or a property
    // get leaves it false.
    request.namedPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    request.wantResult = wantResult;
    request.args = std::move(args);
    return channel.call(request, reply);
}

// The proxy of a server object: its identity and IDispatch here; typed interfaces come
// from registered proxy factories.
class RemoteObject final : public ComObject<RemoteObject, IDispatch> {
public:
    // Takes over the handle that creation returned; the destructor gives it back.
    RemoteObject(std::shared_ptr<Channel> channel, uint32_t unknownHandle)
        : ComObject(ComModule::runtime()), channel_(std::move(channel)), unknown_(unknownHandle)
    {
    }
    ~RemoteObject() override
    {
        // 0 means that no IDispatch handle was ever obtained.
        if (dispatch_)
            releaseHandle(*channel_, dispatch_);
        releaseHandle(*channel_, unknown_);
    }

    Channel& channel() { return *channel_; }

    // When the server refuses, dispatch_ stays 0, and GetIDsOfNames and Invoke then answer
    // E_NOINTERFACE without a round trip.
    HRESULT connectDispatch() { return queryRemote(IDispatch::kIid, dispatch_); }

    // Folds the two failure levels, transport and server, into one result. `handle` is written
    // only on success, and the caller then owes the server a release for it.
    HRESULT queryRemote(const IID& iid, uint32_t& handle)
    {
        wire::Request request;
        request.kind = wire::Kind::QueryInterface;
        request.handle = unknown_;
        request.iid = iid;
        wire::Reply reply;
        HRESULT h = channel_->call(request, reply);
        if (SUCCEEDED(h))
            h = reply.hr;
        if (SUCCEEDED(h))
            handle = reply.handle;
        return h;
    }

    HRESULT QueryInterface(const IID& iid, void** out) override;

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, unsigned count, LCID, DISPID* ids) override
    {
        if (!names || !ids || count == 0 || !names[0])
            return E_INVALIDARG;
        if (!dispatch_)
            return E_NOINTERFACE;
        // Only the first name goes to the server; the rest, which by COM's rules name arguments,
        // stay unknown. With count 3, ids[0] gets the member's id, ids[1] and ids[2] stay
        // DISPID_UNKNOWN, and the result is DISP_E_UNKNOWNNAME.
        for (unsigned i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        wire::Request request;
        request.kind = wire::Kind::GetIDsOfNames;
        request.handle = dispatch_;
        request.name = names[0];
        wire::Reply reply;
        HRESULT h = channel_->call(request, reply);
        if (FAILED(h))
            return h;
        if (FAILED(reply.hr))
            return reply.hr;
        ids[0] = reply.dispid;
        return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // Failures come out in three ways: a transport error as it is, a refusal before the member ran
    // as reply.hr, and the member's own failure as DISP_E_EXCEPTION with the details in `excep`.
    HRESULT Invoke(DISPID dispid, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excep, unsigned* argErr) override
    {
        if (!dispatch_)
            return E_NOINTERFACE;
        std::vector<Variant> args;
        if (params) {
            // Checked before the copy, which would otherwise read through a null array or build a
            // request above the wire's limit.
            if (params->cArgs > wire::kMaxArgs || (params->cArgs && !params->rgvarg))
                return E_INVALIDARG;
            args.assign(params->rgvarg, params->rgvarg + params->cArgs);
            for (unsigned i = 0; i < args.size(); ++i) {
                if (args[i].unknownVal()) {
                    // The index counts in rgvarg order, where the last argument comes first.
                    if (argErr)
                        *argErr = i;
                    return DISP_E_BADVARTYPE;  // objects do not cross to another process
                }
            }
        }
        wire::Reply reply;
        HRESULT h = remoteInvoke(*channel_, dispatch_, dispid, flags, std::move(args), result != nullptr, reply);
        if (FAILED(h))
            return h;
        if (argErr && !reply.memberCalled)
            *argErr = reply.argErr;
        // The member's real code survives only in scode, so a caller that passes no `excep` learns
        // just that it failed.
        if (reply.memberCalled && FAILED(reply.hr)) {
            if (excep) {
                *excep = EXCEPINFO();
                excep->bstrSource = reply.error.source;
                excep->bstrDescription = reply.error.description;
                excep->bstrHelpFile = reply.error.helpFile;
                excep->dwHelpContext = reply.error.helpContext;
                excep->scode = reply.hr;
            }
            return DISP_E_EXCEPTION;
        }
        if (FAILED(reply.hr))
            return reply.hr;
        if (result)
            *result = std::move(reply.result);
        return S_OK;
    }

private:
    std::shared_ptr<Channel> channel_;
    uint32_t unknown_;
    // Handle on the server's IDispatch, 0 when the object has none.
    uint32_t dispatch_ = 0;
};

// What a typed proxy holds: the object's proxy and a handle on one of its interfaces.
class RemoteCallsImpl final : public RemoteCalls {
public:
    RemoteCallsImpl(ComPtr<RemoteObject> object, uint32_t handle) : object_(std::move(object)), handle_(handle) {}
    // The body runs before object_ is let go, so the channel still exists when the handle is
    // released.
    ~RemoteCallsImpl() override { releaseHandle(object_->channel(), handle_); }

    // Takes arguments in their written order, unlike Invoke, and returns the member's own code
    // unchanged, putting the details in the thread's error info.
    HRESULT invoke(DISPID dispid, uint16_t flags, const std::vector<Variant>& args, Variant* result) override
    {
        wire::Reply reply;
        // DISPPARAMS order is last argument first, so {a, b, c} is sent as {c, b, a}.
        HRESULT h = remoteInvoke(object_->channel(), handle_, dispid, flags,
                                 std::vector<Variant>(args.rbegin(), args.rend()), result != nullptr, reply);
        if (FAILED(h))
            return h;
        if (FAILED(reply.hr) && reply.hasError)
            SetErrorInfo(CreateErrorInfo(reply.error).get());
        if (SUCCEEDED(reply.hr) && result)
            *result = std::move(reply.result);
        return reply.hr;
    }

private:
    ComPtr<RemoteObject> object_;
    uint32_t handle_;
};

// Interfaces implemented here are answered locally; only E_NOINTERFACE leads on to the registered
// factories.
HRESULT RemoteObject::QueryInterface(const IID& iid, void** out)
{
    const HRESULT h = ComObject::QueryInterface(iid, out);
    if (h != E_NOINTERFACE)
        return h;
    // Looked up before asking the server, so no remote handle is obtained that no proxy would own.
    const ProxyFactory factory = proxyFor(iid);
    if (!factory)
        return E_NOINTERFACE;
    uint32_t handle = 0;
    if (HRESULT q = queryRemote(iid, handle); FAILED(q))
        return q;
    // From here the RemoteCallsImpl owns the handle and releases it when destroyed, even if the
    // factory fails and drops it.
    return factory(std::make_unique<RemoteCallsImpl>(ComPtr<RemoteObject>(this), handle), out);
}

// ---- activation --------------------------------------------------------------------------

enum class Attempt { Created, NoServer, Lost, Failed };

struct Connected {
    // NoServer: nothing accepted the connection. Lost: connected, but the Create call got no
    // usable reply. Failed: the server answered with an error, kept in hr. Created: channel and
    // handle are valid.
    Attempt attempt = Attempt::NoServer;
    HRESULT hr = S_OK;
    std::shared_ptr<Channel> channel;
    uint32_t handle = 0;
};

Connected connectAndCreate(const std::string& path, const CLSID& clsid)
{
    Connected c;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 do not.
    if (path.size() >= sizeof addr.sun_path)
        return c;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return c;
    c.channel = std::make_shared<Channel>(std::move(fd));
    wire::Request request;
    request.kind = wire::Kind::Create;
    request.clsid = clsid;
    wire::Reply reply;
    if (FAILED(c.channel->call(request, reply))) {
        c.attempt = Attempt::Lost;  // the server was ending as we came
        return c;
    }
    if (FAILED(reply.hr)) {
        c.attempt = Attempt::Failed;
        c.hr = reply.hr;
        return c;
    }
    c.attempt = Attempt::Created;
    c.handle = reply.handle;
    return c;
}

// LocalServer32: a program path, quoted when it holds blanks, then arguments.
std::vector<std::string> commandLine(const std::string& command)
{
    std::vector<std::string> argv;
    // An existing file is taken whole, so an unquoted path with blanks works: "/opt/my server", if
    // it exists, becomes one argument instead of two.
    if (std::filesystem::exists(command))
        argv.push_back(command);
    else
        argv = platform::SplitCommandLine(command);
    // The customary COM switch telling a program that it was started to serve objects, not by a
    // user.
    argv.push_back("-Embedding");
    return argv;
}

// Done before the fork because execve does not search PATH, and the child may not allocate memory.
std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        // With "/usr/bin:/bin" the first piece ends at 8, the second runs from 9 to 13, the
        // string's length, and start then becomes 14, which ends the loop.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return name;
}

// Starts the server detached from us (its own session, not our child), with `readyFd` as its
// descriptor 3 for the readiness byte.
bool spawnDetached(const std::vector<std::string>& argv, int readyFd, const std::string& folder)
{
    // argv[0] must exist; commandLine ensures it by always adding a switch.
    const std::string program = findProgram(argv[0]);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TN_COM_READY_FD=", 16) != 0)
            env.emplace_back(*e);
    env.emplace_back("TN_COM_READY_FD=3");
    // These point into argv and env, so neither may change until the fork is done.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Everything the child needs, above the standard descriptors before it starts.
    UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    UniqueFd log(::open((folder + "/server.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!devNull)
        return false;
    // Copies numbered 10 or more cannot be overwritten by the child's dup2 onto 0 to 3. If readyFd
    // were 1, for example, placing /dev/null there would destroy it. The copies close on exec,
    // while the dup2 targets stay open.
    UniqueFd nullHigh(::fcntl(devNull.get(), F_DUPFD_CLOEXEC, 10));
    UniqueFd logHigh(::fcntl(log ? log.get() : devNull.get(), F_DUPFD_CLOEXEC, 10));
    UniqueFd readyHigh(::fcntl(readyFd, F_DUPFD_CLOEXEC, 10));
    if (!nullHigh || !logHigh || !readyHigh)
        return false;

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        // The second fork lets the middle process exit at once: the server is then adopted by
        // another process and never becomes our zombie.
        const pid_t server = ::fork();
        if (server != 0)
            ::_exit(server < 0 ? 1 : 0);
        ::dup2(nullHigh.get(), 0);
        ::dup2(nullHigh.get(), 1);
        ::dup2(logHigh.get(), 2);
        ::dup2(readyHigh.get(), 3);
        ::close_range(4, ~0u, 0);
        // A blocked mask and ignored signals survive execve, so the server would otherwise inherit
        // whatever this client had set.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            ::sigaction(sig, &dfl, nullptr);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    // Collects only the short-lived middle process. Its status tells whether the second fork
    // worked; a failed execve shows up later, as the ready pipe closing without a byte.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool waitReady(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Recomputed each round so that interruptions do not extend the wait. Rounding up makes a
        // remaining 0.4 ms a 1 ms poll, not a zero timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1;  // 0: the server ended (or never started) without becoming ready
    }
}

// Starts the server under the class's lock unless another client did meanwhile.
Connected startAndCreate(const std::string& folder, const std::string& socket, const CLSID& clsid,
                         const std::string& command, std::chrono::steady_clock::time_point deadline)
{
    // Held until this function returns, so other clients of the class wait here while the server
    // starts. Close-on-exec keeps the server from inheriting the lock and holding it for life.
    UniqueFd lock(::open((folder + "/" + formatGuid(clsid) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock)
        return {};
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // Tried again under the lock: whoever held it before us may have started the server, and
    // unlinking its socket would then cut it off.
    Connected c = connectAndCreate(socket, clsid);
    if (c.attempt != Attempt::NoServer)
        return c;
    ::unlink(socket.c_str());  // stale: its server is gone
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return c;
    UniqueFd readEnd(ready[0]), writeEnd(ready[1]);
    const bool spawned = spawnDetached(commandLine(command), writeEnd.get(), folder);
    // Our copy must be closed, or the pipe would never report end of file and a server that died
    // early would cost the full wait.
    writeEnd.reset();
    if (spawned && waitReady(readEnd.get(), deadline))
        return connectAndCreate(socket, clsid);
    return connectAndCreate(socket, clsid);  // perhaps another copy serves it after all
}

}  // namespace

void registerProxy(const IID& iid, ProxyFactory factory)
{
    auto& t = proxies();
    std::lock_guard lock(t.mutex);
    // Registering an interface again replaces its factory, so each IID keeps one entry.
    for (auto& entry : t.factories) {
        if (entry.first == iid) {
            entry.second = factory;
            return;
        }
    }
    t.factories.emplace_back(iid, factory);
}

HRESULT activateLocalServer(const CLSID& clsid, const std::string& command, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const std::string folder = localServerFolder();
    if (folder.empty() || command.empty())
        return CO_E_SERVER_EXEC_FAILURE;
    const std::string socket = localServerSocket(clsid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kActivationMs);
    while (std::chrono::steady_clock::now() < deadline) {
        Connected c = connectAndCreate(socket, clsid);
        if (c.attempt == Attempt::NoServer)
            c = startAndCreate(folder, socket, clsid, command, deadline);
        // The server is running and refused, so starting it again would not help; its own code
        // goes to the caller.
        if (c.attempt == Attempt::Failed)
            return c.hr;
        if (c.attempt == Attempt::NoServer)
            return CO_E_SERVER_EXEC_FAILURE;
        if (c.attempt == Attempt::Lost)
            continue;
        ComPtr<RemoteObject> object(new RemoteObject(c.channel, c.handle));
        object->connectDispatch();  // an object without IDispatch has only typed proxies
        return object->QueryInterface(iid, out);
    }
    return CO_E_SERVER_EXEC_FAILURE;
}

}  // namespace tn::com
