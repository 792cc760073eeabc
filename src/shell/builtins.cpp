// The interpreter's internal commands, with DOS's messages, and what they share. DIR, COPY, DEL
// and REN have files of their own.
#include "shell/shell.h"

namespace shell {

// DOS keeps its search state as well as the entry found in this one area, so a second search
// started through find_first ends the first one's chance of continuing.
Dta dta;
// cmd_type reads files through this in pieces of up to 1024 bytes; what it holds does not last
// from one command to the next.
uint8_t buffer[1024];
// Filled by words(), which clears both at each call, so a caller that needs a word for longer must
// copy it.
char word1[kPath], word2[kPath];
char pattern[kPath];
char where[kPath];
char target[kPath];

// The DTA is set before each search because DOS writes to whichever one was set last, and a
// program run in between may have moved it.
bool find_first(const char* p, uint16_t attr) {
  dos_set_dta(&dta);
  return dos_find_first(p, attr).ok;
}
// Continues the search left in dta, so it needs a successful find_first before it and no other use
// of dta between them.
bool find_next() {
  dos_set_dta(&dta);
  return dos_find_next().ok;
}

namespace {

// run_internal sets this before it runs a command, so that words() can answer a "/?" anywhere on
// the line. It keeps its value after the command returns.
const char* help_text = nullptr;  // the help of the command being run

}  // namespace

// Sorts the arguments into switches and plain words. "A B C" gives count 3 with "A" in word1 and
// "B" in word2, so callers detect surplus words by the count alone. False means that help or an
// error has already been printed and the caller should just stop; switches is then left unwritten.
bool words(const char* args, uint32_t allowed, uint8_t& count, uint32_t* switches) {
  uint32_t seen = 0;
  count = 0;
  word1[0] = word2[0] = 0;
  static char w[kPath];
  for (const char* s = args; s;) {
    s = next_word(s, w, kPath);
    // 0xFF is neither 0 nor 1, so a caller testing count != 1 or count > 1 gives its usual
    // complaint instead of using a shortened path.
    if (!s) {  // a word too long for any path: no usable argument
      count = 0xFF;
      break;
    }
    if (!w[0]) break;
    if (w[0] == '/') {
      const char c = upper(w[1]);
      if (c == '?' && help_text) {
        out_lines(help_text);
        return false;
      }
      // The letter range is tested first so that sw() sees only A to Z. With allowed at 0, each
      // switch except "/?" is refused here.
      if (c < 'A' || c > 'Z' || !(allowed & sw(c))) {
        out("Invalid switch - ");
        out(w);
        crlf();
        return false;
      }
      seen |= sw(c);
      continue;
    }
    if (count < 2) copy_text(count ? word2 : word1, w, kPath);
    ++count;
  }
  if (switches) *switches = seen;
  return true;
}

// Turns an argument into a search pattern: nothing gives "*.*", "C:" gives "C:*.*", a directory
// "C:\DOS" gives "C:\DOS\*.*", and "FOO" with any_extension gives "FOO.*". False comes from a copy
// or append that failed, and pattern should not be used then.
bool make_pattern(const char* arg, bool any_extension) {
  if (!arg[0]) return copy_text(pattern, "*.*", kPath);
  if (!copy_text(pattern, arg, kPath)) return false;
  // An empty argument has already returned, so n is at least 1 and pattern[n - 1] exists.
  const uint16_t n = length_of(pattern);
  const char last = pattern[n - 1];
  // This has to come before the directory test: adding "\*.*" to "C:" would search the root
  // instead of the drive's current directory.
  if (last == '\\' || last == ':') return append_text(pattern, "*.*", kPath);
  if (names_directory(pattern)) return append_text(pattern, "\\*.*", kPath);
  // Only the part from name_start on is searched, so a dot in a directory name does not count as
  // an extension.
  if (any_extension) {
    bool dot = false;
    for (const char* s = pattern + name_start(pattern); *s; ++s) dot |= *s == '.';
    if (!dot) return append_text(pattern, ".*", kPath);
  }
  return true;
}

// Only the first character that is not a space decides: "y" and "Yes" agree, while Enter alone or
// anything else means no.
bool answer_yes(const char* question) {
  out(question);
  static char answer[kLine];
  read_line(answer);
  crlf();
  return upper(*skip_spaces(answer)) == 'Y';
}

// drive counts from 0 for A. The search goes through find_first, so it replaces any search in
// progress in dta.
void out_volume(uint8_t drive) {
  out(" Volume in drive ");
  out_char(char('A' + drive));
  char root[] = "A:\\*.*";
  root[0] = char('A' + drive);
  // The attribute of the entry found is checked as well, so that an ordinary file matching "*.*"
  // is not printed as the label.
  if (find_first(root, kAttrVolume) && (found_attr() & kAttrVolume)) {
    out(" is ");
    // A label is stored like an 8.3 file name, so a long one comes back with a dot after its
    // eighth character; the dot is left out to show the label whole.
    for (const char* s = found_name(); *s; ++s)
      if (*s != '.') out_char(*s);
    crlf();
  } else {
    out(" has no label\r\n");
  }
}

namespace {

// ON or OFF as the whole argument: 1 or 0; 2 for nothing, 3 for anything else.
uint8_t on_off(const char* args) {
  // Room for four letters, enough for OFF. A longer word makes next_word return null, which counts
  // as "anything else".
  static char w[5];
  const char* s = skip_spaces(args);
  if (!*s) return 2;
  const char* after = next_word(s, w, sizeof w);
  if (!after || *skip_spaces(after)) return 3;
  if (same_text(w, "ON")) return 1;
  if (same_text(w, "OFF")) return 0;
  return 3;
}

// BREAK and VERIFY: a DOS flag shown or set.
void flag_command(char* args, const char* name, DosStatus (*get)(bool*), DosStatus (*set)(bool)) {
  const uint8_t v = on_off(args);
  // Starts as a success, so the single error check at the end serves both the get and the set.
  DosStatus s{true, 0};
  if (v == 3) {
    out("Must specify ON or OFF\r\n");
    return;
  }
  if (v < 2) {
    s = set(v == 1);
  } else {
    bool on = false;
    s = get(&on);
    if (s.ok) {
      out(name);
      out(on ? " is on\r\n" : " is off\r\n");
    }
  }
  if (!s.ok) out_dos_error(s.error);
}

bool cmd_break(char* args) {
  flag_command(args, "BREAK", dos_get_break, dos_set_break);
  return true;
}

bool cmd_verify(char* args) {
  flag_command(args, "VERIFY", dos_get_verify, dos_set_verify);
  return true;
}

bool cmd_cd(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  static char dir[68];
  // With no argument, or just a drive such as "B:", the directory is shown and not changed.
  if (count == 0 || (word1[1] == ':' && !word1[2])) {
    // Here drives count from 1, with 0 for the current one: "B:" gives 2. out_volume counts from 0
    // instead.
    uint8_t d = count ? uint8_t(upper(word1[0]) - 'A' + 1) : 0;
    if (current_directory(d, dir)) {
      out(dir);
      crlf();
    } else {
      out_invalid_drive();
    }
    return true;
  }
  if (!drive_ok(word1)) return true;
  // Testing count first keeps DOS from being called when there are several words or one was too
  // long.
  if (count != 1 || !dos_change_directory(word1).ok) out("Invalid directory\r\n");
  return true;
}

// MD and RD: one directory name, the call on it, and DOS's line when it fails.
bool directory_command(char* args, DosStatus (*call)(const char*), const char* failure) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  if (count == 0)
    out("Required parameter missing\r\n");
  else if (!drive_ok(word1))
    return true;
  else if (count != 1 || !call(word1).ok)
    out(failure);
  return true;
}

bool cmd_md(char* args) { return directory_command(args, dos_create_subdirectory, "Unable to create directory\r\n"); }

bool cmd_rd(char* args) {
  return directory_command(args, dos_remove_subdirectory, "Invalid path, not directory,\r\nor directory not empty\r\n");
}

bool cmd_type(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  uint16_t h = 0;
  if (count == 0) {
    out("Required parameter missing\r\n");
    return true;
  }
  if (!drive_ok(word1)) return true;
  // The open comes last in the test, so no handle is left open when the count or a wildcard rules
  // the name out.
  if (count != 1 || has_wildcard(word1) || !dos_open_file(word1, kOpenRead, &h).ok) {
    out("File not found - ");
    out(word1);
    crlf();
    return true;
  }
  for (;;) {
    uint16_t got = 0;
    if (!dos_read_file(h, buffer, sizeof buffer, &got).ok || got == 0) break;
    // 0x1A is Ctrl+Z, the end-of-text mark of DOS files. The bytes before it are printed, and n <
    // got then ends the loop; if none is found, n reaches got and the next piece is read.
    uint16_t n = 0;
    while (n < got && buffer[n] != 0x1A) ++n;
    out_n(reinterpret_cast<const char*>(buffer), n);
    if (n < got) break;
  }
  dos_close_file(h);
  return true;
}

bool cmd_echo(char* args) {
  const char* s = skip_spaces(args);
  // Only a line with nothing but spaces asks for the state. "ECHO." does not, and prints an empty
  // line further down.
  if (!*s && (!*args || is_space(*args))) {
    out(echo_on ? "ECHO is on\r\n" : "ECHO is off\r\n");
    return true;
  }
  // A "." or "/" straight after the name forces a message, so "ECHO.ON" prints ON instead of
  // switching echo on.
  const uint8_t v = *args != '.' && *args != '/' ? on_off(args) : 3;
  if (v < 2) {
    echo_on = v == 1;
    return true;
  }
  // Drops just the one separator after the name and keeps further spaces: "ECHO" followed by two
  // spaces and "Hi" prints " Hi".
  out(args[0] ? args + 1 : args);
  crlf();
  return true;
}

// "NAME=value", "NAME value" or "=value": the text after the command's name, without the "=".
const char* assigned_value(const char* args) {
  const char* s = skip_spaces(args);
  // Only one "=" is taken off; a second one belongs to the value.
  if (*s == '=') s = skip_spaces(s + 1);
  return s;
}

bool cmd_set(char* args) {
  const char* s = skip_spaces(args);
  if (!*s) {
    env_list();
    return true;
  }
  static char var[kLine];
  uint16_t n = 0;
  // The name ends at the first "=", so "SET a=b=c" sets A to "b=c". The name is put in capitals,
  // the value is kept as typed.
  while (s[n] && s[n] != '=') {
    var[n] = upper(s[n]);
    ++n;
  }
  var[n] = 0;
  // Refuses both a line without "=" and one with nothing before it.
  if (!s[n] || !n) {
    out("Syntax error\r\n");
    return true;
  }
  if (!env_set(var, s + n + 1)) out("Out of environment space\r\n");
  return true;
}

bool cmd_path(char* args) {
  const char* s = assigned_value(args);
  static char value[kLine];
  if (!*s) {
    // A PATH that is set but empty is reported just like one that is missing.
    if (env_get("PATH", value, kLine) && value[0]) {
      out("PATH=");
      out(value);
      crlf();
    } else {
      out("No Path\r\n");
    }
    return true;
  }
  uint16_t n = 0;
  // The value stops at the first space and is cut at kLine - 1 characters, which leaves room for
  // the closing zero.
  for (; s[n] && !is_space(s[n]) && n + 1 < kLine; ++n) value[n] = upper(s[n]);
  value[n] = 0;
  // A lone ";" is the way to ask for an empty path, since PATH with no argument only shows it.
  if (n == 1 && value[0] == ';') value[0] = 0;
  if (!env_set("PATH", value)) out("Out of environment space\r\n");
  return true;
}

bool cmd_prompt(char* args) {
  if (!env_set("PROMPT", assigned_value(args))) out("Out of environment space\r\n");
  return true;
}

bool cmd_ver(char*) {
  crlf();
  out("TV4 DOS Version ");
  out_number(dos_version_major());
  out_char('.');
  out_number(dos_version_minor(), 2, '0');
  crlf();
  return true;
}

bool cmd_vol(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  uint8_t drive = count ? drive_of(word1) : dos_current_disk();
  // DOS answers 0xFFFF sectors per cluster for a drive that does not exist. Its call counts drives
  // from 1, hence the + 1 on a number that counts from 0.
  if (dos_get_disk_free_space(uint8_t(drive + 1)).sectors_per_cluster == 0xFFFF) {
    out_invalid_drive();
    return true;
  }
  crlf();
  out_volume(drive);
  return true;
}

bool cmd_cls(char*) {
  // Setting a video mode clears the screen unless bit 7 of the mode is set, so that bit is masked
  // off.
  bios_set_video_mode(uint8_t(bios_get_video_mode() & 0x7F));
  prompt_here();
  return true;
}

// Returning true marks the line as handled, so the comment text is never tried as a program.
bool cmd_rem(char*) { return true; }

bool cmd_pause(char*) {
  out("Press any key to continue . . .");
  wait_key();
  crlf();
  return true;
}

// A decimal number of up to 4 digits; null when there is none.
const char* number(const char* s, uint16_t& v) {
  uint8_t n = 0;
  for (v = 0; *s >= '0' && *s <= '9'; ++s) {
    // Four digits give at most 9999, so v cannot overflow; a fifth digit makes the whole number
    // invalid.
    if (++n > 4) return nullptr;
    v = uint16_t(v * 10 + (*s - '0'));
  }
  // The result points just past the digits, which lets callers check the separator or the end of
  // the text themselves.
  return n ? s : nullptr;
}

bool date_separator(char c) { return c == '-' || c == '/' || c == '.'; }

// "mm-dd-yy" or "mm-dd-yyyy" ("/" or "." between them).
bool set_date_from(const char* s) {
  uint16_t m = 0, d = 0, y = 0;
  s = number(s, m);
  // Each step relies on the one before: s has to be non-null before its separator is read, and s +
  // 1 then skips that separator.
  if (!s || !date_separator(*s) || !(s = number(s + 1, d)) || !date_separator(*s) || !(s = number(s + 1, y))) return false;
  if (*skip_spaces(s)) return false;
  // Two-digit years cover 1980 to 2079, as DOS dates begin in 1980: 95 becomes 1995 and 24 becomes
  // 2024. Years from 100 up are passed on as typed.
  if (y < 80) y = uint16_t(y + 2000);
  else if (y < 100) y = uint16_t(y + 1900);
  // Values of 256 and more are refused before the casts, or month 257 would wrap to 1. Whether the
  // day exists in the month is left to dos_set_date.
  return m < 256 && d < 256 && dos_set_date(DosDate{y, uint8_t(m), uint8_t(d), 0});
}

// "hh[:mm[:ss[.cc]]]" with an optional "a" or "p".
bool set_time_from(const char* s) {
  uint16_t v[4] = {0, 0, 0, 0};
  s = number(s, v[0]);
  // Parts not given stay 0, so "9:30" sets 9:30:00.00. A "." is accepted only before the
  // hundredths, and a separator with no digits after it makes the time invalid.
  for (uint8_t i = 1; s && i < 4 && (*s == ':' || (i == 3 && *s == '.')); ++i) s = number(s + 1, v[i]);
  if (!s) return false;
  const char half = upper(*skip_spaces(s));
  if (half == 'A' || half == 'P') {
    // With "a" or "p" the hour has to be 1 to 12. The % 12 turns 12a into 0 and 12p into 12, while
    // 3p becomes 15.
    if (v[0] == 0 || v[0] > 12) return false;
    v[0] = uint16_t(v[0] % 12 + (half == 'P' ? 12 : 0));
    // Only the one letter is skipped, so "3pm" fails the next check because of its "m".
    s = skip_spaces(s) + 1;
  }
  if (*skip_spaces(s)) return false;
  // Keeps the byte casts below from wrapping a large number into a valid one.
  for (uint16_t x : v)
    if (x > 255) return false;
  return dos_set_time(DosTime{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])});
}

