#pragma once
// Drives a UiDispatcher from the Qt event loop of the thread that creates it.

#include <QObject>

#include <atomic>
#include <functional>

#include "platform/Thread.h"

namespace tn::platform::qt {

// Create one on the Qt UI thread (after the QCoreApplication): it binds the dispatcher to
// that thread and pumps it whenever something is posted. Destroy it on the same thread;
// calls posted afterwards wait for the next pump.
class QtUiPump : public QObject {
    Q_OBJECT
public:
    explicit QtUiPump(UiDispatcher& dispatcher = UiDispatcher::instance(),
                      QObject* parent = nullptr);
    ~QtUiPump() override;

    // Pumps only while `open` says so; what is posted meanwhile waits in the dispatcher.
    // Whoever opens the gate calls schedule() afterwards. UI thread.
    void setGate(std::function<bool()> open) { gate_ = std::move(open); }
    // Queues one pump on the UI thread. Any thread.
    void schedule();

private:
    void pumpNow();

    UiDispatcher& dispatcher_;
    std::function<bool()> gate_;
    std::atomic<bool> scheduled_{false};
};

}  // namespace tn::platform::qt
