// CHILDX.EXE: the child test program behind an MZ header (its protocol is in child.h).
#include "child.h"

extern "C" void program_main() { child::main("CHILDX"); }
