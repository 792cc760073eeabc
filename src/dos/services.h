// DOS's service table: one small function per INT 21h function, keyed by its number. A service
// receives the registers, returns DOS's error code (0 for success) and adds its own trace fields;
// the dispatcher sets carry and AX from the error and writes the trace line in one place.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "pc/call.h"

namespace dospc {

class Machine;

using Service = uint16_t (*)(Machine&, Call&);

struct ServiceEntry {
  Service fn = nullptr;
  bool carry = true;  // the service reports success through the carry flag
  bool subfunction = false;  // the trace names the function by AX rather than AH
};

struct ServiceTable {
  std::array<ServiceEntry, 256> int21{};
  std::array<ServiceEntry, 16> interrupts{};  // DOS's other interrupts, 20h to 2Fh (21h above)
  void dos(uint8_t ah, Service fn, bool carry = true, bool subfunction = false) { int21[ah] = {fn, carry, subfunction}; }
  void interrupt(uint8_t n, Service fn) { interrupts[n - 0x20] = {fn, false, false}; }
};

// Each subsystem file registers its own services.
void register_console_services(ServiceTable&);   // console.cpp: 01h-0Ch
void register_memory_services(ServiceTable&);    // arena.cpp: 48h-4Ah
void register_process_services(ServiceTable&);   // process.cpp: 1Ah, 2Fh, 30h, 4Bh-4Dh, 50h-51h, 62h;
                                                 // INT 20h, 22h, 27h
void register_file_services(ServiceTable&);      // files.cpp, paths.cpp, search.cpp
void register_clock_services(ServiceTable&);     // clock.cpp: 2Ah-2Dh
void register_vector_services(ServiceTable&);    // vectors.cpp: 25h, 35h
void register_break_services(ServiceTable&);     // console.cpp: INT 23h, DOS's Ctrl-C handler
void register_critical_error_services(ServiceTable&);  // critical_error.cpp: INT 24h, DOS's handler

// Console break checking (console.cpp): when a Ctrl-C waits in the keyboard queue, takes it,
// shows "^C" and ends the current program as DOS's default INT 23h handler does, or, when the
// INT 23h vector holds a handler of the program's, marks the break for it (Machine::break_pending):
// the current call then ends and the handler runs. Returns true when the program was ended or its
// handler is due. Console input and output through the CON device call it.
bool console_break(Machine& m);

}  // namespace dospc
