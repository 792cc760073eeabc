// The critical-error prompt: what DOS asks when a drive cannot be used as a call needs it
// ("Not ready reading drive A", "Write protect error writing drive A").
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace dospc {

class Machine;

enum class CriticalError { NotReady, WriteProtected };

// Asks Abort, Retry, Fail? (Abort, Retry, Ignore? before DOS 3) until the user retries with
// persists() gone false, or gives up: DOS's own prompt ("<what> drive X"), or the answer of the
// program's own INT 24h handler, for which the call under way ends unmade and is made again
// (Machine::ask_program). True when the access may go on; otherwise err is the call's error:
// fail on INT 24h for Fail and Abort (after Abort the program has ended), ignore_error for Ignore
// (the access is dropped) or when no key can come.
bool critical_error(Machine& m, uint8_t drive, CriticalError kind, const std::function<bool()>& persists,
                    uint16_t ignore_error, uint16_t& err);

}  // namespace dospc
