// The extractor: finds the ZIP archive at the end of its own file through the end-of-central-
// directory record, checks every entry's name before anything is written, then unpacks the
// entries in central-directory order, one line per file. Each file is written into a work
// directory of its own in the destination, TV4LZ.$$$, and takes its place only when it is
// complete and its CRC is right; a file that fails is removed and a file of the same name that
// was there stays as it was.
//
// DOS has no atomic replace, so an earlier file steps aside into the work directory while the
// new copy is moved in, and a journal there names the entry meanwhile. Whatever ends the program
// between two of these steps (Ctrl-C, for which it has a handler of its own, or a machine that
// stops, or one that loses power), the program, there or at its next run before it writes,
// finds what the steps left and finishes or undoes them: the file stands under its name, old or
// new, and the work directory goes.
#include "archiver.h"
#include "console/console.h"
#include "platform/platform.h"
#include "platform/program.h"

namespace {

// The reasons a failure line gives.
const char kUsage[] = "Usage: TV4DEMLZ /e<directory>";
const char kNotValid[] = "Not a valid archive";
const char kCannotOpen[] = "Cannot open";
const char kReadError[] = "Read error";
const char kUnsafeName[] = "Unsafe name";
const char kUnsupported[] = "Unsupported method";
const char kEncrypted[] = "Encrypted";
const char kCrcError[] = "CRC error";
const char kDiskFull[] = "Disk full";
const char kWriteError[] = "Write error";
const char kIsTheArchive[] = "Would overwrite the archive";
const char kNoTemporary[] = "No free temporary name";

// The work directory, and its files: the new copy, the earlier file while it is aside, and the
// journal naming the entry meanwhile.
const char kWorkName[] = "TV4LZ.$$$";
const char kNewName[] = "NEW";
const char kOldName[] = "OLD";
const char kJournalName[] = "JOURNAL";

const char kDefaultArchive[] = "TV4DEMLZ.EXE";

constexpr uint16_t kPathMax = 127;  // an archive path, a destination, an entry name
constexpr uint16_t kInputSize = 4096;

// One central-directory entry.
struct Entry {
  uint16_t flags, method, time, date;
  uint32_t crc, compressed, size, local_offset;
};

// The archive as found: where its parts actually are in the file.
struct Archive {
  uint16_t handle;
  uint32_t end_record;  // offset of the end-of-central-directory record
  uint32_t directory;   // offset of the central directory
  uint32_t shift;       // bytes in front of the archive that its own offsets leave out
  uint16_t entries;
};

// The file being written.
struct Output {
  uint16_t handle;
  uint32_t crc;
  uint32_t written;
  uint32_t expected;   // the entry's size
  uint32_t input_left; // compressed bytes not yet read
  const char* failure;
};

// inflater's window is also the buffer of stored entries and of the record search.
uint8_t input[kInputSize];
uint8_t record[46];
char archive_path[kPathMax + 1];
char destination[kPathMax + 1];
char name[kPathMax + 1];
char target[2 * kPathMax + 2];  // destination, a backslash, the entry's name in DOS form
uint16_t target_start;          // where the entry's name begins in target
// The decoder's window holds what is needed only before the first entry is unpacked: the
// command line and the program's own path, until the archive is opened (they live there rather
// than on the 1,024-byte stack, which the deepest call, writing out a full window, needs most
// of); then, while the entries are checked, the full paths (drive, root, directories, name) of
// the archive and of an entry's target.
char* window_text(uint16_t at) { return reinterpret_cast<char*>(inflater.window) + at; }
constexpr uint16_t kFullSize = sizeof target + 11;
char* archive_full() { return window_text(0); }
char* target_full() { return window_text(kFullSize); }
char* command_tail() { return window_text(0); }
char* own_name() { return window_text(128); }
// The work directory's path, or that of a file in it.
char work_path[kPathMax + sizeof kWorkName + sizeof kJournalName + 1];
uint16_t work_length;                      // the work directory's path in work_path
bool work_ready;                           // made (or found) by this run
const char* work_error;                    // why it could not be made
constexpr uint16_t kNoHandle = 0xFFFF;
uint16_t writing = kNoHandle;              // the new copy or the journal while it is open
char current_dir[64];
char line[kPathMax + 48];  // a name, ": " and the longest reason, CR and LF
Archive archive;
Entry entry;
Output out;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | uint32_t(get16(p + 2)) << 16; }