// DATE and TIME: a value on the line is set at once; otherwise the current one is shown and a
// new one asked for (Enter keeps it). An invalid value is asked for again.
void clock_command(char* args, bool date) {
  const char* s = skip_spaces(args);
  static char answer[kLine];
  if (!*s) {
    out(date ? "Current date is " : "Current time is ");
    if (date)
      out_date(dos_get_date());
    else
      out_time(dos_get_time());
    crlf();
  }
  for (;;) {
    // A value from the command line skips the question on the first pass; if it is refused, the
    // loop comes back here and asks.
    if (!*s) {
      out(date ? "Enter new date (mm-dd-yy): " : "Enter new time: ");
      read_line(answer);
      crlf();
      s = skip_spaces(answer);
      if (!*s) return;
    }
    if (date ? set_date_from(s) : set_time_from(s)) return;
    out(date ? "Invalid date\r\n" : "Invalid time\r\n");
    s = "";
  }
}

bool cmd_date(char* args) {
  clock_command(args, true);
  return true;
}

bool cmd_time(char* args) {
  clock_command(args, false);
  return true;
}

// There is no return statement because dos_terminate ends the interpreter, passing errorlevel on
// as the exit code.
bool cmd_exit(char*) { dos_terminate(errorlevel); }

// Returns true so that cmd_if can print the message and leave in one statement; the line still
// counts as handled.
bool syntax_error() {
  out("Syntax error\r\n");
  return true;
}

