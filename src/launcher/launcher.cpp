// The program launcher: a drive change, or a program tried by its name, along PATH, and at last
// through the command interpreter with "/C".
#include "launcher.h"

#include "files/files.h"
#include "platform/program.h"
#include "runtime/runtime.h"

ExecArgs exec_args;
Fcb fcb1;
Fcb fcb2;
char interpreter_path[60];

namespace {

// Characters before the NUL: a candidate path, the interpreter path, a command tail (its CR
// follows), and the interpreter's command after the count byte in work_path.
constexpr uint8_t kPathMax = sizeof work_path - 1;
constexpr uint8_t kInterpreterMax = sizeof interpreter_path - 1;
constexpr uint8_t kTailMax = 126;
constexpr uint8_t kShellCommandMax = sizeof work_path - 2;

uint16_t path_position = 0;  // where in the environment block the next PATH element begins

// A byte of the environment block; past DOS's limit the block reads as ended.
char env_char(uint16_t position) {
  if (position >= kEnvironmentMax) return 0;
  return char(far_peek(environment_segment, position));
}

// Appends text after the first `length` characters of dest when the whole of it fits within
// `max` characters, and advances length; a text that does not fit is not cut, and fails.
bool join(char* dest, uint16_t& length, const char* text, uint16_t max) {
  uint16_t n = length_of(text);
  if (length + n > max) return false;
  for (uint16_t i = 0; i < n; ++i) dest[length + i] = text[i];
  length = uint16_t(length + n);
  dest[length] = 0;
  return true;
}

void point_exec_args(const void* tail) {
  exec_args.env_segment = environment_segment;
  exec_args.command_tail = tail;
  exec_args.fcb1 = &fcb1;
  exec_args.fcb2 = &fcb2;
}

bool exec_work_path() { return dos_exec(work_path, exec_args).ok; }

// Where an FCB's name and extension fields end in an argument text (besides its NUL).
bool ends_name(char c) { return c == ' ' || c == '\r' || c == '.'; }
bool ends_extension(char c) { return c == ' ' || c == '\r'; }

// The next PATH element into work_path, joined with a backslash and the name. Returns false
// when the elements are exhausted; *fits is false when the candidate is too long to try.
bool next_path_candidate(const char* name, bool* fits) {
  // Empty elements (a leading ";" or two in a row) name no directory and are skipped.
  while (env_char(path_position) == ';') ++path_position;
  if (env_char(path_position) == 0) return false;
  uint16_t length = 0;
  *fits = true;
  for (char c; (c = env_char(path_position)) != 0 && c != ';'; ++path_position) {
    if (length == kPathMax) *fits = false;
    if (*fits) work_path[length++] = c;
  }
  work_path[length] = 0;
  if (*fits && work_path[length - 1] != '\\') *fits = join(work_path, length, "\\", kPathMax);
  if (*fits) *fits = join(work_path, length, name, kPathMax);
  return true;
}

}  // namespace

bool env_lookup(const char* name, uint16_t* position) {
  // Names match in any case, unlike the interpreter's exact lookups: a "path" entry another
  // program wrote is still the PATH the launcher searches.
  uint16_t entry = 0;
  while (entry < kEnvironmentMax) {
    uint16_t i = 0;
    for (;; ++i) {
      char c = env_char(uint16_t(entry + i));
      if (c == 0) {
        // The entry ended before a pair differed: the closing empty text, or an entry without
        // "=" that equals the name or begins it, which hides any later definition.
        *position = uint16_t(entry + i);
        return false;
      }
      if (upper(c) != upper(name[i])) {
        if (c == '=' && name[i] == 0) {
          *position = uint16_t(entry + i + 1);
          return true;
        }
        break;
      }
    }
    entry = env_next(environment_segment, uint16_t(entry + i), kEnvironmentMax);
  }
  *position = kEnvironmentMax;  // no closing empty text within DOS's limit: reads as empty
  return false;
}

