// SORT: the lines of standard input in order, on standard output.
//   SORT [/R] [/+n] < input > output
// Lines compare without regard to case, from column n (1 by default); /R reverses the order.
// Lines that compare equal keep their order. The input (up to 64 KB, in a memory block of its own)
// ends at its end or at a Ctrl-Z.
#include "shell/tools/tool.h"

namespace tools {

namespace {

constexpr char kHelp[] =
    "Sorts input and writes results to the screen, a file, or another device.\n\n"
    "SORT [/R] [/+n] < [drive1:][path1]filename1 [> [drive2:][path2]filename2]\n"
    "[command |] SORT [/R] [/+n] [> [drive2:][path2]filename2]\n\n"
    "  /R  Reverses the sort order; that is, sorts Z to A, then 9 to 0.\n"
    "  /+n Sorts the file according to characters in column n.\n";

// The block: the lines' text from the bottom, each ending in a NUL; from the top down, where each
// line begins.
uint16_t segment = 0;
uint16_t size = 0;  // bytes
uint16_t used = 0, lines = 0;
uint16_t column = 0;
bool reverse = false;
Reader input;

uint16_t word_at(uint16_t at) { return uint16_t(far_peek(segment, at) | far_peek(segment, uint16_t(at + 1)) << 8); }
void set_word_at(uint16_t at, uint16_t v) {
  far_poke(segment, at, uint8_t(v));
  far_poke(segment, uint16_t(at + 1), uint8_t(v >> 8));
}
uint16_t slot(uint16_t i) { return uint16_t(size - 2 * (i + 1)); }
uint16_t start_of(uint16_t i) { return word_at(slot(i)); }

// Lines a and b (their starts) from the sort column on, case aside; ties by their place in the
// input.
int8_t compare(uint16_t a, uint16_t b) {
  uint16_t x = a, y = b;
  for (uint16_t k = 0; k < column && far_peek(segment, x); ++k) ++x;
  for (uint16_t k = 0; k < column && far_peek(segment, y); ++k) ++y;
  for (;; ++x, ++y) {
    const char p = upper(char(far_peek(segment, x))), q = upper(char(far_peek(segment, y)));
    if (p != q) {
      const int8_t d = uint8_t(p) < uint8_t(q) ? -1 : 1;
      return reverse ? int8_t(-d) : d;
    }
    if (!p) break;
  }
  return a < b ? -1 : a > b;
}

bool read_all() {
  used = lines = 0;
  bool line_open = false;
  for (int16_t c; (c = input.next()) >= 0;) {
    if (!line_open) {
      if (used + 3 > slot(lines)) return false;
      set_word_at(slot(lines++), used);
      line_open = true;
    }
    if (c == '\r') continue;
    if (used + 1 >= slot(lines - 1)) return false;
    if (c == '\n') {
      far_poke(segment, used++, 0);
      line_open = false;
      continue;
    }
    far_poke(segment, used++, uint8_t(c));
  }
  if (line_open) far_poke(segment, used++, 0);
  return true;
}

// Shell's sort over the lines' starts: few comparisons for its size of code, and the ties are
// settled by place, so no order depends on it.
void sort_lines() {
  for (uint16_t gap = uint16_t(lines / 2); gap; gap = uint16_t(gap / 2))
    for (uint16_t i = gap; i < lines; ++i) {
      const uint16_t v = start_of(i);
      uint16_t j = i;
      for (; j >= gap && compare(start_of(uint16_t(j - gap)), v) > 0; j = uint16_t(j - gap))
        set_word_at(slot(j), start_of(uint16_t(j - gap)));
      set_word_at(slot(j), v);
    }
}

}  // namespace

uint8_t sort_main() {
  reverse = false;
  column = 0;
  static char word[kPath];
  for (const char* s = command_tail(); (s = tail_word(s, word, kPath));) {
    const char c = upper(word[1]);
    if (word[0] == '/' && c == '?') {
      help(kHelp);
      return 0;
    }
    if (word[0] == '/' && c == 'R' && !word[2]) {
      reverse = true;
      continue;
    }
    if (word[0] == '/' && c == '+') {
      uint16_t n = 0;
      const char* d = word + 2;
      for (; *d >= '0' && *d <= '9' && n < 1000; ++d) n = uint16_t(n * 10 + (*d - '0'));
      if (!*d && n) {
        column = uint16_t(n - 1);
        continue;
      }
    }
    if (word[0] == '/')
      invalid_switch(word);
    else
      err_line("Invalid parameter");
    return 1;
  }
  keep_only_program_memory();  // a .COM program is given all memory; the lines need some
  uint16_t paragraphs = 0xFFF, largest = 0;
  if (!dos_allocate_memory(paragraphs, &segment, &largest).ok) {
    paragraphs = largest;
    if (paragraphs < 16 || !dos_allocate_memory(paragraphs, &segment, &largest).ok) {
      err_line("Insufficient memory");
      return 1;
    }
  }
  size = uint16_t(paragraphs * 16);
  input.start(0);
  if (!read_all()) {
    dos_free_memory(segment);
    err_line("Insufficient memory");
    return 1;
  }
  sort_lines();
  for (uint16_t i = 0; i < lines; ++i) {
    for (uint16_t at = start_of(i); far_peek(segment, at); ++at) put_char(char(far_peek(segment, at)));
    put_line_end();
  }
  dos_free_memory(segment);
  return 0;
}

}  // namespace tools

TV4_TOOL_ENTRY(sort_main)