// IF [NOT] ERRORLEVEL n | EXIST file | a==b, then the command.
bool cmd_if(char* args) {
  // Static although IF can run another IF through run_command: nothing reads w after that call, so
  // the inner one may overwrite it.
  static char w[kPath];
  const char* s = next_word(args, w, kPath);
  bool negate = false;
  if (s && same_text(w, "NOT")) {
    negate = true;
    // args moves past NOT as well, because the string comparison scans again from args and not
    // from s.
    args = const_cast<char*>(s);
    s = next_word(s, w, kPath);
  }
  if (!s) return syntax_error();
  bool holds = false;
  if (w[0] && (same_text(w, "ERRORLEVEL") || same_text(w, "EXIST"))) {
    const bool level = same_text(w, "ERRORLEVEL");
    s = next_word(s, w, kPath);
    if (!s || !w[0]) return syntax_error();
    if (level) {
      uint16_t n = 0;
      for (const char* d = w; *d; ++d) {
        // The limit is tested before each digit is added, so n never exceeds 2559 and cannot
        // overflow. "300" is still accepted as a number; "2560" is a syntax error.
        if (*d < '0' || *d > '9' || n > 255) return syntax_error();
        n = uint16_t(n * 10 + (*d - '0'));
      }
      // True for the given level and each one above it, so a batch file has to test the highest
      // values first.
      holds = errorlevel >= n;
    } else {
      holds = file_exists(w);
    }
  } else {
    // a==b, with or without spaces around "==": the word before it against the word after it.
    const char* a = skip_spaces(args);
    const char* a_end = a;
    while (*a_end && !is_space(*a_end) && !(a_end[0] == '=' && a_end[1] == '=')) ++a_end;
    const char* eq = skip_spaces(a_end);
    // An empty left side is an error, which is why batch files write "%1"=="" with quotes: the
    // quotes are compared as ordinary characters.
    if (a_end == a || eq[0] != '=' || eq[1] != '=') return syntax_error();
    const char* b = skip_spaces(eq + 2);
    const char* b_end = b;
    while (*b_end && !is_space(*b_end)) ++b_end;
    if (b_end == b) return syntax_error();
    // Lengths are compared first, so the loop below can walk both words by the end of a alone.
    // Capitals and small letters count as different.
    holds = a_end - a == b_end - b;
    for (const char *x = a, *y = b; holds && x < a_end; ++x, ++y) holds = *x == *y;
    s = b_end;
  }
  // A command is required even when the condition does not hold.
  if (!*skip_spaces(s)) return syntax_error();
  // Runs when exactly one of holds and negate is true, so NOT simply reverses the test.
  if (holds != negate) run_command(const_cast<char*>(s));
  return true;
}

