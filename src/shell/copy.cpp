// COPY: a file to a file or into a directory, wildcards on either side, files joined with "+"
// into one, /A and /B for each file, and copies from devices such as CON.
//
// A switch applies to the file before it and to those after it, until the next switch. /A is
// ASCII: a source ends at its first Ctrl-Z, and a Ctrl-Z is written after the destination; /B is
// binary, the whole file. Joining files is ASCII unless /B says otherwise, and so is a source that
// is a device (COPY CON ends at the Ctrl-Z typed); a plain copy is binary. COPY A+B appends B to
// A; several files matched by a wildcard onto one file name are joined.
#include "shell/shell.h"

namespace shell {
namespace {

constexpr uint8_t kItems = 16;
constexpr char kCtrlZ = 0x1A;

struct Item {
  char* name;
  char mode;    // 'A', 'B', or 0 when no switch applies
  bool joined;  // "+" came before it
};
Item items[kItems];
uint8_t item_count = 0;
bool trailing_plus = false;  // "COPY A+" (and "COPY A+,,"): A onto itself, its date made new

char dest_path[kPath];   // the destination as given, "" for the current directory
char dest_canon[kPath];  // the canonical target of a join
bool into_dir = false, dest_wild = false;
char dest_mode = 0;

void file_not_found(const char* name) {
  out("File not found - ");
  out(name);
  crlf();
}

// The arguments into items, cut in place. False, with DOS's line, when they are malformed.
bool parse(char* args) {
  item_count = 0;
  trailing_plus = false;
  char mode = 0;
  bool plus = false;
  static char* ends[kItems];
  auto ends_word = [](char c) { return !c || is_delimiter(c) || c == '+' || c == '/'; };
  for (char* p = args;;) {
    while (is_delimiter(*p)) ++p;
    if (!*p) break;
    if (*p == '+') {
      plus = true;
      ++p;
      continue;
    }
    if (*p == '/') {
      const char c = upper(p[1]);
      if ((c != 'A' && c != 'B' && c != 'V') || !ends_word(p[2])) {
        char* e = p + 1;
        while (!ends_word(*e)) ++e;
        *e = 0;
        out("Invalid switch - ");
        out(p);
        crlf();
        return false;
      }
      if (c != 'V') {  // verifying is DOS's own concern (VERIFY)
        mode = c;
        if (item_count) items[item_count - 1].mode = c;
      }
      p += 2;
      continue;
    }
    if (item_count == kItems) {
      out("Too many parameters\r\n");
      return false;
    }
    items[item_count] = Item{p, mode, plus};
    plus = false;
    while (!ends_word(*p)) ++p;
    ends[item_count++] = p;
  }
  trailing_plus = plus;
  for (uint8_t i = 0; i < item_count; ++i) *ends[i] = 0;
  return true;
}

// The target for a source file's name into `target`: inside the destination directory, named
// by the destination's wildcards, or the destination itself.
bool target_for(const char* name) {
  copy_text(target, dest_path, kPath);
  if (into_dir) {
    const uint16_t n = length_of(target);
    if (n && target[n - 1] != '\\' && target[n - 1] != ':' && !append_text(target, "\\", kPath)) return false;
    return append_text(target, name, kPath);
  }
  if (dest_wild) {
    static char made[13];
    const uint16_t cut = name_start(dest_path);
    renamed(name, dest_path + cut, made);
    target[cut] = 0;
    return append_text(target, made, kPath);
  }
  return true;
}

// Copies what is left of in onto out; in ASCII mode up to the first Ctrl-Z, which stays behind.
// False when a read fails or the disk is full.
bool pour(uint16_t in, uint16_t outh, bool ascii) {
  for (;;) {
    uint16_t got = 0, put = 0;
    if (!dos_read_file(in, buffer, sizeof buffer, &got).ok) return false;
    if (got == 0) return true;
    uint16_t n = got;
    if (ascii)
      for (n = 0; n < got && buffer[n] != kCtrlZ;) ++n;
    if (n && (!dos_write_file(outh, buffer, n, &put).ok || put != n)) {
      out("Insufficient disk space\r\n");
      return false;
    }
    if (n < got) return true;
  }
}

bool end_with_ctrl_z(uint16_t h) {
  uint16_t put = 0;
  return dos_write_file(h, &kCtrlZ, 1, &put).ok && put == 1;
}

enum class Step { Done, Skipped, Stop };

// Compares a source with its target; both canonical. Stop when they are the same file.
Step check_not_itself(const char* source) {
  if (!canonical(source, where) || !canonical(target, dest_canon)) {
    out("Invalid directory\r\n");
    return Step::Stop;
  }
  if (same_text(where, dest_canon)) {
    out("File cannot be copied onto itself\r\n");
    return Step::Stop;
  }
  return Step::Done;
}

// One source to its own target, with the source's date and time (but for a device's).
Step copy_one(const char* source, const char* name, char mode) {
  if (!target_for(name)) return Step::Skipped;
  if (check_not_itself(source) == Step::Stop) return Step::Stop;
  uint16_t in = 0, outh = 0;
  if (!dos_open_file(source, kOpenRead, &in).ok) {
    file_not_found(source);
    return Step::Skipped;
  }
  const bool device = is_device(in, source);
  if (!dos_create_file(target, 0, &outh).ok) {
    dos_close_file(in);
    out("File creation error\r\n");
    return Step::Stop;
  }
  bool ok = pour(in, outh, mode == 'A' || (mode == 0 && device));
  if (ok && dest_mode == 'A') ok = end_with_ctrl_z(outh);
  uint16_t time = 0, date = 0;
  if (ok && !device && dos_get_file_time(in, &time, &date).ok) dos_set_file_time(outh, time, date);
  dos_close_file(in);
  dos_close_file(outh);
  if (ok) return Step::Done;
  dos_delete_file(target);
  return Step::Stop;
}

// The files an item stands for, one at a time: its wildcard's matches, or itself. The path of
// each is in `source`, its last component in `name`.
struct Sources {
  char source[kPath];
  const char* name;
  uint16_t cut;
  bool wild;
  bool more;

