#pragma once
// The one QCoreApplication of the Qt test binary, made on first use.

#include <QCoreApplication>

namespace tn::platform::testing {

inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "tn_platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

}  // namespace tn::platform::testing