bool cmd_goto(char* args) {
  batch_goto(args);
  return true;
}
bool cmd_call(char* args) { return batch_call(args); }
bool cmd_for(char* args) {
  run_for(args);
  return true;
}
bool cmd_shift(char*) {
  batch_shift();
  return true;
}

// CTTY: standard input, output and error on another device.
bool cmd_ctty(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  if (count == 0) {
    out("Required parameter missing\r\n");
    return true;
  }
  uint16_t h = 0;
  if (count != 1 || !dos_open_file(word1, kOpenReadWrite, &h).ok) {
    out("Invalid device\r\n");
    return true;
  }
  // Checked before anything is redirected, so that naming an ordinary file does not replace the
  // console.
  if (is_device(h, word1))
    for (uint16_t t = 0; t < 3; ++t) dos_force_duplicate_handle(h, t);
  else
    out("Invalid device\r\n");
  // Handles 0 to 2 are duplicates that stay open by themselves, so the handle from the open is no
  // longer needed.
  dos_close_file(h);
  return true;
}

// LOADHIGH: the program is started with upper memory linked in and taken first, where DOS has
// upper memory; otherwise it loads as any program does.
bool cmd_loadhigh(char* args) {
  // Switches are read here and not by words(), because the rest of the line has to reach
  // run_command unchanged, including the program's own switches.
  char* s = const_cast<char*>(skip_spaces(args));
  while (*s == '/') {
    const char c = upper(s[1]);
    if (c == '?') {
      out_lines(help_text);
      return true;
    }
    // A switch runs to the next space or slash, so "/L:1,2048" is passed over as one piece.
    char* end = s + 1;
    while (*end && !is_space(*end) && *end != '/') ++end;
    if (c != 'L' && c != 'S') {
      *end = 0;
      out("Invalid switch - ");
      out(s);
      crlf();
      return true;
    }
    s = const_cast<char*>(skip_spaces(end));
  }
  if (!*s) {
    out("Required parameter missing\r\n");
    return true;
  }
  bool linked = false;
  uint16_t strategy = 0;
  // Both settings are read before the link is changed. If a call fails, the && chain stops, high
  // is false and there is nothing to restore.
  const bool high = dos_get_umb_link(&linked).ok && dos_get_alloc_strategy(&strategy).ok && dos_set_umb_link(true).ok;
  // 0x80 asks DOS to try upper memory first and then conventional; the low two bits keep the
  // current choice of first, best or last fit. Strategy 1 becomes 0x81.
  if (high) dos_set_alloc_strategy(uint16_t(0x80 | (strategy & 3)));
  run_command(s);
  if (high) {
    // DOS keeps these settings after the program ends, so without this later programs would load
    // high too.
    dos_set_alloc_strategy(strategy);
    dos_set_umb_link(linked);
  }
  return true;
}

