// Handles and files: the system file table kept by the machine, each process's job file table in
// its PSP, the devices NUL and CON, and the file services.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "dos/loader.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr size_t kMaxFiles = 100;        // system file table entries
constexpr uint8_t kStandardEntries = 3;  // AUX, CON, PRN: never freed
constexpr uint8_t kNoInherit = 0x80;
constexpr uint32_t kMaxLoad = 64u << 20;  // the most of a file the loader reads
constexpr uint32_t kFirstRead = 0xFF01;

uint8_t access_of(uint8_t mode) { return mode & 7; }

uint32_t size_of(DriveFile& file) {
  uint32_t size = 0;
  return file.size(size) ? size : 0;
}

void apply_time(const OpenFile& f) {
  if (f.time_set && f.file) f.file->stamp(f.time, f.date);
}

// A file made or written to and closed: the time DOS gives it, unless the program gave one.
void stamp_closed(const OpenFile& f, const FileSystem& fs) {
  if (!f.file || f.time_set || !f.written) return;
  uint16_t time = 0, date = 0;
  fs.now(time, date);
  f.file->stamp(time, date);
}

// The name of a device as the trace shows it: "NUL.TXT" opens NUL.
std::string device_text(const std::string& last) { return last.substr(0, last.find('.')); }

}  // namespace

void FileSystem::now(uint16_t& time, uint16_t& date) const {
  const DateTime t = m_.clock.now();
  time = uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2);
  date = uint16_t((t.year - 1980) << 9 | t.month << 5 | t.day);
}

uint32_t FileSystem::jft_address(uint16_t psp) const {
  const uint32_t p = linear(psp, 0);
  return linear(m_.mem.rd16(p + 0x36), m_.mem.rd16(p + 0x34));
}

uint16_t FileSystem::jft_size(uint16_t psp) const { return std::min<uint16_t>(m_.mem.rd16(linear(psp, 0x32)), 255); }

OpenFile* FileSystem::file_of(uint16_t handle) {
  if (!m_.has_process()) return nullptr;
  const uint16_t psp = m_.current().psp;
  if (handle >= jft_size(psp)) return nullptr;
  uint8_t index = m_.mem.rd8(jft_address(psp) + handle);
  if (index >= files_.size() || files_[index].device == Device::Free) return nullptr;
  return &files_[index];
}

uint16_t FileSystem::new_file(OpenFile f, uint8_t& index) {
  for (size_t i = kStandardEntries; i < files_.size(); ++i)
    if (files_[i].device == Device::Free) {
      files_[i] = std::move(f);
      index = uint8_t(i);
      return 0;
    }
  if (files_.size() >= kMaxFiles) return kErrorTooManyOpenFiles;
  files_.push_back(std::move(f));
  index = uint8_t(files_.size() - 1);
  return 0;
}

uint16_t FileSystem::new_handle(uint8_t index, uint16_t& handle) {
  if (!m_.has_process()) return kErrorTooManyOpenFiles;
  const uint16_t psp = m_.current().psp;
  const uint32_t jft = jft_address(psp);
  for (uint16_t h = 0; h < jft_size(psp); ++h)
    if (m_.mem.rd8(jft + h) == 0xFF) {
      m_.mem.wr8(jft + h, index);
      ++files_[index].refs;
      handle = h;
      return 0;
    }
  return kErrorTooManyOpenFiles;
}

void FileSystem::release(uint8_t index) {
  if (index >= files_.size() || files_[index].device == Device::Free) return;
  OpenFile& f = files_[index];
  if (f.refs > 0) --f.refs;
  if (f.refs > 0 || index < kStandardEntries) return;
  apply_time(f);
  stamp_closed(f, *this);
  f = OpenFile{};
}

void FileSystem::abandon_open_files() {
  for (size_t i = kStandardEntries; i < files_.size(); ++i) {
    OpenFile& f = files_[i];
    if (f.device != Device::File) {
      f = OpenFile{};
      continue;
    }
    DosPath p;
    std::string name, dir;
    DosEntry e;
    const bool unfinished = f.created && parse(f.name, p) == 0 && dos_name(p.last, name) && find_dir(p, dir) == 0 &&
                            lookup(p.drive, dir, name, e) && e.host == f.host && f.file->is(e);
    if (!unfinished) {
      apply_time(f);
      stamp_closed(f, *this);
    }
    f = OpenFile{};  // closed first: a disk image removes no open file
    if (unfinished && drive(p.drive)->remove(dir, e) == 0) space_.resized(p.drive, e.size, 0);
  }
  for (size_t i = 0; i < kStandardEntries && i < files_.size(); ++i) files_[i].refs = 0;
}

