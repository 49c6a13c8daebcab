#pragma once
// The one Qt application of a benchmark binary, made on first use: offscreen unless the
// environment names a platform, so figures do not depend on a display.

#include <QCoreApplication>

#include <cstdlib>

namespace tn::bench {

// `App` is QApplication for widgets, QGuiApplication where painting images is enough.
template <class App>
void EnsureQtApp()
{
    static int argc = 1;
    static char name[] = "tn_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return static_cast<QCoreApplication*>(new App(argc, argv));
    }();
    (void)app;
}

}  // namespace tn::bench
