#pragma once
// Drives a UiDispatcher from the Qt event loop of the thread that creates it.

#include <QObject>

#include <atomic>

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

private:
    void schedule();
    void pumpNow();

    UiDispatcher& dispatcher_;
    std::atomic<bool> scheduled_{false};
};

}  // namespace tn::platform::qt
