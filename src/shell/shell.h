// COMMAND.COM's parts: the interpreter (command.cpp), batch files and FOR (batch.cpp), its internal
// commands (builtins.cpp), the environment (environment.cpp) and text helpers (text.cpp).
#pragma once
#include "platform/platform.h"
#include "platform/program.h"

namespace shell {

constexpr uint16_t kLine = 128;  // a command line with its NUL: 127 characters at most
constexpr uint16_t kPath = 128;  // a path with its NUL

// --- text.cpp: output to standard output, characters, numbers ---
void out(const char* s);
void out_n(const char* s, uint16_t n);
void out_char(char c);
void crlf();
// The line DOS gives for a drive letter that names no drive (its own wording, kept as users know it).
void out_invalid_drive();
// v right-aligned in width characters (no padding when width is 0).
void out_number(uint32_t v, uint8_t width = 0, char pad = ' ');
bool same_text(const char* a, const char* b);  // case-insensitive
// Copies s into dst of size bytes; false (dst untouched beyond its size) when it does not fit.
bool copy_text(char* dst, const char* s, uint16_t size);
bool append_text(char* dst, const char* s, uint16_t size);
bool is_space(char c);
bool is_delimiter(char c);  // space, tab, comma, semicolon, equals
const char* skip_spaces(const char* s);
const char* skip_delimiters(const char* s);
// The next word of s (up to a delimiter or a switch) into word; the rest after it. A word that
// does not fit makes word empty and the answer null.
const char* next_word(const char* s, char* word, uint16_t size);
// Waits for a key (08h); the key itself.
char wait_key();
void out_date(const DosDate& d);  // "Mon 12-21-2026"
void out_time(const DosTime& t);  // " 2:18:42.05a"
void out_clock(uint8_t hour, const DosTime& t);  // the hour as given, then ":18:42.05"

// --- environment.cpp: our own environment block ---
void environment_init(bool enlarge);
// The value of NAME (upper case) copied into value; false when it is absent or does not fit.
bool env_get(const char* name, char* value, uint16_t size);
bool env_has(const char* name);
// Where the value of NAME (upper case) begins in the block, or kNoEntry; env_at reads the block,
// as 0 past its end.
constexpr uint16_t kNoEntry = 0xFFFF;
uint16_t env_value(const char* name);
char env_at(uint16_t offset);
// Sets NAME to value (removes it when value is empty). False: out of environment space.
bool env_set(const char* name, const char* value);
void env_list();

// --- command.cpp: running commands ---
extern uint8_t errorlevel;
extern bool echo_on;
// The interpreter's shared buffers. `line` is the line being run: the interpreter's loop fills it
// (the prompt's line, /C's or /K's command) and so does batch.cpp (each batch line after its
// expansion); run_line cuts it up in place while it runs, and nothing else writes it. Every other
// buffer belongs to the file that declares it. Each search's DTA is its owner's own (the internal
// commands', FOR's), set again before every Find First and Find Next, since DOS keeps only the
// last one set.
extern char line[kLine];
// Runs one command line (redirections, pipes, internal commands, programs and batch files).
void run_line(char* text);
// Runs a command with no redirection left in it (FOR and IF use it for their command).
void run_command(char* text);
void show_prompt();
// The next prompt stands on the line where the cursor is (CLS: at the top of a cleared screen).
void prompt_here();
// Reads a line from the keyboard through 0Ah into buf (kLine bytes), NUL-terminated.
void read_line(char* buf);

// --- batch.cpp: batch files and FOR ---
bool in_batch();
// Starts the batch file at path; args are its name and arguments as on the line. Under CALL it
// returns to the batch that called it, otherwise it takes the place of the one running.
void batch_run(const char* path, const char* args);
// Runs the next line of the batch file on top (or ends it).
void batch_next_line();
// After Ctrl-C in a batch file: "Terminate batch job (Y/N)?", and Y ends every batch file.
void batch_offer_end();
// A Ctrl-C came back to the prompt's loop: no FOR or CALL is under way any more.
void batch_after_break();
void batch_shift();
void batch_goto(const char* label);
bool batch_call(char* text);
// FOR's variable letter, set and command; runs the command for each element.
void run_for(const char* args);

// --- builtins.cpp ---
// Runs an internal command; false when name is none.
bool run_internal(const char* name, char* args);
// A path's existence, for IF EXIST (wildcards allowed).
bool file_exists(const char* pattern);
// The drive (0 = A) a path names, or the current one.
uint8_t drive_of(const char* path);
// "X:\DIR": the current directory of a drive (0 = current) into buf (at least 67 bytes).
bool current_directory(uint8_t drive, char* buf);

}  // namespace shell