void FileSystem::process_started(uint16_t psp, uint16_t parent_psp) {
  const uint32_t jft = jft_address(psp);
  const uint16_t n = jft_size(psp);
  for (uint16_t h = 0; h < n; ++h) m_.mem.wr8(jft + h, 0xFF);
  if (parent_psp == 0) {
    // Standard input, output and error on CON, then AUX and PRN.
    const uint8_t standard[5] = {1, 1, 1, 0, 2};
    for (uint16_t h = 0; h < 5 && h < n; ++h) {
      m_.mem.wr8(jft + h, standard[h]);
      ++files_[standard[h]].refs;
    }
    return;
  }
  const uint32_t parent = jft_address(parent_psp);
  const uint16_t pn = jft_size(parent_psp);
  for (uint16_t h = 0; h < n && h < pn; ++h) {
    uint8_t index = m_.mem.rd8(parent + h);
    if (index >= files_.size() || files_[index].device == Device::Free || (files_[index].mode & kNoInherit)) continue;
    m_.mem.wr8(jft + h, index);
    ++files_[index].refs;
  }
}

void FileSystem::process_ended(uint16_t psp) {
  const uint32_t jft = jft_address(psp);
  for (uint16_t h = 0; h < jft_size(psp); ++h) {
    uint8_t index = m_.mem.rd8(jft + h);
    if (index == 0xFF) continue;
    release(index);
    m_.mem.wr8(jft + h, 0xFF);
  }
}

uint16_t FileSystem::load_file(const std::string& guest, std::vector<uint8_t>& data, std::string& full) {
  DosPath p;
  if (uint16_t err = parse(guest, p)) return err;
  full = p.full();
  uint16_t err = 0;
  if (!ready(p.drive, err)) return err;
  std::string name, host;
  if (!dos_name(p.last, name)) return kErrorFileNotFound;
  if (find_dir(p, host)) return kErrorPathNotFound;
  DosEntry e;
  if (!lookup(p.drive, host, name, e)) return kErrorFileNotFound;
  if (e.attr & kAttrDirectory) return kErrorAccessDenied;
  p.last = name;
  full = p.full();
  std::unique_ptr<DriveFile> file = drive(p.drive)->open(e, 0);
  if (!file) return kErrorAccessDenied;
  // Read in two steps: the first 0xFF01 bytes hold a whole .COM program (and show one too large
  // for it), or the header of an MZ program, which says how much of the file its loader uses.
  auto read_to = [&](uint32_t end) -> bool {
    uint32_t have = uint32_t(data.size());
    data.resize(end);
    while (have < end) {
      int64_t got = file->read(have, data.data() + have, end - have);
      if (got < 0) return false;
      if (got == 0) break;
      have += uint32_t(got);
    }
    data.resize(have);
    return true;
  };
  data.clear();
  if (!read_to(kFirstRead)) return kErrorAccessDenied;
  const uint32_t extent = program_extent(data);
  if (extent < data.size()) data.resize(extent);
  if (extent > data.size() && data.size() == kFirstRead && !read_to(std::min(extent, kMaxLoad)))
    return kErrorAccessDenied;
  return 0;
}

uint16_t FileSystem::open_device(Device d, const std::string& name, uint8_t mode, uint16_t& handle) {
  uint8_t index = 0;
  if (uint16_t err = new_file(OpenFile{d, 0, nullptr, 0, mode, 0, name, "", false, 0, 0}, index)) return err;
  if (uint16_t err = new_handle(index, handle)) {
    files_[index] = OpenFile{};
    return err;
  }
  return 0;
}

