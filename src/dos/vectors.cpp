// DOS's vectors: its own code, in a segment of its own below the first program, holds an entry for
// each of the vectors DOS owns (20h to 2Fh), INT n then IRET; Set Vector (25h) and Get Vector
// (35h) write and read the real table, so a program may hook, chain or replace any vector. A new
// program's prefix keeps the terminate address and the Ctrl-C and critical-error handlers of the
// moment it started (0Ah, 0Eh, 12h), and its end puts them back.
#include "dos/vectors.h"

#include <cstddef>

#include "dos/machine.h"
#include "platform/dos_records.h"

namespace dospc {
namespace {

constexpr uint16_t kEntries = 0x0000;     // 0070:0000 + 4 (n - 20h)
constexpr uint16_t kAnswerEntry = 0x0040;  // where a program's critical-error handler returns
constexpr uint8_t kFirst = 0x20, kLast = 0x2F;
constexpr uint32_t kPspTerminate = offsetof(Psp, terminate_address), kPspBreak = offsetof(Psp, break_address),
                   kPspCriticalError = offsetof(Psp, critical_address);

DosResult<> set_vector(Machine& m, Call& c) {  // 25h
  c.number("vector", c.r.al());
  dospc::set_vector(m.mem, c.r.al(), FarAddress{c.r.ds, c.r.dx()});
  return {};
}

DosResult<> get_vector(Machine& m, Call& c) {  // 35h
  c.number("vector", c.r.al());
  const FarAddress v = vector(m.mem, c.r.al());
  c.r.es = v.segment;
  c.r.set_bx(v.offset);
  return {};
}

}  // namespace

bool dos_vector(uint8_t n) { return n >= kFirst && n <= kLast; }

FarAddress dos_entry(uint8_t n) { return FarAddress{kDosCodeSegment, uint16_t(kEntries + 4 * (n - kFirst))}; }

FarAddress critical_error_answer_entry() { return FarAddress{kDosCodeSegment, kAnswerEntry}; }

int dos_entry_at(uint32_t at) {
  const uint32_t base = linear(kDosCodeSegment, kEntries);
  if (at < base || at >= base + 4 * (kLast - kFirst + 1) || (at - base) % 4 != 0) return -1;
  return int(kFirst + (at - base) / 4);
}

void install_dos(Memory& mem) {
  for (int n = kFirst; n <= kLast; ++n) {
    const uint8_t entry[] = {0xCD, uint8_t(n), 0xCF, 0x90};  // INT n; IRET; NOP
    mem.write(dos_entry(uint8_t(n)).linear(), entry, sizeof entry);
    dospc::set_vector(mem, uint8_t(n), dos_entry(uint8_t(n)));
  }
  // A program's critical-error handler returns here with its answer in AL: INT 24h then, which
  // the machine knows by this address, never executed further.
  const uint8_t answer[] = {0xCD, 0x24, 0xCF, 0x90};
  mem.write(critical_error_answer_entry().linear(), answer, sizeof answer);
}

void keep_vectors(Memory& mem, uint16_t psp) {
  const uint32_t p = linear(psp, 0);
  for (auto [n, at] : {std::pair{0x22, kPspTerminate}, {0x23, kPspBreak}, {0x24, kPspCriticalError}}) {
    const FarAddress v = vector(mem, uint8_t(n));
    mem.wr16(p + at, v.offset);
    mem.wr16(p + at + 2, v.segment);
  }
}

void restore_vectors(Memory& mem, uint16_t psp) {
  const uint32_t p = linear(psp, 0);
  for (auto [n, at] : {std::pair{0x22, kPspTerminate}, {0x23, kPspBreak}, {0x24, kPspCriticalError}})
    dospc::set_vector(mem, uint8_t(n), FarAddress{mem.rd16(p + at + 2), mem.rd16(p + at)});
}

void register_vector_services(ServiceTable& t) {
  t.dos(0x25, set_vector, {.carry = false});
  t.dos(0x35, get_vector, {.carry = false});
}

}  // namespace dospc
