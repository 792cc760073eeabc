// ATTRIB: shows or changes the attributes of files.
//   ATTRIB [+R | -R] [+A | -A] [+S | -S] [+H | -H] [[drive:][path]filename] [/S]
// Each file shown as "  A  SHR     C:\PATH\NAME": archive, system, hidden, read-only. A hidden or
// system file keeps its attributes unless the change names H or S itself. /S: the files of every
// directory below too. Directories are left alone.
#include "shell/tools/tool.h"

namespace tools {

namespace {

constexpr char kHelp[] =
    "Displays or changes file attributes.\n\n"
    "ATTRIB [+R | -R] [+A | -A] [+S | -S] [+H | -H] [[drive:][path]filename] [/S]\n\n"
    "  +   Sets an attribute.\n  -   Clears an attribute.\n  R   Read-only file attribute.\n"
    "  A   Archive file attribute.\n  S   System file attribute.\n  H   Hidden file attribute.\n"
    "  /S  Processes files in all directories in the specified path.\n";

uint8_t set_bits = 0, clear_bits = 0;
bool failed = false;
uint32_t matched = 0;
char base[kPath];   // the directory being worked on, ending in "\"
char names[kPath];   // the name part of the pattern
char path[kPath];
Dta dta;

uint8_t bit_of(char c) {
  switch (upper(c)) {
    case 'R': return kAttrReadOnly;
    case 'A': return kAttrArchive;
    case 'S': return kAttrSystem;
    case 'H': return kAttrHidden;
    default: return 0;
  }
}

void show(uint8_t attr, const char* p) {
  const char line[] = {' ', ' ', char(attr & kAttrArchive ? 'A' : ' '), ' ', ' ', char(attr & kAttrSystem ? 'S' : ' '),
                       char(attr & kAttrHidden ? 'H' : ' '), char(attr & kAttrReadOnly ? 'R' : ' '), ' ', ' ', ' ', ' ',
                       ' ', 0};
  put_text(line);
  put_text(p);
  put_line_end();
}

// The matching files of base.
void here() {
  copy_text(path, base, kPath);
  if (!append_text(path, names, kPath)) return;
  dos_set_dta(&dta);
  for (bool ok = dos_find_first(path, kAttrReadOnly | kAttrHidden | kAttrSystem).ok; ok;
       dos_set_dta(&dta), ok = dos_find_next().ok) {
    const uint8_t attr = dta.attribute;
    if (attr & (kAttrDirectory | 0x08)) continue;
    ++matched;
    copy_text(path, base, kPath);
    if (!append_text(path, dta.name, kPath)) continue;
    if (!set_bits && !clear_bits) {
      show(attr, path);
      continue;
    }
    const uint8_t named = set_bits | clear_bits;
    if ((attr & kAttrSystem) && !(named & (kAttrSystem | kAttrHidden))) {
      put_text("Not resetting system file ");
      put_text(path);
      put_line_end();
      continue;
    }
    if ((attr & kAttrHidden) && !(named & (kAttrSystem | kAttrHidden))) {
      put_text("Not resetting hidden file ");
      put_text(path);
      put_line_end();
      continue;
    }
    const uint8_t now = uint8_t((attr & ~clear_bits) | set_bits) & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    DosStatus s = dos_set_attributes(path, now);
    if (!s.ok) {
      flush();
      out_dos_error(s.error);
      failed = true;
    }
  }
}

}  // namespace

uint8_t attrib_main() {
  set_bits = clear_bits = 0;
  failed = false;
  matched = 0;
  bool tree = false;
  static char word[kPath], name[kPath];
  name[0] = 0;
  for (const char* s = command_tail(); (s = tail_word(s, word, kPath));) {
    if (word[0] == '/') {
      if (word[1] == '?') {
        help(kHelp);
        return 0;
      }
      if (upper(word[1]) == 'S' && !word[2]) {
        tree = true;
        continue;
      }
      invalid_switch(word);
      return 1;
    }
    if ((word[0] == '+' || word[0] == '-') && bit_of(word[1]) && !word[2]) {
      uint8_t& to = word[0] == '+' ? set_bits : clear_bits;
      to = uint8_t(to | bit_of(word[1]));
      continue;
    }
    if (name[0] || word[0] == '+' || word[0] == '-') {
      err("Parameter format not correct - ");
      err_line(word);
      return 1;
    }
    copy_text(name, word, kPath);
  }
  if (!drive_ok(name)) return 1;
  // A directory stands for its files; no name for those of the current directory.
  if (!search_of(name, base, names)) {
    err("Path not found - ");
    err_line(name);
    return 1;
  }
  if (tree)
    walk_tree(base, here);
  else
    here();
  flush();
  if (!matched) {
    err("File not found - ");
    err_line(name[0] ? name : "*.*");
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace tools

TV4_TOOL_ENTRY(attrib_main)
