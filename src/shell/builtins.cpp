// The interpreter's internal commands, with DOS's messages.
#include "shell/shell.h"

namespace shell {
namespace {

uint8_t dta[43];               // the commands' own searches
uint8_t buffer[1024];          // TYPE's and COPY's data
char word1[kPath], word2[kPath];
char pattern[kPath];
char where[kPath];             // a canonical directory or path
char target[kPath];

const char* found_name() { return reinterpret_cast<const char*>(dta + 30); }
uint8_t found_attr() { return dta[21]; }
uint16_t found_word(uint8_t at) { return uint16_t(dta[at] | dta[at + 1] << 8); }
uint32_t found_size() { return uint32_t(found_word(26)) | uint32_t(found_word(28)) << 16; }

bool find_first(const char* p, uint16_t attr) {
  dos_set_dta(dta);
  return dos_find_first(p, attr).ok;
}
bool find_next() {
  dos_set_dta(dta);
  return dos_find_next().ok;
}

// Where a path's last component begins.
uint16_t name_start(const char* path) {
  uint16_t cut = 0;
  for (uint16_t i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == ':') cut = uint16_t(i + 1);
  return cut;
}

bool is_directory(const char* path) {
  uint16_t attr = 0;
  return dos_get_attributes(path, &attr).ok && (attr & kAttrDirectory);
}

// The first two words of args that are not switches; the switches' letters in a bit set.
uint32_t words(const char* args, uint8_t& count) {
  uint32_t switches = 0;
  count = 0;
  word1[0] = word2[0] = 0;
  static char w[kPath];
  for (const char* s = args; s;) {
    s = next_word(s, w, kPath);
    if (!s) {  // a word too long for any path: no usable argument
      count = 0xFF;
      return switches;
    }
    if (!w[0]) break;
    if (w[0] == '/') {
      char c = upper(w[1]);
      if (c >= 'A' && c <= 'Z') switches |= uint32_t(1) << (c - 'A');
      continue;
    }
    if (count < 2) copy_text(count ? word2 : word1, w, kPath);
    ++count;
  }
  return switches;
}
constexpr uint32_t sw(char c) { return uint32_t(1) << (c - 'A'); }

// The canonical form "X:\DIR\NAME" of a path into out: the directory is found by changing to it
// and back. False when the directory does not exist.
bool canonical(const char* path, char* out) {
  const uint16_t cut = name_start(path);
  const uint8_t drive = drive_of(path);
  static char dir[kPath], saved[68];
  for (uint16_t i = 0; i < cut; ++i) dir[i] = path[i];
  dir[cut] = 0;
  uint16_t n = cut;
  if (n > 1 && dir[n - 1] == '\\' && dir[n - 2] != ':') dir[--n] = 0;  // "X:\DIR\" -> "X:\DIR"
  if (n == 0 || (n == 2 && dir[1] == ':')) {
    if (!current_directory(uint8_t(drive + 1), out)) return false;
  } else {
    if (!current_directory(uint8_t(drive + 1), saved)) return false;
    if (!dos_change_directory(dir).ok) return false;
    current_directory(uint8_t(drive + 1), out);
    dos_change_directory(saved);
  }
  uint16_t m = length_of(out);
  if (path[cut]) {
    if (m && out[m - 1] != '\\' && !append_text(out, "\\", kPath)) return false;
    m = length_of(out);
    for (const char* s = path + cut; *s; ++s) {
      if (m + 1 >= kPath) return false;
      out[m++] = upper(*s);
    }
    out[m] = 0;
  }
  return true;
}

// A file pattern for DIR and DEL: a directory stands for all its files, a name without an
// extension for all extensions (DIR only).
bool make_pattern(const char* arg, bool any_extension) {
  if (!arg[0]) return copy_text(pattern, "*.*", kPath);
  if (!copy_text(pattern, arg, kPath)) return false;
  const uint16_t n = length_of(pattern);
  const char last = pattern[n - 1];
  if (last == '\\' || last == ':') return append_text(pattern, "*.*", kPath);
  if (!has_wildcard(pattern) && is_directory(pattern)) return append_text(pattern, "\\*.*", kPath);
  if (any_extension) {
    bool dot = false;
    for (const char* s = pattern + name_start(pattern); *s; ++s) dot |= *s == '.';
    if (!dot) return append_text(pattern, ".*", kPath);
  }
  return true;
}

void out_padded(const char* s, uint16_t n, uint16_t width) {
  out_n(s, n);
  while (n++ < width) out_char(' ');
}

void out_volume(uint8_t drive) {
  out(" Volume in drive ");
  out_char(char('A' + drive));
  char root[] = "A:\\*.*";
  root[0] = char('A' + drive);
  if (find_first(root, 0x08) && (found_attr() & 0x08)) {
    out(" is ");
    for (const char* s = found_name(); *s; ++s)
      if (*s != '.') out_char(*s);
    crlf();
  } else {
    out(" has no label\r\n");
  }
}

uint8_t dir_lines = 0;
bool dir_paged = false;

void dir_line_done() {
  crlf();
  if (dir_paged && ++dir_lines == 23) {
    dir_lines = 0;
    out("Press any key to continue . . .");
    wait_key();
    crlf();
  }
}

void out_stamp(uint16_t date, uint16_t time) {
  out_number((date >> 5) & 15, 2, '0');
  out_char('-');
  out_number(date & 31, 2, '0');
  out_char('-');
  out_number(((date >> 9) + 80) % 100, 2, '0');
  out("  ");
  uint8_t h = uint8_t(time >> 11) % 12;
  out_number(h ? h : 12, 2);
  out_char(':');
  out_number((time >> 5) & 63, 2, '0');
  out_char((time >> 11) < 12 ? 'a' : 'p');
}

bool cmd_dir(char* args) {
  uint8_t count = 0;
  uint32_t s = words(args, count);
  if (count > 1 || !make_pattern(word1, true)) {
    out(count == 0xFF ? "File not found\r\n" : "Too many parameters\r\n");
    return true;
  }
  dir_paged = s & sw('P');
  dir_lines = 0;
  const bool wide = s & sw('W');
  const uint8_t drive = drive_of(pattern);
  crlf();
  out_volume(drive);
  static char dir[kPath];
  copy_text(dir, pattern, kPath);
  dir[name_start(dir)] = 0;
  if (!canonical(dir, where)) {
    crlf();
    out("Path not found\r\n");
    return true;
  }
  out(" Directory of ");
  out(where);
  crlf();
  crlf();
  uint32_t files = 0, bytes = 0;
  uint8_t column = 0;
  for (bool ok = find_first(pattern, kAttrDirectory); ok; ok = find_next()) {
    const char* n = found_name();
    uint16_t base = 0;
    while (n[base] && n[base] != '.') ++base;
    if (n[0] == '.') base = length_of(n);  // "." and ".."
    const char* ext = n[base] ? n + base + 1 : "";
    const bool is_dir = found_attr() & kAttrDirectory;
    ++files;
    if (!is_dir) bytes += found_size();
    if (wide) {
      uint16_t w = 0;
      if (is_dir) out_char('['), ++w;
      out_n(n, length_of(n));
      w = uint16_t(w + length_of(n));
      if (is_dir) out_char(']'), ++w;
      if (++column == 5) {
        column = 0;
        dir_line_done();
      } else {
        while (w++ < 16) out_char(' ');
      }
      continue;
    }
    out_padded(n, base, 8);
    out_char(' ');
    out_padded(ext, length_of(ext), 3);
    if (is_dir) {
      out(" <DIR>    ");
    } else {
      out_number(found_size(), 10);
    }
    out_char(' ');
    out_stamp(found_word(24), found_word(22));
    dir_line_done();
  }
  if (column) dir_line_done();
  if (!files) {
    out("File not found\r\n");
    return true;
  }
  out_number(files, 9);
  out(" file(s)");
  out_number(bytes, 11);
  out(" bytes\r\n");
  DiskFreeSpace f = dos_get_disk_free_space(uint8_t(drive + 1));
  if (f.sectors_per_cluster != 0xFFFF) {
    out_number(uint32_t(f.sectors_per_cluster) * f.bytes_per_sector * f.free_clusters, 28);
    out(" bytes free\r\n");
  }
  return true;
}

bool cmd_cd(char* args) {
  uint8_t count = 0;
  words(args, count);
  static char dir[68];
  if (count == 0 || (word1[1] == ':' && !word1[2])) {
    uint8_t d = count ? uint8_t(upper(word1[0]) - 'A' + 1) : 0;
    if (current_directory(d, dir)) {
      out(dir);
      crlf();
    } else {
      out_invalid_drive();
    }
    return true;
  }
  if (count != 1 || !dos_change_directory(word1).ok) out("Invalid directory\r\n");
  return true;
}

// MD and RD: one directory name, the call on it, and DOS's line when it fails.
bool directory_command(char* args, DosStatus (*call)(const char*), const char* failure) {
  uint8_t count = 0;
  words(args, count);
  if (count == 0)
    out("Required parameter missing\r\n");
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
  words(args, count);
  uint16_t h = 0;
  if (count == 0) {
    out("Required parameter missing\r\n");
    return true;
  }
  if (count != 1 || has_wildcard(word1) || !dos_open_file(word1, kOpenRead, &h).ok) {
    out("File not found - ");
    out(word1);
    crlf();
    return true;
  }
  for (;;) {
    uint16_t got = 0;
    if (!dos_read_file(h, buffer, sizeof buffer, &got).ok || got == 0) break;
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
  if (!*s && (!*args || is_space(*args))) {
    out(echo_on ? "ECHO is on\r\n" : "ECHO is off\r\n");
    return true;
  }
  static char w[5];
  const char* after = *args != '.' && *args != '/' ? next_word(s, w, sizeof w) : nullptr;
  if (after && !*skip_spaces(after) && (same_text(w, "ON") || same_text(w, "OFF"))) {
    echo_on = same_text(w, "ON");
    return true;
  }
  out(args[0] ? args + 1 : args);
  crlf();
  return true;
}

// "NAME=value", "NAME value" or "=value": the text after the command's name, without the "=".
const char* assigned_value(const char* args) {
  const char* s = skip_spaces(args);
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
  while (s[n] && s[n] != '=') {
    var[n] = upper(s[n]);
    ++n;
  }
  var[n] = 0;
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
  for (; s[n] && !is_space(s[n]) && n + 1 < kLine; ++n) value[n] = upper(s[n]);
  value[n] = 0;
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
  words(args, count);
  uint8_t drive = count ? drive_of(word1) : dos_current_disk();
  if (dos_get_disk_free_space(uint8_t(drive + 1)).sectors_per_cluster == 0xFFFF) {
    out_invalid_drive();
    return true;
  }
  crlf();
  out_volume(drive);
  return true;
}

bool cmd_cls(char*) {
  bios_set_video_mode(uint8_t(bios_get_video_mode() & 0x7F));
  prompt_here();
  return true;
}

bool all_files(const char* p) {
  const char* n = p + name_start(p);
  return same_text(n, "*.*") || same_text(n, "????????.???");
}

bool cmd_del(char* args) {
  uint8_t count = 0;
  words(args, count);
  if (count == 0) {
    out("Required parameter missing\r\n");
    return true;
  }
  if (count != 1 || !make_pattern(word1, false)) {
    out("Too many parameters\r\n");
    return true;
  }
  if (all_files(pattern)) {
    out("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
    static char answer[kLine];
    read_line(answer);
    crlf();
    if (upper(*skip_spaces(answer)) != 'Y') return true;
  }
  const uint16_t cut = name_start(pattern);
  bool any = false;
  // Each deletion starts the search again, so that no match is missed as the directory changes.
  while (find_first(pattern, 0)) {
    any = true;
    copy_text(target, pattern, kPath);
    target[cut] = 0;
    if (!append_text(target, found_name(), kPath) || !dos_delete_file(target).ok) {
      out("Access denied\r\n");
      return true;
    }
    if (!has_wildcard(pattern)) break;
  }
  if (!any) out("File not found\r\n");
  return true;
}

// Copies one file's data and its date and time. False when the copy is incomplete (it is then
// removed).
bool copy_file(const char* from, const char* to) {
  uint16_t in = 0, outh = 0;
  if (!dos_open_file(from, kOpenRead, &in).ok) {
    out("File not found - ");
    out(from);
    crlf();
    return false;
  }
  if (!dos_create_file(to, 0, &outh).ok) {
    dos_close_file(in);
    out("File creation error\r\n");
    return false;
  }
  bool ok = true;
  for (;;) {
    uint16_t got = 0, put = 0;
    if (!dos_read_file(in, buffer, sizeof buffer, &got).ok) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!dos_write_file(outh, buffer, got, &put).ok || put != got) {
      out("Insufficient disk space\r\n");
      ok = false;
      break;
    }
  }
  uint16_t time = 0, date = 0;
  if (ok && dos_get_file_time(in, &time, &date).ok) dos_set_file_time(outh, time, date);
  dos_close_file(in);
  dos_close_file(outh);
  if (!ok) dos_delete_file(to);
  return ok;
}

bool cmd_copy(char* args) {
  uint8_t count = 0;
  words(args, count);
  if (count == 0 || count > 2) {
    out(count ? "Too many parameters\r\n" : "Required parameter missing\r\n");
    return true;
  }
  static char dest[kPath], source[kPath], dest_canon[kPath];
  if (!make_pattern(word1, false)) return true;
  const bool wild = has_wildcard(pattern);
  // The destination is a directory when it names one (or no destination is given).
  bool into_dir = !word2[0] || is_directory(word2);
  const uint16_t n2 = length_of(word2);
  if (n2 && (word2[n2 - 1] == '\\' || word2[n2 - 1] == ':')) into_dir = true;
  copy_text(dest, word2, kPath);
  if (into_dir && n2 && dest[n2 - 1] != '\\' && dest[n2 - 1] != ':') append_text(dest, "\\", kPath);
  const uint16_t cut = name_start(pattern);
  uint16_t copied = 0;
  bool any = false;
  for (bool ok = find_first(pattern, 0); ok; ok = find_next()) {
    any = true;
    copy_text(source, pattern, kPath);
    source[cut] = 0;
    if (!append_text(source, found_name(), kPath)) continue;
    copy_text(target, dest, kPath);
    if (into_dir && !append_text(target, found_name(), kPath)) continue;
    if (wild) {
      for (const char* s = source; *s; ++s) out_char(upper(*s));
      crlf();
    }
    // Never onto itself: creating the target would empty the source.
    if (!canonical(source, where) || !canonical(target, dest_canon)) {
      out("Invalid directory\r\n");
      break;
    }
    if (same_text(where, dest_canon)) {
      out("File cannot be copied onto itself\r\n");
      break;
    }
    static uint8_t saved_dta[43];
    for (uint8_t i = 0; i < 43; ++i) saved_dta[i] = dta[i];
    bool done = copy_file(source, target);
    for (uint8_t i = 0; i < 43; ++i) dta[i] = saved_dta[i];
    if (!done) break;
    ++copied;
    if (!into_dir && wild) break;  // several files onto one name: the first only
  }
  if (!any) {
    out("File not found - ");
    out(word1);
    crlf();
  }
  out_number(copied, 9);
  out(" file(s) copied\r\n");
  return true;
}

// One part (name or extension, up to width characters) of REN's new name: "?" takes the old
// name's character at its place, "*" the rest of the old part, anything else stands for itself.
void rename_part(const char* old, uint16_t old_len, const char* pat, uint16_t pat_len, char* out, uint16_t& n,
                 uint16_t width) {
  const uint16_t start = n;
  for (uint16_t i = 0; i < pat_len && n - start < width; ++i) {
    if (pat[i] == '*') {
      for (uint16_t j = i; j < old_len && n - start < width; ++j) out[n++] = old[j];
      break;
    }
    if (pat[i] != '?')
      out[n++] = upper(pat[i]);
    else if (i < old_len)
      out[n++] = old[i];
  }
}

// The new name REN gives an old name ("FOO.TXT", "*.BAK" -> "FOO.BAK") into out (13 bytes).
void renamed(const char* old, const char* pat, char* out) {
  uint16_t ob = 0, pb = 0, n = 0;
  while (old[ob] && old[ob] != '.') ++ob;
  while (pat[pb] && pat[pb] != '.') ++pb;
  rename_part(old, ob, pat, pb, out, n, 8);
  const char* oe = old[ob] ? old + ob + 1 : "";
  const char* pe = pat[pb] ? pat + pb + 1 : "";
  if (*pe) {
    const uint16_t dot = n;
    out[n++] = '.';
    rename_part(oe, length_of(oe), pe, length_of(pe), out, n, 3);
    if (n == dot + 1) --n;  // no extension after all
  }
  out[n] = 0;
}

bool cmd_ren(char* args) {
  uint8_t count = 0;
  words(args, count);
  if (count < 2) {
    out("Required parameter missing\r\n");
    return true;
  }
  if (count > 2 || name_start(word2) != 0 || length_of(word2) > 12) {
    out("Invalid parameter\r\n");
    return true;
  }
  const uint16_t cut = name_start(word1);
  bool any = false, failed = false;
  static char from[kPath], name[13];
  // A renamed file may come round again in the search: each name is renamed once at most, and
  // only to a different name.
  uint16_t budget = 1000;
  for (bool ok = find_first(word1, 0); ok && budget; ok = find_next(), --budget) {
    any = true;
    renamed(found_name(), word2, name);
    if (same_text(name, found_name())) continue;
    copy_text(from, word1, kPath);
    from[cut] = 0;
    copy_text(target, from, kPath);
    if (!append_text(from, found_name(), kPath) || !append_text(target, name, kPath) || !dos_rename(from, target).ok)
      failed = true;
  }
  if (!any || failed) out("Duplicate file name or file not found\r\n");
  return true;
}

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
    if (++n > 4) return nullptr;
    v = uint16_t(v * 10 + (*s - '0'));
  }
  return n ? s : nullptr;
}

bool date_separator(char c) { return c == '-' || c == '/' || c == '.'; }

// "mm-dd-yy" or "mm-dd-yyyy" ("/" or "." between them).
bool set_date_from(const char* s) {
  uint16_t m = 0, d = 0, y = 0;
  s = number(s, m);
  if (!s || !date_separator(*s) || !(s = number(s + 1, d)) || !date_separator(*s) || !(s = number(s + 1, y))) return false;
  if (*skip_spaces(s)) return false;
  if (y < 80) y = uint16_t(y + 2000);
  else if (y < 100) y = uint16_t(y + 1900);
  return m < 256 && d < 256 && dos_set_date(DosDate{y, uint8_t(m), uint8_t(d), 0});
}

// "hh[:mm[:ss[.cc]]]" with an optional "a" or "p".
bool set_time_from(const char* s) {
  uint16_t v[4] = {0, 0, 0, 0};
  s = number(s, v[0]);
  for (uint8_t i = 1; s && i < 4 && (*s == ':' || (i == 3 && *s == '.')); ++i) s = number(s + 1, v[i]);
  if (!s) return false;
  const char half = upper(*skip_spaces(s));
  if (half == 'A' || half == 'P') {
    if (v[0] == 0 || v[0] > 12) return false;
    v[0] = uint16_t(v[0] % 12 + (half == 'P' ? 12 : 0));
    s = skip_spaces(s) + 1;
  }
  if (*skip_spaces(s)) return false;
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

bool cmd_exit(char*) { dos_terminate(errorlevel); }

// IF [NOT] ERRORLEVEL n | EXIST file | a==b, then the command.
bool cmd_if(char* args) {
  static char w[kPath];
  const char* s = next_word(args, w, kPath);
  bool negate = false;
  if (s && same_text(w, "NOT")) {
    negate = true;
    s = next_word(s, w, kPath);
  }
  if (!s || !w[0]) {
    out("Syntax error\r\n");
    return true;
  }
  bool holds = false;
  if (same_text(w, "ERRORLEVEL") || same_text(w, "EXIST")) {
    const bool level = same_text(w, "ERRORLEVEL");
    s = next_word(s, w, kPath);
    if (!s || !w[0]) {
      out("Syntax error\r\n");
      return true;
    }
    if (level) {
      uint16_t n = 0;
      for (const char* d = w; *d; ++d) {
        if (*d < '0' || *d > '9' || n > 255) {
          out("Syntax error\r\n");
          return true;
        }
        n = uint16_t(n * 10 + (*d - '0'));
      }
      holds = errorlevel >= n;
    } else {
      holds = file_exists(w);
    }
  } else {
    // a==b: the text before "==" against the word after it.
    const char* a = skip_spaces(args);
    if (negate) a = skip_spaces(a + 3);
    const char* eq = a;
    while (*eq && !(eq[0] == '=' && eq[1] == '=')) ++eq;
    if (!*eq) {
      out("Syntax error\r\n");
      return true;
    }
    const char* b = eq + 2;
    const char* b_end = b;
    while (*b_end && !is_space(*b_end)) ++b_end;
    holds = eq - a == b_end - b;
    for (const char *x = a, *y = b; holds && x < eq; ++x, ++y) holds = *x == *y;
    s = b_end;
  }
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

struct Internal {
  const char* name;
  bool (*run)(char* args);
};

constexpr Internal kInternals[] = {
    {"DIR", cmd_dir},     {"CD", cmd_cd},         {"CHDIR", cmd_cd},     {"MD", cmd_md},
    {"MKDIR", cmd_md},    {"RD", cmd_rd},         {"RMDIR", cmd_rd},     {"TYPE", cmd_type},
    {"ECHO", cmd_echo},   {"SET", cmd_set},       {"PATH", cmd_path},    {"PROMPT", cmd_prompt},
    {"VER", cmd_ver},     {"VOL", cmd_vol},       {"CLS", cmd_cls},      {"DEL", cmd_del},
    {"ERASE", cmd_del},   {"COPY", cmd_copy},     {"REN", cmd_ren},      {"RENAME", cmd_ren},
    {"REM", cmd_rem},     {"PAUSE", cmd_pause},   {"DATE", cmd_date},    {"TIME", cmd_time},
    {"EXIT", cmd_exit},   {"IF", cmd_if},         {"GOTO", cmd_goto},    {"CALL", cmd_call},
    {"FOR", cmd_for},     {"SHIFT", cmd_shift},
};

}  // namespace

bool run_internal(const char* name, char* args) {
  for (const Internal& c : kInternals)
    if (same_text(name, c.name)) return c.run(args);
  return false;
}

bool file_exists(const char* p) { return find_first(p, 0); }

uint8_t drive_of(const char* path) {
  if (path[0] && path[1] == ':') return uint8_t(upper(path[0]) - 'A');
  return dos_current_disk();
}

bool current_directory(uint8_t drive, char* buf) {
  buf[0] = char('A' + (drive ? drive - 1 : dos_current_disk()));
  buf[1] = ':';
  buf[2] = '\\';
  return dos_get_current_directory(drive, buf + 3).ok;
}

}  // namespace shell
