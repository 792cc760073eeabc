// DOS's service table: one small function per INT 21h function, keyed by its number. A service
// receives the registers, answers success or DOS's error and adds its own trace fields; the
// dispatcher sets carry and AX from the error and writes the trace line in one place.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "pc/call.h"
#include "platform/dos_records.h"
#include "platform/dos_result.h"

namespace dospc {

class Machine;

using Service = DosResult<> (*)(Machine&, Call&);

// How a service reports and is traced.
struct ServiceFlags {
  bool carry = true;         // it reports success through the carry flag (and the error in AX)
  bool subfunction = false;  // the trace names the function by AX rather than AH
  uint8_t since = 1;         // the DOS version (major) that brought it: an older one does not know it
};

struct ServiceEntry {
  Service fn = nullptr;
  ServiceFlags flags;
};

struct ServiceTable {
  std::array<ServiceEntry, 256> int21{};
  std::array<ServiceEntry, 16> interrupts{};  // DOS's other interrupts, 20h to 2Fh (21h above)
  void dos(uint8_t ah, Service fn, ServiceFlags flags = {}) { int21[ah] = {fn, flags}; }
  void interrupt(uint8_t n, Service fn) { interrupts[n - 0x20] = {fn, {.carry = false}}; }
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
void register_fcb_services(ServiceTable&);       // fcb.cpp: 0Fh-17h, 21h-24h, 27h-29h
void register_ioctl_services(ServiceTable&);     // ioctl.cpp: 44h
void register_system_services(ServiceTable&);    // system.cpp: 1Bh, 1Ch, 1Fh, 2Eh, 32h, 33h, 37h,
                                                 // 38h, 52h, 54h, 58h, 59h, 65h, 66h; INT 28h
void register_open_create_services(ServiceTable&);  // open_create.cpp: 5Ah, 5Bh, 67h, 68h, 6Ah, 6Ch
void register_truename_services(ServiceTable&);  // truename.cpp: 60h

// DOS's answer to a Ctrl-C that the console device's break check took (console.cpp): ends the
// current program as DOS's default INT 23h handler does, or, when the INT 23h vector points at a
// handler of the program's, marks the break for it (Machine::break_pending): the current call
// then ends and the handler runs. Returns true when the program was ended or its handler is due.
bool break_program(Machine& m);

// Whether DOS looks for a Ctrl-C before an INT 21h function when BREAK is on (system.cpp): the
// console functions look for themselves, and a few that only read or set DOS's state never do.
bool checks_break(uint8_t function);

// When the current prefix is that of a program Load Program (4B01h) loaded, ends it as DOS ends
// a program and sends the caller to its terminate address (process.cpp): false for any other.
bool end_loaded_program(Machine& m, Call& c, uint8_t code, TerminationType type);

}  // namespace dospc
