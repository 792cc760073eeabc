// The installer script.
#pragma once

// Shows the menu, reads the key that chooses the target drive, and runs the installation.
// Never returns: every path ends in terminate.
[[noreturn]] void install_main();
