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

namespace {

constexpr uint8_t kBatchDepth = 4;  // CALL nesting

char line[kLine];      // the line being run
char expanded[kLine];  // a batch line after %-expansion
char name[kPath];
char candidate[kPath];
char scratch[kLine];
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
bool calling = false;  // CALL: a batch file returns to the one that called it
bool child_broken = false;  // the child was ended by Ctrl-C

// Runs candidate; NotFound lets the search go on.
Outcome run_candidate() {
  DosStatus s = dos_exec(candidate, exec_args);
  if (s.ok) {
    const uint16_t rc = dos_get_return_code();
    errorlevel = uint8_t(rc);
    child_broken = rc >> 8 == 1;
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

// --- Batch files ---

struct Batch {
  char path[kPath];
  char args[kLine];  // %0 and the arguments, as on the line that started it
  uint8_t shift;
  bool echo;         // ECHO as it was when the batch began
  uint32_t offset;   // where the next line begins
};
Batch batches[kBatchDepth];
uint8_t depth = 0;

bool start_batch(const char* path, const char* args, bool call) {
  if (call || depth == 0) {
    if (depth == kBatchDepth) {
      out("Batch nesting too deep\r\n");
      return false;
    }
    batches[depth].echo = echo_on;
    ++depth;
  }
  Batch& b = batches[depth - 1];
  copy_text(b.path, path, kPath);  // candidate and path buffers are the same size
  if (!copy_text(b.args, args, kLine)) {
    out("Line too long\r\n");
    --depth;
    return false;
  }
  b.shift = 0;
  b.offset = 0;
  return true;
}

// ECHO carries across CALL as in DOS; the prompt gets back the state it had before the batch.
void end_batch() {
  --depth;
  if (depth == 0) echo_on = batches[0].echo;
}

enum class Read { Line, TooLong, End };

// Reads the line of a batch file that begins at offset into buf, and moves offset to the next.
// A line that does not fit buf is skipped whole. Ctrl-Z ends the file.
Read read_batch_line(const char* path, uint32_t& offset, char* buf) {
  uint16_t h = 0;
  if (!dos_open_file(path, kOpenRead, &h).ok) return Read::End;
  Read result = Read::End;
  uint16_t n = 0;
  for (;;) {
    char chunk[64];
    uint16_t got = 0;
    if (!dos_seek(h, kSeekSet, offset, nullptr).ok || !dos_read_file(h, chunk, sizeof chunk, &got).ok || got == 0) break;
    uint16_t i = 0;
    bool done = false;
    for (; i < got; ++i) {
      char c = chunk[i];
      if (c == 0x1A) {
        offset = 0xFFFFFFF0u;
        done = true;
        if (result != Read::TooLong) result = Read::Line;
        break;
      }
      if (c == '\r' || c == '\n') {
        done = true;
        if (result != Read::TooLong) result = Read::Line;
        if (c == '\r' && i + 1 < got && chunk[i + 1] == '\n') ++i;
        ++i;
        break;
      }
      if (result == Read::TooLong) continue;
      if (n + 1 >= kLine) {
        result = Read::TooLong;
        continue;
      }
      buf[n++] = c;
      result = Read::Line;
    }
    if (offset != 0xFFFFFFF0u) offset += i;
    if (done) break;
  }
  dos_close_file(h);
  buf[n] = 0;
  return result;
}

// The k-th word (0 = the batch's name) of the batch's arguments, after SHIFT.
const char* batch_arg(const Batch& b, uint8_t k, uint16_t& len) {
  const char* s = skip_delimiters(b.args);
  for (uint16_t i = 0; i < uint16_t(k + b.shift); ++i) {
    while (*s && !is_delimiter(*s)) ++s;
    s = skip_delimiters(s);
  }
  len = 0;
  while (s[len] && !is_delimiter(s[len])) ++len;
  return s;
}

// %0-%9, %NAME% and %% in a batch line; false when the result would not fit.
bool expand(const char* src, char* dst) {
  uint16_t n = 0;
  auto put = [&](const char* s, uint16_t len) {
    for (uint16_t i = 0; i < len; ++i) {
      if (n + 1 >= kLine) return false;
      dst[n++] = s[i];
    }
    return true;
  };
  while (*src) {
    if (*src != '%') {
      if (!put(src++, 1)) return false;
      continue;
    }
    if (src[1] == '%') {
      if (!put(src, 1)) return false;
      src += 2;
      continue;
    }
    if (src[1] >= '0' && src[1] <= '9') {
      uint16_t len = 0;
      const char* a = batch_arg(batches[depth - 1], uint8_t(src[1] - '0'), len);
      if (!put(a, len)) return false;
      src += 2;
      continue;
    }
    const char* close = src + 1;
    while (*close && *close != '%') ++close;
    if (!*close) {  // a lone % is dropped
      ++src;
      continue;
    }
    static char var[kLine];
    uint16_t vn = 0;
    for (const char* p = src + 1; p < close && vn + 1 < kLine; ++p) var[vn++] = upper(*p);
    var[vn] = 0;
    static char value[kLine];
    if (vn && env_get(var, value, kLine)) {
      if (!put(value, length_of(value))) return false;
    } else if (vn && env_has(var)) {
      return false;  // a value longer than any line
    }
    src = close + 1;
  }
  dst[n] = 0;
  return true;
}

// One line of the batch on top.
void step_batch() {
  Batch& b = batches[depth - 1];
  Read r = read_batch_line(b.path, b.offset, scratch);
  if (r == Read::End) {
    end_batch();
    return;
  }
  if (r == Read::TooLong) {
    out("Line too long\r\n");
    return;
  }
  const char* s = skip_spaces(scratch);
  if (*s == ':' || !*s) return;  // a label, or nothing
  if (!expand(s, expanded)) {
    out("Line too long\r\n");
    return;
  }
  char* cmd = expanded;
  while (is_space(*cmd)) ++cmd;
  const bool quiet = *cmd == '@';
  if (quiet) ++cmd;
  if (echo_on && !quiet) {
    crlf();
    show_prompt();
    out(cmd);
    crlf();
  }
  copy_text(line, cmd, kLine);
  run_line(line);
}

// --- Redirection and pipes ---

int16_t saved[2] = {-1, -1};  // the original standard input and output while redirected

bool redirect(uint16_t target, const char* file, char mode) {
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
  if (saved[target] < 0) {
    uint16_t copy = 0;
    if (dos_duplicate_handle(target, &copy).ok) saved[target] = int16_t(copy);
  }
  dos_force_duplicate_handle(h, target);
  dos_close_file(h);
  return true;
}

void restore_redirections() {
  for (uint16_t t = 0; t < 2; ++t) {
    if (saved[t] < 0) continue;
    dos_force_duplicate_handle(uint16_t(saved[t]), t);
    dos_close_file(uint16_t(saved[t]));
    saved[t] = -1;
  }
}

// Takes "<file", ">file" and ">>file" out of text and applies them. False: one failed.
bool take_redirections(char* text) {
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
    if (!redirect(mode == '<' ? 0 : 1, file, mode)) return false;
  }
  return true;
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

bool ask_terminate() {
  for (;;) {
    out("Terminate batch job (Y/N)?");
    char c = upper(wait_key());
    if (c == 'Y' || c == 'N') {
      out_char(c);
      crlf();
      return c == 'Y';
    }
    crlf();
  }
}

bool for_active = false;

// A Ctrl-C came back to the prompt's loop from wherever the interpreter was: what was under way
// is dropped.
void after_break() {
  restore_redirections();
  for_active = false;
  calling = false;
  if (pipe_files[0][0])
    for (const char* f : pipe_files) dos_delete_file(f);
  if (depth && ask_terminate())
    while (depth) end_batch();
  need_blank = true;
}

[[noreturn]] void interpreter() {
  if (dos_catch_break()) after_break();
  for (;;) {
    if (depth) {
      step_batch();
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

bool in_batch() { return depth != 0; }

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
        out_number(t.hour, 2);
        out_char(':');
        out_number(t.minute, 2, '0');
        out_char(':');
        out_number(t.second, 2, '0');
        out_char('.');
        out_number(t.hundredths, 2, '0');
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

void run_command(char* text) {
  text = const_cast<char*>(skip_spaces(text));
  uint16_t n = 0;
  while (!ends_name(text[n])) {
    if (n + 1 >= kPath) {
      bad_command();
      return;
    }
    name[n] = text[n];
    ++n;
  }
  name[n] = 0;
  if (n == 0) return;

  if (n == 2 && name[1] == ':') {
    uint8_t drive = uint8_t(upper(name[0]) - 'A');
    dos_select_disk(drive);
    if (dos_current_disk() == drive) return;
    out("Invalid drive specification\r\n");
    errorlevel = 1;
    return;
  }

  char* rest = text + n;
  if (run_internal(name, rest)) return;
  // "cd..", "echo." and "cd\dir": an internal name runs into its argument.
  uint16_t stem = 0;
  while (stem < n && name[stem] != '.' && name[stem] != '\\' && name[stem] != '[' && name[stem] != '"') ++stem;
  if (stem && stem < n) {
    char save = name[stem];
    name[stem] = 0;
    if (run_internal(name, text + stem)) return;
    name[stem] = save;
  }

  // The tail: everything after the name, up to 126 characters, then a carriage return.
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

  // The extension belongs to the last component; .COM and .EXE files are programs, .BAT files
  // batch files.
  bool has_dir = false;
  uint16_t dot = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (name[i] == '\\' || name[i] == ':') {
      has_dir = true;
      dot = 0;
    } else if (name[i] == '.' && !dot) {
      dot = uint16_t(i + 1);
    }
  }
  Kind kind = Kind::None;
  if (dot) {
    const char* ext = name + dot;
    if (same_text(ext, "COM") || same_text(ext, "EXE")) {
      kind = Kind::Program;
    } else if (same_text(ext, "BAT")) {
      kind = Kind::Batch;
    } else {
      bad_command();
      return;
    }
  }

  child_broken = false;
  switch (search(has_dir, kind)) {
    case Outcome::Ran:
      if (child_broken && depth && ask_terminate())
        while (depth) end_batch();
      return;
    case Outcome::Batch: {
      static char args[kLine];
      copy_text(args, name, kLine);
      if (!append_text(args, rest, kLine)) {
        out("Line too long\r\n");
        return;
      }
      start_batch(candidate, args, calling);
      return;
    }
    case Outcome::NotFound:
      bad_command();
      return;
    case Outcome::Failed:
      break;
  }
  if (failure == kErrorInsufficientMemory)
    out("Program too big to fit in memory\r\n");
  else if (failure == kErrorInvalidFormat)
    out("Error in EXE file\r\n");
  else if (failure == kErrorInvalidDrive)
    out("Invalid drive specification\r\n");
  else
    out("EXEC failure\r\n");
  errorlevel = 1;
}

bool batch_call(char* text) {
  calling = true;
  run_command(text);
  calling = false;
  return true;
}

void batch_shift() {
  if (depth) ++batches[depth - 1].shift;
}

void batch_goto(const char* label) {
  if (!depth) return;
  Batch& b = batches[depth - 1];
  static char want[kLine];
  const char* l = skip_delimiters(label);
  if (*l == ':') ++l;
  uint16_t n = 0;
  while (l[n] && !is_delimiter(l[n]) && n < 8) want[n] = l[n], ++n;
  want[n] = 0;
  uint32_t offset = 0;
  for (;;) {
    Read r = read_batch_line(b.path, offset, scratch);
    if (r == Read::End) break;
    const char* s = skip_spaces(scratch);
    if (r != Read::Line || *s != ':') continue;
    ++s;
    char have[9];
    uint16_t m = 0;
    while (s[m] && !is_delimiter(s[m]) && m < 8) have[m] = s[m], ++m;
    have[m] = 0;
    if (same_text(have, want)) {
      b.offset = offset;
      return;
    }
  }
  out("Label not found\r\n");
  end_batch();
}

void run_for(const char* args) {
  if (for_active) {
    out("FOR cannot be nested\r\n");
    return;
  }
  const char* s = skip_spaces(args);
  char var = 0;
  if (s[0] == '%' && s[1] && !is_delimiter(s[1])) var = s[1];
  s = skip_spaces(s + 2);
  char word[8];
  const char* set = var ? next_word(s, word, sizeof word) : nullptr;
  if (set) set = skip_spaces(set);
  if (!set || !same_text(word, "IN") || *set != '(') {
    out("Syntax error\r\n");
    return;
  }
  ++set;
  const char* close = set;
  while (*close && *close != ')') ++close;
  const char* cmd = *close ? next_word(close + 1, word, sizeof word) : nullptr;
  if (!cmd || !same_text(word, "DO")) {
    out("Syntax error\r\n");
    return;
  }
  cmd = skip_spaces(cmd);
  static char element[kPath];
  static char command[kLine];
  static uint8_t dta[43];
  for_active = true;
  for (const char* p = set; p < close;) {
    while (p < close && (is_delimiter(*p))) ++p;
    uint16_t n = 0;
    while (p + n < close && !is_delimiter(p[n])) ++n;
    if (!n) break;
    if (n >= kPath) {
      p += n;
      continue;
    }
    for (uint16_t i = 0; i < n; ++i) element[i] = p[i];
    element[n] = 0;
    p += n;
    bool wild = has_wildcard(element);
    uint16_t dir_len = 0;  // a wildcard element's drive and directory, kept before each match
    for (uint16_t i = 0; i < n; ++i)
      if (element[i] == '\\' || element[i] == ':') dir_len = uint16_t(i + 1);
    if (wild) {
      dos_set_dta(dta);
      if (!dos_find_first(element, 0).ok) continue;
    }
    for (;;) {
      if (wild) {
        element[dir_len] = 0;
        if (!append_text(element, reinterpret_cast<const char*>(dta + 30), kPath)) break;
      }
      // The command with each %v replaced by the element.
      uint16_t m = 0;
      bool fits = true;
      for (const char* c = cmd; *c && fits; ++c) {
        if (c[0] == '%' && c[1] == var) {
          for (const char* e = element; *e && fits; ++e) {
            if (m + 1 >= kLine) fits = false; else command[m++] = *e;
          }
          ++c;
        } else if (m + 1 >= kLine) {
          fits = false;
        } else {
          command[m++] = *c;
        }
      }
      command[m] = 0;
      if (fits) {
        if (echo_on && depth) {
          crlf();
          show_prompt();
          out(command);
          crlf();
        }
        run_line(command);
      } else {
        out("Line too long\r\n");
      }
      if (!wild) break;
      dos_set_dta(dta);
      if (!dos_find_next().ok) break;
    }
  }
  for_active = false;
}

void run_line(char* text) {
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
    if (i > 0) ok = redirect(0, pipe_files[(i - 1) % 2], '<');
    if (ok && more) ok = redirect(1, pipe_files[i % 2], '>');
    if (ok) ok = take_redirections(seg);
    if (ok) run_command(seg);
    restore_redirections();
    if (i > 0) dos_delete_file(pipe_files[(i - 1) % 2]);
    if (!more) break;
    seg = bar + 1;
  }
}

}  // namespace shell

extern "C" void program_main() {
  using namespace shell;
  keep_only_program_memory();  // the rest of memory is for the commands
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
