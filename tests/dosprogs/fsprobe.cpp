// File system probe: acts on the words of its command tail, in order, writing what it finds to
// standard output (40h on handle 1):
//
//   mkdir D        creates directory D                 cd D     changes into D
//   make N TEXT    creates file N holding TEXT          type N   prints the contents of N
//   find PATTERN   prints each ordinary file matching PATTERN, one a line, then "end=E" with the
//                  error code that ended the search
//   echo TEXT      prints TEXT
//   hush           sends standard output to NUL as the installer does, prints "hidden" (40h and
//                  02h), brings it back and prints "back"
//
// A failing call prints "error=E" and ends the program with E as its exit code; otherwise the
// exit code is 0.
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

char tail[128];
uint8_t pos;
char word[128];
Dta probe_dta;
char buf[256];

bool next_word() {
  while (tail[pos] == ' ') ++pos;
  uint8_t n = 0;
  while (tail[pos] && tail[pos] != ' ') word[n++] = tail[pos++];
  word[n] = 0;
  return n > 0;
}

uint16_t length(const char* s) {
  uint16_t n = 0;
  while (s[n]) ++n;
  return n;
}

void out(const char* s) {
  uint16_t put = 0;
  dos_write_file(1, s, length(s), &put);
}

void out_number(const char* label, uint16_t v) {
  char text[16];
  num_format(v, text);
  out(label);
  out(text);
  out("\r\n");
}

void check(DosStatus s) {
  if (s.ok) return;
  out_number("error=", s.error);
  dos_terminate(uint8_t(s.error));
}

void hush() {
  uint16_t nul = 0, saved = 0;
  check(dos_create_file("nul", 0, &nul));
  check(dos_duplicate_handle(1, &saved));
  check(dos_force_duplicate_handle(nul, 1));
  check(dos_close_file(nul));
  out("hidden\r\n");
  for (const char* s = "hidden"; *s; ++s) dos_display_output(uint8_t(*s));
  check(dos_force_duplicate_handle(saved, 1));
  check(dos_close_file(saved));
  out("back\r\n");
}

}  // namespace

extern "C" void program_main() {
  startup();
  uint8_t count = far_peek(psp_segment(), 0x80);
  for (uint8_t i = 0; i < count && i < 127; ++i) tail[i] = char(far_peek(psp_segment(), uint16_t(0x81 + i)));
  dos_set_dta(&probe_dta);
  while (next_word()) {
    if (str_equal(word, "mkdir") && next_word()) {
      check(dos_create_subdirectory(word));
    } else if (str_equal(word, "cd") && next_word()) {
      check(dos_change_directory(word));
    } else if (str_equal(word, "make") && next_word()) {
      uint16_t h = 0, put = 0;
      check(dos_create_file(word, 0, &h));
      if (next_word()) check(dos_write_file(h, word, length(word), &put));
      check(dos_close_file(h));
    } else if (str_equal(word, "type") && next_word()) {
      uint16_t h = 0, got = 0;
      check(dos_open_file(word, kOpenRead, &h));
      check(dos_read_file(h, buf, sizeof buf - 1, &got));
      buf[got] = 0;
      out(buf);
      out("\r\n");
      check(dos_close_file(h));
    } else if (str_equal(word, "find") && next_word()) {
      DosStatus s = dos_find_first(word, 0);
      while (s.ok) {
        out(probe_dta.name);
        out("\r\n");
        s = dos_find_next();
      }
      out_number("end=", s.error);
    } else if (str_equal(word, "echo") && next_word()) {
      uint16_t put = 0;
      check(dos_write_file(1, word, length(word), &put));
      out("\r\n");
    } else if (str_equal(word, "hush")) {
      hush();
    }
  }
  terminate("0");
}
