#pragma once
// The program lumeo once it shows a window: Qt, the start and quit orders (AppStartup,
// AppShutdown), the window "lumeo" on the window bus with its handler, the tray icon, the
// menu commands' routing and the restarts. UI thread only (the thread that calls
// RunLumeoWindow).

#include <cstdint>
#include <string>

#include "platform/WinBus.h"
#include "standalone-player/LumeoCore.h"

namespace tn::lumeo {

// The tray icon's message to the window; lParam is the mouse message.
inline constexpr uint32_t WM_TRAYICON = 0x8064;
inline constexpr int64_t WM_LBUTTONDOWN = 0x0201;
inline constexpr int64_t WM_RBUTTONDOWN = 0x0204;
// WM_COMMAND's notification that the text-input control lost the focus.
inline constexpr uint32_t kInputLostFocus = 0x0200;

// Start kinds of AppStartup.
enum StartKind { kNormalStart = 0, kSkinApplied = 1, kColoursApplied = 2, kFontApplied = 3, kScreenModeChanged = 4 };

// Starts Qt (xcb unless QT_QPA_PLATFORM says otherwise), runs AppStartup with the command text,
// puts the window "lumeo" on the bus and runs the message loop until a quit; then AppShutdown.
// 0 after a quit, 1 when no skin layout file could be opened (the files tried on stderr).
int RunLumeoWindow(const std::string& command);

// The program's state; valid while RunLumeoWindow runs.
LumeoCore& Core();

// The start order; 0 (with everything it made undone) when no skin layout file opens.
int AppStartup(const std::string* commandLine, int startKind);
// The quit order, once per start; 1.
int AppShutdown();
// Quits and starts again of that kind once the handler that asks has returned.
void RequestRestart(int startKind);
// Ends the message loop (the quit message).
void PostQuit();

// The window's messages from the bus and the tray.
platform::LRESULT MainWindowHandler(const platform::BusMessage& message);
// An event offered to the toolbar first, then to the current page (event codes of the pages:
// 10 button, 20 check box, ..., 273 menu command with the identifier in b). 1 when taken.
int RouteCommand(int code, int sprite, float a, float b);

void AddTrayIcon();
void RemoveTrayIcon();

}  // namespace tn::lumeo
