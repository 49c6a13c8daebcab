#pragma once
// What a program must do before its QApplication exists so that web pages can be shown in it:
// the engine shares one GL context among its views; Chromium's sandbox refuses to start as root
// (CI and the test machines run as root), so it is switched off there, with a warning; and
// pages are drawn in software: where the GPU process cannot start (no GPU, a virtual or remote
// X server) pages would stay blank, and ours are plain. Flags the user sets for the engine stay
// as they are.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tn::platform {

inline void PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Said on stderr when this program is the one switching it off, so once per process; a
    // value the user set stands and is not remarked on.
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        std::fputs("Running as root: web pages are shown without the browser engine's sandbox.\n", stderr);
    }
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
}

}  // namespace tn::platform
