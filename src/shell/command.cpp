// COMMAND.COM, our command interpreter. "COMMAND /C name arguments" runs one command the way the
// DOS prompt does and exits with its exit code:
//   - "X:" makes drive X current ("Invalid drive specification" when it did not change);
//   - otherwise the name is run as given, or with .COM and then .EXE when it has no extension,
//     from the current directory and then from each directory of PATH (only when the name holds
//     no drive or directory of its own). The rest of the line, from the character that ends the
//     name, becomes the child's command tail; its first two arguments fill the two FCBs.
//   - when nothing runs: "Bad command or file name" and exit code 1. Batch files are not run.
// Without /C it writes one line and exits with 0; there is no interactive prompt.
#include "platform/platform.h"

namespace {

constexpr uint16_t kPathSize = 128;  // a candidate path with its NUL
constexpr uint16_t kEnvLimit = 0x8000;

char line[128];       // our own command tail, NUL-terminated
char name[kPathSize];
char candidate[kPathSize];
struct {
  uint8_t count;
  char text[127];  // the characters and a carriage return
} child_tail;
Fcb fcb_one, fcb_two;
ExecParamBlock block;

void put(const char* s) {
  while (*s) dos_display_output(uint8_t(*s++));
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Characters that end a command name or separate arguments.
bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }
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

const char* fill_field(const char* s, char* field, uint8_t size) {
  uint8_t n = 0;
  for (; !fcb_terminator(*s); ++s) {
    if (*s == '*') {
      while (n < size) field[n++] = '?';
    } else if (n < size) {
      field[n++] = upper(*s);
    }
  }
  return s;
}

void parse_fcb(const char* s, Fcb& f) {
  f.drive = 0;
  for (char& c : f.name) c = ' ';
  for (char& c : f.ext) c = ' ';
  for (uint8_t& b : f.rest) b = 0;
  while (fcb_separator(*s)) ++s;
  if (s[0] && s[1] == ':') {
    f.drive = uint8_t(upper(s[0]) - 'A' + 1);
    s += 2;
  }
  s = fill_field(s, f.name, 8);
  if (*s == '.') fill_field(s + 1, f.ext, 3);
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
    if (len + 1 >= kPathSize) return false;
    candidate[len++] = *text;
  }
  candidate[len] = 0;
  return true;
}

enum class Outcome { Ran, NotFound, Failed };
uint16_t failure = 0;  // DOS's error when the outcome is Failed
uint8_t child_exit = 0;

// Runs candidate; NotFound lets the search go on.
Outcome run_candidate() {
  DosStatus s = dos_exec(candidate, &block);
  if (s.ok) {
    child_exit = uint8_t(dos_get_return_code());
    return Outcome::Ran;
  }
  if (s.error == 2 || s.error == 3 || s.error == 5) return Outcome::NotFound;
  failure = s.error;
  return Outcome::Failed;
}

// Tries the name in one directory (dir_len characters at dir, possibly none).
Outcome try_in(uint16_t env, uint16_t dir, uint16_t dir_len, bool has_ext) {
  uint16_t len = 0;
  candidate[0] = 0;
  char last = 0;
  for (uint16_t i = 0; i < dir_len; ++i) {
    char c[2] = {char(far_peek(env, uint16_t(dir + i))), 0};
    if (!append(len, c)) return Outcome::NotFound;
    last = c[0];
  }
  if (dir_len && last != '\\' && last != ':' && !append(len, "\\")) return Outcome::NotFound;
  if (!append(len, name)) return Outcome::NotFound;
  if (has_ext) return run_candidate();
  const uint16_t base = len;
  if (append(len, ".COM")) {
    Outcome o = run_candidate();
    if (o != Outcome::NotFound) return o;
  }
  len = base;
  candidate[len] = 0;
  if (!append(len, ".EXE")) return Outcome::NotFound;
  return run_candidate();
}

// Where PATH's value begins in the environment, or 0xFFFF when there is none.
uint16_t find_path(uint16_t env) {
  uint16_t off = 0;
  while (off < kEnvLimit && far_peek(env, off)) {
    const char* want = "PATH=";
    uint16_t i = 0;
    while (want[i] && far_peek(env, uint16_t(off + i)) == uint8_t(want[i])) ++i;
    if (!want[i]) return uint16_t(off + i);
    while (off < kEnvLimit && far_peek(env, off)) ++off;
    ++off;
  }
  return 0xFFFF;
}