  void start(const Item& item) {
    more = make_pattern(item.name, false);
    wild = has_wildcard(pattern);
    cut = name_start(pattern);
    if (more && wild) more = find_first(pattern, 0);
    take();
  }
  void next() {
    more = wild && find_next();
    take();
  }
  void take() {
    if (!more) return;
    copy_text(source, pattern, kPath);
    if (wild) {
      source[cut] = 0;
      if (!append_text(source, found_name(), kPath)) more = false;
    }
    name = source + cut;
  }
} sources;

void out_upper(const char* s) {
  for (; *s; ++s) out_char(upper(*s));
  crlf();
}

// Each file of the first item to its own target; the number copied.
uint16_t copy_each(const Item& item) {
  uint16_t copied = 0;
  bool any = false;
  for (sources.start(item); sources.more; sources.next()) {
    any = true;
    if (sources.wild) out_upper(sources.source);
    const Step s = copy_one(sources.source, sources.name, item.mode);
    if (s == Step::Stop) break;
    if (s == Step::Done) ++copied;
  }
  if (!any) file_not_found(item.name);
  return copied;
}

// Puts the handle of an existing target at the end of what it holds, where a join appends: in
// ASCII mode at its first Ctrl-Z, and what lies beyond is dropped.
bool open_for_append(uint16_t& h, bool ascii) {
  if (!dos_open_file(target, kOpenReadWrite, &h).ok) return false;
  uint32_t at = 0;
  if (ascii) {
    for (;;) {
      uint16_t got = 0, n = 0;
      if (!dos_read_file(h, buffer, sizeof buffer, &got).ok || got == 0) break;
      while (n < got && buffer[n] != kCtrlZ) ++n;
      at += n;
      if (n < got) break;
    }
    uint16_t put = 0;
    return dos_seek(h, kSeekSet, at, nullptr).ok && dos_write_file(h, buffer, 0, &put).ok;
  }
  return dos_seek(h, kSeekEnd, 0, nullptr).ok;
}

// The sources joined into one target; the number of files made (0 or 1).
uint16_t join(uint8_t count) {
  constexpr uint16_t kClosed = 0xFFFF;
  uint16_t outh = kClosed;
  bool named = false;  // the target is known (from the first source found)
  bool stop = false;
  for (uint8_t i = 0; i < count && !stop; ++i) {
    const Item& item = items[i];
    bool any = false;
    for (sources.start(item); sources.more && !stop; sources.next()) {
      any = true;
      if (!named) {
        named = true;
        if (!target_for(sources.name) || !canonical(target, dest_canon)) {
          out("Invalid directory\r\n");
          return 0;
        }
      }
      out_upper(sources.source);
      const bool ascii = item.mode != 'B';
      if (!canonical(sources.source, where)) continue;
      if (same_text(where, dest_canon)) {
        // The first source may be the target: the others are appended to it.
        if (outh == kClosed && i == 0 && open_for_append(outh, ascii)) continue;
        out("Content of destination lost before copy\r\n");
        continue;
      }
      uint16_t in = 0;
      if (!dos_open_file(sources.source, kOpenRead, &in).ok) {
        file_not_found(sources.source);
        continue;
      }
      if (outh == kClosed && !dos_create_file(target, 0, &outh).ok) {
        outh = kClosed;
        out("File creation error\r\n");
        stop = true;
      } else if (!pour(in, outh, ascii)) {
        stop = true;
      }
      dos_close_file(in);
    }
    if (!any) file_not_found(item.name);
  }
  if (outh == kClosed) return 0;
  bool ok = !stop && (dest_mode == 'B' || end_with_ctrl_z(outh));
  // The joined file is new: it takes the date and time of the copy.
  dos_set_file_time(outh, packed_time(dos_get_time()), packed_date(dos_get_date()));
  dos_close_file(outh);
  if (!ok) dos_delete_file(target);
  return ok ? 1 : 0;
}

// Whether a source with wildcards matches more than one file.
bool several(const char* name) {
  if (!make_pattern(name, false) || !has_wildcard(pattern)) return false;
  return find_first(pattern, 0) && find_next();
}

}  // namespace

bool cmd_copy(char* args) {
  if (!parse(args)) return true;
  if (!item_count) {
    out("Required parameter missing\r\n");
    return true;
  }
  uint8_t count = 1;  // the sources: the first item and those joined to it with "+"
  while (count < item_count && items[count].joined) ++count;
  const Item* dest = count < item_count ? &items[count] : nullptr;
  if (count + (dest ? 1 : 0) < item_count) {
    out("Too many parameters\r\n");
    return true;
  }
  for (uint8_t i = 0; i < item_count; ++i)
    if (!drive_ok(items[i].name)) return true;
  bool joining = count > 1 || trailing_plus;
  // Without a destination, a join goes into its first file and a copy into the current
  // directory.
  copy_text(dest_path, dest ? dest->name : joining ? items[0].name : "", kPath);
  // An implied destination takes the mode in force at the end of the line.
  dest_mode = dest ? dest->mode : items[item_count - 1].mode;
  into_dir = !dest_path[0] || names_directory(dest_path);
  dest_wild = !into_dir && has_wildcard(dest_path);
  if (!joining && !into_dir && !dest_wild && several(items[0].name)) joining = true;
  if (joining && dest_mode == 0) dest_mode = 'A';
  const uint16_t copied = joining ? join(count) : copy_each(items[0]);
  out_number(copied, 9);
  out(" file(s) copied\r\n");
  return true;
}

}  // namespace shell