uint16_t FileSystem::create(const DosPath& p, uint16_t attr, uint16_t& handle) {
  if (Device d = device_named(p.last); d != Device::Free) {
    std::string host;
    if (p.has_dir && find_dir(p, host)) return kErrorPathNotFound;
    return open_device(d, device_text(p.last), 2, handle);
  }
  std::string name, host;
  if (!dos_name(p.last, name) || find_dir(p, host)) return kErrorPathNotFound;
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrorAccessDenied;
  if (uint16_t err = may_write(p.drive)) return err;
  DosEntry e;
  const bool exists = lookup(p.drive, host, name, e);
  if (exists && (e.attr & (kAttrDirectory | kAttrReadOnly))) return kErrorAccessDenied;
  std::string key;
  std::unique_ptr<DriveFile> file = drive(p.drive)->create(host, name, exists ? &e : nullptr, uint8_t(attr), key);
  if (!file) return kErrorAccessDenied;
  if (exists) space_.resized(p.drive, e.size, 0);
  DosPath named = p;
  named.last = name;
  uint8_t index = 0;
  OpenFile made{Device::File, 0, std::move(file), 0, 2, p.drive, named.full(), key, false, 0, 0};
  made.created = made.written = true;
  if (uint16_t err = new_file(std::move(made), index)) return err;
  if (uint16_t err = new_handle(index, handle)) {
    release(index);
    return err;
  }
  return 0;
}

uint16_t FileSystem::open(const DosPath& p, uint8_t mode, uint16_t& handle) {
  if (access_of(mode) > 2) return kErrorInvalidAccessCode;
  if (Device d = device_named(p.last); d != Device::Free) {
    std::string host;
    if (p.has_dir && find_dir(p, host)) return kErrorPathNotFound;
    return open_device(d, device_text(p.last), mode, handle);
  }
  std::string name, host;
  if (!dos_name(p.last, name)) return kErrorFileNotFound;
  if (find_dir(p, host)) return kErrorPathNotFound;
  DosEntry e;
  if (!lookup(p.drive, host, name, e)) return kErrorFileNotFound;
  if (e.attr & kAttrDirectory) return kErrorAccessDenied;
  // A write-protected disk opens for writing; the writes meet the critical-error prompt.
  if (access_of(mode) != 0 && ((!writable(p.drive) && !write_protected(p.drive)) || (e.attr & kAttrReadOnly)))
    return kErrorAccessDenied;
  std::unique_ptr<DriveFile> file = drive(p.drive)->open(e, access_of(mode));
  if (!file) return kErrorAccessDenied;
  DosPath named = p;
  named.last = name;
  uint8_t index = 0;
  if (uint16_t err = new_file(OpenFile{Device::File, 0, std::move(file), 0, mode, p.drive, named.full(), e.host, false, 0, 0}, index))
    return err;
  if (uint16_t err = new_handle(index, handle)) {
    release(index);
    return err;
  }
  return 0;
}

uint16_t FileSystem::close(uint16_t handle) {
  if (!file_of(handle)) return kErrorInvalidHandle;
  const uint32_t slot = jft_address(m_.current().psp) + handle;
  release(m_.mem.rd8(slot));
  m_.mem.wr8(slot, 0xFF);
  return 0;
}

uint16_t FileSystem::read(uint16_t handle, uint8_t* data, uint16_t n, uint16_t& got) {
  got = 0;
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (access_of(f->mode) == 1) return kErrorAccessDenied;
  switch (f->device) {
    case Device::Con:
      return read_console(data, n, got);
    case Device::File: {
      int64_t r = f->file->read(f->position, data, n);
      if (r < 0) return kErrorAccessDenied;
      got = uint16_t(r);
      f->position += got;
      return 0;
    }
    default:
      return 0;  // NUL: always at its end
  }
}

uint16_t FileSystem::read_console(uint8_t* data, uint16_t n, uint16_t& got) {
  // CON gives a whole line at a time, typed with echo up to Enter.
  while (console_line_.empty()) {
    std::string line;
    for (;;) {
      if (console_break(m_)) return 0;
      if (!m_.keyboard.wait()) {
        m_.halt(kNoKeysLeft);
        return 0;
      }
      Key k = *m_.keyboard.pop();
      if (k.ascii == 0) continue;  // extended keys have no place in a line
      if (k.ascii == '\r') {
        line += "\r\n";
        m_.video.teletype('\r');
        m_.video.teletype('\n');
        break;
      }
      if (k.ascii == 8) {
        if (!line.empty()) {
          line.pop_back();
          for (uint8_t ch : {uint8_t(8), uint8_t(' '), uint8_t(8)}) m_.video.teletype(ch);
        }
        continue;
      }
      if (line.size() < 126) {
        line += char(k.ascii);
        m_.video.teletype(k.ascii);
      }
    }
    console_line_ = line;
  }
  got = uint16_t(std::min<size_t>(n, console_line_.size()));
  std::copy_n(console_line_.begin(), got, data);
  console_line_.erase(0, got);
  return 0;
}