bool signature(const uint8_t* p, uint8_t a, uint8_t b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

// --- messages ---

uint16_t line_length;

void append(const char* s) {
  while (*s && line_length < sizeof line - 3) {
    uint8_t c = uint8_t(*s++);
    line[line_length++] = c < 32 || c == 127 ? '?' : char(c);  // names may hold anything
  }
}

void write_line() {
  line[line_length++] = '\r';
  line[line_length++] = '\n';
  uint16_t put;
  dos_write_file(1, line, line_length, &put);
  line_length = 0;
}

uint8_t usage() {
  append(kUsage);
  write_line();
  return kExitFailed;
}

uint8_t fail(const char* subject, const char* reason) {
  append(subject);
  append(": ");
  append(reason);
  write_line();
  return kExitFailed;
}

// --- reading the archive ---

// Reads n bytes at offset: 0, or the reason it could not.
const char* read_at(uint32_t offset, void* buf, uint16_t n) {
  uint32_t position;
  uint16_t got;
  if (!dos_seek(archive.handle, kSeekSet, offset, &position).ok) return kReadError;
  if (!dos_read_file(archive.handle, buf, n, &got).ok) return kReadError;
  return got == n ? nullptr : kNotValid;
}

// Looks for the end record from the end of the file back over the longest comment it may carry;
// a candidate counts only when its comment reaches exactly to the end of the file.
const char* find_end_record() {
  uint32_t size;
  if (!dos_seek(archive.handle, kSeekEnd, 0, &size).ok) return kReadError;
  if (size < 22) return kNotValid;
  uint32_t lowest = size - 22 > 65535 ? size - 22 - 65535 : 0;
  uint32_t buffer_start = size, buffer_end = size;
  for (uint32_t p = size - 22 + 1; p-- > lowest;) {
    if (p < buffer_start) {
      buffer_end = p + 4;
      buffer_start = buffer_end - lowest > sizeof inflater.window ? buffer_end - sizeof inflater.window : lowest;
      if (const char* r = read_at(buffer_start, inflater.window, uint16_t(buffer_end - buffer_start))) return r;
    }
    if (!signature(inflater.window + (p - buffer_start), 5, 6)) continue;
    if (const char* r = read_at(p, record, 22)) return r;
    if (get16(record + 20) != size - p - 22) continue;

    uint32_t directory_size = get32(record + 12), directory_offset = get32(record + 16);
    archive.entries = get16(record + 10);
    // One disk only, and no ZIP64 records.
    if (get16(record + 4) || get16(record + 6) || get16(record + 8) != archive.entries) return kNotValid;
    if (archive.entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) return kNotValid;
    // The directory lies right before the end record; where its recorded offset says otherwise,
    // the archive was put behind other data without its offsets being adjusted.
    if (directory_size > p || p - directory_size < directory_offset) return kNotValid;
    archive.end_record = p;
    archive.directory = p - directory_size;
    archive.shift = archive.directory - directory_offset;
    return nullptr;
  }
  return kNotValid;
}

// Reads the central-directory entry at `at` into `entry` and `name`, and moves `at` past it.
const char* read_entry(uint32_t& at) {
  name[0] = 0;
  if (archive.end_record - at < 46) return kNotValid;
  if (const char* r = read_at(at, record, 46)) return r;
  if (!signature(record, 1, 2)) return kNotValid;
  entry.flags = get16(record + 8);
  entry.method = get16(record + 10);
  entry.time = get16(record + 12);
  entry.date = get16(record + 14);
  entry.crc = get32(record + 16);
  entry.compressed = get32(record + 20);
  entry.size = get32(record + 24);
  entry.local_offset = get32(record + 42);
  uint16_t name_length = get16(record + 28);
  uint32_t next = at + 46 + name_length + get16(record + 30) + get16(record + 32);
  if (next > archive.end_record) return kNotValid;
  uint16_t kept = name_length > kPathMax ? kPathMax : name_length;
  if (const char* r = read_at(at + 46, name, kept)) return r;
  name[kept] = 0;
  at = next;
  return name_length > kPathMax ? kUnsafeName : nullptr;
}

// --- names ---

bool name_char(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
    if (c == uint8_t(*p)) return true;
  return false;
}

// Whether the base name of n characters at s names a DOS device, whatever its extension.
bool device_name(const char* s, uint8_t n) {
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3",
                                        "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* d : devices) {
    uint8_t i = 0;
    while (i < n && d[i] && upper(s[i]) == d[i]) ++i;
    if (i == n && !d[i]) return true;
  }
  return false;
}

