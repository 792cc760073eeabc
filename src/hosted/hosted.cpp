// The native build's backend: the glove box calls the machine in-process and forwards registers
// and memory, knowing no function. The buffers a call passes are copied into space inside the
// program's own memory block in guest memory, and results are copied back (dos.cpp says which),
// so DOS sees exactly what it would see from a real program.
#include "hosted/hosted.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/int86.h"

namespace {

dospc::Machine* machine = nullptr;
std::jmp_buf* unwind = nullptr;
const std::function<void()>* program = nullptr;
uint8_t (*break_handler)() = nullptr;  // the program's own (dos_set_break_handler)

// Guest memory for the buffers of calls: the 64 KiB after the PSP, inside the program's own
// memory block. Each call's buffers are laid out from the bottom, afresh after every interrupt;
// the top holds the kept buffer (the DTA).
constexpr uint32_t kCallSpace = 0xFF00;
constexpr uint16_t kKeptOffset = 0xFF00;
constexpr uint16_t kKeptMax = 0x100;
uint32_t call_space_used = 0;
void* kept = nullptr;
uint16_t kept_size = 0;

dospc::Memory& mem() { return machine->mem; }
uint16_t scratch() { return machine->native_scratch_segment(); }

[[noreturn]] void out_of_guest_space(uint32_t size) {
  std::fprintf(stderr, "hosted: a call's buffers (%u more bytes) do not fit the guest space\n", unsigned(size));
  std::abort();
}

// Space for one buffer of the next call, paragraph-aligned.
uint16_t allocate(uint16_t size) {
  const uint32_t at = call_space_used;
  if (at + size > kCallSpace) out_of_guest_space(size);
  call_space_used = (at + size + 15) & ~uint32_t(15);
  return uint16_t(at);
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
  call_space_used = 0;
  kept = nullptr;
  kept_size = 0;
  break_handler = nullptr;
  dospc::RunResult r = m.run_native(trampoline, path);
  machine = nullptr;
  program = nullptr;
  return r;
}

}  // namespace hosted

FarPtr guest_in(const void* p, uint16_t size) {
  const uint16_t at = allocate(size);
  mem().write(dospc::linear(scratch(), at), p, size);
  return FarPtr{at, scratch()};
}

FarPtr guest_room(void*, uint16_t size) { return FarPtr{allocate(size), scratch()}; }

void guest_out(void* p, FarPtr from, uint16_t size) { mem().read(dospc::linear(from.segment, from.offset), p, size); }

FarPtr guest_keep(void* p, uint16_t size) {
  if (size > kKeptMax) out_of_guest_space(size);
  kept = p;
  kept_size = size;
  guest_kept_in();
  return FarPtr{kKeptOffset, scratch()};
}

void guest_kept_in() {
  if (kept) mem().write(dospc::linear(scratch(), kKeptOffset), kept, kept_size);
}

void guest_kept_out() {
  if (kept) mem().read(dospc::linear(scratch(), kKeptOffset), kept, kept_size);
}

uint8_t far_peek(uint16_t segment, uint16_t offset) { return mem().rd8(dospc::linear(segment, offset)); }

void far_poke(uint16_t segment, uint16_t offset, uint8_t value) { mem().wr8(dospc::linear(segment, offset), value); }

extern "C" bool dos_catch_break() { return false; }

// DOS learns from 25h that the program has a handler of its own; natively the vector names no
// code (an address in the scratch space), and the door calls the handler when the machine says.
extern "C" void dos_set_break_handler(uint8_t (*handler)()) {
  break_handler = handler;
  Regs86 r = {};
  r.eax = 0x2523;
  r.ds = scratch();
  r.edx = kKeptOffset;
  int86(0x21, &r);
}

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
  bool go_on = machine->native_interrupt(intno, g);
  call_space_used = 0;  // the next call lays out its buffers afresh
  if (!go_on) {
    if (unwind) std::longjmp(*unwind, 1);
    return;
  }
  // A break for the program's own handler: the call's results are dropped, and the handler's
  // answer ends the program.
  if (machine->take_native_break() && break_handler) dos_terminate(break_handler());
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
