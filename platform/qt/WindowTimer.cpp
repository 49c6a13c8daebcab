#include "platform/qt/WindowTimer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <map>

namespace tn::platform::qt {

namespace {

// The timers of one window, a child of it so they go with it.
class WindowTimers final : public QObject {
public:
    explicit WindowTimers(QWidget* window) : QObject(window), window_(window) { setObjectName(kName); }
    static constexpr const char* kName = "tn-window-timers";

    void set(uint32_t id, uint32_t intervalMs)
    {
        QTimer*& timer = timers_[id];
        if (!timer) {
            timer = new QTimer(this);
            QObject::connect(timer, &QTimer::timeout, this, [this, id] {
                // Sent as the tick comes: a handler may kill this timer or close the window.
                QPointer<QWidget> window = window_;
                WindowTimerEvent event(id);
                if (window)
                    QCoreApplication::sendEvent(window, &event);
            });
        }
        timer->start(int(std::min<uint32_t>(intervalMs, INT32_MAX)));
    }
    bool kill(uint32_t id)
    {
        auto at = timers_.find(id);
        if (at == timers_.end())
            return false;
        at->second->stop();
        at->second->deleteLater();
        timers_.erase(at);
        return true;
    }

private:
    QWidget* window_;
    std::map<uint32_t, QTimer*> timers_;
};

WindowTimers* TimersOf(QWidget* window, bool make)
{
    // Found by name: the holder is no meta-object class of its own.
    auto* timers = static_cast<WindowTimers*>(window->findChild<QObject*>(WindowTimers::kName, Qt::FindDirectChildrenOnly));
    if (!timers && make)
        timers = new WindowTimers(window);
    return timers;
}

}  // namespace

// A fixed number rather than a registered one: a host and a component library each carry their
// own copy of this code and must agree on it.
QEvent::Type WindowTimerEvent::type() { return QEvent::Type(QEvent::User + 0x7A1); }

bool SetWindowTimer(WId window, uint32_t id, uint32_t intervalMs)
{
    QWidget* w = window ? QWidget::find(window) : nullptr;
    if (!w || intervalMs == 0)
        return false;
    TimersOf(w, true)->set(id, intervalMs);
    return true;
}

bool KillWindowTimer(WId window, uint32_t id)
{
    QWidget* w = window ? QWidget::find(window) : nullptr;
    WindowTimers* timers = w ? TimersOf(w, false) : nullptr;
    return timers && timers->kill(id);
}

}  // namespace tn::platform::qt
