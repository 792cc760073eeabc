// A stand-in for the demo's archive program in installer tests: "/eDIR" writes DIR\README.TXT,
// shows one line and exits with 0; "/eDIR" with DIR holding FAIL.TXT exits with 1 instead.
#include "platform/platform.h"

namespace {

char dir[80];
char path[96];

void say(const char* s) {
  while (*s) dos_display_output(uint8_t(*s++));
}

void join(const char* a, const char* b) {
  uint8_t o = 0;
  while (*a && o < 80) path[o++] = *a++;
  while (*b && o < 94) path[o++] = *b++;
  path[o] = 0;
}

}  // namespace

extern "C" void program_main() {
  uint8_t count = far_peek(psp_segment(), 0x80);
  uint8_t i = 0, o = 0;
  while (i < count && far_peek(psp_segment(), uint16_t(0x81 + i)) == ' ') ++i;
  if (i + 2 > count || far_peek(psp_segment(), uint16_t(0x81 + i)) != '/') {
    say("Usage: TV4DEMLZ /e<directory>\r\n");
    dos_terminate(1);
  }
  i = uint8_t(i + 2);
  while (i < count && o < 79) dir[o++] = char(far_peek(psp_segment(), uint16_t(0x81 + i++)));
  dir[o] = 0;
  join(dir, "\\FAIL.TXT");
  uint16_t attr;
  if (dos_get_attributes(path, &attr).ok) {
    say("  Failing as asked\r\n");
    dos_terminate(1);
  }
  join(dir, "\\README.TXT");
  uint16_t h;
  if (!dos_create_file(path, 0, &h).ok) {
    say("  Cannot create README.TXT\r\n");
    dos_terminate(1);
  }
  static const char kText[] = "Tarnvelle 4 Windows Demo (stand-in)\r\n";
  uint16_t put;
  dos_write_file(h, kText, sizeof kText - 1, &put);
  dos_close_file(h);
  say("  Inflating: README.TXT\r\n");
  dos_terminate(0);
}