// A safe name is relative and made of 8.3 names separated by '/', none of them "." or "..", with
// a trailing '/' for a directory entry. So no name can carry a drive, start at a root, climb out
// of the destination, or reach a device.
bool safe_name(const char* s) {
  uint16_t i = 0;
  for (;;) {
    uint16_t start = i;
    uint8_t base = 0, ext = 0;
    bool dot = false;
    for (; s[i] && s[i] != '/'; ++i) {
      if (s[i] == '.') {
        if (dot) return false;
        dot = true;
      } else if (!name_char(uint8_t(s[i]))) {
        return false;
      } else if (dot ? ++ext > 3 : ++base > 8) {
        return false;
      }
    }
    if (base == 0 || (dot && ext == 0)) return false;
    if (device_name(s + start, base)) return false;
    if (!s[i] || !s[++i]) return true;
  }
}

bool directory_entry() {
  const uint16_t n = length_of(name);
  return n && name[n - 1] == '/';
}

// The work directory's name as the first name of an entry: refused, the directory being ours.
bool reserved_name() {
  uint8_t i = 0;
  while (kWorkName[i] && upper(name[i]) == kWorkName[i]) ++i;
  return !kWorkName[i] && (!name[i] || name[i] == '/');
}

// out := destination, a backslash unless it ends in one or in a drive, and a name in DOS form
// (upper case, backslashes). Answers where the name begins in out.
uint16_t in_destination(const char* entry_name, char* out) {
  uint16_t n = 0;
  for (; destination[n]; ++n) out[n] = destination[n];
  if (n && out[n - 1] != '\\' && out[n - 1] != ':') out[n++] = '\\';
  const uint16_t start = n;
  for (uint16_t i = 0; entry_name[i]; ++i) out[n++] = entry_name[i] == '/' ? '\\' : upper(entry_name[i]);
  out[n] = 0;
  return start;
}

void build_target() { target_start = in_destination(name, target); }

// --- full paths ---

bool separator(char c) { return c == '\\' || c == '/'; }

constexpr uint16_t kRootLength = 3;  // "X:\"

// Appends the names of `path` to the n characters of `full` (a root and names with backslashes
// between) as DOS resolves them: "." stays, ".." goes up (and at the root stays there), each name
// upper case and cut to 8.3. Answers the new length, 0 when it does not fit.
uint16_t append_names(char* full, uint16_t n, const char* p) {
  for (;;) {
    while (separator(*p)) ++p;
    if (!*p) {
      full[n] = 0;
      return n;
    }
    uint8_t dots = 0;
    while (p[dots] == '.') ++dots;
    if ((dots == 1 || dots == 2) && (!p[dots] || separator(p[dots]))) {
      p += dots;
      if (dots == 2)
        while (n > kRootLength && full[--n] != '\\') {
        }
      continue;
    }
    if (n > kRootLength) full[n++] = '\\';
    uint8_t room = 8;
    bool dot = false;
    for (; *p && !separator(*p); ++p) {
      if (*p == '.' && !dot) {
        dot = true;
        room = 4;  // the dot and three characters
      }
      if (!room) continue;
      --room;
      full[n++] = upper(*p);
      if (n >= kFullSize - 1) return 0;
    }
  }
}

