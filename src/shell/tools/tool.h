// What the DOS tools on Z: (MORE, FIND, SORT, ATTRIB, XCOPY, CHOICE) share beyond COMMAND.COM's
// helpers: their command tail, messages on standard error, buffered output, and text read from a
// handle. Each tool is a program of its own; natively the tests call its main as a process of the
// machine.
#pragma once
#include "shell/common.h"

namespace tools {

using namespace shell;

// The command tail (PSP 80h) as text, 126 characters at most.
char* command_tail();
// Words of the tail one at a time: the next word (a switch is a word of its own, "/A:X" whole;
// a word in double quotes keeps its spaces, quotes and all) into word; null at the end.
const char* tail_word(const char* s, char* word, uint16_t size);

// Messages go to standard error, so that they stay on the screen when the output is redirected.
void err(const char* s);
void err_line(const char* s);  // and CR LF
// "Invalid switch - /X" on standard error.
void invalid_switch(const char* word);
// Help for "/?": lines ending in "\n", on standard output.
void help(const char* text);

// Standard output through a buffer (one DOS call a line, not a character).
void put_char(char c);
void put_text(const char* s);
void put_line_end();
void flush();

// Bytes of a handle one at a time, read in blocks; text ends at a Ctrl-Z.
struct Reader {
  uint16_t handle;
  uint16_t at, count;
  bool ended;
  uint8_t block[512];
  void start(uint16_t h);
  int16_t next();  // the next byte; -1 at the end of the file, a read error, or a Ctrl-Z
};
// The next line (without its CR LF) into line, at most size - 1 characters; a longer line comes
// in parts. False at the end, when nothing was read.
bool next_line(Reader& r, char* line, uint16_t size, uint16_t& length);

// Each tool's main, answering its exit code.
uint8_t more_main();
uint8_t find_main();
uint8_t sort_main();
uint8_t attrib_main();
uint8_t xcopy_main();
uint8_t choice_main();

}  // namespace tools

// The DOS program's entry: its main's exit code ends it.
#ifdef TV4_DOS
#define TV4_TOOL_ENTRY(main) \
  extern "C" void program_main() { dos_terminate(tools::main()); }
#else
#define TV4_TOOL_ENTRY(main)
#endif
