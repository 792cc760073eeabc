// The register glove box behind platform.h: one interrupt with a full register set in and out.
// Two backends provide it: real interrupts in the DOS build, the machine in-process natively.
#pragma once
#include <stdint.h>

#include "platform.h"

// The registers an interrupt takes and gives: the 32-bit general registers with their 16-bit
// and 8-bit parts, DS, ES and the flags. The glove box reads and writes the fields at fixed
// offsets; the parts are accessors, so the layout stays as it is.
struct Regs86 {
  uint32_t eax, ebx, ecx, edx, esi, edi;
  uint16_t ds, es;
  uint16_t flags;

  uint16_t ax() const { return uint16_t(eax); }
  uint16_t bx() const { return uint16_t(ebx); }
  uint16_t cx() const { return uint16_t(ecx); }
  uint16_t dx() const { return uint16_t(edx); }
  uint8_t al() const { return uint8_t(eax); }
  uint8_t ah() const { return uint8_t(eax >> 8); }
  uint8_t bl() const { return uint8_t(ebx); }
  uint8_t bh() const { return uint8_t(ebx >> 8); }
  uint8_t cl() const { return uint8_t(ecx); }
  uint8_t ch() const { return uint8_t(ecx >> 8); }
  uint8_t dl() const { return uint8_t(edx); }
  uint8_t dh() const { return uint8_t(edx >> 8); }
  void set_ax(uint16_t v) { eax = (eax & 0xFFFF0000u) | v; }
  void set_bx(uint16_t v) { ebx = (ebx & 0xFFFF0000u) | v; }
  void set_cx(uint16_t v) { ecx = (ecx & 0xFFFF0000u) | v; }
  void set_dx(uint16_t v) { edx = (edx & 0xFFFF0000u) | v; }
  void set_si(uint16_t v) { esi = (esi & 0xFFFF0000u) | v; }
  void set_di(uint16_t v) { edi = (edi & 0xFFFF0000u) | v; }
  void set_al(uint8_t v) { eax = (eax & 0xFFFFFF00u) | v; }
  void set_ah(uint8_t v) { eax = (eax & 0xFFFF00FFu) | uint32_t(v) << 8; }
  void set_bh(uint8_t v) { ebx = (ebx & 0xFFFF00FFu) | uint32_t(v) << 8; }
  void set_ch(uint8_t v) { ecx = (ecx & 0xFFFF00FFu) | uint32_t(v) << 8; }
  void set_cl(uint8_t v) { ecx = (ecx & 0xFFFFFF00u) | v; }
  void set_dh(uint8_t v) { edx = (edx & 0xFFFF00FFu) | uint32_t(v) << 8; }
  void set_dl(uint8_t v) { edx = (edx & 0xFFFFFF00u) | v; }
  bool carry() const { return flags & 1; }
  bool zero() const { return flags & 0x40; }
  // DS:DX, ES:BX and ES:DI, as the calls pass their buffers.
  void set_ds_dx(FarPtr p) { ds = p.segment, set_dx(p.offset); }
  void set_es_bx(FarPtr p) { es = p.segment, set_bx(p.offset); }
  void set_es_di(FarPtr p) { es = p.segment, set_di(p.offset); }
  void set_ds_si(FarPtr p) { ds = p.segment, set_si(p.offset); }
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
extern "C" TV4_REGISTER_ARGS void glove_box(uint8_t intno, Regs86* r);
inline void int86(InterruptNumber intno, Regs86* r) { glove_box(intno.value, r); }
#else
// The hosted backend hands any interrupt to the machine.
extern "C" void int86(uint8_t intno, Regs86* r);
#endif

// Guest memory for the buffers a call passes: a far pointer DOS can follow for a native buffer.
// The DOS build is its own guest (tiny model: DS and the offset), so nothing is copied there.
// Natively each call's buffers get space of their own in the program's memory block, laid out
// afresh after every interrupt; a call whose buffers do not fit stops the program rather than let
// two of them share space.
#ifdef TV4_DOS
inline FarPtr guest_address(const void* p) {
  uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return FarPtr{uint16_t(uintptr_t(p)), ds};
}
inline FarPtr guest_in(const void* p, uint16_t) { return guest_address(p); }
inline FarPtr guest_room(void* p, uint16_t) { return guest_address(p); }
inline void guest_out(void*, FarPtr, uint16_t) {}
inline FarPtr guest_keep(void* p, uint16_t) { return guest_address(p); }
inline void guest_kept_in() {}
inline void guest_kept_out() {}
#else
// A copy of the buffer, for the next interrupt to read.
FarPtr guest_in(const void* p, uint16_t size);
// Room for the next interrupt to write into.
FarPtr guest_room(void* p, uint16_t size);
// What the interrupt wrote at `from` (given by guest_in or guest_room), back into the buffer.
void guest_out(void* p, FarPtr from, uint16_t size);
// A buffer whose address DOS keeps after the call (the DTA): one place that stays its own until
// another buffer is kept. guest_kept_in copies the buffer there for a call that reads it,
// guest_kept_out copies it back after a call that wrote it.
FarPtr guest_keep(void* p, uint16_t size);
void guest_kept_in();
void guest_kept_out();
#endif
