// TNSetup: the setup program, also the local server of its install class.
//
//   TNSetup -RegServer | -UnregServer        registers or unregisters its classes
//   TNSetup -Uninstall -NAME                 removes the installation the entry NAME records
//   TNSetup -Embedding                       started by a client to serve its classes
//
// Switches begin with "-" or "/", in any case.

#include "setup/forms/WinMain.h"

int main(int argc, char** argv) { return tn::setup::forms::SetupWinMain(argc, argv); }
