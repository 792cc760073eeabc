// Test program: "exit TEXT" terminates with TEXT; "print" writes the writer's sequences on the
// BIOS path; "dos" writes some on the DOS path; "memory" reports the largest free block after
// startup, in paragraphs; "dirty" fills its .bss and the 512 bytes of its block above the stack
// with FFh and ends, so that the next program loaded there finds them so; "bss" reports what it
// found when it started: whether its .bss was all zero, and whether those 512 bytes (which
// nothing clears) held FFh.
#include "console/console.h"
#include "platform/int86.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

// The command tail from the program segment prefix, without its leading spaces.
void read_tail(char* out) {
  uint8_t count = far_peek(psp_segment(), 0x80);
  uint8_t i = 0, o = 0;
  while (i < count && far_peek(psp_segment(), uint16_t(0x81 + i)) == ' ') ++i;
  while (i < count && o < 120) out[o++] = char(far_peek(psp_segment(), uint16_t(0x81 + i++)));
  out[o] = 0;
}

bool starts_with(const char* s, const char* prefix) {
  while (*prefix)
    if (*s++ != *prefix++) return false;
  return true;
}

StringVar tail;

// The linker script's bounds of .bss and the end of the stack; the block reaches 512 bytes higher.
extern "C" char __bss_start[], __bss_end[], __stack_top[];
constexpr uint16_t kAboveStack = 512;

bool holds_only(const char* from, const char* to, uint8_t value) {
  for (uintptr_t p = uintptr_t(from); p != uintptr_t(to); ++p)
    if (*reinterpret_cast<const volatile uint8_t*>(p) != value) return false;
  return true;
}

void fill(char* from, char* to, uint8_t value) {
  for (uintptr_t p = uintptr_t(from); p != uintptr_t(to); ++p) *reinterpret_cast<volatile uint8_t*>(p) = value;
}

}  // namespace

extern "C" void program_main() {
  // Before anything of the program writes there.
  const bool bss_zero = holds_only(__bss_start, __bss_end, 0);
  const bool above_dirty = holds_only(__stack_top, __stack_top + kAboveStack, 0xFF);
  startup();
  read_tail(tail);
  if (starts_with(tail, "dirty")) {
    fill(__bss_start, __bss_end, 0xFF);
    fill(__stack_top, __stack_top + kAboveStack, 0xFF);
    // Ends with its registers on the stack: the door's own record lies in .bss.
    Regs86 r = {};
    r.eax = 0x4C00;
    int86(0x21, &r);
  }
  if (starts_with(tail, "bss")) {
    print_text(bss_zero ? "bss zero" : "bss not zero");
    print_text(above_dirty ? ", above the stack FFh" : ", above the stack not FFh");
    terminate("0");
  }
  if (starts_with(tail, "exit")) {
    const char* code = tail + 4;
    if (*code == ' ') ++code;
    terminate(code);
  }
  if (starts_with(tail, "memory")) {
    uint16_t seg = 0, largest = 0;
    dos_allocate_memory(0xFFFF, &seg, &largest);
    StringVar text;
    num_format(largest, text);
    print_text(text);
    terminate("0");
  }
  if (starts_with(tail, "print")) {
    print_text("\x1b[2Jab\\#x\x1b[3;5Hcd\x1b[J\x1b[7m\\\\65\\\\321\x1b[;5H");
    print_text("\x1b[10;1H\\\\\\65\\\\27[2J\x1b[12;\x1b[5H*");
    print_text("\x1b[20;70Hwrap-around-the-end\r\nnext\x08X\x07");
    print_text("\x1b[0;0H");
    terminate("0");
  }
  if (starts_with(tail, "dos")) {
    set_output_dos();
    print_text("\x1b[2Jdos\\#[1m\\\\66\r\n");
    terminate("0");
  }
  terminate("9");
}
