#pragma once
// The one application of the Qt test binary, made on first use: a QApplication, so that the
// dialog and window tests can show widgets (offscreen unless the environment names a platform).

#include <QApplication>
#include "platform/qt/WebEngine.h"

#include <cstdlib>

namespace tn::platform::testing {

inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "tn_platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        if (QCoreApplication::instance())
            return QCoreApplication::instance();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        PrepareWebEngine();
        return static_cast<QCoreApplication*>(new QApplication(argc, argv));
    }();
    return *app;
}

}  // namespace tn::platform::testing
