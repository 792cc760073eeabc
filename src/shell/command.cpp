// COMMAND.COM, our command interpreter.
//   COMMAND            an interactive prompt: lines read through DOS's buffered input, internal
//                      commands, programs, batch files, redirection and pipes; EXIT leaves.
//   COMMAND /C text    runs one command line and exits with its ERRORLEVEL.
//   COMMAND /K text    runs one command line, then stays at the prompt.
// A program's name without an extension is tried as .COM, .EXE and .BAT in the current directory,
// then in each directory of PATH (only when the name holds no drive or directory of its own). The
// rest of the line, from the character that ends the name, becomes the child's command tail; its
// first two arguments fill the two FCBs. When nothing runs: "Bad command or file name" and
// ERRORLEVEL 1.
#include "shell/shell.h"

namespace shell {

uint8_t errorlevel = 0;
bool echo_on = true;

char line[kLine];

namespace {

char name[kPath];
char candidate[kPath];
struct {
  uint8_t count;
  char text[127];  // the characters and a carriage return
} child_tail;
Fcb fcb_one, fcb_two;
ExecArgs exec_args;
struct {
  uint8_t room;
  uint8_t count;
  char text[kLine + 1];
} input;

// --- Finding and running programs ---

// Characters that end a command name.
bool ends_name(char c) { return c == 0 || c == '/' || is_delimiter(c); }

// Parse Filename into FCB with leading separators skipped: an optional drive, up to 8 name and 3
// extension characters, upper-cased, "*" filling its field with "?". Stops at a terminator.
bool fcb_separator(char c) { return c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+' || c == ' ' || c == '\t'; }
bool fcb_terminator(char c) {
  if (uint8_t(c) <= ' ') return true;
  for (const char* t = ".\"/\\[]:|<>+=;,"; *t; ++t)
    if (c == *t) return true;
  return false;
}

void parse_fcb(const char* s, Fcb& f) {
  fcb_clear(f);
  while (fcb_separator(*s)) ++s;
  if (s[0] && s[1] == ':') {
    f.drive = uint8_t(upper(s[0]) - 'A' + 1);
    s += 2;
  }
  // DOS's own parse, as programs expect it from the interpreter: "*" fills its field with "?".
  s = fcb_field(s, f.name, 8, fcb_terminator, true);
  if (*s == '.') fcb_field(s + 1, f.ext, 3, fcb_terminator, true);
}

// The two FCBs hold the first two arguments of the tail.
void parse_fcbs(const char* tail) {
  while (is_delimiter(*tail)) ++tail;
  parse_fcb(tail, fcb_one);
  while (*tail && !is_delimiter(*tail)) ++tail;
  while (is_delimiter(*tail)) ++tail;
  parse_fcb(tail, fcb_two);
}

// Appends text to the candidate, which holds len characters; false when it does not fit (the
// candidate is then unusable, never cut short).
bool append(uint16_t& len, const char* text) {
  for (; *text; ++text) {
    if (len + 1 >= kPath) return false;
    candidate[len++] = *text;
  }
  candidate[len] = 0;
  return true;
}

enum class Outcome { Ran, Batch, NotFound, Failed };
uint16_t failure = 0;  // DOS's error when the outcome is Failed
bool child_broken = false;  // the child was ended by Ctrl-C

// Runs candidate; NotFound lets the search go on.
Outcome run_candidate() {
  DosStatus s = dos_exec(candidate, exec_args);
  if (s.ok) {
    const uint16_t rc = dos_get_return_code();
    errorlevel = exit_code_of(rc);
    child_broken = termination_of(rc) == TerminationType::CtrlC;
    return Outcome::Ran;
  }
  if (s.error == kErrorFileNotFound || s.error == kErrorPathNotFound || s.error == kErrorAccessDenied)
    return Outcome::NotFound;
  failure = s.error;
  return Outcome::Failed;
}

// A batch file is a file found under the candidate's name; it is read, never executed.
Outcome find_batch() {
  uint16_t attr = 0;
  if (dos_get_attributes(candidate, &attr).ok && !(attr & kAttrDirectory)) return Outcome::Batch;
  return Outcome::NotFound;
}

enum class Kind { None, Program, Batch };

// Tries the name in one directory (dir_len characters of the environment at dir, possibly none).
Outcome try_in(uint16_t dir, uint16_t dir_len, Kind kind) {
  uint16_t len = 0;
  candidate[0] = 0;
  char last = 0;
  for (uint16_t i = 0; i < dir_len; ++i) {
    char c[2] = {env_at(uint16_t(dir + i)), 0};
    if (!append(len, c)) return Outcome::NotFound;
    last = c[0];
  }
  if (dir_len && last != '\\' && last != ':' && !append(len, "\\")) return Outcome::NotFound;
  if (!append(len, name)) return Outcome::NotFound;
  if (kind == Kind::Program) return run_candidate();
  if (kind == Kind::Batch) return find_batch();
  const uint16_t base = len;
  static const char* const exts[] = {".COM", ".EXE", ".BAT"};
  for (const char* ext : exts) {
    len = base;
    candidate[len] = 0;
    if (!append(len, ext)) return Outcome::NotFound;
    Outcome o = ext[1] == 'B' ? find_batch() : run_candidate();
    if (o != Outcome::NotFound) return o;
  }
  return Outcome::NotFound;
}

Outcome search(bool has_dir, Kind kind) {
  Outcome o = try_in(0, 0, kind);
  if (o != Outcome::NotFound || has_dir) return o;
  uint16_t at = env_value("PATH");
  if (at == kNoEntry) return Outcome::NotFound;
  while (env_at(at)) {
    uint16_t len = 0;
    while (env_at(uint16_t(at + len)) && env_at(uint16_t(at + len)) != ';') ++len;
    if (len) {
      o = try_in(at, len, kind);
      if (o == Outcome::Failed && failure == kErrorInvalidDrive) o = Outcome::NotFound;  // a PATH drive that is gone
      if (o != Outcome::NotFound) return o;
    }
    at = uint16_t(at + len);
    if (env_at(at) == ';') ++at;
  }
  return Outcome::NotFound;
}

void bad_command() {
  out("Bad command or file name\r\n");
  errorlevel = 1;
}

// --- Redirection and pipes ---

// A redirection swaps entries of this program's job file table (which open file each handle
// stands for), as DOS's own interpreter does: the file opened takes the place of standard input or
// output, and the entry it had is kept here, outside the table, so that a program started
// meanwhile inherits the redirection and nothing else (its first new handle is 5).
struct Saved {
  uint8_t entry[2];  // standard input's and output's own entries; 0xFF: not redirected
};
constexpr uint8_t kLevels = 2;  // a line, and FOR's command inside it
Saved saved_levels[kLevels];
uint8_t levels = 0;

uint16_t jft_segment = 0, jft_offset = 0;

// Where the job file table lies: PSP 34h since DOS 3, at PSP 18h before.
void find_jft() {
  const uint16_t psp = psp_segment();
  jft_segment = psp;
  jft_offset = 0x18;
  if (dos_version_major() >= 3) {
    jft_offset = uint16_t(far_peek(psp, 0x34) | far_peek(psp, 0x35) << 8);
    jft_segment = uint16_t(far_peek(psp, 0x36) | far_peek(psp, 0x37) << 8);
  }
}
uint8_t jft_entry(uint16_t h) { return far_peek(jft_segment, uint16_t(jft_offset + h)); }
void set_jft_entry(uint16_t h, uint8_t v) { far_poke(jft_segment, uint16_t(jft_offset + h), v); }

bool redirect(Saved& saved, uint16_t target, const char* file, char mode) {
  uint16_t h = 0;
  DosStatus s;
  if (mode == '<') {
    s = dos_open_file(file, kOpenRead, &h);
  } else if (mode == 'a') {
    s = dos_open_file(file, kOpenWrite, &h);
    if (s.ok)
      dos_seek(h, kSeekEnd, 0, nullptr);
    else
      s = dos_create_file(file, 0, &h);
  } else {
    s = dos_create_file(file, 0, &h);
  }
  if (!s.ok) {
    out(mode == '<' ? "File not found\r\n" : "File creation error\r\n");
    return false;
  }
  if (saved.entry[target] == 0xFF)
    saved.entry[target] = jft_entry(target);
  else
    dos_close_file(target);  // redirected twice on one line: the last one counts
  set_jft_entry(target, jft_entry(h));
  set_jft_entry(h, 0xFF);
  return true;
}

void restore(Saved& saved) {
  for (uint16_t t = 0; t < 2; ++t) {
    if (saved.entry[t] == 0xFF) continue;
    dos_close_file(t);
    set_jft_entry(t, saved.entry[t]);
    saved.entry[t] = 0xFF;
  }
}

void restore_redirections() {
  while (levels) restore(saved_levels[--levels]);
}

// Takes "<file", ">file" and ">>file" out of text and applies them. False: one failed.
bool take_redirections(Saved& saved, char* text) {
  for (char* p = text; *p;) {
    if (*p != '<' && *p != '>') {
      ++p;
      continue;
    }
    char mode = *p;
    char* start = p++;
    if (mode == '>' && *p == '>') {
      mode = 'a';
      ++p;
    }
    while (is_space(*p)) ++p;
    static char file[kPath];
    uint16_t n = 0;
    while (*p && !is_space(*p) && *p != '<' && *p != '>' && *p != '|') {
      if (n + 1 >= kPath) {
        out("File creation error\r\n");
        return false;
      }
      file[n++] = *p++;
    }
    file[n] = 0;
    if (!n) {
      out("Syntax error\r\n");
      return false;
    }
    uint16_t i = 0;
    while (p[i]) start[i] = p[i], ++i;
    start[i] = 0;
    p = start;
    if (!redirect(saved, mode == '<' ? 0 : 1, file, mode)) return false;
  }
  return true;
}

// FOR keeps the redirections of its line for its command, which applies them on each pass.
bool is_for(const char* text) {
  static char w[5];
  const char* s = next_word(text, w, sizeof w);
  return s && same_text(w, "FOR");
}

char pipe_files[2][kPath];

// The two files a pipe passes its data through: in TEMP, or else in the current directory.
void name_pipe_files() {
  static char dir[kPath];
  if (!env_get("TEMP", dir, kPath - 16)) dir[0] = 0;
  uint16_t n = length_of(dir);
  if (n && dir[n - 1] != '\\' && dir[n - 1] != ':') append_text(dir, "\\", kPath);
  for (uint8_t i = 0; i < 2; ++i) {
    copy_text(pipe_files[i], dir, kPath);
    append_text(pipe_files[i], i ? "%PIPE2.$$$" : "%PIPE1.$$$", kPath);
  }
}

// --- Reading the keyboard and the prompt ---

uint8_t mode_once = 0;       // /C: leave when the command is done
const char* pending = nullptr;  // /C's or /K's command
bool need_blank = false;     // a command ran: a new line before the prompt

// A Ctrl-C came back to the prompt's loop from wherever the interpreter was: what was under way
// is dropped.
void after_break() {
  restore_redirections();
  batch_after_break();
  if (pipe_files[0][0])
    for (const char* f : pipe_files) dos_delete_file(f);
  batch_offer_end();
  need_blank = true;
}

[[noreturn]] void interpreter() {
  if (dos_catch_break()) after_break();
  for (;;) {
    if (in_batch()) {
      batch_next_line();
      continue;
    }
    if (for_waiting()) {
      for_resume();
      continue;
    }
    if (pending) {
      copy_text(line, pending, kLine);
      pending = nullptr;
      need_blank = !mode_once;
      run_line(line);
      continue;
    }
    if (mode_once) dos_terminate(errorlevel);
    if (need_blank) crlf();
    if (echo_on) show_prompt();  // ECHO OFF at the prompt hides the prompt too
    read_line(line);
    crlf();
    // Lines from a file (COMMAND < FILE) end with its Ctrl-Z: so does the interpreter.
    for (const char* c = line; *c; ++c)
      if (*c == 0x1A) dos_terminate(errorlevel);
    need_blank = *skip_spaces(line) != 0;
    run_line(line);
  }
}

}  // namespace

void prompt_here() { need_blank = false; }

void read_line(char* buf) {
  // The previous line stays in the buffer: DOS's editing keys (F1, F3) copy from it.
  input.room = kLine;
  dos_buffered_input(&input.room);
  uint8_t n = input.count < kLine ? input.count : uint8_t(kLine - 1);
  for (uint8_t i = 0; i < n; ++i) buf[i] = input.text[i];
  buf[n] = 0;
}

void show_prompt() {
  static char text[kLine];
  if (!env_get("PROMPT", text, kLine)) copy_text(text, "$P$G", kLine);
  for (const char* p = text; *p; ++p) {
    if (*p != '$') {
      out_char(*p);
      continue;
    }
    static char dir[68];
    switch (upper(*++p)) {
      case 0: return;
      case 'P':
        if (current_directory(0, dir)) out(dir);
        break;
      case 'N': out_char(char('A' + dos_current_disk())); break;
      case 'G': out_char('>'); break;
      case 'L': out_char('<'); break;
      case 'B': out_char('|'); break;
      case 'Q': out_char('='); break;
      case '$': out_char('$'); break;
      case '_': crlf(); break;
      case 'E': out_char(27); break;
      case 'H': out("\b \b"); break;
      case 'D': out_date(dos_get_date()); break;
      case 'T': {
        DosTime t = dos_get_time();
        out_clock(t.hour, t);  // the prompt's time runs on 24 hours
        break;
      }
      case 'V':
        out("DOS Version ");
        out_number(dos_version_major());
        out_char('.');
        out_number(dos_version_minor(), 2, '0');
        break;
      default: break;
    }
  }
}

namespace {

// name := the command's first word; the length, or 0 with the "Bad command" line said when it
// does not fit.
uint16_t take_name(const char* text, bool& too_long) {
  uint16_t n = 0;
  too_long = false;
  while (!ends_name(text[n])) {
    if (n + 1 >= kPath) {
      too_long = true;
      return 0;
    }
    name[n] = text[n];
    ++n;
  }
  name[n] = 0;
  return n;
}

// "X:" makes drive X current.
void switch_drive() {
  uint8_t drive = uint8_t(upper(name[0]) - 'A');
  dos_select_disk(drive);
  if (dos_current_disk() == drive) return;
  out_invalid_drive();
  errorlevel = 1;
}

// An internal command by its name, or by a name that runs into its argument ("cd..", "echo.",
// "cd\dir"). False when the name is no internal command.
bool run_internal_named(char* text, uint16_t n) {
  if (run_internal(name, text + n)) return true;
  uint16_t stem = 0;
  while (stem < n && name[stem] != '.' && name[stem] != '\\' && name[stem] != '[' && name[stem] != '"') ++stem;
  if (stem && stem < n) {
    char save = name[stem];
    name[stem] = 0;
    if (run_internal(name, text + stem)) return true;
    name[stem] = save;
  }
  return false;
}

// The EXEC block for a program: the tail (everything after the name, up to 126 characters, then
// a carriage return), the two FCBs parsed from it, a copy of our environment.
void prepare_exec(const char* rest) {
  uint8_t count = 0;
  while (rest[count] && count < 126) {
    child_tail.text[count] = rest[count];
    ++count;
  }
  child_tail.count = count;
  child_tail.text[count] = '\r';
  parse_fcbs(rest);
  exec_args.env_segment = 0;  // the child gets a copy of our environment
  exec_args.command_tail = &child_tail;
  exec_args.fcb1 = &fcb_one;
  exec_args.fcb2 = &fcb_two;
}

// What the name's extension says it is (the extension belongs to the last component): .COM and
// .EXE files are programs, .BAT files batch files, no extension either. False for another one.
bool kind_of_name(uint16_t n, bool& has_dir, Kind& kind) {
  has_dir = false;
  uint16_t dot = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (name[i] == '\\' || name[i] == ':') {
      has_dir = true;
      dot = 0;
    } else if (name[i] == '.' && !dot) {
      dot = uint16_t(i + 1);
    }
  }
  kind = Kind::None;
  if (!dot) return true;
  const char* ext = name + dot;
  if (same_text(ext, "COM") || same_text(ext, "EXE")) {
    kind = Kind::Program;
  } else if (same_text(ext, "BAT")) {
    kind = Kind::Batch;
  } else {
    return false;
  }
  return true;
}

// What DOS's EXEC failure means to the user.
void exec_failed() {
  if (failure == kErrorInsufficientMemory)
    out("Program too big to fit in memory\r\n");
  else if (failure == kErrorInvalidFormat)
    out("Error in EXE file\r\n");
  else if (failure == kErrorInvalidDrive)
    out_invalid_drive();
  else
    out("EXEC failure\r\n");
  errorlevel = 1;
}

// Finds the program or batch file the name stands for and runs it.
void run_external(uint16_t n, const char* rest) {
  bool has_dir;
  Kind kind;
  if (!kind_of_name(n, has_dir, kind)) {
    bad_command();
    return;
  }
  prepare_exec(rest);
  child_broken = false;
  switch (search(has_dir, kind)) {
    case Outcome::Ran:
      if (child_broken) batch_offer_end();
      return;
    case Outcome::Batch: {
      static char args[kLine];
      copy_text(args, name, kLine);
      if (!append_text(args, rest, kLine)) {
        out("Line too long\r\n");
        return;
      }
      batch_run(candidate, args);
      return;
    }
    case Outcome::NotFound:
      bad_command();
      return;
    case Outcome::Failed:
      exec_failed();
      return;
  }
}

}  // namespace

void run_command(char* text) {
  text = const_cast<char*>(skip_spaces(text));
  bool too_long;
  const uint16_t n = take_name(text, too_long);
  if (too_long) {
    bad_command();
    return;
  }
  if (n == 0) return;
  if (n == 2 && name[1] == ':') {
    switch_drive();
    return;
  }
  if (run_internal_named(text, n)) return;
  run_external(n, text + n);
}

void run_line(char* text) {
  if (levels == kLevels) {  // FOR's command cannot hold another FOR: never reached
    out("FOR cannot be nested\r\n");
    return;
  }
  Saved& saved = saved_levels[levels++];
  saved.entry[0] = saved.entry[1] = 0xFF;
  char* seg = text;
  bool piped = false;
  for (uint8_t i = 0;; ++i) {
    char* bar = seg;
    while (*bar && *bar != '|') ++bar;
    const bool more = *bar == '|';
    *bar = 0;
    if (more && !piped) {
      name_pipe_files();
      piped = true;
    }
    bool ok = true;
    if (i > 0) ok = redirect(saved, 0, pipe_files[(i - 1) % 2], '<');
    if (ok && more) ok = redirect(saved, 1, pipe_files[i % 2], '>');
    if (ok && !is_for(seg)) ok = take_redirections(saved, seg);
    if (ok) run_command(seg);
    restore(saved);
    if (i > 0) dos_delete_file(pipe_files[(i - 1) % 2]);
    if (!more) break;
    seg = bar + 1;
  }
  --levels;
}

}  // namespace shell

extern "C" void program_main() {
  using namespace shell;
  keep_only_program_memory();  // the rest of memory is for the commands
  find_jft();
  static char tail[kLine];
  psp_command_tail(tail);

  // Switches come first; /C and /K take the rest of the line as the command.
  const char* p = tail;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '/') break;
    const char sw = upper(p[1]);
    if (sw == 'C' || sw == 'K') {
      pending = p + 2;
      mode_once = sw == 'C';
      break;
    }
    ++p;
    while (*p && *p != ' ' && *p != '\t' && *p != '/') ++p;
  }
  environment_init(true);
  interpreter();
}
