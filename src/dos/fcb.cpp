// File control blocks: DOS 1's file services (0Fh-17h, 21h-24h, 27h-29h), still called by old
// programs. An FCB names a file by drive and 11 characters in the current directory of its
// drive; an extended FCB (FFh first) puts an attribute in front of it, which lets a search,
// open or delete find hidden and system files. The data goes through the DTA in records of the
// FCB's record size, at the FCB's current block and record (sequential) or its random record.
//
// An opened FCB's file has a system file table entry and no handle: the FCB's reserved bytes
// hold the entry's index and a serial number, so that an FCB whose entry has gone (closed, or
// its program ended) is known and its file opened again by name, as DOS reopens FCBs. Find First
// and Next keep their state in the FCB at 0Ch, as DOS does, and put the drive and the file's
// directory entry in the DTA. Failures answer AL = FFh and leave the error for 59h.
#include <algorithm>
#include <cstring>

#include "dos/dos_data.h"
#include "dos/machine.h"
#include "dos/search.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr uint16_t kDefaultRecord = 128;
constexpr uint8_t kFailed = 0xFF;
// Read and write statuses.
constexpr uint8_t kDone = 0, kEndOfFile = 1, kDiskFull = 1, kSegmentWrap = 2, kPartialRecord = 3;

// What an opened FCB keeps in its reserved bytes (18h-1Fh).
struct __attribute__((packed)) FcbOpenState {
  uint8_t index;    // the system file table entry
  uint8_t unused;
  uint16_t serial;  // as the entry holds it: 0 for an FCB never opened
  uint8_t reserved[4];
};
static_assert(sizeof(FcbOpenState) == sizeof(Fcb::reserved));

// What Find First leaves in the search FCB from 0Ch (where DOS keeps its own), for Find Next:
// the search state of Find First's DTA after its drive and template, which the FCB holds
// itself, then the drive.
constexpr size_t kStateAfterTemplate = sizeof(FindState) - offsetof(FindState, attributes);
struct __attribute__((packed)) FcbSearchState {
  uint8_t state[kStateAfterTemplate];
  uint8_t drive;  // 1 = A; 0: no search began with this FCB
};
static_assert(offsetof(Fcb, current_block) + sizeof(FcbSearchState) <= offsetof(Fcb, current_record));

// The bytes of an FCB from one of its fields on (its records are packed: no field is aligned).
uint8_t* bytes_at(Fcb& f, size_t offset) { return reinterpret_cast<uint8_t*>(&f) + offset; }

// An FCB as a call passes it: where it is, and the attribute of an extended one.
struct FcbArg {
  uint32_t at = 0;      // the FCB itself, behind an extended FCB's header
  bool extended = false;
  uint8_t attr = 0;     // the search attribute (0 for an ordinary FCB)
  Fcb fcb{};
};

FcbArg fcb_argument(Machine& m, Call& c) {
  FcbArg a;
  a.at = c.r.ds_dx();
  if (m.mem.rd8(a.at) == kExtendedFcbFlag) {
    const ExtendedFcb x = m.mem.get<ExtendedFcb>(a.at);
    a.extended = true;
    a.attr = x.attribute;
    a.at += offsetof(ExtendedFcb, fcb);
  }
  a.fcb = m.mem.get<Fcb>(a.at);
  c.number("drive", a.fcb.drive);
  c.text("fcb", std::string(a.fcb.name, 8) + std::string(a.fcb.ext, 3));
  if (a.extended) c.number("attr", a.attr);
  return a;
}

void put(Machine& m, const FcbArg& a) { m.mem.put(a.at, a.fcb); }

// The 11 characters of a name as a directory entry matches them: ASCII letters in upper case.
std::string fcb_template(const char* name11) {
  std::string t(name11, 11);
  for (char& ch : t) ch = char(file_name_upper(uint8_t(ch)));
  return t;
}

