// The real-mode interrupt vector table at 0000:0000 (vector n is a far pointer at 4n) and what the
// CPU does for INT n: the machine's services sit behind entries the vectors point at, so that a
// program may hook, chain or replace any of them.
#pragma once
#include <cstdint>

#include "pc/memory.h"

namespace dospc {

struct FarAddress {
  uint16_t segment = 0, offset = 0;
  uint32_t linear() const { return dospc::linear(segment, offset); }
  bool operator==(const FarAddress&) const = default;
};

inline FarAddress vector(const Memory& mem, uint8_t n) {
  return FarAddress{mem.rd16(uint32_t(n) * 4 + 2), mem.rd16(uint32_t(n) * 4)};
}
inline void set_vector(Memory& mem, uint8_t n, FarAddress to) {
  mem.wr16(uint32_t(n) * 4, to.offset);
  mem.wr16(uint32_t(n) * 4 + 2, to.segment);
}

constexpr uint32_t kInterruptFlag = 1u << 9;
constexpr uint32_t kTrapFlag = 1u << 8;
// The flags a service reports in (carry, zero and the other arithmetic ones).
constexpr uint32_t kStatusFlags = 0x08D5;

// INT n as the CPU does it in real mode: FLAGS, CS and IP (r's CS:IP, the return address) pushed
// on the stack, IF and TF cleared, CS:IP loaded from vector n.
void enter_vector(Memory& mem, Regs& r, uint8_t n);
// The same into a handler at a given address, the return address given too.
void enter_handler(Memory& mem, Regs& r, FarAddress handler, FarAddress return_to);

// The flags word of the frame an interrupt pushed, at SS:SP + 4 while the handler runs.
inline uint32_t frame_flags_address(const Regs& r) { return linear(r.ss, uint16_t(r.sp() + 4)); }

}  // namespace dospc
