#pragma once
// Showing a file in the desktop's file manager, selected in its folder: the file manager is
// asked through org.freedesktop.FileManager1.ShowItems on the session bus, without waiting for
// its answer. UI thread.

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace tn::ui {

// Asks for `path` (a local file) to be shown. When no file manager answers (no bus, nobody owns
// the name, an error or no answer within 10 s), `fallback` runs instead, once, on this thread.
void ShowFileInFolder(const QString& path, std::function<void()> fallback,
                      const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace tn::ui