// A failed call: AL = FFh; the error is for Get Extended Error (and the trace).
DosResult<> failed(Call& c, DosError e) {
  c.r.set_al(kFailed);
  return e;
}

DosResult<> status(Call& c, uint8_t al) {
  c.r.set_al(al);
  if (al) c.number("status", al);
  return {};
}

// The directory an FCB's drive stands for (its current directory), as a path to which a name
// can be given: fails with invalid drive.
DosResult<DosPath> fcb_dir(Machine& m, const Fcb& f) {
  const std::optional<uint8_t> d = m.fs.numbered_drive(f.drive);
  if (!d) return kErrorInvalidDrive;
  if (DosResult<> ready = m.fs.ready(*d); !ready) return ready.error();
  DosPath p;
  p.drive = *d;
  const std::string cwd = m.fs.current_dir(*d);
  for (size_t start = 0; start < cwd.size();) {
    size_t end = cwd.find('\\', start);
    if (end == std::string::npos) end = cwd.size();
    p.dirs.push_back(cwd.substr(start, end - start));
    start = end + 1;
  }
  return p;
}

// The files of the FCB's directory its name matches (its question marks match any character):
// hidden and system ones only for an extended FCB that asks for them, never directories or the
// label.
DosResult<std::vector<DosEntry>> matching_files(Machine& m, const DosPath& dir, const std::string& tmpl, uint8_t attr) {
  DosResult<std::string> host = m.fs.find_dir(dir);
  if (!host) return host.error();
  std::vector<DosEntry> out;
  for (const DosEntry& e : m.fs.list_dir(dir.drive, *host))
    if (!(e.attr & (kAttrDirectory | kAttrVolume)) && template_matches(tmpl, fcb_name(e.name)) && attributes_match(e.attr, attr))
      out.push_back(e);
  return out;
}

// The first of them: what an open, a close and the file size take.
DosResult<DosEntry> matching_entry(Machine& m, const DosPath& dir, const std::string& tmpl, uint8_t attr) {
  DosResult<std::vector<DosEntry>> files = matching_files(m, dir, tmpl, attr);
  if (!files) return files.error();
  if (files->empty()) return kErrorFileNotFound;
  return files->front();
}

