// DIR: the volume, a directory's entries (chosen by attribute, sorted, bare or wide, and with /S
// those of every directory below), their count and size, and the free space.
#include "shell/shell.h"

namespace shell {
namespace {

// An entry as DIR keeps it to sort it.
struct Entry {
  uint32_t size;
  uint16_t time, date;
  uint8_t attr;
  char name[13];
};

struct Options {
  bool paged, wide, bare, lower, sub;
  uint8_t want, refuse;  // attributes an entry must have, and must not have
  char order[16];        // /O's sort keys, each letter with "-" before it when reversed
} opt;

uint8_t lines = 0;   // on the screen since the last pause (/P)
uint8_t column = 0;  // /W
bool header_shown = false;
uint16_t sections = 0;             // directories listed with /S
uint32_t files = 0, bytes = 0;     // in the directory being listed
uint32_t total_files = 0, total_bytes = 0;
char base[kPath];  // the directory being listed, ending in "\"
char names[kPath];  // the name part of the pattern

// Entries to sort lie in a memory block of their own while DIR runs.
uint16_t sort_segment = 0, capacity = 0, kept = 0;

void far_put(uint16_t index, const Entry& e) {
  const auto* p = reinterpret_cast<const uint8_t*>(&e);
  const uint16_t at = uint16_t(index * sizeof(Entry));
  for (uint16_t i = 0; i < sizeof(Entry); ++i) far_poke(sort_segment, uint16_t(at + i), p[i]);
}

void far_get(uint16_t index, Entry& e) {
  auto* p = reinterpret_cast<uint8_t*>(&e);
  const uint16_t at = uint16_t(index * sizeof(Entry));
  for (uint16_t i = 0; i < sizeof(Entry); ++i) p[i] = far_peek(sort_segment, uint16_t(at + i));
}

void line_done() {
  crlf();
  if (opt.paged && ++lines == 23) {
    lines = 0;
    out("Press any key to continue . . .");
    wait_key();
    crlf();
  }
}

// n characters of s, in lower case with /L.
void put(const char* s, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    const char c = s[i];
    out_char(opt.lower && c >= 'A' && c <= 'Z' ? char(c + 32) : c);
  }
}

// Where a name's extension begins ("." and ".." have none).
uint16_t base_length(const char* n) {
  if (n[0] == '.') return length_of(n);
  uint16_t b = 0;
  while (n[b] && n[b] != '.') ++b;
  return b;
}

int8_t compare_text(const char* a, uint16_t an, const char* b, uint16_t bn) {
  for (uint16_t i = 0; i < an && i < bn; ++i)
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]) ? -1 : 1;
  return an == bn ? 0 : an < bn ? -1 : 1;
}

const char* extension(const char* n, uint16_t& len) {
  const uint16_t b = base_length(n);
  const char* e = n[b] ? n + b + 1 : n + b;
  len = length_of(e);
  return e;
}

template <typename T>
int8_t compare_values(T a, T b) {
  return a == b ? 0 : a < b ? -1 : 1;
}

// The order of two entries by /O's keys; 0 keeps the order they were found in.
int8_t compare(const Entry& a, const Entry& b) {
  for (const char* k = opt.order; *k; ++k) {
    const bool reverse = *k == '-';
    if (reverse) ++k;
    int8_t d = 0;
    uint16_t ae = 0, be = 0;
    const char* ax = extension(a.name, ae);
    const char* bx = extension(b.name, be);
    switch (*k) {
      case 'N':
        d = compare_text(a.name, base_length(a.name), b.name, base_length(b.name));
        if (!d) d = compare_text(ax, ae, bx, be);
        break;
      case 'E': d = compare_text(ax, ae, bx, be); break;
      case 'D':
        d = compare_values(a.date, b.date);
        if (!d) d = compare_values(a.time, b.time);
        break;
      case 'S': d = compare_values(a.size, b.size); break;
      case 'G': d = compare_values(!(a.attr & kAttrDirectory), !(b.attr & kAttrDirectory)); break;
    }
    if (d) return reverse ? int8_t(-d) : d;
  }
  return 0;
}