void parse_fcbs(const char* args) {
  Fcb* fcbs[2] = {&fcb1, &fcb2};
  for (Fcb* f : fcbs) fcb_clear(*f);
  const char* p = args;
  for (Fcb* f : fcbs) {
    while (*p == ' ') ++p;
    if (*p == '\r' || *p == 0) return;  // an argument text without a CR ends at its NUL
    if (p[1] == ':') {
      f->drive = uint8_t(upper(p[0]) - 64);  // A = 1; no letter check, so "1:" gives 241
      p += 2;
    }
    // Only spaces and the CR end a field and "*" is an ordinary character: simpler than DOS's
    // own parse, which the interpreter uses.
    p = fcb_field(p, f->name, sizeof f->name, ends_name, false);
    if (*p == '.') p = fcb_field(p + 1, f->ext, sizeof f->ext, ends_extension, false);  // a further "." is kept
    if (*p != ' ') return;  // a CR or the NUL
  }
}

bool try_exec() {
  point_exec_args(&command_tail_area.record);
  if (command_tail_area.record.count > kTailMax) return false;  // too long to pass, never cut
  char* dot = work_path;
  while (*dot != 0 && *dot != '.') ++dot;
  if (*dot == 0) {
    // No extension: ".com", then ".exe"; the suffix goes again afterwards.
    const uint16_t length = uint16_t(dot - work_path);
    uint16_t with_suffix = length;
    if (!join(work_path, with_suffix, ".com", kPathMax)) return false;
    if (exec_work_path()) return true;
    work_path[length] = 0;
    with_suffix = length;
    join(work_path, with_suffix, ".exe", kPathMax);
    bool ok = exec_work_path();
    work_path[length] = 0;
    return ok;
  }
  // Batch files run only through the command interpreter; a "." in a directory counts too.
  if (upper(dot[1]) == 'B' && upper(dot[2]) == 'A' && upper(dot[3]) == 'T') return false;
  return exec_work_path();
}

DosStatus run_via_shell(const char* name, const char* args) {
  // "/C ", the name, a space and the arguments, after the count byte: two spaces separate the
  // name from arguments that begin with their own space.
  char* command = work_path + 1;
  uint16_t length = 0;
  if (!join(command, length, "/C ", kShellCommandMax) || !join(command, length, name, kShellCommandMax) ||
      !join(command, length, " ", kShellCommandMax) || !join(command, length, args, kShellCommandMax))
    return DosStatus{false, kErrorInvalidData};  // the command is too long to pass
  work_path[0] = char(uint8_t(text_length(command)));
  point_exec_args(work_path);

  uint16_t position;
  env_lookup("COMSPEC", &position);
  uint8_t n = 0;
  for (char c; (c = env_char(position)) != 0 && c != ' ' && c != '/'; ++position) {
    if (n == kInterpreterMax) return DosStatus{false, kErrorPathNotFound};  // too long to pass
    interpreter_path[n++] = c;
  }
  interpreter_path[n] = 0;
  return dos_exec(interpreter_path, exec_args);
}

void run_program(const char* name, char* args) {
  env_lookup("PATH", &path_position);

  if (name[0] != 0 && name[1] == ':' && name[2] == 0) {
    // A drive change: A = 0 in 8 bits, no letter check; DOS ignores a number naming no drive.
    // Not upper(): every byte from "a" up loses 32, so "{:" selects the same drive as "[:".
    uint8_t letter = uint8_t(name[0]);
    if (letter >= 'a') letter = uint8_t(letter - 32);
    dos_select_disk(uint8_t(letter - 'A'));
    return;
  }

  // The command tail is formed in place, its count in the byte before arg_text; other argument
  // texts are copied there first, since only arg_text has that byte.
  if (args != arg_text) str_copy(arg_text, args);
  uint16_t count = text_length(arg_text);
  while (count != 0 && arg_text[count - 1] == ' ') arg_text[--count] = '\r';
  command_tail_area.record.count = uint8_t(count);
  parse_fcbs(arg_text);

  // Candidates too long for work_path count as failed, never cut into another path.
  uint16_t length = 0;
  bool ran = join(work_path, length, name, kPathMax) && try_exec();
  bool fits;
  while (!ran && next_path_candidate(name, &fits)) ran = fits && try_exec();
  if (!ran) {
    DosStatus shell = run_via_shell(name, arg_text);
    if (!shell.ok) {
      // Not even the interpreter could be started: nothing ran, and the load's error says why.
      result_code = shell.error;
      return;
    }
  }
  result_code = dos_get_return_code();
}
