#pragma once
// Local servers: a program started with "-Embedding" that serves its classes to other
// processes of the same user, and the proxies through which clients call it.
//
// The server listens on one Unix socket per class in the 0700 folder "tavenora/com" of the
// runtime folder. Its class objects are multiple-use: every client that connects may create
// objects. Frames are read on an I/O thread; every call runs on the UI thread through the
// UiDispatcher, one at a time per object (a call that pumps lets calls to other objects in).
// When a client goes away, the references it held are released. The server ends once its
// module has no object and no lock left and no client is connected (an object's reference to
// itself keeps it alive).
//
// Clients reach it through CoCreateInstance or the elevation moniker (Activation.h): they
// connect, or, when nothing listens, start LocalServer32 with "-Embedding" under a per-class
// lock and wait up to 10 s for it (else CO_E_SERVER_EXEC_FAILURE). A call waits for as long as
// the server lives; a server that dies during a call fails it with RPC_S_CALL_FAILED, and
// every later call with RPC_S_SERVER_UNAVAILABLE. IDispatch works for every object; other
// interfaces need a typed proxy (registerProxy).

#include "platform/Thread.h"
#include "platform/com/Object.h"
#include "platform/com/Variant.h"
#include "platform/com/Registration.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tn::com {

class LocalServer {
public:
    // Construct on the UI thread. Calls run on `ui`'s thread.
    explicit LocalServer(ComModule& module, platform::UiDispatcher& ui = platform::UiDispatcher::instance());
    // Stops serving (stop()).
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Before start().
    void addClass(const CLSID& clsid, ObjectCreator create);
    // Runs on the UI thread once the server should end. Before start().
    void setOnEnd(std::function<void()> onEnd);

    // Listens on every class's socket (replacing a stale one; a class another live server
    // already serves is skipped) and tells the activating client that it is ready. False
    // when no socket could be had. UI thread.
    bool start();
    // Stops listening, closes every connection and drops what the clients held. UI thread.
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The "-Embedding" life of a program without a loop of its own: serves on an ApartmentLoop
// until the server ends. 0, or 1 when it could not listen. UI thread.
int serveEmbedding(LocalServer& server);

// Where local servers listen: "tavenora/com" in the runtime folder, made 0700 (empty when
// no private folder can be had).
std::string localServerFolder();
std::string localServerSocket(const CLSID& clsid);

// Starts the local server of a class (its LocalServer32 command) or connects to the running
// one, and creates an object. What CoCreateInstance and CoGetObject use.
HRESULT activateLocalServer(const CLSID& clsid, const std::string& command, const IID& iid, void** out);

// ---- typed proxies -----------------------------------------------------------------------

// What a typed proxy calls to reach the server object through its interface.
class RemoteCalls {
public:
    virtual ~RemoteCalls() = default;
    // Invokes `dispid` on the server object: the member's own HRESULT (S_FALSE kept; a failing
    // member's error information becomes the thread's). Arguments in declaration order.
    virtual HRESULT invoke(DISPID dispid, uint16_t flags, const std::vector<Variant>& args, Variant* result) = 0;
};

// Makes the typed proxy of one interface: an object (of the runtime module) that implements
// the interface by calling `calls`, which it keeps for its life; *out gets the interface.
// The proxy answers only for that interface and the ones it extends.
using ProxyFactory = HRESULT (*)(std::unique_ptr<RemoteCalls> calls, void** out);
// Any thread, before the proxies are needed.
void registerProxy(const IID& iid, ProxyFactory factory);

}  // namespace tn::com
