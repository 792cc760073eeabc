// CHILD.COM: the child test program as a .COM file (its protocol is in child.h).
#include "child.h"

extern "C" void program_main() { child::main("CHILD"); }
