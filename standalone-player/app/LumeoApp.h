#pragma once
// The program lumeo once it shows a window: Qt, the window "lumeo" on the window bus, the tray
// icon, SIGTERM, and LumeoProgram (the start and quit orders, the sprite window, the toolbar,
// the pages, the menus and the input) around the core. UI thread only (the thread that calls
// RunLumeoWindow).

#include <string>

namespace tn::lumeo {

// Starts Qt (xcb unless QT_QPA_PLATFORM says otherwise), puts the window "lumeo" on the bus (shown
// there once the window painted its first frame; its messages held until the start is over),
// runs AppStartup with the command text and the message loop until a quit; then AppShutdown.
// 0 after a quit, 1 when no skin layout file could be opened (the files tried on stderr).
int RunLumeoWindow(const std::string& command);

}  // namespace tn::lumeo
