/*
 * Counts objects and locks per module with atomics, and runs the module's idle handler when a
 * decrement leaves both at zero. Modules enter a mutex-guarded process table on construction and
 * leave it on destruction. The process-wide sum walks that table under the same mutex.
 */
#include "platform/com/Module.h"

#include <algorithm>
#include <vector>

namespace tn::com {

namespace {

struct ModuleTable {
    std::mutex mutex;
    std::vector<ComModule*> modules;
};

ModuleTable& table()
{
    // Never destroyed: modules of unloaded libraries leave it in their destructors, which
    // may run after this library's own statics during exit.
    static ModuleTable* t = new ModuleTable;
    return *t;
}

}  // namespace

ComModule::ComModule(std::string name) : name_(std::move(name))
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.modules.push_back(this);
}

ComModule::~ComModule()
{
    setIdleHandler({});
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.modules.erase(std::remove(t.modules.begin(), t.modules.end(), this), t.modules.end());
}

void ComModule::objectCreated() { objects_.fetch_add(1); }

void ComModule::objectDestroyed()
{
    // fetch_sub returns the old count, so 1 gives left == 0. When the last object and the last
    // lock go at once on two threads, both may notify.
    const long left = objects_.fetch_sub(1) - 1;
    if (left == 0 && locks_.load() == 0)
        notifyIdle();
}

void ComModule::lock() { locks_.fetch_add(1); }

void ComModule::unlock()
{
    const long left = locks_.fetch_sub(1) - 1;
    if (left == 0 && objects_.load() == 0)
        notifyIdle();
}

void ComModule::setIdleHandler(std::function<void()> handler)
{
    std::lock_guard lock(handlerMutex_);
    idleHandler_ = std::move(handler);
}

void ComModule::notifyIdle()
{
    // The handler runs with this mutex held, so it must not call setIdleHandler on the same
    // module.
    std::lock_guard lock(handlerMutex_);
    if (idleHandler_)
        idleHandler_();
}

ComModule& ComModule::runtime()
{
    static ComModule* module = new ComModule("runtime");
    return *module;
}

ModuleCounts processModuleCounts()
{
    // Must come before the table lock: the first call constructs a module, and that constructor
    // takes the same mutex.
    ComModule::runtime();  // listed even before its first object
    ModuleCounts counts;
    auto& t = table();
    std::lock_guard lock(t.mutex);
    for (ComModule* m : t.modules) {
        const long objects = m->objects(), locks = m->locks();
        counts.objects += objects;
        counts.locks += locks;
        if (objects || locks)
            counts.busy += m->name() + ": " + std::to_string(objects) + "/" + std::to_string(locks) + " ";
    }
    return counts;
}

}  // namespace tn::com