uint16_t FileSystem::write(uint16_t handle, const uint8_t* data, uint16_t n, uint16_t& written) {
  written = 0;
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (access_of(f->mode) == 0) return kErrorAccessDenied;
  switch (f->device) {
    case Device::Con:
      return write_console(data, n, written);
    case Device::File:
      return write_file(*f, data, n, written);
    default:
      written = n;
      return 0;
  }
}

uint16_t FileSystem::write_console(const uint8_t* data, uint16_t n, uint16_t& written) {
  if (console_break(m_)) return 0;  // Ctrl-C ended the program: nothing is written
  for (uint16_t i = 0; i < n; ++i) m_.video.teletype(data[i]);
  written = n;
  return 0;
}

uint16_t FileSystem::write_file(OpenFile& f, const uint8_t* data, uint16_t n, uint16_t& written) {
  if (uint16_t err = may_write(f.drive)) return err;
  const uint32_t size = size_of(*f.file);
  if (n == 0) {
    // A write of nothing sets the file's end at the position, growing it as far as room allows.
    uint32_t end = f.position;
    if (end > size) end = size + space_.room(f.drive, size, size, end - size);
    int64_t now = f.file->truncate(end);
    if (now < 0) return kErrorAccessDenied;
    space_.resized(f.drive, size, uint64_t(now));
    f.written = true;
    apply_time(f);
    return 0;
  }
  uint32_t want = uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu - f.position));
  want = space_.room(f.drive, size, f.position, want);
  int64_t done = want ? f.file->write(f.position, data, want) : 0;
  if (done < 0) return kErrorAccessDenied;
  space_.resized(f.drive, size, std::max<uint64_t>(size, uint64_t(f.position) + uint64_t(done)));
  f.position += uint32_t(done);
  written = uint16_t(done);
  f.written = true;
  apply_time(f);
  return 0;
}

uint16_t FileSystem::remove(const DosPath& p) {
  if (device_named(p.last) != Device::Free) return kErrorAccessDenied;
  std::string name, host;
  if (!dos_name(p.last, name)) return kErrorFileNotFound;
  if (find_dir(p, host)) return kErrorPathNotFound;
  DosEntry e;
  if (!lookup(p.drive, host, name, e)) return kErrorFileNotFound;
  if (e.attr & (kAttrDirectory | kAttrReadOnly)) return kErrorAccessDenied;
  if (uint16_t err = may_write(p.drive)) return err;
  if (uint16_t err = drive(p.drive)->remove(host, e)) return err;
  space_.resized(p.drive, e.size, 0);
  return 0;
}

uint16_t FileSystem::seek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (origin > 2) return kErrorInvalidFunction;
  if (f->device != Device::File) {
    position = 0;
    return 0;
  }
  uint32_t base = origin == 0 ? 0 : origin == 1 ? f->position : size_of(*f->file);
  f->position = base + offset;  // 32 bits, wrapping as DOS's does
  position = f->position;
  return 0;
}

uint16_t FileSystem::get_attributes(const DosPath& p, uint16_t& attr) {
  std::string name, host;
  if (!dos_name(p.last, name)) return kErrorFileNotFound;
  if (find_dir(p, host)) return kErrorPathNotFound;
  DosEntry e;
  if (!lookup(p.drive, host, name, e)) return kErrorFileNotFound;
  attr = e.attr;
  return 0;
}

uint16_t FileSystem::put_attributes(const DosPath& p, uint16_t attr) {
  std::string name, host;
  if (!dos_name(p.last, name)) return kErrorFileNotFound;
  if (find_dir(p, host)) return kErrorPathNotFound;
  DosEntry e;
  if (!lookup(p.drive, host, name, e)) return kErrorFileNotFound;
  if (attr & ~uint16_t(kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive)) return kErrorAccessDenied;
  if (uint16_t err = may_write(p.drive)) return err;
  return drive(p.drive)->set_attributes(e, uint8_t(attr));
}

