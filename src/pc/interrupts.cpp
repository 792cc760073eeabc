/*
 * Pushes an interrupt frame onto the guest's stack and points CS:IP at the handler, either given
 * or read from the vector table.
 */
#include "pc/interrupts.h"

namespace dospc {

void enter_handler(Memory& mem, Regs& r, FarAddress handler, FarAddress return_to) {
  uint16_t sp = r.sp();
  auto push = [&](uint16_t v) {
    sp = uint16_t(sp - 2);
    mem.wr16(linear(r.ss, sp), v);
  };
  // FLAGS are saved before IF and TF are cleared, so IRET restores them.
  push(uint16_t(r.eflags));
  push(return_to.segment);
  push(return_to.offset);
  r.set_sp(sp);
  r.eflags &= ~(kInterruptFlag | kTrapFlag);
  r.cs = handler.segment;
  r.eip = handler.offset;
}

void enter_vector(Memory& mem, Regs& r, uint8_t n) {
  enter_handler(mem, r, vector(mem, n), FarAddress{r.cs, uint16_t(r.eip)});
}

}  // namespace dospc
