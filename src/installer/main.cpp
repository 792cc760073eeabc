// INSTALL.COM's entry.
#include "installer.h"
#include "platform/platform.h"

extern "C" void program_main() { install_main(); }
