/*
 * Runs file descriptor watches, timers and posted calls on the Qt loop of the owning thread.
 * Watches and timers sit in maps under ids from one shared counter, and the Qt callbacks capture
 * the id and look the entry up again when they fire, so a removed entry is simply not found. The
 * run and quit state is touched on the owning thread only; a quit from elsewhere is queued over to
 * it.
 */
#include "platform/qt/QtEventLoop.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace tn::platform::qt {

// Handlers are shared so that one removed while it runs stays alive until it returns; the
// Qt objects are released with deleteLater for the same reason.
struct QtEventLoop::Watch {
    QSocketNotifier* notifier;
    std::shared_ptr<Handler> handler;
};

struct QtEventLoop::Timer {
    QTimer* timer;
    std::shared_ptr<Handler> handler;
};

QtEventLoop::QtEventLoop(QObject* parent) : QObject(parent) {}

QtEventLoop::~QtEventLoop() {
    // The notifiers and timers have no QObject parent, so whatever is still in the maps must be
    // deleted here.
    for (auto& [id, w] : watches_) {
        w->notifier->setEnabled(false);
        delete w->notifier;
    }
    for (auto& [id, t] : timers_)
        delete t->timer;
}

EventLoop::Id QtEventLoop::addWatch(int fd, bool write, Handler handler) {
    const Id id = nextId_++;
    auto watch = std::make_unique<Watch>();
    watch->notifier = new QSocketNotifier(fd, write ? QSocketNotifier::Write : QSocketNotifier::Read);
    watch->handler = std::make_shared<Handler>(std::move(handler));
    QObject::connect(watch->notifier, &QSocketNotifier::activated, this, [this, id] {
        auto it = watches_.find(id);
        if (quitting_ || it == watches_.end() || !it->second->notifier->isEnabled())
            return;  // level-triggered: a skipped watch fires again in the next run
        // This copy keeps the function alive if the handler removes its own watch, which erases
        // the map entry.
        std::shared_ptr<Handler> h = it->second->handler;
        (*h)();
    });
    watches_.emplace(id, std::move(watch));
    return id;
}

EventLoop::Id QtEventLoop::addReadWatch(int fd, Handler handler) {
    return addWatch(fd, false, std::move(handler));
}

EventLoop::Id QtEventLoop::addWriteWatch(int fd, Handler handler) {
    return addWatch(fd, true, std::move(handler));
}

void QtEventLoop::setWatchEnabled(Id watch, bool enabled) {
    auto it = watches_.find(watch);
    if (it != watches_.end())
        it->second->notifier->setEnabled(enabled);
}

void QtEventLoop::removeWatch(Id watch) {
    auto it = watches_.find(watch);
    if (it == watches_.end())
        return;
    // Disabled at once, because deleteLater leaves the notifier in place until control returns to
    // the event loop.
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    watches_.erase(it);
}

EventLoop::Id QtEventLoop::addTimer(uint32_t intervalMs, bool repeating, Handler handler) {
    const Id id = nextId_++;
    auto timer = std::make_unique<Timer>();
    timer->timer = new QTimer();
    timer->timer->setTimerType(Qt::PreciseTimer);
    timer->timer->setSingleShot(!repeating);
    // QTimer takes an int, so 3,000,000,000 ms is cut to 2,147,483,647 instead of turning
    // negative.
    timer->timer->setInterval(int(std::min<uint32_t>(intervalMs, INT32_MAX)));
    timer->handler = std::make_shared<Handler>(std::move(handler));
    QObject::connect(timer->timer, &QTimer::timeout, this, [this, id, repeating] {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        std::shared_ptr<Handler> h = it->second->handler;
        // A one-shot entry goes before its handler runs: the id is already dead inside the
        // handler, and removing it there does nothing.
        if (!repeating)
            removeTimer(id);
        (*h)();
    });
    timer->timer->start();
    timers_.emplace(id, std::move(timer));
    return id;
}

void QtEventLoop::removeTimer(Id timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end())
        return;
    it->second->timer->stop();
    it->second->timer->deleteLater();
    timers_.erase(it);
}

void QtEventLoop::post(Handler fn) {
    if (!fn)
        return;
    // Queued even when called on the owning thread, so the function never runs inside post()
    // itself.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtEventLoop::run() {
    // A quit that came while nothing was running is used up here: this run returns without
    // handling events, and the next one runs normally.
    if (quitPending_) {
        quitPending_ = false;
        return;
    }
    QEventLoop loop;
    running_ = &loop;
    quitting_ = false;
    loop.exec();
    running_ = nullptr;
    quitting_ = false;
    quitPending_ = false;
}

void QtEventLoop::quitHere() {
    if (running_) {
        quitting_ = true;
        running_->exit();
    } else {
        quitPending_ = true;
    }
}

void QtEventLoop::quit() {
    // From another thread the quit queues behind what that thread posted earlier, so those calls
    // run first.
    if (QThread::currentThread() == thread())
        quitHere();
    else
        QMetaObject::invokeMethod(this, [this] { quitHere(); }, Qt::QueuedConnection);
}

}  // namespace tn::platform::qt
