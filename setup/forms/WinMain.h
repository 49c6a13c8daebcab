#pragma once
// The setup program's entry: the crash filter and the run log, the switches (setup/SetupProgram.h),
// and with "-Embedding" the install classes served on the Qt loop until their last object goes;
// then the end-of-run error report. RegServer, UnregServer and Uninstall end without a report.
// Main thread.

namespace tn::setup::forms {

int SetupWinMain(int argc, char** argv);

}  // namespace tn::setup::forms