uint16_t FileSystem::duplicate(uint16_t handle, uint16_t& copy) {
  if (!file_of(handle)) return kErrorInvalidHandle;
  return new_handle(m_.mem.rd8(jft_address(m_.current().psp) + handle), copy);
}

uint16_t FileSystem::force_duplicate(uint16_t source, uint16_t target) {
  if (!file_of(source)) return kErrorInvalidHandle;
  const uint16_t psp = m_.current().psp;
  if (target >= jft_size(psp)) return kErrorInvalidHandle;
  if (source == target) return 0;
  if (file_of(target)) close(target);
  const uint32_t jft = jft_address(psp);
  uint8_t index = m_.mem.rd8(jft + source);
  m_.mem.wr8(jft + target, index);
  ++files_[index].refs;
  return 0;
}

uint16_t FileSystem::rename(const DosPath& from, const DosPath& to) {
  if (from.drive != to.drive) return kErrorNotSameDevice;
  if (device_named(from.last) != Device::Free || device_named(to.last) != Device::Free) return kErrorAccessDenied;
  std::string old_name, new_name, from_host, to_host;
  if (!dos_name(from.last, old_name)) return kErrorFileNotFound;
  if (find_dir(from, from_host)) return kErrorPathNotFound;
  DosEntry e, clash;
  if (!lookup(from.drive, from_host, old_name, e)) return kErrorFileNotFound;
  if (!dos_name(to.last, new_name) || find_dir(to, to_host)) return kErrorPathNotFound;
  if (lookup(to.drive, to_host, new_name, clash)) return kErrorAccessDenied;
  if (uint16_t err = may_write(from.drive)) return err;
  const bool dir = e.attr & kAttrDirectory;
  if (dir && to_host != from_host) return kErrorAccessDenied;  // a directory is renamed in place, never moved
  std::string key;
  if (uint16_t err = drive(from.drive)->rename(from_host, e, to_host, new_name, key)) return err;
  // Open files follow the entry (and, for a host directory, its contents).
  for (auto& f : files_) {
    if (f.device != Device::File || f.drive != from.drive) continue;
    if (f.host == e.host)
      f.host = key;
    else if (dir && f.host.compare(0, e.host.size() + 1, e.host + "/") == 0)
      f.host = key + f.host.substr(e.host.size());
  }
  return 0;
}

uint16_t FileSystem::file_time(uint16_t handle, uint16_t& time, uint16_t& date) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (f->device != Device::File) {
    now(time, date);
    return 0;
  }
  if (!f->file->times(time, date)) return kErrorAccessDenied;
  return 0;
}

uint16_t FileSystem::set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (f->device != Device::File) return 0;
  f->time_set = true;
  f->time = time;
  f->date = date;
  apply_time(*f);
  return 0;
}