// An insertion sort of the kept entries: stable, and short directories are the common case.
void sort_kept() {
  static Entry t, u;
  for (uint16_t i = 1; i < kept; ++i) {
    far_get(i, t);
    uint16_t j = i;
    for (; j > 0; --j) {
      far_get(uint16_t(j - 1), u);
      if (compare(u, t) <= 0) break;
      far_put(j, u);
    }
    far_put(j, t);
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

// " Directory of X:\DIR" and a blank line, before a directory's first entry (with /S) or before
// any (without).
void show_header() {
  if (opt.bare || header_shown) return;
  header_shown = true;
  if (sections++) crlf();
  out(" Directory of ");
  const uint16_t n = length_of(base);
  put(base, n > 3 ? uint16_t(n - 1) : n);
  crlf();
  crlf();
}

void show(const Entry& e) {
  const char* n = e.name;
  const bool is_dir = e.attr & kAttrDirectory;
  ++files;
  if (!is_dir) bytes += e.size;
  if (opt.bare) {
    if (opt.sub) put(base, length_of(base));
    put(n, length_of(n));
    line_done();
    return;
  }
  show_header();
  const uint16_t b = base_length(n);
  if (opt.wide) {
    uint16_t w = uint16_t(length_of(n) + (is_dir ? 2 : 0));
    if (is_dir) out_char('[');
    put(n, length_of(n));
    if (is_dir) out_char(']');
    if (++column == 5) {
      column = 0;
      line_done();
    } else {
      while (w++ < 16) out_char(' ');
    }
    return;
  }
  uint16_t el = 0;
  const char* ext = extension(n, el);
  put(n, b);
  for (uint16_t i = b; i < 8; ++i) out_char(' ');
  out_char(' ');
  put(ext, el);
  for (uint16_t i = el; i < 3; ++i) out_char(' ');
  if (is_dir)
    out(" <DIR>    ");
  else
    out_number(e.size, 10);
  out_char(' ');
  out_stamp(e.date, e.time);
  line_done();
}

void out_counts(uint32_t f, uint32_t b) {
  out_number(f, 9);
  out(" file(s)");
  out_number(b, 11);
  out(" bytes");
  line_done();
}

// Lists the entries of base that match names.
void list_here() {
  files = bytes = 0;
  column = 0;
  kept = 0;
  header_shown = false;
  if (!opt.sub) show_header();
  copy_text(target, base, kPath);
  if (!append_text(target, names, kPath)) return;
  static Entry e;
  for (bool ok = find_first(target, kAttrHidden | kAttrSystem | kAttrDirectory); ok; ok = find_next()) {
    const uint8_t a = found_attr();
    if ((a & 0x08) || (a & opt.want) != opt.want || (a & opt.refuse)) continue;
    if (opt.bare && found_name()[0] == '.') continue;  // "." and ".."
    e.size = dta.size;
    e.time = dta.time;
    e.date = dta.date;
    e.attr = a;
    copy_text(e.name, found_name(), sizeof e.name);
    if (kept < capacity) {
      far_put(kept++, e);
      continue;
    }
    show(e);  // more entries than the block holds: these come first, unsorted
  }
  sort_kept();
  for (uint16_t i = 0; i < kept; ++i) {
    far_get(i, e);
    show(e);
  }
  if (column) line_done();
  total_files += files;
  total_bytes += bytes;
  if (files && !opt.bare) out_counts(files, bytes);
}

uint8_t attribute_bit(char c) {
  switch (upper(c)) {
    case 'D': return kAttrDirectory;
    case 'R': return kAttrReadOnly;
    case 'H': return kAttrHidden;
    case 'S': return kAttrSystem;
    case 'A': return kAttrArchive;
    default: return 0;
  }
}

// /A[:]attributes and /O[:]sortorder. False, with DOS's line, for a letter they do not know.
bool switch_values(const char* args) {
  static char w[kPath];
  opt.want = 0;
  opt.refuse = kAttrHidden | kAttrSystem;
  opt.order[0] = 0;
  for (const char* s = args; (s = next_word(s, w, kPath)) && w[0];) {
    if (w[0] != '/') continue;
    const char c = upper(w[1]);
    const char* v = w + 2;
    if (*v == ':') ++v;
    bool ok = true;
    if (c == 'A') {
      opt.want = opt.refuse = 0;
      for (; ok && *v; ++v) {
        const bool not_set = *v == '-';
        const uint8_t bit = attribute_bit(not_set ? *++v : *v);
        ok = bit != 0;
        if (not_set)
          opt.refuse |= bit;
        else
          opt.want |= bit;
      }
    } else if (c == 'O') {
      if (!*v) v = "GN";  // directories first, then by name
      uint8_t n = 0;
      for (; ok && *v; ++v) {
        const char k = upper(*v);
        ok = uint8_t(n + 1) < uint8_t(sizeof opt.order) && (k == '-' || k == 'N' || k == 'E' || k == 'D' || k == 'S' || k == 'G');
        if (ok) opt.order[n++] = k;
      }
      opt.order[n] = 0;
    }
    if (!ok) {
      out("Parameter format not correct - ");
      out(w);
      crlf();
      return false;
    }
  }
  return true;
}

}  // namespace

bool cmd_dir(char* args) {
  uint8_t count = 0;
  uint32_t s = 0;
  if (!words(args, sw('P') | sw('W') | sw('A') | sw('O') | sw('S') | sw('B') | sw('L'), count, &s)) return true;
  if (count > 1) {
    out(count == 0xFF ? "File not found\r\n" : "Too many parameters\r\n");
    return true;
  }
  if (!switch_values(args) || !drive_ok(word1)) return true;
  if (!make_pattern(word1, true)) {
    out("File not found\r\n");
    return true;
  }
  opt.paged = s & sw('P');
  opt.wide = s & sw('W');
  opt.bare = s & sw('B');
  opt.lower = s & sw('L');
  opt.sub = s & sw('S');
  lines = 0;
  sections = 0;
  total_files = total_bytes = 0;
  const uint8_t drive = drive_of(pattern);
  const uint16_t cut = name_start(pattern);
  copy_text(names, pattern + cut, kPath);
  pattern[cut] = 0;
  if (!opt.bare) {
    crlf();
    out_volume(drive);
  }
  if (!canonical(pattern, base) || (base[length_of(base) - 1] != '\\' && !append_text(base, "\\", kPath))) {
    if (!opt.bare) crlf();
    out("Path not found\r\n");
    return true;
  }
  // With /O the entries are kept in a block of up to 64 KB, or as much as DOS has.
  uint16_t paragraphs = 0;
  if (opt.order[0]) {
    uint16_t largest = 0;
    paragraphs = 0x1000;
    if (!dos_allocate_memory(paragraphs, &sort_segment, &largest).ok) {
      paragraphs = largest;
      if (!paragraphs || !dos_allocate_memory(paragraphs, &sort_segment, &largest).ok) paragraphs = 0;
    }
  }
  capacity = uint16_t(uint32_t(paragraphs) * 16 / sizeof(Entry));
  if (opt.sub)
    walk_tree(base, list_here);
  else
    list_here();
  if (paragraphs) dos_free_memory(sort_segment);
  if (!total_files) {
    if (!opt.bare && opt.sub) crlf();
    out("File not found\r\n");
    return true;
  }
  if (opt.bare) return true;
  if (opt.sub) {
    crlf();
    out("Total files listed:");
    line_done();
    out_counts(total_files, total_bytes);
  }
  DiskFreeSpace f = dos_get_disk_free_space(uint8_t(drive + 1));
  if (f.sectors_per_cluster != 0xFFFF) {
    out_number(uint32_t(f.sectors_per_cluster) * f.bytes_per_sector * f.free_clusters, 28);
    out(" bytes free\r\n");
  }
  return true;
}

}  // namespace shell
