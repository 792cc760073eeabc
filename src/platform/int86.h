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

#ifdef TV4_DOS
// The DOS build's glove box performs the interrupts of this list, one INT instruction each, and
// no other: a call with another number does not build (it must not reach DOS instead). A number
// added here is all a new interrupt needs.
#define TV4_GLOVE_BOX_INTERRUPTS(X) X(0x21) X(0x10) X(0x16)
#define TV4_GLOVE_BOX_NUMBER(n) n,
constexpr uint8_t kGloveBoxInterrupts[] = {TV4_GLOVE_BOX_INTERRUPTS(TV4_GLOVE_BOX_NUMBER)};
#undef TV4_GLOVE_BOX_NUMBER
void the_glove_box_does_not_know_this_interrupt();  // never defined: named in the build error
struct InterruptNumber {
  consteval InterruptNumber(unsigned n) : value(uint8_t(n)) {
    bool known = false;
    for (uint8_t k : kGloveBoxInterrupts) known = known || k == n;
    if (!known) the_glove_box_does_not_know_this_interrupt();
  }
  uint8_t value;
};
extern "C" void glove_box(uint8_t intno, Regs86* r);
inline void int86(InterruptNumber intno, Regs86* r) { glove_box(intno.value, r); }
#else
// The hosted backend hands any interrupt to the machine.
extern "C" void int86(uint8_t intno, Regs86* r);
#endif

// Buffers a call hands to DOS or gets back from it. slot picks one of three areas, so that a call
// can pass two buffers. In the DOS build these are the program's own addresses; natively the
// data is copied into the program's block in guest memory and back.
FarPtr arg_in(const void* p, uint16_t size, uint8_t slot);
FarPtr arg_space(void* p, uint16_t size, uint8_t slot);  // room for DOS to write into (p itself in the DOS build)
void arg_out(void* p, uint16_t size, uint8_t slot);