bool cmd_truename(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  if (count > 1) {
    out("Too many parameters\r\n");
    return true;
  }
  // DOS asks for a buffer of 128 bytes for this call, however short the name.
  static char full[128];
  // Without an argument "." is resolved, which gives the current directory.
  DosStatus s = dos_truename(count ? word1 : ".", full);
  if (!s.ok) {
    out_dos_error(s.error);
    return true;
  }
  out(full);
  crlf();
  return true;
}

bool cmd_chcp(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  if (count > 1) {
    out("Too many parameters\r\n");
    return true;
  }
  uint16_t page = 0;
  if (count) {
    const char* end = number(word1, page);
    // The whole word has to be digits: "437x" stops at the x, and number() refuses more than four
    // digits.
    if (!end || *end) {
      out("Invalid code page\r\n");
      return true;
    }
    DosStatus s = dos_set_code_page(page);
    if (!s.ok) {
      // Invalid function means that DOS does not offer the call at all, so its own message is
      // shown; other errors are put down to the page asked for.
      if (s.error == kErrorInvalidFunction)
        out_dos_error(s.error);
      else
        out("Invalid code page\r\n");
    }
    return true;
  }
  uint16_t system = 0;
  DosStatus s = dos_get_code_page(&page, &system);
  if (!s.ok) {
    out_dos_error(s.error);
    return true;
  }
  out("Active code page: ");
  out_number(page);
  crlf();
  return true;
}