namespace {

// The path calls share their first steps: the path argument and the drive's readiness.
uint16_t path_and_drive(Machine& m, Call& c, uint32_t addr, DosPath& p, const char* key = "path") {
  if (uint16_t err = path_argument(m, c, addr, p, key)) return err;
  uint16_t err = 0;
  return m.fs.ready(p.drive, err) ? 0 : err;
}

uint16_t create_file(Machine& m, Call& c) {  // 3Ch
  DosPath p;
  c.number("attr", c.r.cx());
  if (uint16_t err = path_and_drive(m, c, c.r.ds_dx(), p)) return err;
  uint16_t handle = 0;
  if (uint16_t err = m.fs.create(p, c.r.cx(), handle)) return err;
  c.r.set_ax(handle);
  c.number("handle", handle);
  return 0;
}

uint16_t open_file(Machine& m, Call& c) {  // 3Dh
  DosPath p;
  c.number("mode", c.r.al());
  if (uint16_t err = path_and_drive(m, c, c.r.ds_dx(), p)) return err;
  uint16_t handle = 0;
  if (uint16_t err = m.fs.open(p, c.r.al(), handle)) return err;
  c.r.set_ax(handle);
  c.number("handle", handle);
  return 0;
}

uint16_t close_file(Machine& m, Call& c) {  // 3Eh
  c.number("handle", c.r.bx());
  return m.fs.close(c.r.bx());
}

uint16_t read_file(Machine& m, Call& c) {  // 3Fh
  c.number("handle", c.r.bx());
  std::vector<uint8_t> buf(c.r.cx());
  uint16_t got = 0;
  if (uint16_t err = m.fs.read(c.r.bx(), buf.data(), c.r.cx(), got)) return err;
  m.mem.write(c.r.ds_dx(), buf.data(), got);
  c.r.set_ax(got);
  c.number("bytes", got);
  return 0;
}

uint16_t write_file(Machine& m, Call& c) {  // 40h
  c.number("handle", c.r.bx());
  std::vector<uint8_t> buf(c.r.cx());
  m.mem.read(c.r.ds_dx(), buf.data(), buf.size());
  uint16_t written = 0;
  if (uint16_t err = m.fs.write(c.r.bx(), buf.data(), c.r.cx(), written)) return err;
  c.r.set_ax(written);
  c.number("bytes", written);
  return 0;
}

uint16_t delete_file(Machine& m, Call& c) {  // 41h
  DosPath p;
  if (uint16_t err = path_and_drive(m, c, c.r.ds_dx(), p)) return err;
  return m.fs.remove(p);
}

uint16_t seek_file(Machine& m, Call& c) {  // 42h
  c.number("handle", c.r.bx());
  uint32_t position = 0;
  if (uint16_t err = m.fs.seek(c.r.bx(), c.r.al(), uint32_t(c.r.cx()) << 16 | c.r.dx(), position)) return err;
  c.r.set_ax(uint16_t(position));
  c.r.set_dx(uint16_t(position >> 16));
  c.number("position", position);
  return 0;
}

uint16_t file_attributes(Machine& m, Call& c) {  // 4300h, 4301h
  if (c.r.al() > 1) return kErrorInvalidFunction;
  DosPath p;
  if (uint16_t err = path_and_drive(m, c, c.r.ds_dx(), p)) return err;
  if (c.r.al() == 1) {
    c.number("attr", c.r.cx());
    return m.fs.put_attributes(p, c.r.cx());
  }
  uint16_t attr = 0;
  if (uint16_t err = m.fs.get_attributes(p, attr)) return err;
  c.r.set_cx(attr);
  c.r.set_ax(attr);
  c.number("attr", attr);
  return 0;
}

uint16_t duplicate_handle(Machine& m, Call& c) {  // 45h
  c.number("handle", c.r.bx());
  uint16_t copy = 0;
  if (uint16_t err = m.fs.duplicate(c.r.bx(), copy)) return err;
  c.r.set_ax(copy);
  c.number("copy", copy);
  return 0;
}

uint16_t force_duplicate_handle(Machine& m, Call& c) {  // 46h
  c.number("handle", c.r.bx());
  c.number("target", c.r.cx());
  return m.fs.force_duplicate(c.r.bx(), c.r.cx());
}

uint16_t rename_file(Machine& m, Call& c) {  // 56h
  DosPath from, to;
  if (uint16_t err = path_and_drive(m, c, c.r.ds_dx(), from)) return err;
  if (uint16_t err = path_argument(m, c, linear(c.r.es, c.r.di()), to, "to")) return err;
  return m.fs.rename(from, to);
}

uint16_t file_date_time(Machine& m, Call& c) {  // 5700h, 5701h
  c.number("handle", c.r.bx());
  if (c.r.al() == 1) return m.fs.set_file_time(c.r.bx(), c.r.cx(), c.r.dx());
  if (c.r.al() != 0) return kErrorInvalidFunction;
  uint16_t time = 0, date = 0;
  if (uint16_t err = m.fs.file_time(c.r.bx(), time, date)) return err;
  c.r.set_cx(time);
  c.r.set_dx(date);
  return 0;
}

}  // namespace

void register_handle_services(ServiceTable& t) {
  t.dos(0x3C, create_file);
  t.dos(0x3D, open_file);
  t.dos(0x3E, close_file);
  t.dos(0x3F, read_file);
  t.dos(0x40, write_file);
  t.dos(0x41, delete_file);
  t.dos(0x42, seek_file);
  t.dos(0x43, file_attributes, true, true);
  t.dos(0x45, duplicate_handle);
  t.dos(0x46, force_duplicate_handle);
  t.dos(0x56, rename_file);
  t.dos(0x57, file_date_time, true, true);
}

void register_file_services(ServiceTable& t) {
  register_path_services(t);
  register_handle_services(t);
  register_search_services(t);
}

}  // namespace dospc
