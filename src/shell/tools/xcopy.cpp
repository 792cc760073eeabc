// XCOPY: files, and with /S the directories below, copied into a directory (or onto one file).
//   XCOPY source [destination] [/A | /M] [/D:date] [/P] [/S [/E]] [/V] [/W]
// /A only files whose archive attribute is set, /M the same and clears it in the source, /D:date
// only files dated on or after it (mm-dd-yy), /P asks for each file, /S subdirectories with files
// in them, /E empty ones too, /V (DOS verifies), /W waits for a key first. Hidden and system files
// stay behind. A destination that does not exist is asked about (file or directory) unless it ends
// in "\". Exit code 0, 1 when no file was found, 2 after Ctrl-C, 4 for a wrong command line or
// destination, 5 when a file could not be written.
#include "shell/tools/tool.h"

namespace tools {

namespace {

constexpr char kHelp[] =
    "Copies files (except hidden and system files) and directory trees.\n\n"
    "XCOPY source [destination] [/A | /M] [/D:date] [/P] [/S [/E]] [/V] [/W]\n\n"
    "  /A  Copies files with the archive attribute set, doesn't change the attribute.\n"
    "  /M  Copies files with the archive attribute set, turns off the archive attribute.\n"
    "  /D:date  Copies files changed on or after the specified date.\n"
    "  /P  Prompts you before creating each destination file.\n"
    "  /S  Copies directories and subdirectories except empty ones.\n"
    "  /E  Copies any subdirectories, even if empty.\n"
    "  /V  Verifies each new file.\n"
    "  /W  Prompts you to press a key before copying.\n";

struct {
  bool archive, clear_archive, ask, sub, empty, wait;
  uint16_t since;  // a packed date; 0 for any
} opt;

char base[kPath];       // the source directory being copied, ending in "\"
uint16_t root_len = 0;  // how much of base is the source's own directory
char names[kPath];       // the source's name part
char dest_root[kPath];  // the destination directory, ending in "\" (or the one file)
bool onto_file = false;
char from[kPath], to[kPath];
Dta dta;
uint8_t data[2048];
uint16_t copied = 0;
bool found_any = false;
uint8_t status = 0;  // the exit code so far (0, or 4 or 5 once something failed)

// Makes each directory of a path that is missing: every one before a "\" (but the root's).
void make_directories(char* p) {
  for (uint16_t i = 1; p[i]; ++i) {
    if (p[i] != '\\' || p[i - 1] == ':') continue;
    p[i] = 0;
    dos_create_subdirectory(p);
    p[i] = '\\';
  }
}

// A question answered with one of two keys; true for the first.
bool ask(const char* question, char yes, char no) {
  for (;;) {
    out(question);
    const char c = upper(wait_key());
    if (c == yes || c == no) {
      out_char(c);
      crlf();
      return c == yes;
    }
    crlf();
  }
}

// One file: data, date and time. False when it could not be written.
bool copy_file(const char* src, const char* dst) {
  uint16_t in = 0, outh = 0;
  if (!dos_open_file(src, kOpenRead, &in).ok) return true;  // gone since it was found
  if (!dos_create_file(dst, 0, &outh).ok) {
    dos_close_file(in);
    err("File creation error - ");
    err_line(dst);
    return false;
  }
  bool ok = true;
  for (;;) {
    uint16_t got = 0, put = 0;
    if (!dos_read_file(in, data, sizeof data, &got).ok) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!dos_write_file(outh, data, got, &put).ok || put != got) {
      err_line("Insufficient disk space");
      ok = false;
      break;
    }
  }
  uint16_t time = 0, date = 0;
  if (ok && dos_get_file_time(in, &time, &date).ok) dos_set_file_time(outh, time, date);
  dos_close_file(in);
  dos_close_file(outh);
  if (!ok) dos_delete_file(dst);
  return ok;
}

// The matching files of base, into the destination's directory of the same place.
void here() {
  if (status) return;
  copy_text(to, dest_root, kPath);
  if (!onto_file && !append_text(to, base + root_len, kPath)) return;
  const uint16_t to_dir = length_of(to);
  bool made = false;  // the destination's directory (with /E made at once)
  if (opt.empty && !onto_file) {
    make_directories(to);
    made = true;
  }
  copy_text(from, base, kPath);
  if (!append_text(from, names, kPath)) return;
  dos_set_dta(&dta);
  for (bool ok = dos_find_first(from, kAttrReadOnly).ok; ok; dos_set_dta(&dta), ok = dos_find_next().ok) {
    const char* name = dta.name;
    const uint8_t attr = dta.attribute;
    const uint16_t date = dta.date;
    found_any = true;
    if ((opt.archive && !(attr & kAttrArchive)) || date < opt.since) continue;
    copy_text(from, base, kPath);
    if (!append_text(from, name, kPath)) continue;
    if (opt.ask) {
      static char question[kPath + 8];
      copy_text(question, from, sizeof question);
      append_text(question, " (Y/N)?", sizeof question);
      if (!ask(question, 'Y', 'N')) continue;
    } else {
      out(from);
      crlf();
    }
    if (!onto_file) {
      to[to_dir] = 0;
      if (!made) make_directories(to);
      made = true;
      if (!append_text(to, name, kPath)) continue;
    }
    if (!copy_file(from, to)) {
      status = 5;
      return;
    }
    ++copied;
    if (opt.clear_archive) dos_set_attributes(from, uint8_t(attr & ~kAttrArchive & 0x27));
    dos_set_dta(&dta);
  }
}

bool parse_date(const char* s, uint16_t& packed) {
  uint16_t v[3] = {0, 0, 0};
  for (uint8_t i = 0; i < 3; ++i) {
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9' && v[i] < 10000) v[i] = uint16_t(v[i] * 10 + (*s++ - '0'));
    if (i < 2 && *s != '-' && *s != '/' && *s != '.') return false;
    if (i < 2) ++s;
  }
  if (*s) return false;
  uint16_t y = v[2] < 80 ? uint16_t(v[2] + 2000) : v[2] < 100 ? uint16_t(v[2] + 1900) : v[2];
  if (v[0] < 1 || v[0] > 12 || v[1] < 1 || v[1] > 31 || y < 1980 || y > 2107) return false;
  packed = packed_date(DosDate{y, uint8_t(v[0]), uint8_t(v[1]), 0});
  return true;
}

}  // namespace

