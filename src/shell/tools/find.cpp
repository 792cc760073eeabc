// FIND: the lines of files (or of standard input) that hold a string.
//   FIND [/V] [/C] [/N] [/I] "string" [[drive:][path]filename[ ...]]
// /V the lines without it, /C only their count, /N with line numbers, /I in any case. Each file's
// lines follow a line "---------- NAME". Exit code 0 when a line was found, 1 when none was, 2 for
// an error.
#include "shell/tools/tool.h"

namespace tools {

namespace {

constexpr char kHelp[] =
    "Searches for a text string in a file or files.\n\nFIND [/V] [/C] [/N] [/I] \"string\" "
    "[[drive:][path]filename[ ...]]\n\n  /V  Displays all lines NOT containing the specified string.\n"
    "  /C  Displays only the count of lines containing the string.\n"
    "  /N  Displays line numbers with the displayed lines.\n"
    "  /I  Ignores the case of characters when searching for the string.\n";

constexpr uint16_t kLineMax = 256;

struct {
  bool invert, count_only, numbers, any_case;
} opt;
char wanted[kLine];
uint16_t wanted_n = 0;
Reader input;
char line[kLineMax];

bool holds(const char* text, uint16_t n) {
  if (wanted_n == 0) return true;
  for (uint16_t i = 0; i + wanted_n <= n; ++i) {
    uint16_t k = 0;
    while (k < wanted_n && (opt.any_case ? upper(text[i + k]) == upper(wanted[k]) : text[i + k] == wanted[k])) ++k;
    if (k == wanted_n) return true;
  }
  return false;
}

// The lines of one handle; the number shown (or counted).
uint32_t search(uint16_t h) {
  input.start(h);
  uint32_t number = 0, shown = 0;
  uint16_t n = 0;
  while (next_line(input, line, kLineMax, n)) {
    ++number;
    if (holds(line, n) == opt.invert) continue;
    ++shown;
    if (opt.count_only) continue;
    if (opt.numbers) {
      put_char('[');
      flush();
      out_number(number);
      put_char(']');
    }
    for (uint16_t i = 0; i < n; ++i) put_char(line[i]);
    put_line_end();
  }
  return shown;
}

void out_upper(const char* s) {
  for (; *s; ++s) put_char(upper(*s));
}

}  // namespace

uint8_t find_main() {
  opt = {};
  wanted_n = 0;
  static char word[kPath];
  char* tail = command_tail();
  // The switches, wherever they are; then the string and the files, in order.
  bool have_string = false;
  const char* s = tail;
  const char* files = nullptr;
  for (const char* at; (at = s, s = tail_word(s, word, kPath));) {
    if (word[0] == '/') {
      switch (upper(word[1])) {
        case '?': help(kHelp); return 0;
        case 'V': opt.invert = true; break;
        case 'C': opt.count_only = true; break;
        case 'N': opt.numbers = true; break;
        case 'I': opt.any_case = true; break;
        default:
          err("FIND: ");
          invalid_switch(word);
          return 2;
      }
      if (word[2]) {
        err("FIND: ");
        invalid_switch(word);
        return 2;
      }
      continue;
    }
    if (have_string) {
      if (!files) files = at;
      continue;
    }
    // "string": a doubled quote inside stands for one.
    const char* q = skip_delimiters(at);
    if (*q != '"') break;
    for (++q;; ++q) {
      if (!*q) {
        wanted_n = 0xFFFF;  // no closing quote
        break;
      }
      if (*q == '"' && q[1] != '"') break;
      if (*q == '"') ++q;
      if (wanted_n < kLine - 1) wanted[wanted_n++] = *q;
    }
    if (wanted_n == 0xFFFF) break;
    have_string = true;
    s = q + 1;
  }
  if (!have_string) {
    err_line("FIND: Parameter format not correct");
    return 2;
  }
  uint32_t found = 0;
  bool failed = false;
  if (!files) {
    found = search(0);
    if (opt.count_only) {
      out_number(found);
      crlf();
    }
    return found ? 0 : 1;
  }
  for (s = files; (s = tail_word(s, word, kPath));) {
    if (word[0] == '/') continue;
    uint16_t h = 0;
    if (!dos_open_file(word, kOpenRead, &h).ok) {
      err("File not found - ");
      err_line(word);
      failed = true;
      continue;
    }
    put_line_end();
    put_text("---------- ");
    out_upper(word);
    if (!opt.count_only) put_line_end();
    const uint32_t shown = search(h);
    dos_close_file(h);
    if (opt.count_only) {
      put_text(": ");
      flush();
      out_number(shown);
      crlf();
    }
    found += shown;
  }
  flush();
  if (failed) return 2;
  return found ? 0 : 1;
}

}  // namespace tools

TV4_TOOL_ENTRY(find_main)
