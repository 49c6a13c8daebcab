#pragma once
// The one Qt application of a test or benchmark binary, made on first use: offscreen unless the
// environment names a platform, and ready for web pages.

#include <QApplication>
#include "platform/qt/WebEngine.h"

#include <cstdlib>

namespace tn::platform::testing {

// `App` is QApplication for widgets, QGuiApplication where painting images is enough; an
// application that already exists is kept (Qt allows one per process).
template <class App = QApplication>
QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "tn_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        if (QCoreApplication::instance())
            return QCoreApplication::instance();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        PrepareWebEngine();
        // The application lives until the process ends, so the engine is never shut down.
        std::atexit(EndWebEngineHelpers);
        return static_cast<QCoreApplication*>(new App(argc, argv));
    }();
    return *app;
}

}  // namespace tn::platform::testing
