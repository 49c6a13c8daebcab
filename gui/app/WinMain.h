#pragma once
// The program's entry: the login token from the command line, the single-instance check, the
// windows, the log-in, then the event loop. The process ends inside the quit dialog's quit-now
// action (SIGTERM and the end of the desktop session lead there too). Main thread only.

namespace tn::forms {

// argv[1..] joined by blanks is the token; Qt gets only the program name. Returns the exit code
// (0) when the program ends without a window: no token, or another copy runs.
int WinMain(int argc, char** argv);

// Whether a copy of the program already runs: the single-instance mutex exists and another
// process shows the application window "TApplication" captioned "Tavenora".
bool FindPreviousInstance();

// SIGSEGV and SIGBUS end the process at once and silently (off with TAVENORA_NO_CRASH_FILTER
// and in sanitizer builds, whose reports come first).
void InstallTopLevelExceptionFilter();

}  // namespace tn::forms
