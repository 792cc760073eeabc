// HOARD.COM, a test parent that runs a program with DOS's handles used up:
//
//   HOARD N PROGRAM
//
// It takes every free handle but N (hoard.h), which the child inherits, then runs PROGRAM with an
// empty command tail and exits with the child's exit code, or with the DOS error code when the
// EXEC failed. It writes nothing.
#include "hoard.h"
#include "runtime/runtime.h"

namespace {

char program[80];
const uint8_t empty_tail[] = {0, '\r'};
Fcb blank_fcb;
ExecArgs block;

}  // namespace

extern "C" void program_main() {
  const uint16_t psp = psp_segment();
  const uint8_t count = far_peek(psp, 0x80);
  auto at = [psp](uint8_t i) { return char(far_peek(psp, uint16_t(0x81 + i))); };
  uint8_t i = 0;
  while (i < count && at(i) == ' ') ++i;
  uint8_t spare = 0;
  for (; i < count && at(i) >= '0' && at(i) <= '9'; ++i) spare = uint8_t(spare * 10 + (at(i) - '0'));
  while (i < count && at(i) == ' ') ++i;
  uint8_t n = 0;
  while (i < count && n < sizeof program - 1) program[n++] = at(i++);
  program[n] = 0;

  startup();
  hoard::take_handles(spare);
  for (char& c : blank_fcb.name) c = ' ';
  for (char& c : blank_fcb.ext) c = ' ';
  block.command_tail = empty_tail;
  block.fcb1 = &blank_fcb;
  block.fcb2 = &blank_fcb;
  DosStatus s = dos_exec(program, block);
  dos_terminate(s.ok ? uint8_t(dos_get_return_code()) : uint8_t(s.error));
}
