// The critical-error prompt: what DOS asks when a drive cannot be used as a call needs it
// ("Not ready reading drive A", "Write protect error writing drive A").
#pragma once
#include <cstdint>

namespace dospc {

class Machine;

// Why a drive cannot be used.
enum class CriticalError : uint8_t { NotReady, WriteProtected };

// The answers of DOS's critical-error handler (INT 24h's AL).
enum class CriticalAnswer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

// Shows "<what> drive X" and asks Abort, Retry, Fail? (Abort, Retry, Ignore? before DOS 3) once.
// After Abort the program has ended; Ignore also when no key can come (the machine has halted).
CriticalAnswer critical_error_prompt(Machine& m, uint8_t drive, CriticalError what);

// Who answers a critical error of the file system: a guest program whose INT 24h vector points
// at a handler of its own has it answer (the call under way ends unmade, Machine::ask_program,
// and is made again with the answer, DOS 3.3's: 0 ignore, 1 retry, 2 abort, 3 fail); DOS's own
// prompt otherwise. A native program always has DOS's prompt.
CriticalAnswer critical_error_handler(Machine& m, uint8_t drive, CriticalError what);

}  // namespace dospc
