#pragma once
// The one application of the Qt test binary, made on first use: a QApplication, so that the
// dialog tests can show widgets (on the offscreen platform).

#include <QApplication>

namespace tn::platform::testing {

inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "tn_platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QApplication(argc, argv);
    return *app;
}

}  // namespace tn::platform::testing
