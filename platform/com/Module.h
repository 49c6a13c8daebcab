#pragma once
// Object and lock counts per module, and the process's table of modules.
//
// Every library or program that implements objects has one ComModule (a static object of
// its own). Its objects count themselves in it from construction to destruction; clients'
// IClassFactory::LockServer calls count as locks. An in-process server may be unloaded when
// both are zero (DllCanUnloadNow); a local server ends then.
//
// The table of modules lives in the shared runtime, so it is one per process whatever
// loaded the module. All calls are safe from any thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace tn::com {

class ComModule {
public:
    explicit ComModule(std::string name);
    ~ComModule();
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    const std::string& name() const { return name_; }

    void objectCreated();
    void objectDestroyed();
    void lock();
    void unlock();

    long objects() const { return objects_.load(); }
    long locks() const { return locks_.load(); }
    bool idle() const { return objects() == 0 && locks() == 0; }

    // Called, on the thread that made the change, each time the last object or lock goes.
    // Empty removes it; once that returns the old handler is no longer running.
    void setIdleHandler(std::function<void()> handler);

    // The runtime's own module: proxies, error objects, type information.
    static ComModule& runtime();

private:
    void notifyIdle();

    std::string name_;
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
    std::mutex handlerMutex_;
    std::function<void()> idleHandler_;
};

struct ModuleCounts {
    long objects = 0;
    long locks = 0;
    std::string busy;  // "name: objects/locks" of every module that is not idle
};

// The sum over every module of the process.
ModuleCounts processModuleCounts();

}  // namespace tn::com
