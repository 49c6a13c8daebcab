#include "platform/qt/QtUiPump.h"

#include <QMetaObject>

namespace tn::platform::qt {

QtUiPump::QtUiPump(UiDispatcher& dispatcher, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher) {
    dispatcher_.bindCurrentThread();
    dispatcher_.setWakeHandler([this] { schedule(); });
    schedule();  // whatever was posted before we existed
}

QtUiPump::~QtUiPump() {
    // Once this returns no poster calls schedule() any more; queued pumps die with us.
    dispatcher_.setWakeHandler({});
}

void QtUiPump::schedule() {
    // One queued pump at a time, however many posts arrive meanwhile.
    if (!scheduled_.exchange(true))
        QMetaObject::invokeMethod(this, &QtUiPump::pumpNow, Qt::QueuedConnection);
}

void QtUiPump::pumpNow() {
    scheduled_.store(false);
    if (gate_ && !gate_()) return;
    // Calls posted while these run schedule another round, so a busy queue cannot starve
    // the rest of the event loop.
    dispatcher_.pump();
}

}  // namespace tn::platform::qt