// Each command's help for "/?": what it does, a blank line, its syntax.
constexpr char kHelpBreak[] = "Sets or clears extended CTRL+C checking.\n\nBREAK [ON | OFF]\n";
// These texts end their lines with a plain "\n" because they are printed by out_lines; text given
// to out() carries "\r\n" itself.
constexpr char kHelpCall[] = "Calls one batch program from another.\n\nCALL [drive:][path]filename [batch-parameters]\n";
constexpr char kHelpCd[] =
    "Displays the name of or changes the current directory.\n\nCHDIR [drive:][path]\nCHDIR[..]\nCD [drive:][path]\n"
    "CD[..]\n";
constexpr char kHelpChcp[] = "Displays or sets the active code page number.\n\nCHCP [nnn]\n";
constexpr char kHelpCls[] = "Clears the screen.\n\nCLS\n";
constexpr char kHelpCopy[] =
    "Copies one or more files to another location.\n\nCOPY [/A | /B] source [/A | /B] [+ source [/A | /B] [+ ...]]\n"
    "     [destination [/A | /B]] [/V]\n";
constexpr char kHelpCtty[] = "Changes the terminal device used to control your system.\n\nCTTY device\n";
constexpr char kHelpDate[] = "Displays or sets the date.\n\nDATE [date]\n";
constexpr char kHelpDel[] =
    "Deletes one or more files.\n\nDEL [drive:][path]filename [/P]\nERASE [drive:][path]filename [/P]\n";
