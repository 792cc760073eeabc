// DOS's own code and its vectors (vectors.cpp): the entries the vectors DOS owns (20h to 2Fh)
// point at, in a segment of its own below the first program; the vectors a program's prefix keeps.
#pragma once
#include <cstdint>

#include "pc/interrupts.h"
#include "pc/memory.h"

namespace dospc {

constexpr uint16_t kDosCodeSegment = 0x0070;

bool dos_vector(uint8_t n);  // 20h to 2Fh
FarAddress dos_entry(uint8_t n);
// The vector whose DOS entry holds the INT instruction at this linear address; -1 for none.
int dos_entry_at(uint32_t linear);
// Where a program's own critical-error handler returns to, with its answer in AL.
FarAddress critical_error_answer_entry();
// DOS's code written, and its vectors pointed at it.
void install_dos(Memory& mem);
// The terminate address (22h), the Ctrl-C handler (23h) and the critical-error handler (24h) as
// the vectors hold them now, kept in a prefix (0Ah, 0Eh, 12h); and put back from there.
void keep_vectors(Memory& mem, uint16_t psp);
void restore_vectors(Memory& mem, uint16_t psp);

}  // namespace dospc