// full := path as DOS resolves it: drive, root, directories, name, with a relative path taken
// from the drive's current directory. False when that cannot be had or the result does not fit.
bool full_path(const char* path, char* full) {
  uint8_t drive = dos_current_disk();
  if (path[0] && path[1] == ':') {
    drive = uint8_t(upper(path[0]) - 'A');
    path += 2;
  }
  full[0] = char('A' + drive);
  full[1] = ':';
  full[2] = '\\';
  uint16_t n = kRootLength;
  if (!separator(*path)) {
    if (!dos_get_current_directory(uint8_t(drive + 1), current_dir).ok) return false;
    current_dir[sizeof current_dir - 1] = 0;
    n = append_names(full, n, current_dir);
  }
  return n && append_names(full, n, path);
}

bool same_text(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Whether target is the archive itself (both full paths are upper case).
bool target_is_archive() {
  return archive_full()[0] && full_path(target, target_full()) && same_text(target_full(), archive_full());
}

// Creates every directory that the path names before its last backslash, starting after
// `from`; failures are left to the file creation that follows. Answers DOS's error for the last
// directory it could not create, 0 when there was none.
uint16_t make_directories(char* path, uint16_t from) {
  uint16_t error = 0;
  for (uint16_t i = from; path[i]; ++i) {
    if (path[i] != '\\' || i == 0 || path[i - 1] == ':' || path[i - 1] == '\\') continue;
    path[i] = 0;
    DosStatus made = dos_create_subdirectory(path);
    error = made.ok ? 0 : made.error;
    path[i] = '\\';
  }
  return error;
}

// Whether the directory that target names (with its trailing backslash) is there.
bool directory_exists() {
  const uint16_t n = length_of(target);
  uint16_t attr;
  target[n - 1] = 0;
  bool there = dos_get_attributes(target, &attr).ok && (attr & kAttrDirectory);
  target[n - 1] = '\\';
  return there;
}

// --- writing a file ---

bool emit(const uint8_t* data, uint16_t n) {
  if (n > out.expected - out.written) {  // more than the entry says it holds
    out.failure = kCrcError;
    return false;
  }
  out.crc = crc32_update(out.crc, data, n);
  uint16_t put;
  DosStatus wrote = dos_write_file(out.handle, data, n, &put);
  if (!wrote.ok) {
    out.failure = dos_error_text(wrote.error);
    return false;
  }
  out.written += put;
  if (put < n) {
    out.failure = kDiskFull;
    return false;
  }
  return true;
}

bool flush_output(Inflater&, const uint8_t* data, uint16_t n) { return emit(data, n); }

bool fill_input(Inflater& z) {
  if (!out.input_left) return false;
  uint16_t n = out.input_left > kInputSize ? kInputSize : uint16_t(out.input_left), got;
  if (!dos_read_file(archive.handle, input, n, &got).ok) {
    out.failure = kReadError;
    return false;
  }
  if (!got) return false;
  out.input_left -= got;
  z.next_in = input;
  z.avail_in = got;
  return true;
}

// Copies or decodes the entry's data from the current position into out.handle.
const char* unpack() {
  out.crc = 0;
  out.written = 0;
  out.expected = entry.size;
  out.input_left = entry.compressed;
  out.failure = nullptr;
  if (entry.method == 0) {
    while (out.input_left) {
      uint16_t n = out.input_left > sizeof inflater.window ? uint16_t(sizeof inflater.window) : uint16_t(out.input_left), got;
      if (!dos_read_file(archive.handle, inflater.window, n, &got).ok) return kReadError;
      if (got != n) return kNotValid;
      out.input_left -= n;
      if (!emit(inflater.window, n)) return out.failure;
    }
  } else {
    inflater.fill = fill_input;
    inflater.flush = flush_output;
    inflate_reset();
    InflateResult r = inflate();
    if (out.failure) return out.failure;
    if (r != kInflateDone) return kNotValid;
  }
  if (out.written != entry.size || out.crc != entry.crc) return kCrcError;
  return nullptr;
}

// --- the work directory ---

// work_path := the work directory, and with `file` a backslash and that name.
const char* in_work(const char* file = nullptr) {
  uint16_t n = work_length;
  if (file) {
    work_path[n++] = '\\';
    while (*file) work_path[n++] = *file++;
  }
  work_path[n] = 0;
  return work_path;
}

// The steps on the work directory's files, each one call of its own so that the many places
// that take them stay small. What runs only to put right an interrupted run is marked cold: it
// lies after the decoder, which it would otherwise move.
__attribute__((noinline)) bool exists(const char* path) {
  uint16_t attr;
  return dos_get_attributes(path, &attr).ok;
}

__attribute__((noinline)) void remove_work_file(const char* file) { dos_delete_file(in_work(file)); }

// A file of the work directory renamed to target, or target into the work directory: DOS's
// error, 0 when it is done (DOS renames over no file).
__attribute__((noinline)) uint16_t rename_error(const char* from, const char* to) {
  DosStatus renamed = dos_rename(from, to);
  return renamed.ok ? 0 : renamed.error;
}
uint16_t from_work(const char* file) { return rename_error(in_work(file), target); }
uint16_t to_work(const char* file) { return rename_error(target, in_work(file)); }

// The journal's entry into `entry`, name and target: false when there is none, it was not
// written whole (the entry's name and a NUL), or it names no file of this archive.
__attribute__((cold)) bool read_journal() {
  uint16_t handle, got = 0;
  if (!dos_open_file(in_work(kJournalName), kOpenRead, &handle).ok) return false;
  writing = handle;
  const bool read = dos_read_file(handle, target, kPathMax + 1, &got).ok;
  dos_close_file(handle);
  writing = kNoHandle;
  if (!read || got < 2 || target[got - 1] != 0) return false;
  uint32_t at = archive.directory;
  for (uint16_t i = 0; i < archive.entries; ++i) {
    if (read_entry(at) || !same_text(name, target)) continue;
    if (directory_entry()) return false;
    build_target();
    return true;
  }
  return false;
}

// What an interrupted replacement left in the work directory, put right. With a journal, the
// earlier file of its entry had stepped aside, or was about to: the target gets the new copy if
// nothing stands under its name (the new copy was complete before the journal was written), or
// else the earlier file back, and once the target stands the earlier file goes. Without one, no
// earlier file had stepped aside: a new copy there was never put in place. Each step looks at
// the disk first, so that settling again after an interruption of its own goes on from there.
// False when an earlier file stays, its place unknown (the journal names no file of this
// archive): then it stays with its journal, and the work directory cannot be used.
__attribute__((cold)) bool settle() {
  if (read_journal()) {
    if (from_work(kNewName)) from_work(kOldName);
    if (exists(target)) remove_work_file(kOldName);
  }
  remove_work_file(kNewName);
  if (exists(in_work(kOldName))) return false;
  remove_work_file(kJournalName);
  return true;
}

// Makes the work directory; one that is there already holds what an interrupted run left,
// which is settled before anything is written. When it cannot be had, work_error says why.
__attribute__((cold)) void prepare_work() {
  work_length = uint16_t(in_destination(kWorkName, work_path) + sizeof kWorkName - 1);
  DosStatus made = dos_create_subdirectory(work_path);
  if (!made.ok) {
    uint16_t attr;
    if (!dos_get_attributes(work_path, &attr).ok) {
      work_error = dos_error_text(made.error);
      return;
    }
    if (!(attr & kAttrDirectory)) {
      work_error = kNoTemporary;
      return;
    }
  }
  work_ready = true;
  if (!made.ok && !settle()) {
    work_ready = false;
    work_error = kNoTemporary;
  }
}

// The journal: the entry's name and a NUL, in a file of its own.
__attribute__((cold)) const char* write_journal() {
  uint16_t handle, put = 0;
  DosStatus created = dos_create_file(in_work(kJournalName), 0, &handle);
  if (!created.ok) return dos_error_text(created.error);
  writing = handle;
  const uint16_t n = uint16_t(length_of(name) + 1);
  DosStatus wrote = dos_write_file(handle, name, n, &put);
  DosStatus closed = dos_close_file(handle);
  writing = kNoHandle;
  if (wrote.ok && put == n && closed.ok) return nullptr;
  remove_work_file(kJournalName);
  return !wrote.ok ? dos_error_text(wrote.error) : put < n ? kDiskFull : dos_error_text(closed.error);
}

// Puts the complete new copy in target's place. An earlier file there steps aside into the
// work directory first, with the journal naming the entry while it is away; it is deleted once
// the new copy stands under its name, or comes back if the new copy cannot take its place.
const char* replace_target(bool earlier) {
  if (earlier) {
    if (const char* r = write_journal()) return r;
    if (uint16_t error = to_work(kOldName)) {
      remove_work_file(kJournalName);
      return dos_error_text(error);
    }
  }
  if (uint16_t error = from_work(kNewName)) {
    // Should the earlier file not come back either, the journal stays: the next run puts it back.
    if (earlier && !from_work(kOldName)) remove_work_file(kJournalName);
    return dos_error_text(error);
  }
  if (earlier) {
    remove_work_file(kOldName);
    remove_work_file(kJournalName);
  }
  return nullptr;
}

// Writes the current entry's file at target.
const char* extract_file() {
  // The local header: its own name and extra field lengths say where the data starts.
  uint32_t at = entry.local_offset + archive.shift;
  if (const char* r = read_at(at, record, 30)) return r;
  if (!signature(record, 3, 4)) return kNotValid;
  uint32_t data = at + 30 + get16(record + 26) + get16(record + 28);
  if (data > archive.directory || archive.directory - data < entry.compressed) return kNotValid;
  uint32_t position;
  if (!dos_seek(archive.handle, kSeekSet, data, &position).ok) return kReadError;

  // An earlier file that DOS would not let go of is refused before anything is written.
  uint16_t attr;
  const bool earlier = dos_get_attributes(target, &attr).ok;
  if (earlier && (attr & (kAttrReadOnly | kAttrDirectory))) return dos_error_text(kErrorAccessDenied);

  DosStatus created = dos_create_file(in_work(kNewName), 0, &out.handle);
  if (!created.ok) return dos_error_text(created.error);
  writing = out.handle;
  const char* r = unpack();
  if (!r) {
    DosStatus timed = dos_set_file_time(out.handle, entry.time, entry.date);
    if (!timed.ok) r = dos_error_text(timed.error);
  }
  DosStatus closed = dos_close_file(out.handle);
  writing = kNoHandle;
  if (!closed.ok && !r) r = dos_error_text(closed.error);
  if (!r) r = replace_target(earlier);
  if (r) remove_work_file(kNewName);
  return r;
}

// Ctrl-C, or a machine that stops the program: the entry under way is put right and the work
// directory goes before the program ends.
__attribute__((cold)) uint8_t on_break() {
  if (writing != kNoHandle) dos_close_file(writing);
  writing = kNoHandle;
  if (work_ready) {
    settle();
    dos_remove_subdirectory(in_work());
  }
  return kExitStopped;
}

// Checks the whole directory before anything is written.
const char* check_entries() {
  uint32_t at = archive.directory;
  for (uint16_t i = 0; i < archive.entries; ++i) {
    if (const char* r = read_entry(at)) return r;
    if (!safe_name(name) || reserved_name()) return kUnsafeName;
    if (directory_entry()) continue;
    if (entry.flags & 1) return kEncrypted;
    if (entry.method != 0 && entry.method != 8) return kUnsupported;
    if (entry.method == 0 && entry.compressed != entry.size) return kNotValid;
    if (entry.local_offset > archive.directory - archive.shift) return kNotValid;
    build_target();
    if (target_is_archive()) return kIsTheArchive;
  }
  return nullptr;
}

// Copies at most kPathMax characters; false when the text is longer.
bool copy_path(char* dest, const char* src) {
  uint16_t n = 0;
  for (; src[n]; ++n) {
    if (n == kPathMax) return false;
    dest[n] = src[n];
  }
  dest[n] = 0;
  return true;
}

}  // namespace

