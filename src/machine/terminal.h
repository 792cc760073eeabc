// The interactive front end: the emulated screen drawn in the terminal, keys read from it.
#pragma once
#include <string>

#include "machine.h"

namespace dospc {

// Whether stdin and stdout are a terminal.
bool terminal_available();
// Runs the program with the screen in the terminal; restores the terminal on every way out and
// then prints the DOS prompt of the final drive and directory.
RunResult run_interactive(Machine& m, const std::string& program, const std::string& tail);

}  // namespace dospc
