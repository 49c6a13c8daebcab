// tavenora TOKEN: the music-sharing program. The whole command line is the login token the
// starter passes; without one the program ends at once.

#include "gui/app/WinMain.h"

int main(int argc, char** argv) { return tn::forms::WinMain(argc, argv); }
