// DEL (ERASE) and REN (RENAME).
#include "shell/shell.h"

namespace shell {
namespace {

bool all_files(const char* p) {
  const char* n = p + name_start(p);
  return same_text(n, "*.*") || same_text(n, "????????.???");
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

}  // namespace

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

// DEL: every match goes, but those DOS refuses (read-only files), each reported; /P asks first.
bool cmd_del(char* args) {
  uint8_t count = 0;
  uint32_t s = 0;
  if (!words(args, sw('P'), count, &s)) return true;
  if (count == 0) {
    out("Required parameter missing\r\n");
    return true;
  }
  if (!drive_ok(word1)) return true;
  if (count != 1 || !make_pattern(word1, false)) {
    out("Too many parameters\r\n");
    return true;
  }
  const bool ask = s & sw('P');
  if (!ask && all_files(pattern) && !answer_yes("All files in directory will be deleted!\r\nAre you sure (Y/N)?"))
    return true;
  const uint16_t cut = name_start(pattern);
  const bool wild = has_wildcard(pattern);
  bool any = false;
  // Each deletion starts the search again, so that no match is missed as the directory changes.
  // The files kept (refused, or declined) stay first in the directory's order: as many matches
  // as were kept are passed over.
  uint16_t kept = 0;
  for (uint16_t turns = 0; turns < 0xFFFF; ++turns) {
    bool found = find_first(pattern, 0);
    for (uint16_t k = 0; found && k < kept; ++k) found = find_next();
    if (!found) break;
    any = true;
    copy_text(target, pattern, kPath);
    target[cut] = 0;
    if (!append_text(target, found_name(), kPath)) {
      ++kept;
      continue;
    }
    if (ask) {
      if (!canonical(target, where)) copy_text(where, target, kPath);
      out(where);
      if (!answer_yes(",    Delete (Y/N)?")) {
        ++kept;
        if (!wild) break;
        continue;
      }
    }
    if (!dos_delete_file(target).ok) {
      out("Access denied\r\n");
      ++kept;
    }
    if (!wild) break;
  }
  if (!any) out("File not found\r\n");
  return true;
}

bool cmd_ren(char* args) {
  uint8_t count = 0;
  if (!words(args, 0, count)) return true;
  if (count < 2) {
    out("Required parameter missing\r\n");
    return true;
  }
  if (!drive_ok(word1)) return true;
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

}  // namespace shell
