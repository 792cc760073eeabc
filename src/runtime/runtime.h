// The runtime core: program frame, decimal text, text variables, decimal arithmetic.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/dos_records.h"

// --- Text variables ---

// Up to 127 code page 437 characters and a terminating NUL.
using StringVar = char[128];

// The launcher's command-tail record: the count byte directly followed by the argument text.
struct CommandTailRecord {
  uint8_t count;
  StringVar text;
};
// The program's DTA lies over the command-tail record, as a PSP's default DTA covers its command
// tail: a search overwrites the count byte and the first 42 characters of arg_text.
union CommandTailArea {
  CommandTailRecord record;
  Dta dta;
};
extern CommandTailArea command_tail_area;

// The program's shared fixed buffers. Each has one owner; the others named may overwrite it, and
// nothing else writes it. They are shared on purpose: the installer's memory is fixed.
//   key_code, target_drive, free_bytes, drive_letters
//       The installer script's variables (installer/). disk_free writes its result over the drive
//       text it is given (the script passes free_bytes).
//   scratch
//       The script's working text for building messages and paths; no routine below the script
//       keeps anything in it across a call.
//   arg_text, and its count byte command_tail_area.record.count
//       The script builds the argument text here; run_program turns it into the command tail in
//       place (its count byte, trailing spaces made carriage returns) and EXEC passes it. Other
//       argument texts are copied here first.
//   dta (over the count byte and the first 42 characters of arg_text)
//       DOS writes it on every search: file_find_first and file_find_next, which take the match's
//       name out at once. A search therefore destroys the argument text, and a command tail being
//       built is lost to a search; the script never searches between building one and running it.
//   work_path, name_position (files/)
//       file_find_first's pattern and then the full path of the match (name_position: where its
//       name begins). The launcher takes work_path over for each candidate path it tries and for
//       the interpreter's "/C" command (behind a count byte), so a match is gone after
//       run_program.
//   fcb1, fcb2, exec_args, interpreter_path (launcher/)
//       The launcher's own, filled afresh on every run_program.
extern StringVar key_code;
extern StringVar target_drive;
extern StringVar free_bytes;
extern StringVar drive_letters;
extern StringVar scratch;
extern StringVar& arg_text;  // command_tail_area.record.text
extern Dta& dta;             // command_tail_area.dta

// --- Program frame ---

// The result word the script branches on (at least 1 is true).
extern uint16_t result_code;
// The environment block's segment, from the program segment prefix.
extern uint16_t environment_segment;

// Shrinks the program's memory block, records the environment segment, sets the DTA.
void startup();
// Ends the program with the low 8 bits of the decimal exit code text.
[[noreturn]] void terminate(const char* exit_code);

// --- Decimal text conversion ---

// Optional spaces, one optional sign, digits; wraps in 32 bits; never fails.
int32_t num_parse(const char* text);
// Writes the decimal text and a NUL at dest; returns the position of that NUL.
char* num_format(int32_t value, char* dest);

// --- Text operations ---

bool str_equal(const char* a, const char* b);
void str_copy(char* dest, const char* src);
void str_append(char* dest, const char* src);
// var := the piece of itself from 1-based position start (8 bits), at most length (16 bits) long.
void str_mid(char* var, const char* start, const char* length);
// Characters before the first NUL or carriage return.
uint16_t text_length(const char* text);

// --- Decimal arithmetic: target := target op source ---

void num_add(char* target, const char* source);
void num_sub(char* target, const char* source);
void num_mul(char* target, const char* source);
void num_div(char* target, const char* source);
void num_mod(char* target, const char* source);

// --- Comparisons: result_code := 1 or 0 for target op source ---

void num_eq(const char* target, const char* source);
void num_gt(const char* target, const char* source);
void num_lt(const char* target, const char* source);
void num_ge(const char* target, const char* source);
void num_le(const char* target, const char* source);