// The name of an FCB as a path's last component ("NAME.EXT"): none for a name with wildcards or
// none at all.
std::optional<std::string> plain_name(const std::string& tmpl) {
  if (tmpl.find('?') != std::string::npos) return std::nullopt;
  std::string name = tmpl.substr(0, 8), ext = tmpl.substr(8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (name.empty()) return std::nullopt;
  return ext.empty() ? name : name + "." + ext;
}

// The fields an open or a create sets: the drive, the first block, the record size, and the
// file's size, date and time.
void opened(Machine& m, FcbArg& a, uint8_t drive, uint8_t index) {
  const OpenFile& f = m.fs.open_files()[index];
  a.fcb.drive = uint8_t(drive + 1);
  a.fcb.current_block = 0;
  a.fcb.record_size = kDefaultRecord;
  uint32_t size = 0;
  uint16_t time = 0, date = 0;
  if (f.file) {
    (void)f.file->size(size);
    (void)f.file->times(time, date);
  }
  a.fcb.file_size = size;
  a.fcb.date = date;
  a.fcb.time = time;
  FcbOpenState s{};
  s.index = index;
  s.serial = f.fcb_serial;
  std::memcpy(a.fcb.reserved, &s, sizeof s);
}

// Opens the file an FCB names for `attr`: its entry, and the drive.
DosResult<uint8_t> open_named(Machine& m, const FcbArg& a, uint8_t& drive) {
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return dir.error();
  drive = dir->drive;
  const std::string tmpl = fcb_template(a.fcb.name);
  DosPath p = *dir;
  if (std::optional<std::string> plain = plain_name(tmpl); plain && FileSystem::device_named(*plain) != Device::Free) {
    p.last = *plain;
  } else {
    DosResult<DosEntry> e = matching_entry(m, *dir, tmpl, a.attr);
    if (!e) return e.error();
    p.last = e->name;
  }
  return m.fs.fcb_open(p, a.attr, m.current().psp);
}

// The open file of an FCB, opened again by its name when its entry has gone.
OpenFile* file_of(Machine& m, FcbArg& a) {
  FcbOpenState s;
  std::memcpy(&s, a.fcb.reserved, sizeof s);
  if (OpenFile* f = m.fs.fcb_file(s.index, s.serial)) return f;
  uint8_t drive = 0;
  DosResult<uint8_t> index = open_named(m, a, drive);
  if (!index) return nullptr;
  const FcbOpenState now{*index, 0, m.fs.open_files()[*index].fcb_serial, {}};
  std::memcpy(a.fcb.reserved, &now, sizeof now);
  return m.fs.fcb_file(now.index, now.serial);
}

uint16_t record_size(const Fcb& f) { return f.record_size ? f.record_size : kDefaultRecord; }
uint32_t sequential_record(const Fcb& f) { return uint32_t(f.current_block) * 128 + f.current_record; }
// The random record has 4 bytes for records below 64 bytes, 3 for larger ones.
uint32_t random_record(const Fcb& f) { return f.record_size >= 64 ? f.random_record & 0xFFFFFF : f.random_record; }
void set_sequential(Fcb& f, uint32_t record) {
  f.current_block = uint16_t(record / 128);
  f.current_record = uint8_t(record % 128);
}

// Whether n bytes fit the DTA's segment from its offset.
bool fits_dta(const Machine& m, uint32_t n) { return uint32_t(dta_address(m).offset) + n <= 0x10000; }

// Reads `count` records from `record` into the DTA: the status, and in count the records read
// (a partial last record is padded with zeros).
uint8_t read_records(Machine& m, OpenFile& f, const Fcb& fcb, uint32_t record, uint16_t& count) {
  const uint32_t size = record_size(fcb), want = size * count;
  if (!fits_dta(m, want)) {
    count = 0;
    return kSegmentWrap;
  }
  std::vector<uint8_t> buf(want, 0);
  uint32_t got = 0;
  f.position = uint32_t(record * size);
  while (got < want) {
    const uint16_t part = uint16_t(std::min<uint32_t>(want - got, 0xFFFF));
    DosResult<uint16_t> r = m.fs.read_file(f, buf.data() + got, part);
    if (!r || *r == 0) break;
    got += *r;
  }
  const uint32_t whole = got / size, tail = got % size;
  count = uint16_t(whole + (tail ? 1 : 0));
  m.mem.write(m.dta, buf.data(), size_t(count) * size);
  if (got == want) return kDone;
  return tail ? kPartialRecord : kEndOfFile;
}

// Writes `count` records at `record` from the DTA: the status, and in count the records written.
// No records (a random block write of 0) set the file's end there.
uint8_t write_records(Machine& m, OpenFile& f, Fcb& fcb, uint32_t record, uint16_t& count) {
  const uint32_t size = record_size(fcb), want = size * count;
  if (!fits_dta(m, want)) {
    count = 0;
    return kSegmentWrap;
  }
  if ((f.mode & 7) == 0) {
    count = 0;
    return kDiskFull;  // a read-only file takes nothing
  }
  f.position = uint32_t(record * size);
  std::vector<uint8_t> buf(want);
  m.mem.read(m.dta, buf.data(), want);
  uint32_t put = 0;
  if (want == 0) {
    if (!m.fs.write_file(f, nullptr, 0)) return kDiskFull;
  }
  while (put < want) {
    const uint16_t part = uint16_t(std::min<uint32_t>(want - put, 0xFFFF));
    DosResult<uint16_t> w = m.fs.write_file(f, buf.data() + put, part);
    if (!w || *w == 0) break;
    put += *w;
  }
  count = uint16_t(put / size);
  uint32_t now = 0;
  if (f.file && f.file->size(now)) fcb.file_size = now;
  return put == want ? kDone : kDiskFull;
}

DosResult<> open_fcb(Machine& m, Call& c) {  // 0Fh
  FcbArg a = fcb_argument(m, c);
  uint8_t drive = 0;
  DosResult<uint8_t> index = open_named(m, a, drive);
  if (!index) return failed(c, index.error());
  opened(m, a, drive, *index);
  put(m, a);
  return status(c, kDone);
}

DosResult<> close_fcb(Machine& m, Call& c) {  // 10h
  FcbArg a = fcb_argument(m, c);
  FcbOpenState s;
  std::memcpy(&s, a.fcb.reserved, sizeof s);
  if (m.fs.fcb_file(s.index, s.serial)) {
    m.fs.fcb_close(s.index);
    return status(c, kDone);
  }
  // An FCB whose file is not open has nothing to write back: fine while the file is there.
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return failed(c, dir.error());
  DosResult<DosEntry> e = matching_entry(m, *dir, fcb_template(a.fcb.name), a.attr);
  return e ? status(c, kDone) : failed(c, e.error());
}

// The DTA's answer to a search: the drive (behind an extended FCB's header), then the entry.
void put_found(Machine& m, const FcbArg& a, uint8_t drive, const DosEntry& e) {
  uint32_t at = m.dta;
  if (a.extended) {
    ExtendedFcb x{};
    x.flag = kExtendedFcbFlag;
    x.attribute = a.attr;
    m.mem.write(at, &x, offsetof(ExtendedFcb, fcb));
    at += offsetof(ExtendedFcb, fcb);
  }
  m.mem.wr8(at, uint8_t(drive + 1));
  DirEntry d{};
  const std::string spelled = fcb_name(e.name);
  std::memcpy(d.name, spelled.data(), 8);
  std::memcpy(d.ext, spelled.data() + 8, 3);
  d.attributes = e.attr;
  d.time = e.time;
  d.date = e.date;
  d.size = e.size;
  m.mem.put(at + 1, d);
}

// The search runs through DOS's own Find First area; its state goes into the FCB between calls.
uint32_t search_area() { return linear(kDosDataSegment, kSearchScratch); }

void keep_search(Machine& m, FcbArg& a) {
  const FindState f = m.mem.get<FindState>(search_area());
  FcbSearchState s{};
  std::memcpy(s.state, reinterpret_cast<const uint8_t*>(&f) + offsetof(FindState, attributes), sizeof s.state);
  s.drive = f.drive;
  std::memcpy(bytes_at(a.fcb, offsetof(Fcb, current_block)), &s, sizeof s);
  put(m, a);
}

DosResult<> found(Machine& m, Call& c, FcbArg& a) {
  const Dta d = m.mem.get<Dta>(search_area());
  keep_search(m, a);
  DosEntry e;
  e.name = std::string(d.name, strnlen(d.name, sizeof d.name));
  e.attr = d.attribute;
  e.time = d.time;
  e.date = d.date;
  e.size = d.size;
  put_found(m, a, uint8_t(d.search.drive - 1), e);
  c.text("name", e.name);
  return status(c, kDone);
}

DosResult<> find_first_fcb(Machine& m, Call& c) {  // 11h
  FcbArg a = fcb_argument(m, c);
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return failed(c, dir.error());
  const std::string tmpl = fcb_template(a.fcb.name);
  if (a.extended && a.attr == kAttrVolume) {
    // The volume label, from whatever directory is current.
    std::optional<DosEntry> label = m.fs.drive(dir->drive)->label();
    if (!label || !template_matches(tmpl, fcb_name(label->name))) return failed(c, kErrorNoMoreFiles);
    put_found(m, a, dir->drive, *label);
    return status(c, kDone);
  }
  // The template as Find First's pattern: "NAME.EXT" with the question marks kept.
  std::string name = tmpl.substr(0, 8), ext = tmpl.substr(8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  dir->last = ext.empty() ? name : name + "." + ext;
  if (DosResult<> f = m.fs.find_first(*dir, a.attr, search_area()); !f) {
    keep_search(m, a);
    return failed(c, kErrorNoMoreFiles);
  }
  return found(m, c, a);
}

DosResult<> find_next_fcb(Machine& m, Call& c) {  // 12h
  FcbArg a = fcb_argument(m, c);
  FcbSearchState s;
  std::memcpy(&s, bytes_at(a.fcb, offsetof(Fcb, current_block)), sizeof s);
  if (s.drive == 0) return failed(c, kErrorNoMoreFiles);  // no search began with this FCB
  FindState f{};
  f.drive = s.drive;
  const std::string tmpl = fcb_template(a.fcb.name);
  std::memcpy(f.pattern, tmpl.data(), sizeof f.pattern);
  std::memcpy(reinterpret_cast<uint8_t*>(&f) + offsetof(FindState, attributes), s.state, sizeof s.state);
  m.mem.put(search_area(), f);
  if (m.fs.drive_valid(uint8_t(s.drive - 1))) {
    if (DosResult<> ready = m.fs.ready(uint8_t(s.drive - 1)); !ready) return failed(c, ready.error());
  }
  if (DosResult<> next = m.fs.find_next(search_area()); !next) {
    keep_search(m, a);
    return failed(c, kErrorNoMoreFiles);
  }
  return found(m, c, a);
}

DosResult<> delete_fcb(Machine& m, Call& c) {  // 13h
  FcbArg a = fcb_argument(m, c);
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return failed(c, dir.error());
  DosResult<std::vector<DosEntry>> files = matching_files(m, *dir, fcb_template(a.fcb.name), a.attr);
  if (!files) return failed(c, files.error());
  DosError last = kErrorFileNotFound;
  size_t deleted = 0;
  for (const DosEntry& e : *files) {
    DosPath p = *dir;
    p.last = e.name;
    DosResult<> r = m.fs.remove(p);  // a read-only file stays
    if (r) ++deleted;
    else last = r.error();
  }
  c.number("deleted", static_cast<long long>(deleted));
  return deleted ? status(c, kDone) : failed(c, last);
}

uint8_t transfer(Machine& m, OpenFile& f, Fcb& fcb, uint32_t record, uint16_t& count, bool writing) {
  return writing ? write_records(m, f, fcb, record, count) : read_records(m, f, fcb, record, count);
}

// 14h and 15h: the record at the current block and record, which then moves on by one.
DosResult<> sequential_io(Machine& m, Call& c, bool writing) {
  FcbArg a = fcb_argument(m, c);
  OpenFile* f = file_of(m, a);
  if (!f) return failed(c, kErrorInvalidHandle);
  uint16_t count = 1;
  const uint32_t record = sequential_record(a.fcb);
  const uint8_t st = transfer(m, *f, a.fcb, record, count, writing);
  if (count) set_sequential(a.fcb, record + 1);
  put(m, a);
  return status(c, st);
}

DosResult<> sequential_read(Machine& m, Call& c) { return sequential_io(m, c, false); }   // 14h
DosResult<> sequential_write(Machine& m, Call& c) { return sequential_io(m, c, true); }   // 15h

DosResult<> create_fcb(Machine& m, Call& c) {  // 16h
  FcbArg a = fcb_argument(m, c);
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return failed(c, dir.error());
  const std::optional<std::string> name = plain_name(fcb_template(a.fcb.name));
  if (!name) return failed(c, kErrorPathNotFound);
  DosPath p = *dir;
  p.last = *name;
  // A volume label is no file: this DOS makes none through an FCB.
  if (a.attr & kAttrVolume) return failed(c, kErrorAccessDenied);
  DosResult<uint8_t> index = m.fs.fcb_create(p, a.attr, m.current().psp);
  if (!index) return failed(c, index.error());
  opened(m, a, dir->drive, *index);
  put(m, a);
  return status(c, kDone);
}

DosResult<> rename_fcb(Machine& m, Call& c) {  // 17h
  FcbArg a = fcb_argument(m, c);
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return failed(c, dir.error());
  // The new name follows the old one at 11h of the FCB; its question marks keep the old name's
  // characters.
  char to_name[11];
  m.mem.read(a.at + 0x11, to_name, sizeof to_name);
  const std::string to_tmpl = fcb_template(to_name);
  c.text("to", to_tmpl);
  DosResult<std::vector<DosEntry>> files = matching_files(m, *dir, fcb_template(a.fcb.name), a.attr);
  if (!files) return failed(c, files.error());
  if (files->empty()) return failed(c, kErrorFileNotFound);
  DosError error = kErrorNone;
  for (const DosEntry& e : *files) {
    const std::string old = fcb_name(e.name);
    std::string made = to_tmpl;
    for (size_t i = 0; i < made.size(); ++i)
      if (made[i] == '?') made[i] = old[i];
    const std::optional<std::string> plain = plain_name(made);
    DosPath from = *dir, to = *dir;
    from.last = e.name;
    if (!plain) {
      error = kErrorFileNotFound;
      continue;
    }
    to.last = *plain;
    if (DosResult<> r = m.fs.rename(from, to); !r) error = r.error();
  }
  return error == kErrorNone ? status(c, kDone) : failed(c, error);
}

// 21h and 22h: the random record, where the current block and record are set first.
DosResult<> random_io(Machine& m, Call& c, bool writing) {
  FcbArg a = fcb_argument(m, c);
  OpenFile* f = file_of(m, a);
  if (!f) return failed(c, kErrorInvalidHandle);
  const uint32_t record = random_record(a.fcb);
  set_sequential(a.fcb, record);
  uint16_t count = 1;
  const uint8_t st = transfer(m, *f, a.fcb, record, count, writing);
  put(m, a);
  return status(c, st);
}

DosResult<> random_read(Machine& m, Call& c) { return random_io(m, c, false); }   // 21h
DosResult<> random_write(Machine& m, Call& c) { return random_io(m, c, true); }   // 22h

DosResult<> file_size(Machine& m, Call& c) {  // 23h: the size in records, into the random record
  FcbArg a = fcb_argument(m, c);
  DosResult<DosPath> dir = fcb_dir(m, a.fcb);
  if (!dir) return failed(c, dir.error());
  DosResult<DosEntry> e = matching_entry(m, *dir, fcb_template(a.fcb.name), a.attr);
  if (!e) return failed(c, e.error());
  const uint32_t size = record_size(a.fcb);
  a.fcb.random_record = uint32_t((uint64_t(e->size) + size - 1) / size);
  put(m, a);
  return status(c, kDone);
}

DosResult<> set_random_record(Machine& m, Call& c) {  // 24h
  FcbArg a = fcb_argument(m, c);
  a.fcb.random_record = sequential_record(a.fcb);
  put(m, a);
  return {};
}

// 27h and 28h: CX records at the random record, which then moves past them.
DosResult<> random_block(Machine& m, Call& c, bool writing) {
  FcbArg a = fcb_argument(m, c);
  c.number("records", c.r.cx());
  OpenFile* f = file_of(m, a);
  if (!f) return failed(c, kErrorInvalidHandle);
  const uint32_t record = random_record(a.fcb);
  uint16_t count = c.r.cx();
  const uint8_t st = transfer(m, *f, a.fcb, record, count, writing);
  a.fcb.random_record = record + count;
  set_sequential(a.fcb, record + count);
  put(m, a);
  c.r.set_cx(count);
  return status(c, st);
}

DosResult<> random_block_read(Machine& m, Call& c) { return random_block(m, c, false); }  // 27h
DosResult<> random_block_write(Machine& m, Call& c) { return random_block(m, c, true); }  // 28h

// 29h: a file name at DS:SI into the FCB at ES:DI, as far as it goes; DS:SI then points past it.
DosResult<> parse_filename(Machine& m, Call& c) {
  const uint8_t options = c.r.al();
  uint16_t si = c.r.si();
  auto at = [&](uint16_t off) { return m.mem.rd8(linear(c.r.ds, off)); };
  auto blank = [](uint8_t ch) { return ch == ' ' || ch == '\t'; };
  auto terminator = [](uint8_t ch) { return ch <= ' ' || std::strchr(".\"/\\[]:|<>+=;,", ch); };
  const uint32_t fcb = linear(c.r.es, c.r.di());
  const std::string text = m.mem.read_text(linear(c.r.ds, si), 128);
  c.text("text", text);

  while (blank(at(si))) ++si;
  if ((options & 0x01) && std::strchr(":.;,=+", at(si)) && at(si)) {
    ++si;
    while (blank(at(si))) ++si;
  }
  uint8_t result = 0;
  const uint8_t letter = file_name_upper(at(si));
  if (letter >= 'A' && letter <= 'Z' && at(uint16_t(si + 1)) == ':') {
    const uint8_t number = uint8_t(letter - 'A' + 1);
    if (!m.fs.numbered_drive(number)) result = kFailed;
    m.mem.wr8(fcb, number);
    si = uint16_t(si + 2);
  } else if (!(options & 0x02)) {
    m.mem.wr8(fcb, 0);
  }
  // A field of `width` characters: "*" fills the rest with "?", characters past the width are
  // skipped. False when the text has none (the field then stays or is blanked, by the options).
  auto field = [&](uint32_t to, size_t width, bool keep) {
    std::string out;
    bool any = false;
    while (!terminator(at(si))) {
      const uint8_t ch = at(si);
      any = true;
      if (ch == '*') {
        out.resize(width, '?');
        result = result == kFailed ? kFailed : 1;
      } else if (out.size() < width) {
        if (ch == '?' && result != kFailed) result = 1;
        out += char(file_name_upper(ch));
      }
      ++si;
    }
    if (!any && keep) return;
    out.resize(width, ' ');
    m.mem.write(to, out.data(), width);
  };
  field(fcb + 1, 8, options & 0x04);
  if (at(si) == '.') {
    ++si;
    field(fcb + 9, 3, false);
  } else if (!(options & 0x08)) {
    m.mem.write(fcb + 9, "   ", 3);
  }
  c.r.set_si(si);
  c.r.set_al(result);
  return {};
}

}  // namespace

// --- the file system's side of FCBs ---

uint8_t FileSystem::fcb_entry(uint8_t index, OpenFile f, uint16_t owner) {
  if (++fcb_serial_ == 0) fcb_serial_ = 1;
  f.refs = 1;
  f.fcb_owner = owner;
  f.fcb_serial = fcb_serial_;
  files_[index] = std::move(f);
  return index;
}

DosResult<uint8_t> FileSystem::fcb_open(const DosPath& p, uint8_t attr, uint16_t owner) {
  if (Device d = device_named(p.last); d != Device::Free) {
    DosResult<uint8_t> index = new_file(OpenFile{});
    if (!index) return index.error();
    return fcb_entry(*index, OpenFile{d, 0, nullptr, 0, 2, 0, device_base(p.last), "", false, 0, 0}, owner);
  }
  DosResult<Found> found = find_entry(p);
  if (!found) return found.error();
  const DosEntry& e = found->entry;
  if ((e.attr & (kAttrDirectory | kAttrVolume)) || !attributes_match(e.attr, attr)) return kErrorFileNotFound;
  // Opened for reading and writing where the file and its drive allow it, else for reading.
  const bool writes = (writable(p.drive) || write_protected(p.drive)) && !(e.attr & kAttrReadOnly);
  std::unique_ptr<DriveFile> file = writes ? drive(p.drive)->open(e, 2) : nullptr;
  const uint8_t mode = file ? 2 : 0;
  if (!file) file = drive(p.drive)->open(e, 0);
  if (!file) return kErrorAccessDenied;
  DosResult<uint8_t> index = new_file(OpenFile{});
  if (!index) return index.error();
  DosPath named = p;
  named.last = found->name;
  return fcb_entry(*index, OpenFile{Device::File, 0, std::move(file), 0, mode, p.drive, named.full(), e.host, false, 0, 0},
                   owner);
}

DosResult<uint8_t> FileSystem::fcb_create(const DosPath& p, uint8_t attr, uint16_t owner) {
  if (device_named(p.last) != Device::Free) return fcb_open(p, attr, owner);
  // The entry first, then the disk: a full table leaves the file alone.
  DosResult<uint8_t> index = new_file(OpenFile{Device::Nul, 1, nullptr, 0, 2, 0, "", "", false, 0, 0});
  if (!index) return index.error();
  auto fail = [&](DosError e) -> DosResult<uint8_t> {
    release(*index);
    return e;
  };
  std::string name;
  DosResult<std::string> dir = find_dir(p);
  if (!dos_name(p.last, name) || !dir) return fail(kErrorPathNotFound);
  if (DosResult<> w = may_write(p.drive); !w) return fail(w.error());
  const std::optional<DosEntry> existing = lookup(p.drive, *dir, name);
  if (existing && (existing->attr & (kAttrDirectory | kAttrReadOnly | kAttrVolume))) return fail(kErrorAccessDenied);
  std::string key;
  std::unique_ptr<DriveFile> file = drive(p.drive)->create(*dir, name, existing ? &*existing : nullptr,
                                                           uint8_t(attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)), key);
  if (!file) return fail(kErrorAccessDenied);
  if (existing) space_.resized(p.drive, existing->size, 0);
  DosPath named = p;
  named.last = name;
  OpenFile made{Device::File, 0, std::move(file), 0, 2, p.drive, named.full(), key, false, 0, 0};
  made.created = true;
  return fcb_entry(*index, std::move(made), owner);
}

