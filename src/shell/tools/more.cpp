// MORE: its input a screenful at a time, "-- More --" and a key between screenfuls.
//   MORE < file     command | MORE     MORE file (as DOS 6's MORE also takes)
// The keys come from the console: standard input is the text, so the program reads the text
// through a copy of that handle and puts standard error's console in its place.
#include "shell/tools/tool.h"

namespace tools {

namespace {
constexpr char kHelp[] =
    "Displays output one screen at a time.\n\nMORE [drive:][path]filename\nMORE < [drive:][path]filename\n"
    "command-name | MORE [drive:][path][filename]\n";
Reader input;
}  // namespace

uint8_t more_main() {
  static char word[kPath], file[kPath];
  file[0] = 0;
  for (const char* s = command_tail(); (s = tail_word(s, word, kPath));) {
    if (word[0] == '/') {
      if (word[1] == '?') {
        help(kHelp);
        return 0;
      }
      invalid_switch(word);
      return 1;
    }
    if (file[0]) {
      err_line("Too many parameters");
      return 1;
    }
    copy_text(file, word, kPath);
  }
  uint16_t in = 0;
  if (file[0]) {
    if (!dos_open_file(file, kOpenRead, &in).ok) {
      err("File not found - ");
      err_line(file);
      return 1;
    }
  } else if (!dos_duplicate_handle(0, &in).ok) {
    return 1;
  }
  dos_force_duplicate_handle(2, 0);
  // The screen's size as the BIOS keeps it (rows less one at 0040:0084, columns at 0040:004A).
  uint8_t rows = uint8_t(far_peek(0x40, 0x84) + 1);
  uint8_t columns = far_peek(0x40, 0x4A);
  if (rows < 2) rows = 25;
  if (!columns) columns = 80;
  input.start(in);
  uint8_t lines = 0, column = 0;
  for (int16_t c; (c = input.next()) >= 0;) {
    put_char(char(c));
    if (c == '\n') {
      ++lines;
      column = 0;
      flush();
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\t') {
      column = uint8_t((column + 8) & ~7);
    } else if (c != 7 && c != 8) {
      ++column;
    }
    if (column >= columns) {  // the line wraps
      ++lines;
      column = 0;
    }
    if (lines == rows - 1) {
      flush();
      out("-- More --");
      wait_key();
      crlf();
      lines = 0;
    }
  }
  flush();
  return 0;
}

}  // namespace tools

TV4_TOOL_ENTRY(more_main)