constexpr char kHelpDir[] =
    "Displays a list of files and subdirectories in a directory.\n\nDIR [drive:][path][filename] [/P] [/W]\n"
    "    [/A[[:]attributes]] [/O[[:]sortorder]] [/S] [/B] [/L]\n"
    "  attributes  D directories  R read-only  H hidden  S system  A archive  - not\n"
    "  sortorder   N name  E extension  D date and time  S size  G directories first\n"
    "              - reverses the order\n";
constexpr char kHelpEcho[] = "Displays messages, or turns command-echoing on or off.\n\nECHO [ON | OFF]\nECHO [message]\n";
constexpr char kHelpExit[] = "Quits the command interpreter.\n\nEXIT\n";
constexpr char kHelpFor[] =
    "Runs a specified command for each file in a set of files.\n\nFOR %variable IN (set) DO command [parameters]\n";
constexpr char kHelpGoto[] = "Directs the batch program to a labelled line.\n\nGOTO label\n";
constexpr char kHelpIf[] =
    "Performs conditional processing in batch programs.\n\nIF [NOT] ERRORLEVEL number command\n"
    "IF [NOT] string1==string2 command\nIF [NOT] EXIST filename command\n";
constexpr char kHelpLoadhigh[] =
    "Loads a program into the upper memory area.\n\nLOADHIGH [/L:region[,size]] [/S] [drive:][path]filename "
    "[parameters]\nLH [/L:region[,size]] [/S] [drive:][path]filename [parameters]\n";
constexpr char kHelpMd[] = "Creates a directory.\n\nMKDIR [drive:]path\nMD [drive:]path\n";
constexpr char kHelpPath[] = "Displays or sets a search path for executable files.\n\nPATH [[drive:]path[;...]]\nPATH ;\n";
constexpr char kHelpPause[] = "Suspends processing of a batch program until a key is pressed.\n\nPAUSE\n";
constexpr char kHelpPrompt[] =
    "Changes the command prompt.\n\nPROMPT [text]\n  $Q =  $$ $  $T time  $D date  $P drive and path  $V version\n"
    "  $N drive  $G >  $L <  $B |  $_ new line  $E escape  $H backspace\n";
constexpr char kHelpRd[] = "Removes (deletes) a directory.\n\nRMDIR [drive:]path\nRD [drive:]path\n";
constexpr char kHelpRem[] = "Records comments (remarks) in a batch file.\n\nREM [comment]\n";
constexpr char kHelpRen[] =
    "Renames a file or files.\n\nRENAME [drive:][path]filename1 filename2\nREN [drive:][path]filename1 filename2\n";
