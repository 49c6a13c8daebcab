#pragma once
// What a program must do before its QApplication exists so that web pages can be shown in it:
// the engine shares one GL context among its views; Chromium's sandbox refuses to start as root
// (CI and the test machines run as root), so it is switched off there; and pages are drawn in
// software: where the GPU process cannot start (no GPU, a virtual or remote X server) pages
// would stay blank, and ours are plain. Flags the user sets for the engine stay as they are.

#include <QCoreApplication>

#include <cstdlib>
#include <unistd.h>

namespace tn::platform {

inline void PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
}

}  // namespace tn::platform
