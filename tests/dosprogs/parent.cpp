// PARENT.COM, a test program that runs one child through EXEC (4B00h):
//
//   PARENT [-k] [-e] PROGRAM [REST]
//
//   -k   keep all memory (no start-up shrink), so that the EXEC finds none free
//   -e   give the child an environment block of its own ("GIVEN=yes", "PATH=E:\") instead of a
//        copy of the parent's (segment 0)
//
// The child's command tail is the rest of the line after PROGRAM, from the space that follows it
// (" REST", spaces kept). Its two FCBs hold the first two words of REST, each an optional "X:"
// drive, up to 8 name and 3 extension characters, upper-cased. After the EXEC it writes one line
// on standard output:
//
//   exec ok ret=T C memory=same        termination type and exit code from 4Dh
//   exec error N memory=same           the EXEC failed with DOS error N
//
// "memory=lost" instead when the largest free block differs from before the EXEC. It exits with
// the child's exit code, or with the DOS error code when the EXEC failed.
#include "platform/int86.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

void put(const char* s) {
  while (*s) dos_display_output(uint8_t(*s++));
}

void put_number(uint16_t v) {
  char text[8];
  num_format(v, text);
  put(text);
}

uint16_t largest_free() {
  uint16_t seg = 0, largest = 0;
  if (dos_allocate_memory(0xFFFF, &seg, &largest).ok) dos_free_memory(seg);
  return largest;
}

// One word of the tail into an FCB; returns the position after it.
uint8_t fill_fcb(const char* s, uint8_t i, Fcb& f) {
  f = Fcb{};
  for (char& c : f.name) c = ' ';
  for (char& c : f.ext) c = ' ';
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  while (s[i] == ' ') ++i;
  if (s[i] && s[i + 1] == ':') {
    f.drive = uint8_t(upper(s[i]) - 'A' + 1);
    i = uint8_t(i + 2);
  }
  for (uint8_t n = 0; s[i] && s[i] != ' ' && s[i] != '.'; ++i)
    if (n < 8) f.name[n++] = upper(s[i]);
  if (s[i] == '.') ++i;
  for (uint8_t n = 0; s[i] && s[i] != ' '; ++i)
    if (n < 3) f.ext[n++] = upper(s[i]);
  return i;
}

StringVar line;
char program[80];
struct {
  uint8_t count;
  char text[127];
} tail;
Fcb fcb_one, fcb_two;
ExecArgs block;
alignas(16) const char given_env[] = "GIVEN=yes\0PATH=E:\\\0";

}  // namespace

extern "C" void program_main() {
  uint16_t psp = psp_segment();
  uint8_t count = far_peek(psp, 0x80);
  if (count > 126) count = 126;
  for (uint8_t i = 0; i < count; ++i) line[i] = char(far_peek(psp, uint16_t(0x81 + i)));
  line[count] = 0;

  bool keep_memory = false, own_env = false;
  uint8_t i = 0;
  for (;;) {
    while (line[i] == ' ') ++i;
    if (line[i] != '-') break;
    if (line[i + 1] == 'k') keep_memory = true;
    if (line[i + 1] == 'e') own_env = true;
    while (line[i] && line[i] != ' ') ++i;
  }
  uint8_t n = 0;
  while (line[i] && line[i] != ' ' && n < sizeof program - 1) program[n++] = line[i++];
  program[n] = 0;

  tail.count = 0;
  for (uint8_t j = i; line[j]; ++j) tail.text[tail.count++] = line[j];
  tail.text[tail.count] = '\r';
  uint8_t next = fill_fcb(line, i, fcb_one);
  fill_fcb(line, next, fcb_two);

  if (!keep_memory) startup();
  block.env_segment = 0;
  if (own_env) {
    FarPtr env = guest_address(given_env);
    block.env_segment = uint16_t(env.segment + (env.offset >> 4));
  }
  block.command_tail = &tail;
  block.fcb1 = &fcb_one;
  block.fcb2 = &fcb_two;

  uint16_t before = largest_free();
  DosStatus s = dos_exec(program, block);
  uint16_t word = s.ok ? dos_get_return_code() : 0;
  bool same = largest_free() == before;
  if (s.ok) {
    put("exec ok ret=");
    put_number(uint16_t(word >> 8));
    put(" ");
    put_number(uint8_t(word));
  } else {
    put("exec error ");
    put_number(s.error);
  }
  put(same ? " memory=same\r\n" : " memory=lost\r\n");
  dos_terminate(s.ok ? uint8_t(word) : uint8_t(s.error));
}
