// COMMAND.COM's parts: the interpreter (command.cpp), batch files and FOR (batch.cpp), its internal
// commands (builtins.cpp, with DIR in dir.cpp, COPY in copy.cpp, DEL and REN in files.cpp) and the
// environment (environment.cpp); with what the DOS tools on Z: share (common.h).
#pragma once
#include "shell/common.h"

namespace shell {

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
// FOR's variable letter, set and command; runs the command for each element (or until a pass
// starts a batch file: the passes left wait for it, see for_waiting).
void run_for(const char* args);
// A FOR typed at the prompt waits for the batch file one of its passes started, which has ended:
// its next passes are due.
bool for_waiting();
void for_resume();

// --- builtins.cpp ---
// Runs an internal command; false when name is none. "/?" as its first argument shows its help.
bool run_internal(const char* name, char* args);
// A path's existence, for IF EXIST (wildcards allowed).
bool file_exists(const char* pattern);

// What the internal commands share (builtins.cpp). Searches use the one DTA below, set again
// before each Find First and Find Next.
extern Dta dta;
extern uint8_t buffer[1024];  // file data of TYPE and COPY
extern char word1[kPath], word2[kPath];
extern char pattern[kPath];
extern char where[kPath];     // a canonical directory or path
extern char target[kPath];
inline const char* found_name() { return dta.name; }
inline uint8_t found_attr() { return dta.attribute; }
bool find_first(const char* p, uint16_t attr);
bool find_next();
constexpr uint32_t sw(char c) { return uint32_t(1) << (c - 'A'); }
// The first two words of args that are not switches into word1 and word2, and how many there are
// (0xFF: a word too long for any path); the switches' letters into *switches. A switch not in
// allowed says "Invalid switch - /X" and "/?" shows the command's help: both answer false.
bool words(const char* args, uint32_t allowed, uint8_t& count, uint32_t* switches = nullptr);
// A file pattern for DIR and DEL: a directory stands for all its files, a name without an
// extension for all extensions (DIR only).
bool make_pattern(const char* arg, bool any_extension);
// " Volume in drive X is LABEL" (or "has no label").
void out_volume(uint8_t drive);
// Asks a question answered with a line; true when it begins with Y.
bool answer_yes(const char* question);

// The commands of their own files.
bool cmd_dir(char* args);    // dir.cpp
bool cmd_copy(char* args);   // copy.cpp
bool cmd_del(char* args);    // files.cpp
bool cmd_ren(char* args);
// The new name REN (and COPY) gives an old name ("FOO.TXT", "*.BAK" -> "FOO.BAK") into out (13 bytes).
void renamed(const char* old, const char* pat, char* out);

}  // namespace shell