OpenFile* FileSystem::fcb_file(uint8_t index, uint16_t serial) {
  if (serial == 0 || index >= files_.size()) return nullptr;
  OpenFile& f = files_[index];
  return f.device != Device::Free && f.fcb_serial == serial ? &f : nullptr;
}

void FileSystem::fcb_close(uint8_t index) {
  if (index < files_.size() && files_[index].fcb_serial) release(index);
}

void FileSystem::close_fcb_files(uint16_t psp) {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i].device != Device::Free && files_[i].fcb_serial && files_[i].fcb_owner == psp) fcb_close(uint8_t(i));
}

void register_fcb_services(ServiceTable& t) {
  t.dos(0x0F, open_fcb, {.carry = false});
  t.dos(0x10, close_fcb, {.carry = false});
  t.dos(0x11, find_first_fcb, {.carry = false});
  t.dos(0x12, find_next_fcb, {.carry = false});
  t.dos(0x13, delete_fcb, {.carry = false});
  t.dos(0x14, sequential_read, {.carry = false});
  t.dos(0x15, sequential_write, {.carry = false});
  t.dos(0x16, create_fcb, {.carry = false});
  t.dos(0x17, rename_fcb, {.carry = false});
  t.dos(0x21, random_read, {.carry = false});
  t.dos(0x22, random_write, {.carry = false});
  t.dos(0x23, file_size, {.carry = false});
  t.dos(0x24, set_random_record, {.carry = false});
  t.dos(0x27, random_block_read, {.carry = false});
  t.dos(0x28, random_block_write, {.carry = false});
  t.dos(0x29, parse_filename, {.carry = false});
}

}  // namespace dospc
