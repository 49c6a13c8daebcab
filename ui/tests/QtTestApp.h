#pragma once
// The one QApplication of a Qt test binary (offscreen unless the environment says otherwise),
// and a wait that serves its events until a condition holds.

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "platform/qt/tests/QtApp.h"

namespace tn::ui::testing {

inline QApplication& qtApp() {
    static QApplication* app = [] {
        // A binary whose first fixture made a bare QGuiApplication has no widgets to test.
        auto* a = qobject_cast<QApplication*>(&platform::testing::qtApp());
        if (!a) qFatal("the test binary already holds a QGuiApplication: widgets need a QApplication");
        InstallFontMap();
        SetUpPainting();  // as the programs paint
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
