#pragma once
// lumeo's entry before any window: one copy per user. A second copy hands its command line to
// the running one's window "lumeo" (WM_COPYDATA, dwData 0) and ends; "/c" makes the running copy
// quit and starts afresh with the settings and the file class written anew. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "standalone-player/LumeoPaths.h"

namespace tn::lumeo {

// The window a second copy looks for.
inline constexpr char kWindowClass[] = "lumeo";

// The command text of a command line: the arguments joined by blanks, a relative path (alone,
// or after ":a", ":f", ":d" or ":r") made absolute against `cwd`, in CP949. nullopt when CP949
// cannot hold it.
std::optional<std::string> CommandText(const std::vector<std::string>& args, const std::string& cwd);

// Starts the window with the command text, holding the single-instance name; returns the
// process's exit code.
using RunWindowFn = std::function<int(const std::string& command, platform::NamedMutex& instance)>;

// The entry: 0 after a hand-off the running copy took (or with nothing to hand it), 1 when it
// refused the text or the text could not be made; otherwise what `run` returns. A copy that
// starts while another is starting waits (at most 10 s) for that one's window.
int PlayerWinMain(const std::vector<std::string>& args, const LumeoPaths& paths, const RunWindowFn& run);

}  // namespace tn::lumeo
