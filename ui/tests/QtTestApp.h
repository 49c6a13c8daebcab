#pragma once
// The one QApplication of a Qt test binary (offscreen unless the environment says otherwise),
// and a wait that serves its events until a condition holds.

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>

#include "ui/Fonts.h"
#include "platform/qt/WebEngine.h"

namespace tn::ui::testing {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "tn_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        platform::PrepareWebEngine();
        auto* a = new QApplication(argc, argv);
        InstallFontMap();
        return a;
    }();
    return *app;
}

// Serves events until done() or timeoutMs passed; returns done().
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    qtApp();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return done();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace tn::ui::testing