namespace {

// Each entry in turn, after the destination and its parents.
uint8_t extract_entries() {
  copy_path(target, destination);
  uint16_t end = length_of(target);
  if (end && target[end - 1] != '\\' && target[end - 1] != ':') {
    target[end++] = '\\';
    target[end] = 0;
  }
  make_directories(target, 0);
  prepare_work();

  uint32_t at = archive.directory;
  for (uint16_t i = 0; i < archive.entries; ++i) {
    if (const char* r = read_entry(at)) return fail(archive_path, r);
    build_target();
    uint16_t error = make_directories(target, target_start);
    if (directory_entry()) {
      append("   Creating: ");
      append(target + target_start);
      write_line();
      if (!directory_exists()) return fail(target + target_start, dos_error_text(error ? error : uint16_t(kErrorAccessDenied)));
      continue;
    }
    append(entry.method == 0 ? " Extracting: " : "  Inflating: ");
    append(target + target_start);
    write_line();
    if (!work_ready) return fail(target + target_start, work_error);
    if (const char* r = extract_file()) return fail(target + target_start, r);
  }
  return kExitOk;
}

}  // namespace

uint8_t extract_archive(const char* archive_name, const char* directory) {
  work_ready = false;
  work_error = nullptr;
  writing = kNoHandle;
  dos_set_break_handler(on_break);
  if (!copy_path(archive_path, archive_name)) return fail(archive_name, kCannotOpen);
  if (!copy_path(destination, directory)) return fail(directory, kWriteError);
  if (!dos_open_file(archive_path, kOpenRead, &archive.handle).ok) return fail(archive_path, kCannotOpen);
  if (const char* r = find_end_record()) return fail(archive_path, r);
  if (!full_path(archive_path, archive_full())) archive_full()[0] = 0;
  if (const char* r = check_entries())
    return fail(r == kNotValid || r == kReadError ? archive_path : r == kIsTheArchive ? target + target_start : name, r);

  const uint8_t code = extract_entries();
  if (work_ready) dos_remove_subdirectory(in_work());
  dos_close_file(archive.handle);
  return code;
}

