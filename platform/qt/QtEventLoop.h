#pragma once
// EventLoop on the Qt event loop of the thread that creates it (QSocketNotifier, QTimer,
// queued calls).

#include <QObject>
#include <QPointer>

#include <memory>
#include <unordered_map>

#include "platform/EventLoop.h"

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace tn::platform::qt {

class QtEventLoop : public QObject, public EventLoop {
    Q_OBJECT
public:
    explicit QtEventLoop(QObject* parent = nullptr);
    ~QtEventLoop() override;

    Id addReadWatch(int fd, Handler handler) override;
    Id addWriteWatch(int fd, Handler handler) override;
    void setWatchEnabled(Id watch, bool enabled) override;
    void removeWatch(Id watch) override;
    Id addTimer(uint32_t intervalMs, bool repeating, Handler handler) override;
    void removeTimer(Id timer) override;
    void post(Handler fn) override;
    // Runs a nested QEventLoop until quit(). In the program the application's own loop
    // serves the watches; run() is for hosts and tests.
    void run() override;
    void quit() override;

private:
    struct Watch;
    struct Timer;
    Id addWatch(int fd, bool write, Handler handler);
    void quitHere();

    Id nextId_ = 1;
    std::unordered_map<Id, std::unique_ptr<Watch>> watches_;
    std::unordered_map<Id, std::unique_ptr<Timer>> timers_;
    QPointer<QEventLoop> running_;
    bool quitPending_ = false;
    bool quitting_ = false;  // no watch handler runs once quit() was called
};

}  // namespace tn::platform::qt
