#pragma once
// What a program must do before its QApplication exists so that web pages can be shown in it:
// the engine shares one GL context among its views; Chromium's sandbox refuses to start as root
// (CI and the test machines run as root), so it is switched off there; and pages are drawn in
// software: where the GPU process cannot start (no GPU, a virtual or remote X server) pages
// would stay blank, and ours are plain. Flags the user sets for the engine stay as they are.

#include <QCoreApplication>

#include <cstdlib>
#include <unistd.h>

#include "platform/ProcScan.h"

namespace tn::platform {

inline void PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
}

// For a program that ends without shutting the engine down (through _exit, or with its
// application never destroyed): the engine's helper processes, its zygotes and the pages'
// renderers, would be left to find out on their own that it is gone, which can take many
// seconds, and meanwhile hold the output the program was given. Ends them, waiting up to 2 s.
inline void EndWebEngineHelpers()
{
    EndDescendants("QtWebEngineProcess", 2000);
}

}  // namespace tn::platform