namespace {

// The program's own path, which DOS 3 and later put after the environment: the variables, an
// empty one, a count word, the path. False when it is not there or does not fit.
bool own_path(char* path) {
  if (dos_version_major() < 3) return false;
  const uint16_t env = psp_environment();
  if (!env) return false;
  uint16_t at = env_end(env, kEnvironmentMax);
  if (at >= kEnvironmentMax) return false;
  ++at;
  uint16_t count = uint16_t(far_peek(env, at) | far_peek(env, uint16_t(at + 1)) << 8);
  if (count == 0) return false;
  at = uint16_t(at + 2);
  for (uint16_t n = 0; n <= kPathMax; ++n) {
    path[n] = char(far_peek(env, uint16_t(at + n)));
    if (!path[n]) return n > 0;
  }
  return false;
}

}  // namespace

uint8_t extract_main() {
  // The command tail: "/e" (or "/E") directly followed by the directory, spaces around it.
  char* tail = command_tail();
  psp_command_tail(tail);
  uint8_t i = 0;
  while (tail[i] == ' ' || tail[i] == '\t') ++i;
  if (tail[i] != '/' || upper(tail[i + 1]) != 'E') return usage();
  uint8_t start = uint8_t(i + 2), end = start;
  while (tail[end] && tail[end] != ' ' && tail[end] != '\t') ++end;
  for (i = end; tail[i] == ' ' || tail[i] == '\t';) ++i;
  if (end == start || tail[i]) return usage();
  tail[end] = 0;

  return extract_archive(own_path(own_name()) ? own_name() : kDefaultArchive, tail + start);
}
