// Running program code natively as a process of the emulated PC (tests, fuzzers, debuggers).
#pragma once
#include <functional>

#include "dos/machine.h"

namespace hosted {

// Runs `main` as a native process of the machine, loaded as if from `path`: it has a PSP, an
// environment block, a memory block and a DTA; every platform call goes to this machine;
// children it starts run on the machine's CPU. Returns when the program terminates (or returns)
// or the machine halts. `main` is any callable: a lambda hands the program its parameters
// through its capture.
dospc::RunResult run(dospc::Machine& m, const std::function<void()>& main, const char* path = "A:\\NATIVE.COM");

}  // namespace hosted
