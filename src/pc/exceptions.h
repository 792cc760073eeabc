// Whether the instruction at CS:IP raises a given CPU exception when it runs now. The engine
// reports a fault of exception n and a software INT n alike, by the number only, and right after
// an INT n (CD n) CS:IP is where the next instruction faults: that instruction, decoded, decides.
#pragma once
#include <cstdint>

#include "pc/memory.h"

namespace dospc {

// What decides besides the registers: CR0 (EM, TS, MP, NE, PE, PG) and the FPU status word.
struct ControlState {
  uint32_t cr0 = 0;
  uint16_t fpu_status = 0;
};

// Whether the instruction at CS:IP could raise the exception at all, by its opcode only: the cheap
// look first, for a software INT n below 32 is often a BIOS call.
bool may_raise(uint8_t vector, uint16_t cs, uint16_t ip, const Memory& mem);

// Exceptions 0 (divide error: DIV or IDIV by zero or with a quotient too large, AAM 0), 5 (BOUND
// out of range), 7 (an FPU instruction with CR0.EM or TS, WAIT with TS and MP), 12 to 14 (only
// in protected mode or with paging), 16 (an FPU instruction with an error pending and CR0.NE).
// Real-mode code raises no other fault of these numbers: false for all the rest.
bool raises_now(uint8_t vector, const Regs& r, const ControlState& s, const Memory& mem);

}  // namespace dospc
