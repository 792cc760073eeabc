// Paths and drives, shared by COMMAND.COM and the DOS tools: the parts of a path, its canonical
// form, whether a drive exists, whether a handle is a device, and the walk through a tree.
#include "shell/common.h"

namespace shell {

uint16_t name_start(const char* path) {
  uint16_t cut = 0;
  for (uint16_t i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == ':') cut = uint16_t(i + 1);
  return cut;
}

bool names_directory(const char* path) {
  const char* last = path + name_start(path);
  if (!*last || same_text(last, ".") || same_text(last, "..")) return true;
  uint16_t attr = 0;
  return !has_wildcard(path) && dos_get_attributes(path, &attr).ok && (attr & kAttrDirectory);
}

bool search_of(const char* path, char* dir, char* names) {
  static char pattern[kPath];
  copy_text(pattern, path, kPath);
  if (names_directory(pattern)) {
    const uint16_t n = length_of(pattern);
    if (n && pattern[n - 1] != '\\' && pattern[n - 1] != ':') append_text(pattern, "\\", kPath);
    append_text(pattern, "*.*", kPath);
  }
  const uint16_t cut = name_start(pattern);
  copy_text(names, pattern + cut, kPath);
  pattern[cut] = 0;
  return canonical(pattern, dir) && (dir[length_of(dir) - 1] == '\\' || append_text(dir, "\\", kPath));
}

namespace {

// Whether a drive letter stands for a drive: it can be made current.
bool drive_exists(uint8_t drive) {
  const uint8_t current = dos_current_disk();
  dos_select_disk(drive);
  const bool ok = dos_current_disk() == drive;
  dos_select_disk(current);
  return ok;
}

}  // namespace

bool drive_ok(const char* path) {
  if (!path[0] || path[1] != ':') return true;
  const char d = upper(path[0]);
  if (d >= 'A' && d <= 'Z' && drive_exists(uint8_t(d - 'A'))) return true;
  out_invalid_drive();
  return false;
}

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
  const char* name = path + cut;
  // "." and ".." name the directory itself and its parent.
  if (same_text(name, ".")) return true;
  if (same_text(name, "..")) {
    const uint16_t up = name_start(out);
    out[up > 3 ? up - 1 : 3] = 0;  // "X:\A\B" -> "X:\A", "X:\A" -> "X:\"; the root stays
    return true;
  }
  uint16_t m = length_of(out);
  if (*name) {
    if (m && out[m - 1] != '\\' && !append_text(out, "\\", kPath)) return false;
    m = length_of(out);
    for (const char* s = name; *s; ++s) {
      if (m + 1 >= kPath) return false;
      out[m++] = upper(*s);
    }
    out[m] = 0;
  }
  return true;
}

bool is_device(uint16_t handle, const char* name) {
  uint16_t info = 0;
  DosStatus s = dos_device_info(handle, &info);
  if (s.ok) return info & 0x80;
  if (s.error != kErrorInvalidFunction) return false;
  static const char* const devices[] = {"CON", "AUX", "PRN", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  static char stem[9];
  const char* last = name + name_start(name);
  uint16_t n = 0;
  while (last[n] && last[n] != '.' && n < 8) stem[n] = last[n], ++n;
  stem[n] = 0;
  for (const char* d : devices)
    if (same_text(stem, d)) return true;
  return false;
}

uint16_t packed_date(const DosDate& d) { return uint16_t((d.year - 1980) << 9 | d.month << 5 | d.day); }
uint16_t packed_time(const DosTime& t) { return uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2); }

namespace {

constexpr uint8_t kDepth = 32;
Dta walk_dta;

// The n-th subdirectory of base ("." and ".." aside) into walk_dta's name; false when there is
// none.
bool nth_subdirectory(const char* base, uint16_t n) {
  static char all[kPath];
  copy_text(all, base, kPath);
  if (!append_text(all, "*.*", kPath)) return false;
  dos_set_dta(&walk_dta);
  for (bool ok = dos_find_first(all, kAttrHidden | kAttrSystem | kAttrDirectory).ok; ok;
       dos_set_dta(&walk_dta), ok = dos_find_next().ok) {
    const char* name = walk_dta.name;
    if (!(walk_dta.attribute & kAttrDirectory) || name[0] == '.') continue;
    if (n-- == 0) return true;
  }
  return false;
}

}  // namespace

// A directory's place among its siblings is a count kept for each level, so that the walk keeps
// no search open while a visit makes its own.
void walk_tree(char* base, void (*visit)()) {
  static uint16_t next[kDepth + 1];
  uint8_t level = 0;
  next[0] = 0;
  visit();
  for (;;) {
    if (nth_subdirectory(base, next[level]++)) {
      const uint16_t n = length_of(base);
      const char* name = walk_dta.name;
      if (level == kDepth || !append_text(base, name, kPath) || !append_text(base, "\\", kPath)) {
        base[n] = 0;
        continue;
      }
      next[++level] = 0;
      visit();
      continue;
    }
    if (level == 0) return;
    --level;
    uint16_t n = uint16_t(length_of(base) - 1);
    while (n && base[n - 1] != '\\') --n;
    base[n] = 0;
  }
}
}  // namespace shell