Outcome search(bool has_dir, bool has_ext) {
  const uint16_t env = uint16_t(far_peek(psp_segment(), 0x2C) | far_peek(psp_segment(), 0x2D) << 8);
  Outcome o = try_in(env, 0, 0, has_ext);
  if (o != Outcome::NotFound || has_dir) return o;
  uint16_t at = find_path(env);
  if (at == 0xFFFF) return Outcome::NotFound;
  while (at < kEnvLimit && far_peek(env, at)) {
    uint16_t len = 0;
    while (at + len < kEnvLimit && far_peek(env, uint16_t(at + len)) && far_peek(env, uint16_t(at + len)) != ';') ++len;
    if (len) {
      o = try_in(env, at, len, has_ext);
      if (o == Outcome::Failed && failure == 15) o = Outcome::NotFound;  // a PATH drive that is gone
      if (o != Outcome::NotFound) return o;
    }
    at = uint16_t(at + len);
    if (far_peek(env, at) == ';') ++at;
  }
  return Outcome::NotFound;
}

[[noreturn]] void bad_command() {
  put("Bad command or file name\r\n");
  dos_terminate(1);
}

[[noreturn]] void run_command(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  uint16_t n = 0;
  while (!ends_name(text[n])) {
    if (n + 1 >= kPathSize) bad_command();
    name[n] = text[n];
    ++n;
  }
  name[n] = 0;
  if (n == 0) dos_terminate(0);

  if (n == 2 && name[1] == ':') {
    uint8_t drive = uint8_t(upper(name[0]) - 'A');
    dos_select_disk(drive);
    if (dos_current_disk() == drive) dos_terminate(0);
    put("Invalid drive specification\r\n");
    dos_terminate(1);
  }

  // The tail: everything after the name, up to 126 characters, then a carriage return.
  const char* rest = text + n;
  uint8_t count = 0;
  while (rest[count] && count < 126) {
    child_tail.text[count] = rest[count];
    ++count;
  }
  child_tail.count = count;
  child_tail.text[count] = '\r';
  parse_fcbs(rest);
  block.env_segment = 0;  // the child gets a copy of our environment
  block.command_tail = far_pointer(&child_tail, sizeof child_tail);
  block.fcb1 = far_pointer(&fcb_one, sizeof fcb_one);
  block.fcb2 = far_pointer(&fcb_two, sizeof fcb_two);

  // The extension belongs to the last component; only .COM and .EXE files are programs.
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
  if (dot) {
    const char* ext = name + dot;
    bool com = upper(ext[0]) == 'C' && upper(ext[1]) == 'O' && upper(ext[2]) == 'M' && !ext[3];
    bool exe = upper(ext[0]) == 'E' && upper(ext[1]) == 'X' && upper(ext[2]) == 'E' && !ext[3];
    if (!com && !exe) bad_command();
  }

  switch (search(has_dir, dot != 0)) {
    case Outcome::Ran:
      dos_terminate(child_exit);
    case Outcome::NotFound:
      bad_command();
    case Outcome::Failed:
      break;
  }
  if (failure == 8)
    put("Program too big to fit in memory\r\n");
  else if (failure == 11)
    put("Error in EXE file\r\n");
  else if (failure == 15)
    put("Invalid drive specification\r\n");
  else
    put("EXEC failure\r\n");
  dos_terminate(1);
}

}  // namespace

extern "C" void program_main() {
  // Keep the prefix, code, data and stack; the rest of memory is for the command.
  dos_resize_memory(psp_segment(), uint16_t(stack_paragraph() + 96));
  const uint16_t psp = psp_segment();
  uint8_t count = far_peek(psp, 0x80);
  if (count > 127) count = 127;
  uint8_t i = 0;
  for (; i < count; ++i) {
    char c = char(far_peek(psp, uint16_t(0x81 + i)));
    if (c == '\r') break;
    line[i] = c;
  }
  line[i] = 0;

  // Switches come first; /C takes the rest of the line as the command.
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '/') break;
    if (upper(p[1]) == 'C') run_command(p + 2);
    ++p;
    while (*p && *p != ' ' && *p != '\t' && *p != '/') ++p;
  }
  put("TV4 command interpreter: COMMAND /C runs one command\r\n");
  dos_terminate(0);
}
