#pragma once
// The one Qt application of a benchmark binary, made on first use: offscreen unless the
// environment names a platform, so figures do not depend on a display.

#include <QCoreApplication>

#include <cstdlib>

namespace tn::bench {

// `App` is QApplication for widgets, QGuiApplication where painting images is enough; an
// application that already exists is kept (Qt allows one per process).
template <class App>
void EnsureQtApp()
{
    static int argc = 1;
    static char name[] = "tn_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new App(argc, argv);
}

}  // namespace tn::bench
