// Helpers every program shares: its program segment prefix (the environment segment at 2Ch, the
// command tail at 80h), walks through an environment block, FCB fields, letters and text
// lengths. One copy each, above the DOS calls of platform.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform.h"

// --- The program segment prefix ---

// The environment block's segment (PSP 2Ch).
uint16_t psp_environment();
void set_psp_environment(uint16_t segment);
// The command tail (PSP 80h) into dest (at least 127 bytes): its characters up to the carriage
// return, at most the 126 that the prefix has room for, and a NUL. Answers how many.
uint8_t psp_command_tail(char* dest);
// Gives back the memory DOS gave the program beyond the prefix, code, data and stack (plus 96
// paragraphs: the 1,024-byte stack and 512 bytes to spare), for child programs. The outcome
// does not matter.
void keep_only_program_memory();

// --- The environment block ---

// NAME=value entries, each ending in a NUL, closed by an empty entry; DOS's largest is 32 KB.
// No walk reads at or past its `limit` (at most kEnvironmentMax).
constexpr uint16_t kEnvironmentMax = 0x8000;
// Where the entry after the one holding `at` begins: just past its NUL, or `limit` when the
// block reaches it first.
uint16_t env_next(uint16_t segment, uint16_t at, uint16_t limit);
// Where the empty entry closing the block lies; `limit` when there is none before it.
uint16_t env_end(uint16_t segment, uint16_t limit);

// --- File control blocks ---

// Drive 0, a blank name and extension, the rest zero.
void fcb_clear(Fcb& f);
// Reads one name or extension field of an FCB from p: up to `size` characters are kept, upper
// case, and the rest of the field is read and dropped; with `wildcards`, "*" fills what is left
// of the field with "?". The field ends at a NUL or where `ends` says. Answers where reading
// stopped.
const char* fcb_field(const char* p, char* field, uint8_t size, bool (*ends)(char), bool wildcards);

// --- Text ---

// Whether the text holds "*" or "?".
bool has_wildcard(const char* s);
inline char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
// Characters before the NUL.
inline uint16_t length_of(const char* s) {
  uint16_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}
