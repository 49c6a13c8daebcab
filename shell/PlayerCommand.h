#pragma once
// What the program tells a running stand-alone player: before it deletes a file, the player
// drops it from its playlist and lets go of it (":d " and the path, WM_COPYDATA with dwData 0
// to the window of class "lumeo"). Paths stay native between our processes; the player
// compares them byte for byte. Any thread; the call waits until the player handled the text.

#include <string>
#include <string_view>

namespace tn {

// ":d " followed by the path.
std::string PlayerDropText(std::string_view path);

// Sends the drop to a running player; nothing (false) when there is none.
bool PlayerDropFile(const std::string& path);

// Starts the user's web browser with the URL (the registered browser command, else the
// desktop's opener), the URL one argument whatever it holds. 0 when it started, else an errno.
int OpenUrlInBrowser(const std::string& url);

}  // namespace tn