uint8_t xcopy_main() {
  if (dos_catch_break()) return 2;  // Ctrl-C
  opt = {};
  copied = 0;
  found_any = false;
  status = 0;
  onto_file = false;
  static char word[kPath], source[kPath], dest[kPath];
  source[0] = dest[0] = 0;
  uint8_t paths = 0;
  for (const char* s = command_tail(); (s = tail_word(s, word, kPath));) {
    if (word[0] != '/') {
      if (paths < 2) copy_text(paths ? dest : source, word, kPath);
      ++paths;
      continue;
    }
    const char c = upper(word[1]);
    bool ok = !word[2];
    switch (c) {
      case '?': help(kHelp); return 0;
      case 'A': opt.archive = true; break;
      case 'M': opt.archive = opt.clear_archive = true; break;
      case 'P': opt.ask = true; break;
      case 'S': opt.sub = true; break;
      case 'E': opt.empty = true; break;
      case 'V': break;  // DOS's VERIFY does this
      case 'W': opt.wait = true; break;
      case 'D': ok = word[2] == ':' && parse_date(word + 3, opt.since); break;
      default: ok = false; break;
    }
    if (!ok) {
      invalid_switch(word);
      return 4;
    }
  }
  opt.empty = opt.empty && opt.sub;
  if (paths == 0 || paths > 2) {
    err_line(paths ? "Invalid number of parameters" : "Required parameter missing");
    return 4;
  }
  if (!drive_ok(source) || !drive_ok(dest)) return 4;
  // The source: a directory stands for all its files.
  if (!search_of(source, base, names)) {
    err_line("Invalid path");
    return 4;
  }
  root_len = length_of(base);
  // The destination: a directory when it is one, ends in "\", or the answer says so.
  const uint16_t dn = length_of(dest);
  const bool slash = dn && (dest[dn - 1] == '\\' || dest[dn - 1] == ':');
  bool is_dir = !dest[0] || names_directory(dest);
  if (!is_dir && !slash) {
    uint16_t attr = 0;
    if (dos_get_attributes(dest, &attr).ok) {
      onto_file = true;
    } else {
      static char question[kPath + 100];
      copy_text(question, "Does ", sizeof question);
      append_text(question, dest, sizeof question);
      append_text(question, " specify a file name\r\nor directory name on the target\r\n(F = file, D = directory)?",
                  sizeof question);
      onto_file = ask(question, 'F', 'D');
    }
  }
  if (onto_file) {
    if (!canonical(dest, dest_root)) {
      err_line("Invalid path");
      return 4;
    }
  } else {
    // The directory's canonical name, made from its parent's, so that nothing is made before
    // the checks below; only a destination whose parent is missing too is made at once.
    copy_text(to, dest, kPath);
    uint16_t n = length_of(to);
    if (n > 1 && to[n - 1] == '\\' && to[n - 2] != ':') to[--n] = 0;  // "NEW\" -> "NEW"
    if (!canonical(to, dest_root)) {
      if (!append_text(to, "\\X", kPath)) to[0] = 0;
      make_directories(to);
      if (!to[0] || !canonical(to, dest_root)) {
        err_line("Invalid path");
        return 4;
      }
      dest_root[length_of(dest_root) - 1] = 0;  // "X:\DIR\X" -> "X:\DIR\"
    }
    n = length_of(dest_root);
    if (dest_root[n - 1] != '\\' && !append_text(dest_root, "\\", kPath)) {
      err_line("Invalid path");
      return 4;
    }
  }
  // Never into itself: the destination may not lie in the tree being copied.
  const uint16_t dl = length_of(dest_root);
  bool inside = dl >= root_len;
  for (uint16_t i = 0; inside && i < root_len; ++i) inside = upper(dest_root[i]) == upper(base[i]);
  if (!onto_file && inside && (opt.sub || dl == root_len)) {
    err_line(dl == root_len && !opt.sub ? "File cannot be copied onto itself" : "Cannot perform a cyclic copy");
    return 4;
  }
  if (onto_file && !has_wildcard(names)) {
    copy_text(to, base, kPath);
    if (append_text(to, names, kPath) && canonical(to, from) && same_text(from, dest_root)) {
      err_line("File cannot be copied onto itself");
      return 4;
    }
  }
  if (opt.wait) {
    out("Press any key to begin copying file(s)");
    wait_key();
    crlf();
  }
  out("Reading source file(s)...\r\n");
  if (opt.sub)
    walk_tree(base, here);
  else
    here();
  if (!found_any && !status) {
    err("File not found - ");
    err_line(names);
  }
  out_number(copied, 9);
  out(" File(s) copied\r\n");
  if (status) return status;
  return copied ? 0 : 1;
}

}  // namespace tools

TV4_TOOL_ENTRY(xcopy_main)
