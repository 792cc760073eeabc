// The service tables: one small function per interrupt function, keyed by its number. A service
// receives the registers, returns DOS's error code (0 for success) and adds its own trace fields;
// the dispatcher sets carry and AX from the error and writes the trace line in one place.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "memory.h"

namespace dospc {

class Machine;

struct Call {
  Regs& r;
  uint8_t intno;
  std::string fn;  // function as the trace names it: "3B", "4B00", ...
  std::vector<std::pair<std::string, std::string>> fields;  // key, JSON value
  bool carry_result = true;  // false for services that report no success flag

  // Trace fields: text values are byte strings in code page 437.
  void text(const std::string& key, const std::string& cp437);
  void number(const std::string& key, long long v);
  void boolean(const std::string& key, bool v);
};

using Service = uint16_t (*)(Machine&, Call&);

struct ServiceEntry {
  Service fn = nullptr;
  bool carry = true;  // the service reports success through the carry flag
  bool subfunction = false;  // the trace names the function by AX rather than AH
};

struct ServiceTable {
  std::array<ServiceEntry, 256> int21{};
  std::array<ServiceEntry, 256> int10{};
  std::array<ServiceEntry, 256> int16{};
  void dos(uint8_t ah, Service fn, bool carry = true, bool subfunction = false) { int21[ah] = {fn, carry, subfunction}; }
  void bios_video(uint8_t ah, Service fn) { int10[ah] = {fn, false, false}; }
  void bios_keyboard(uint8_t ah, Service fn) { int16[ah] = {fn, false, false}; }
};

// Each subsystem file registers its own services.
void register_bios_services(ServiceTable&);      // bios.cpp: INT 10h
void register_console_services(ServiceTable&);   // dos_console.cpp: 01h-0Ch
void register_keyboard_services(ServiceTable&);  // bios_keyboard.cpp: INT 16h (called by the above)
void register_memory_services(ServiceTable&);    // dos_memory.cpp: 48h-4Ah
void register_process_services(ServiceTable&);   // dos_process.cpp: 1Ah, 2Fh, 30h, 4Bh-4Dh, 50h-51h, 62h
void register_file_services(ServiceTable&);      // dos_files.cpp, dos_paths.cpp, dos_search.cpp
void register_clock_services(ServiceTable&);     // dos_clock.cpp: 2Ah-2Dh
void register_vector_services(ServiceTable&);    // dos_break.cpp: 25h, 35h

// Console break checking (dos_console.cpp): when a Ctrl-C waits in the keyboard queue, takes it,
// shows "^C" and ends the current program as DOS's default INT 23h handler does, or, when the
// program set its own INT 23h handler, marks the break for it (Machine::break_pending): the
// current call then ends and the handler runs. Returns true when the program was ended or its
// handler is due. Console input and output through the CON device call it.
bool console_break(Machine& m);

// JSON string literal (with quotes) of a code page 437 byte string.
std::string json_text(const std::string& cp437);

}  // namespace dospc
