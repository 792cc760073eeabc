// Test program: "exit TEXT" terminates with TEXT; "print" writes the writer's sequences on the
// BIOS path; "dos" writes some on the DOS path; "memory" reports the largest free block after
// startup, in paragraphs.
#include "console/console.h"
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

}  // namespace

extern "C" void program_main() {
  startup();
  read_tail(tail);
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
