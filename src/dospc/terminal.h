// The interactive front end: the emulated screen drawn in the terminal, keys read from it.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "dospc/screen_painter.h"
#include "dospc/stream_keys.h"
#include "dospc/terminal_keys.h"
#include "dospc/terminal_kind.h"

namespace dospc {

// Whether stdin and stdout are a terminal.
bool terminal_available();
// Runs the program with the screen in the terminal; restores the terminal on every way out and
// leaves the program's last screen on it.
RunResult run_interactive(Machine& m, const std::string& program, const std::string& tail);

}  // namespace dospc
