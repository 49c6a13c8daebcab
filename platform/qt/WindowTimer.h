#pragma once
// Timers a host sets on a window by its handle, each under an id of its own choosing: the
// window receives a WindowTimerEvent with the id every interval until the timer is killed or
// the window goes. Setting an id again restarts it with the new interval. UI thread only.

#include <QEvent>
#include <QWidget>

#include <cstdint>

namespace tn::platform::qt {

class WindowTimerEvent final : public QEvent {
public:
    explicit WindowTimerEvent(uint32_t id) : QEvent(type()), id_(id) {}
    static QEvent::Type type();
    uint32_t id() const { return id_; }

private:
    uint32_t id_;
};

// False when the handle is no widget of this process or the interval is 0.
bool SetWindowTimer(WId window, uint32_t id, uint32_t intervalMs);
// False when the window has no timer of that id.
bool KillWindowTimer(WId window, uint32_t id);

}  // namespace tn::platform::qt