constexpr char kHelpSet[] = "Displays, sets, or removes environment variables.\n\nSET [variable=[string]]\n";
constexpr char kHelpShift[] = "Changes the position of replaceable parameters in a batch file.\n\nSHIFT\n";
constexpr char kHelpTime[] = "Displays or sets the system time.\n\nTIME [time]\n";
constexpr char kHelpTruename[] = "Displays the full name of a file or directory.\n\nTRUENAME [drive:][path][filename]\n";
constexpr char kHelpType[] = "Displays the contents of a text file.\n\nTYPE [drive:][path]filename\n";
constexpr char kHelpVer[] = "Displays the DOS version.\n\nVER\n";
constexpr char kHelpVerify[] =
    "Tells DOS whether to verify that your files are written correctly to a disk.\n\nVERIFY [ON | OFF]\n";
constexpr char kHelpVol[] = "Displays a disk volume label.\n\nVOL [drive:]\n";

struct Internal {
  const char* name;
  // args is the text straight after the name, with its separator still in front, as cmd_echo
  // expects. It must be writable: cmd_loadhigh cuts it with a zero. The result is handed on by
  // run_internal, where true means the line was dealt with, even if only by an error message.
  bool (*run)(char* args);
  const char* help;
};

// A command can be run only if it has a row here. Other names for a command, such as CD and CHDIR,
// are separate rows sharing one function and one help text.
constexpr Internal kInternals[] = {
    {"DIR", cmd_dir, kHelpDir},
    {"CD", cmd_cd, kHelpCd},
    {"CHDIR", cmd_cd, kHelpCd},
    {"MD", cmd_md, kHelpMd},
    {"MKDIR", cmd_md, kHelpMd},
    {"RD", cmd_rd, kHelpRd},
    {"RMDIR", cmd_rd, kHelpRd},
    {"TYPE", cmd_type, kHelpType},
    {"ECHO", cmd_echo, kHelpEcho},
    {"SET", cmd_set, kHelpSet},
    {"PATH", cmd_path, kHelpPath},
    {"PROMPT", cmd_prompt, kHelpPrompt},
    {"VER", cmd_ver, kHelpVer},
    {"VOL", cmd_vol, kHelpVol},
    {"CLS", cmd_cls, kHelpCls},
    {"DEL", cmd_del, kHelpDel},
    {"ERASE", cmd_del, kHelpDel},
    {"COPY", cmd_copy, kHelpCopy},
    {"REN", cmd_ren, kHelpRen},
    {"RENAME", cmd_ren, kHelpRen},
    {"REM", cmd_rem, kHelpRem},
    {"PAUSE", cmd_pause, kHelpPause},
    {"DATE", cmd_date, kHelpDate},
    {"TIME", cmd_time, kHelpTime},
    {"EXIT", cmd_exit, kHelpExit},
    {"IF", cmd_if, kHelpIf},
    {"GOTO", cmd_goto, kHelpGoto},
    {"CALL", cmd_call, kHelpCall},
    {"FOR", cmd_for, kHelpFor},
    {"SHIFT", cmd_shift, kHelpShift},
    {"BREAK", cmd_break, kHelpBreak},
    {"VERIFY", cmd_verify, kHelpVerify},
    {"CTTY", cmd_ctty, kHelpCtty},
    {"LH", cmd_loadhigh, kHelpLoadhigh},
    {"LOADHIGH", cmd_loadhigh, kHelpLoadhigh},
    {"TRUENAME", cmd_truename, kHelpTruename},
    {"CHCP", cmd_chcp, kHelpChcp},
};

}  // namespace

// Looks the name up and runs its command. False from the end of the loop means that no internal
// command has this name.
bool run_internal(const char* name, char* args) {
  for (const Internal& c : kInternals) {
    if (!same_text(name, c.name)) continue;
    const char* s = skip_spaces(args);
    // A leading "/?" is answered here for each command, including those such as REM, ECHO and IF
    // that never call words().
    if (s[0] == '/' && s[1] == '?') {
      out_lines(c.help);
      return true;
    }
    // Has to be set before the run, since words() and cmd_loadhigh print it for a "/?" that comes
    // later on the line.
    help_text = c.help;
    return c.run(args);
  }
  return false;
}

// Attribute 0 leaves out directories and hidden or system files, so IF EXIST does not see them.
// Wildcards work, and the search replaces whatever dta held.
bool file_exists(const char* p) { return find_first(p, 0); }

}  // namespace shell
