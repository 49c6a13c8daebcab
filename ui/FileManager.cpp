/*
 * Sends one asynchronous ShowItems call over D-Bus and leaves the outcome to a watcher that
 * outlives the function. The fallback runs either before the function returns, when the bus is not
 * connected, or later from the watcher's finished signal.
 */
#include "ui/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>

namespace tn::ui {

namespace {

constexpr int kAnswerWaitMs = 10000;

}  // namespace

void ShowFileInFolder(const QString& path, std::function<void()> fallback, const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        if (fallback) fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();  // no start-up id
    // The bus may start a file manager for the name; the window is not held meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerWaitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                         // A call that times out after kAnswerWaitMs finishes with an error too,
                         // so it also ends here.
                         if (w->isError() && fallback) fallback();
                         // The watcher has no parent and is still emitting its signal, so it is
                         // deleted from the event loop.
                         w->deleteLater();
                     });
}

}  // namespace tn::ui
