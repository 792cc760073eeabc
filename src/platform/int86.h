// The register glove box behind platform.h: one interrupt with a full register set in and out.
// Two backends provide it: real interrupts in the DOS build, the machine in-process natively.
#pragma once
#include <stdint.h>

#include "platform.h"

struct Regs86 {
  uint32_t eax, ebx, ecx, edx, esi, edi;
  uint16_t ds, es;
  uint16_t flags;
};
static_assert(sizeof(Regs86) == 32);

constexpr uint16_t kCarryFlag = 1;

extern "C" void int86(uint8_t intno, Regs86* r);

// Buffers a call hands to DOS or gets back from it. slot picks one of three areas, so that a call
// can pass two buffers. In the DOS build these are the program's own addresses; natively the
// data is copied into the program's block in guest memory and back.
FarPtr arg_in(const void* p, uint16_t size, uint8_t slot);
FarPtr arg_space(void* p, uint16_t size, uint8_t slot);  // room for DOS to write into (p itself in the DOS build)
void arg_out(void* p, uint16_t size, uint8_t slot);
