// The native build's backend: the glove box calls the machine in-process. Data the program hands
// to DOS is copied into scratch space inside the program's own memory block in guest memory, and
// results are copied back, so DOS sees exactly what it would see from a real program.
#include "hosted.h"

#include <csetjmp>
#include <cstring>

#include "int86.h"

namespace {

dospc::Machine* machine = nullptr;
std::jmp_buf* unwind = nullptr;
const std::function<void()>* program = nullptr;

// Scratch layout inside the 64 KiB after the PSP: three argument slots and the DTA.
constexpr uint16_t kSlotOffset[3] = {0x0000, 0xC000, 0xE000};
constexpr uint16_t kSlotSize[3] = {0xC000, 0x2000, 0x1F00};
constexpr uint16_t kDtaOffset = 0xFF00;
constexpr uint16_t kFarSegmentMark = 0xFFFF;  // far_pointer's host references

// Host data named by far_pointer, resolved when EXEC reads its parameter block.
struct HostRef {
  const void* p;
  uint16_t size;
};
HostRef refs[8];
unsigned next_ref = 0;

void* host_dta = nullptr;

dospc::Memory& mem() { return machine->mem; }
uint16_t scratch() { return machine->native_scratch_segment(); }

void copy_in(uint16_t off, const void* p, uint16_t n) { mem().write(dospc::linear(scratch(), off), p, n); }

// Copies the data behind EXEC's far pointers into slot 2 and points the block there.
void resolve_exec_block(uint16_t block_off) {
  uint32_t b = dospc::linear(scratch(), block_off);
  uint16_t at = kSlotOffset[2];
  for (uint32_t field = 2; field <= 10; field += 4) {
    uint16_t off = mem().rd16(b + field), seg = mem().rd16(b + field + 2);
    if (seg != kFarSegmentMark || off >= next_ref) continue;
    copy_in(at, refs[off].p, refs[off].size);
    mem().wr16(b + field, at);
    mem().wr16(b + field + 2, scratch());
    at = uint16_t(at + ((refs[off].size + 15) & ~15));
  }
}

void trampoline() {
  std::jmp_buf here;
  unwind = &here;
  if (setjmp(here) == 0) (*program)();
  unwind = nullptr;
}

}  // namespace

namespace hosted {

dospc::RunResult run(dospc::Machine& m, const std::function<void()>& main, const char* path) {
  machine = &m;
  program = &main;
  host_dta = nullptr;
  next_ref = 0;
  dospc::RunResult r = m.run_native(trampoline, path);
  machine = nullptr;
  program = nullptr;
  return r;
}

}  // namespace hosted

FarPtr far_pointer(const void* p, uint16_t size) {
  unsigned i = next_ref++ % 8;
  refs[i] = HostRef{p, size};
  return FarPtr{uint16_t(i), kFarSegmentMark};
}

FarPtr arg_in(const void* p, uint16_t size, uint8_t slot) {
  if (size > kSlotSize[slot]) size = kSlotSize[slot];
  copy_in(kSlotOffset[slot], p, size);
  return FarPtr{kSlotOffset[slot], scratch()};
}

FarPtr arg_space(void*, uint16_t, uint8_t slot) { return FarPtr{kSlotOffset[slot], scratch()}; }

void arg_out(void* p, uint16_t size, uint8_t slot) {
  if (size > kSlotSize[slot]) size = kSlotSize[slot];
  mem().read(dospc::linear(scratch(), kSlotOffset[slot]), p, size);
}

uint8_t far_peek(uint16_t segment, uint16_t offset) { return mem().rd8(dospc::linear(segment, offset)); }

void far_poke(uint16_t segment, uint16_t offset, uint8_t value) { mem().wr8(dospc::linear(segment, offset), value); }

extern "C" bool dos_catch_break() { return false; }

uint16_t psp_segment() { return uint16_t(scratch() - 0x10); }

// The PSP and the 64 KiB scratch space: what a native program keeps of its block.
uint16_t stack_paragraph() { return 0x1010; }

extern "C" void int86(uint8_t intno, Regs86* r) {
  dospc::Regs g;
  g.eax = r->eax;
  g.ebx = r->ebx;
  g.ecx = r->ecx;
  g.edx = r->edx;
  g.esi = r->esi;
  g.edi = r->edi;
  g.ds = r->ds;
  g.es = r->es;
  g.eflags = r->flags;
  uint8_t ah = uint8_t(r->eax >> 8);
  bool dos = intno == 0x21;
  if (dos && ah == 0x1A) {
    // The DTA lives in guest memory; the program's copy is refreshed after each search.
    uint16_t slot = uint16_t(r->edx);
    host_dta = (r->ds == kFarSegmentMark && slot < 8) ? const_cast<void*>(refs[slot].p) : nullptr;
    g.ds = scratch();
    g.edx = kDtaOffset;
  }
  if (dos && ah == 0x4F && host_dta) copy_in(kDtaOffset, host_dta, 43);  // the search state
  if (dos && ah == 0x4B) resolve_exec_block(uint16_t(r->ebx));
  bool go_on = machine->native_interrupt(intno, g);
  if (!go_on) {
    if (unwind) std::longjmp(*unwind, 1);
    return;
  }
  if (dos && (ah == 0x4E || ah == 0x4F) && host_dta) {
    mem().read(dospc::linear(scratch(), kDtaOffset), host_dta, 43);
  }
  r->eax = g.eax;
  r->ebx = g.ebx;
  r->ecx = g.ecx;
  r->edx = g.edx;
  r->esi = g.esi;
  r->edi = g.edi;
  r->ds = g.ds;
  r->es = g.es;
  r->flags = uint16_t(g.eflags);
}
