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

// The limit keeps entry numbers below 0xFF, the byte that marks a free handle in a job file table,
// so an index fits one byte and cannot be taken for an empty slot.
constexpr size_t kMaxFiles = 100;        // system file table entries
constexpr uint8_t kStandardEntries = 3;  // AUX, CON, PRN: never freed
constexpr uint8_t kNoInherit = 0x80;
constexpr uint32_t kMaxLoad = 64u << 20;  // the most of a file the loader reads
constexpr uint32_t kFirstRead = 0xFF01;

// Drops the sharing and no-inherit bits: 0 reads, 1 writes, 2 does both. Mode 0x82 gives 2, for
// instance.
uint8_t access_of(uint8_t mode) { return mode & 7; }

// A size the drive cannot give counts as 0, so callers then treat the file as empty.
uint32_t size_of(DriveFile& file) {
  uint32_t size = 0;
  return file.size(size) ? size : 0;
}

// Puts a time chosen by the program back on the file. It runs after each write and truncation as
// well as at closing; without a chosen time it does nothing.
void apply_time(const OpenFile& f) {
  if (f.time_set && f.file) f.file->stamp(f.time, f.date);
}

// The name of a device as the trace shows it: "NUL.TXT" opens NUL.
std::string device_text(const std::string& last) { return last.substr(0, last.find('.')); }

}  // namespace

// Follows the far pointer in the PSP on each call, so the address stays right when a program has
// moved its table.
uint32_t FileSystem::jft_address(uint16_t psp) const {
  const FarPtr jft = mem_.get<Psp>(linear(psp, 0)).jft_address;
  return linear(jft.segment, jft.offset);
}

// Clamped to 255 entries, so the highest handle is 254 and a larger size in the guest's PSP has no
// effect.
uint16_t FileSystem::jft_size(uint16_t psp) const {
  const uint16_t size = mem_.get<Psp>(linear(psp, 0)).jft_size;
  return std::min<uint16_t>(size, 255);
}

// Goes from the handle to the byte in the job file table and from there to files_. A closed slot
// holds 0xFF, which lies past the end of files_ and gives nullptr like a handle out of range. The
// pointer goes stale when new_file grows the vector, so don't keep it across an open.
OpenFile* FileSystem::file_of(uint16_t handle) {
  const uint16_t psp = current_psp_();
  if (psp == 0 || handle >= jft_size(psp)) return nullptr;
  uint8_t index = mem_.rd8(jft_address(psp) + handle);
  if (index >= files_.size() || files_[index].device == Device::Free) return nullptr;
  return &files_[index];
}

// Reuses a freed entry before the table grows. The search starts past the standard entries. The
// new entry has no handle yet, so the caller must give it one or release it again.
DosResult<uint8_t> FileSystem::new_file(OpenFile f) {
  for (size_t i = kStandardEntries; i < files_.size(); ++i)
    if (files_[i].device == Device::Free) {
      files_[i] = std::move(f);
      return uint8_t(i);
    }
  if (files_.size() >= kMaxFiles) return kErrorTooManyOpenFiles;
  files_.push_back(std::move(f));
  return uint8_t(files_.size() - 1);
}

// Taking the lowest free slot is what lets a program close handle 1 and have the next file it
// opens become standard output. The reference is counted only once the slot is written, so a
// failure leaves the entry as it was.
DosResult<uint16_t> FileSystem::new_handle(uint8_t index) {
  const uint16_t psp = current_psp_();
  if (psp == 0) return kErrorTooManyOpenFiles;
  const uint32_t jft = jft_address(psp);
  for (uint16_t h = 0; h < jft_size(psp); ++h)
    if (mem_.rd8(jft + h) == 0xFF) {
      mem_.wr8(jft + h, index);
      ++files_[index].refs;
      return h;
    }
  return kErrorTooManyOpenFiles;
}

DosResult<uint16_t> FileSystem::new_open_file(OpenFile f) {
  DosResult<uint8_t> index = new_file(std::move(f));
  if (!index) return index.error();
  DosResult<uint16_t> handle = new_handle(*index);
  // The entry still has no references here, so release clears it at once, and the file closes with
  // it.
  if (!handle) release(*index);
  return handle;
}

FileSystem::Stamp FileSystem::now() const {
  Stamp s;
  if (clock_now) return clock_now();
  dos_time_of(int64_t(std::time(nullptr)), s.time, s.date);
  return s;
}

// Gives a file its last time stamp, so it must run while f.file is still open. A time set by the
// program wins; a file that was neither created nor written to keeps the time it had.
void FileSystem::closed(const OpenFile& f) const {
  apply_time(f);
  if (f.file && (f.written || f.created) && !f.time_set) {
    const Stamp s = now();
    f.file->stamp(s.time, s.date);
  }
}

// Gives up one reference. After a handle is duplicated refs is 2: the first release leaves 1 and
// the file open, the second reaches 0, stamps the file and frees the entry. Standard entries are
// counted too but stay in the table at 0.
void FileSystem::release(uint8_t index) {
  if (index >= files_.size() || files_[index].device == Device::Free) return;
  OpenFile& f = files_[index];
  if (f.refs > 0) --f.refs;
  if (f.refs > 0 || index < kStandardEntries) return;
  closed(f);
  // Assigning an empty entry destroys the DriveFile and sets the device to Free, which makes the
  // index available to new_file.
  f = OpenFile{};
}

// The name is looked up afresh, and the entry found must match both the host key and the open file
// itself. Otherwise another file that has since taken the name could be removed in its place.
std::optional<FileSystem::Found> FileSystem::unfinished(const OpenFile& f) const {
  if (!f.created) return std::nullopt;
  DosResult<DosPath> p = parse(f.name);
  if (!p) return std::nullopt;
  DosResult<Found> named = find_entry(*p);
  if (!named || named->entry.host != f.host || !f.file->is(named->entry)) return std::nullopt;
  return *named;
}

// Works on the system file table directly and ignores reference counts, since no handle is to
// survive. Job file tables in guest memory are left as they are.
void FileSystem::abandon_open_files() {
  for (size_t i = kStandardEntries; i < files_.size(); ++i) {
    OpenFile& f = files_[i];
    // Free entries pass through here as well as devices. Neither has a DriveFile, which the steps
    // below dereference.
    if (f.device != Device::File) {
      f = OpenFile{};
      continue;
    }
    // Looked up while the file is still open, because the check compares the entry with the open
    // file.
    const std::optional<Found> created = unfinished(f);
    const uint8_t d = f.drive;
    const uint32_t size = size_of(*f.file);  // what it took, which its entry may not say yet
    if (!created) closed(f);
    f = OpenFile{};  // closed first: a disk image removes no open file
    // The space is credited with the size measured before closing, and only if the drive did
    // remove the file.
    if (created && drive(d)->remove(created->dir, created->entry)) space_.resized(d, size, 0);
  }
  for (size_t i = 0; i < kStandardEntries && i < files_.size(); ++i) files_[i].refs = 0;
}

// Clears the whole table first, so a slot that inherits nothing reads as free instead of holding
// whatever byte the memory had.
void FileSystem::process_started(uint16_t psp, uint16_t parent_psp) {
  const uint32_t jft = jft_address(psp);
  const uint16_t n = jft_size(psp);
  for (uint16_t h = 0; h < n; ++h) mem_.wr8(jft + h, 0xFF);
  if (parent_psp == 0) {
    // Standard input, output and error on CON, then AUX and PRN.
    const uint8_t standard[5] = {1, 1, 1, 0, 2};
    // A table shorter than five entries gets only the standard handles that fit.
    for (uint16_t h = 0; h < 5 && h < n; ++h) {
      mem_.wr8(jft + h, standard[h]);
      ++files_[standard[h]].refs;
    }
    return;
  }
  const uint32_t parent = jft_address(parent_psp);
  const uint16_t pn = jft_size(parent_psp);
  // An inherited handle keeps its number and points at the same entry, so parent and child share
  // one file position, and the file stays open until both have closed it.
  for (uint16_t h = 0; h < n && h < pn; ++h) {
    uint8_t index = mem_.rd8(parent + h);
    // A handle opened with bit 7 of the mode set, such as mode 0x82, stays with the parent; the
    // child's slot remains 0xFF.
    if (index >= files_.size() || files_[index].device == Device::Free || (files_[index].mode & kNoInherit)) continue;
    mem_.wr8(jft + h, index);
    ++files_[index].refs;
  }
}

// FCB files have no handle, so they are closed by their owner's prefix before the job file table
// is gone through. Each slot is set to 0xFF after its release, so that it cannot give up the same
// reference twice.
void FileSystem::process_ended(uint16_t psp) {
  close_fcb_files(psp);
  const uint32_t jft = jft_address(psp);
  for (uint16_t h = 0; h < jft_size(psp); ++h) {
    uint8_t index = mem_.rd8(jft + h);
    if (index == 0xFF) continue;
    release(index);
    mem_.wr8(jft + h, 0xFF);
  }
}

namespace {

// Reads a program file as far as its loader uses it, in two steps: the first 0xFF01 bytes hold a
// whole .COM program (and show one too large for it), or the header of an MZ program, which says
// how much of the file its loader uses. False when it cannot be read.
bool read_program(DriveFile& file, std::vector<uint8_t>& data) {
  // Extends data up to end, reading on where it left off. A read may bring fewer bytes than asked,
  // hence the loop; 0 bytes means the end of the file, and the buffer is cut back to what arrived.
  auto read_to = [&](uint32_t end) -> bool {
    uint32_t have = uint32_t(data.size());
    data.resize(end);
    while (have < end) {
      int64_t got = file.read(have, data.data() + have, end - have);
      if (got < 0) return false;
      if (got == 0) break;
      have += uint32_t(got);
    }
    data.resize(have);
    return true;
  };
  data.clear();
  if (!read_to(kFirstRead)) return false;
  const uint32_t extent = program_extent(data);
  // Drops what the loader does not use: with an extent of 20000, a first read of 65281 bytes is
  // cut to 20000.
  if (extent < data.size()) data.resize(extent);
  // Reads on only if the first read was filled and the extent goes beyond it: an extent of 200000
  // fetches bytes 65281 to 199999. A file that ended earlier than its header says is still
  // accepted, with the bytes it has.
  return !(extent > data.size() && data.size() == kFirstRead && !read_to(std::min(extent, kMaxLoad)));
}

}  // namespace

// The file is opened for reading without an entry in the system file table or a handle, so loading
// works even when those are full. It closes when the function returns.
DosResult<FileSystem::ProgramFile> FileSystem::load_file(const std::string& guest) {
  DosResult<DosPath> p = parse(guest);
  if (!p) return p.error();
  if (DosResult<> r = ready(p->drive); !r) return r.error();
  DosResult<Found> found = find_entry(*p);
  if (!found) return found.error();
  if (found->entry.attr & kAttrDirectory) return kErrorAccessDenied;
  std::unique_ptr<DriveFile> file = drive(p->drive)->open(found->entry, 0);
  if (!file) return kErrorAccessDenied;
  ProgramFile program;
  if (!read_program(*file, program.data)) return kErrorAccessDenied;
  p->last = found->name;
  program.full = p->full();
  return program;
}

// The mode is kept for a device too: read and write check its access bits, and process_started its
// no-inherit bit.
DosResult<uint16_t> FileSystem::open_device(Device d, const std::string& name, uint8_t mode) {
  return new_open_file(OpenFile{d, 0, nullptr, 0, mode, 0, name, "", false, 0, 0});
}

// The placeholder is a NUL device without a file, so dropping it has nothing to stamp or close on
// a drive.
DosResult<FileSystem::Slot> FileSystem::take_slot() {
  DosResult<uint8_t> index = new_file(OpenFile{Device::Nul, 0, nullptr, 0, 2, 0, "", "", false, 0, 0});
  if (!index) return index.error();
  DosResult<uint16_t> handle = new_handle(*index);
  if (!handle) {
    release(*index);
    return handle.error();
  }
  return Slot{*index, *handle, current_psp_()};
}

// The handle already points at this entry, so the placeholder's reference count is carried over.
// With the 0 that f brings, duplicating and closing the handle would free the file while the first
// handle still used it.
uint16_t FileSystem::fill_slot(const Slot& s, OpenFile f) {
  f.refs = files_[s.index].refs;
  files_[s.index] = std::move(f);
  return s.handle;
}

// Uses the process noted in the slot, not the current one, which may have changed since the slot
// was taken.
void FileSystem::drop_slot(const Slot& s) {
  // A program that ended meanwhile (Abort at the critical-error prompt) gave its handles back.
  const uint32_t at = jft_address(s.psp) + s.handle;
  if (mem_.rd8(at) != s.index) return;
  mem_.wr8(at, 0xFF);
  release(s.index);
}

DosResult<uint16_t> FileSystem::create(const DosPath& p, uint16_t attr, uint8_t mode, bool replace) {
  if (Device d = device_named(p.last); d != Device::Free) {
    if (p.has_dir && !find_dir(p)) return kErrorPathNotFound;
    return open_device(d, device_text(p.last), mode);
  }
  DosResult<Slot> slot = take_slot();
  if (!slot) return slot.error();
  // Once the slot is taken, each failure has to go through here, or the handle and its entry would
  // stay in use.
  auto fail = [&](DosError e) -> DosResult<uint16_t> {
    drop_slot(*slot);
    return e;
  };
  std::string name;
  DosResult<std::string> dir = find_dir(p);
  // A name that is not a valid 8.3 name is reported as path not found here, whereas find_entry
  // gives file not found for it.
  if (!dos_name(p.last, name) || !dir) return fail(kErrorPathNotFound);
  if (attr & (kAttrVolume | kAttrDirectory)) return fail(kErrorAccessDenied);
  if (DosResult<> w = may_write(p.drive); !w) return fail(w.error());
  const std::optional<DosEntry> existing = lookup(p.drive, *dir, name);
  if (existing && !replace) return fail(kErrorFileExists);
  if (existing && (existing->attr & (kAttrDirectory | kAttrReadOnly))) return fail(kErrorAccessDenied);
  std::string key;
  std::unique_ptr<DriveFile> file =
      drive(p.drive)->create(*dir, name, existing ? &*existing : nullptr, uint8_t(attr), key);
  if (!file) return fail(kErrorAccessDenied);
  // An existing file has just been emptied, so its old size goes back to the free space. This
  // waits until the drive's create has succeeded.
  if (existing) space_.resized(p.drive, existing->size, 0);
  DosPath named = p;
  named.last = name;
  OpenFile made{Device::File, 0, std::move(file), 0, mode, p.drive, named.full(), key, false, 0, 0};
  // Makes closed stamp the file even if nothing is written, and lets abandon_open_files remove it
  // while it is still open.
  made.created = true;
  return fill_slot(*slot, std::move(made));
}

DosResult<uint16_t> FileSystem::open(const DosPath& p, uint8_t mode) {
  if (access_of(mode) > 2) return kErrorInvalidAccessCode;
  if (Device d = device_named(p.last); d != Device::Free) {
    if (p.has_dir && !find_dir(p)) return kErrorPathNotFound;
    return open_device(d, device_text(p.last), mode);
  }
  DosResult<Found> found = find_entry(p);
  if (!found) return found.error();
  const DosEntry& e = found->entry;
  if (e.attr & kAttrDirectory) return kErrorAccessDenied;
  // A write-protected disk opens for writing; the writes meet the critical-error prompt.
  if (access_of(mode) != 0 && ((!writable(p.drive) && !write_protected(p.drive)) || (e.attr & kAttrReadOnly)))
    return kErrorAccessDenied;
  // The drive gets the access bits alone; the entry keeps the full mode, whose bit 7
  // process_started needs.
  std::unique_ptr<DriveFile> file = drive(p.drive)->open(e, access_of(mode));
  if (!file) return kErrorAccessDenied;
  DosPath named = p;
  named.last = found->name;
  return new_open_file(OpenFile{Device::File, 0, std::move(file), 0, mode, p.drive, named.full(), e.host, false, 0, 0});
}

// file_of has to succeed first: it shows that the slot holds the index of an entry in use. The
// file itself stays open while other handles or processes refer to it.
DosResult<> FileSystem::close(uint16_t handle) {
  if (!file_of(handle)) return kErrorInvalidHandle;
  const uint32_t slot = jft_address(current_psp_()) + handle;
  release(mem_.rd8(slot));
  mem_.wr8(slot, 0xFF);
  return {};
}

DosResult<uint16_t> FileSystem::read(uint16_t handle, uint8_t* data, uint16_t n) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (access_of(f->mode) == 1) return kErrorAccessDenied;
  return read_file(*f, data, n);
}

// The position moves by the bytes actually read. At the end of the file that is 0 bytes, which is
// a success and not an error.
DosResult<uint16_t> FileSystem::read_file(OpenFile& f, uint8_t* data, uint16_t n) {
  if (f.device == Device::File) {
    int64_t r = f.file->read(f.position, data, n);
    if (r < 0) return kErrorAccessDenied;
    f.position += uint32_t(r);
    return uint16_t(r);
  }
  // A device: NUL, and one without a driver, is always at its end.
  CharDevice* d = driver(f.device);
  return d ? d->read(data, n) : uint16_t(0);
}

DosResult<uint16_t> FileSystem::write(uint16_t handle, const uint8_t* data, uint16_t n) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (access_of(f->mode) == 0) return kErrorAccessDenied;
  return write_file(*f, data, n);
}

// Devices take the data at once, with no position or free space involved. For a file, the write
// permission comes first, then the room on the drive cuts the request, and the space account is
// told the resulting size.
DosResult<uint16_t> FileSystem::write_file(OpenFile& f, const uint8_t* data, uint16_t n) {
  if (f.device != Device::File) {
    CharDevice* d = driver(f.device);
    return d ? d->write(data, n) : n;  // NUL takes everything
  }
  if (DosResult<> w = may_write(f.drive); !w) return w.error();
  f.written = true;
  const uint32_t size = size_of(*f.file);
  if (n == 0) {
    // A write of nothing sets the file's end at the position, growing it as far as room allows.
    uint32_t end = f.position;
    // Only growth needs room. With a size of 1000 and the position at 5000, 4000 more bytes are
    // asked for; if 1500 are granted, the file ends at 2500.
    if (end > size) end = size + space_.room(f.drive, size, size, end - size);
    int64_t now = f.file->truncate(end);
    if (now < 0) return kErrorAccessDenied;
    space_.resized(f.drive, size, uint64_t(now));
    f.written = true;
    apply_time(f);
    return uint16_t(0);
  }
  // Keeps the end of the write within 32 bits: at position 0xFFFFFFF0, a write of 100 bytes is cut
  // to 15.
  uint32_t want = uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu - f.position));
  want = space_.room(f.drive, size, f.position, want);
  // With no room left the drive is not called, and the call succeeds with 0 bytes written.
  int64_t done = want ? f.file->write(f.position, data, want) : 0;
  if (done < 0) return kErrorAccessDenied;
  // Writing inside the file leaves its size alone. With a size of 1000, 100 bytes at 200 keep it
  // at 1000, and 100 bytes at 950 make it 1050. The sum is taken in 64 bits so that it cannot
  // wrap.
  space_.resized(f.drive, size, std::max<uint64_t>(size, uint64_t(f.position) + uint64_t(done)));
  f.position += uint32_t(done);
  f.written = true;
  apply_time(f);
  return uint16_t(done);
}

// What can be refused from the entry alone is refused before may_write, so the user sees no
// critical-error prompt for a directory or a read-only file. The space is given back only after
// the drive has removed the file.
DosResult<> FileSystem::remove(const DosPath& p) {
  if (device_named(p.last) != Device::Free) return kErrorAccessDenied;
  DosResult<Found> found = find_entry(p);
  if (!found) return found.error();
  if (found->entry.attr & (kAttrDirectory | kAttrReadOnly)) return kErrorAccessDenied;
  if (DosResult<> w = may_write(p.drive); !w) return w;
  if (DosResult<> removed = drive(p.drive)->remove(found->dir, found->entry); !removed) return removed;
  space_.resized(p.drive, found->entry.size, 0);
  return {};
}

DosResult<uint32_t> FileSystem::seek(uint16_t handle, uint8_t origin, uint32_t offset) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (origin > 2) return kErrorInvalidFunction;
  if (f->device != Device::File) return uint32_t(0);
  // Offsets are unsigned, and the wrap makes negative ones work: from the end of a 100-byte file,
  // 0xFFFFFFFF leads to 99. A position past the end is accepted and the file does not grow until
  // something is written.
  uint32_t base = origin == 0 ? 0 : origin == 1 ? f->position : size_of(*f->file);
  f->position = base + offset;  // 32 bits, wrapping as DOS's does
  return f->position;
}

DosResult<uint16_t> FileSystem::get_attributes(const DosPath& p) {
  DosResult<Found> found = find_entry(p);
  if (!found) return found.error();
  return uint16_t(found->entry.attr);
}

// The entry is looked up before the attributes are checked, so a missing file reports its own
// error even when the attributes are bad too.
DosResult<> FileSystem::put_attributes(const DosPath& p, uint16_t attr) {
  DosResult<Found> found = find_entry(p);
  if (!found) return found.error();
  if (attr & ~uint16_t(kAttrChangeable)) return kErrorAccessDenied;
  if (DosResult<> w = may_write(p.drive); !w) return w;
  return drive(p.drive)->set_attributes(found->entry, uint8_t(attr));
}

// The copy is a second handle to the same entry, so a seek or read through one moves the position
// of the other.
DosResult<uint16_t> FileSystem::duplicate(uint16_t handle) {
  if (!file_of(handle)) return kErrorInvalidHandle;
  return new_handle(mem_.rd8(jft_address(current_psp_()) + handle));
}

DosResult<> FileSystem::force_duplicate(uint16_t source, uint16_t target) {
  if (!file_of(source)) return kErrorInvalidHandle;
  const uint16_t psp = current_psp_();
  if (target >= jft_size(psp)) return kErrorInvalidHandle;
  // Has to come before the close below, which would otherwise close the source itself.
  if (source == target) return {};
  if (file_of(target)) (void)close(target);  // an open target is closed first, as DOS does
  // If the target pointed at the source's entry, the source's own reference has kept that entry
  // alive through the close, so its index is still good.
  const uint32_t jft = jft_address(psp);
  uint8_t index = mem_.rd8(jft + source);
  mem_.wr8(jft + target, index);
  ++files_[index].refs;
  return {};
}

DosResult<> FileSystem::rename(const DosPath& from, const DosPath& to) {
  if (from.drive != to.drive) return kErrorNotSameDevice;
  if (device_named(from.last) != Device::Free || device_named(to.last) != Device::Free) return kErrorAccessDenied;
  DosResult<Found> found = find_entry(from);
  if (!found) return found.error();
  const DosEntry& e = found->entry;
  std::string new_name;
  DosResult<std::string> to_dir = find_dir(to);
  if (!dos_name(to.last, new_name) || !to_dir) return kErrorPathNotFound;
  // An existing entry is never replaced, whether it is a file or a directory.
  if (lookup(to.drive, *to_dir, new_name)) return kErrorAccessDenied;
  if (DosResult<> w = may_write(from.drive); !w) return w;
  const bool dir = e.attr & kAttrDirectory;
  if (dir && *to_dir != found->dir) return kErrorAccessDenied;  // a directory is renamed in place, never moved
  DosResult<std::string> key = drive(from.drive)->rename(found->dir, e, *to_dir, new_name);
  if (!key) return key.error();
  // Open files follow the entry (and, for a host directory, its contents).
  for (auto& f : files_) {
    // When "GAMES" becomes "PLAY", an open file with the key "GAMES/A.DAT" gets "PLAY/A.DAT".
    // Comparing with the slash included leaves "GAMES2/A.DAT" alone.
    if (f.device != Device::File || f.drive != from.drive) continue;
    if (f.host == e.host)
      f.host = *key;
    else if (dir && f.host.compare(0, e.host.size() + 1, e.host + "/") == 0)
      f.host = *key + f.host.substr(e.host.size());
  }
  return {};
}

DosResult<FileSystem::Stamp> FileSystem::file_time(uint16_t handle) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  Stamp s;
  if (f->device != Device::File)
    s = now();
  else if (!f->file->times(s.time, s.date))
    return kErrorAccessDenied;
  return s;
}

// The time is put on the file now and also remembered, so that later writes and closing the file
// do not replace it. A device accepts the call and ignores the time.
DosResult<> FileSystem::set_file_time(uint16_t handle, Stamp stamp) {
  OpenFile* f = file_of(handle);
  if (!f) return kErrorInvalidHandle;
  if (f->device != Device::File) return {};
  f->time_set = true;
  f->time = stamp.time;
  f->date = stamp.date;
  apply_time(*f);
  return {};
}

namespace {

// The handlers from here on share a pattern: trace the arguments, ready the path's drive if there
// is one, call the file system, and set the result registers only on success.
DosResult<> create_file(Machine& m, Call& c) {  // 3Ch
  c.number("attr", c.r.cx());
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  DosResult<uint16_t> handle = m.fs.create(*p, c.r.cx());
  if (!handle) return handle.error();
  c.r.set_ax(*handle);
  c.number("handle", *handle);
  return {};
}

DosResult<> open_file(Machine& m, Call& c) {  // 3Dh
  c.number("mode", c.r.al());
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  DosResult<uint16_t> handle = m.fs.open(*p, c.r.al());
  if (!handle) return handle.error();
  c.r.set_ax(*handle);
  c.number("handle", *handle);
  return {};
}

DosResult<> close_file(Machine& m, Call& c) {  // 3Eh
  c.number("handle", c.r.bx());
  return m.fs.close(c.r.bx());
}

DosResult<> read_file(Machine& m, Call& c) {  // 3Fh
  c.number("handle", c.r.bx());
  // Into the program's buffer, as DOS reads: through a copy only where it wraps at 1 MiB.
  const uint32_t at = c.r.ds_dx();
  const uint16_t want = c.r.cx();
  DosResult<uint16_t> got = kErrorInvalidFunction;
  if (uint8_t* in_place = m.mem.span(at, want)) {
    got = m.fs.read(c.r.bx(), in_place, want);
    // After a failure the whole range counts as written, since the read may have changed part of
    // the buffer before it failed.
    m.mem.wrote(at, got ? *got : want);
  } else {
    std::vector<uint8_t> buf(want);
    got = m.fs.read(c.r.bx(), buf.data(), want);
    // Only the bytes read are copied back; the rest of the program's buffer keeps its contents.
    if (got) m.mem.write(at, buf.data(), *got);
  }
  if (!got) return got.error();
  c.r.set_ax(*got);
  c.number("bytes", *got);
  return {};
}

// A count of 0 is passed on like any other, because write_file takes it as a request to set the
// end of the file.
DosResult<> write_file(Machine& m, Call& c) {  // 40h
  c.number("handle", c.r.bx());
  const uint32_t at = c.r.ds_dx();
  const uint16_t count = c.r.cx();
  std::vector<uint8_t> buf;
  const uint8_t* from = m.mem.span(at, count);
  if (!from) {
    buf.resize(count);
    m.mem.read(at, buf.data(), count);
    from = buf.data();
  }
  DosResult<uint16_t> written = m.fs.write(c.r.bx(), from, count);
  if (!written) return written.error();
  c.r.set_ax(*written);
  c.number("bytes", *written);
  return {};
}

DosResult<> delete_file(Machine& m, Call& c) {  // 41h
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  return m.fs.remove(*p);
}

DosResult<> seek_file(Machine& m, Call& c) {  // 42h
  c.number("handle", c.r.bx());
  // CX holds the high half of the offset: CX = 1 and DX = 0x0200 make 0x00010200. The new position
  // goes back in DX:AX.
  DosResult<uint32_t> position = m.fs.seek(c.r.bx(), c.r.al(), uint32_t(c.r.cx()) << 16 | c.r.dx());
  if (!position) return position.error();
  c.r.set_ax(uint16_t(*position));
  c.r.set_dx(uint16_t(*position >> 16));
  c.number("position", *position);
  return {};
}

DosResult<> file_attributes(Machine& m, Call& c) {  // 4300h, 4301h
  // Checked before the path, so a bad subfunction fails without a critical-error prompt about the
  // drive.
  if (c.r.al() > 1) return kErrorInvalidFunction;
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  if (c.r.al() == 1) {
    c.number("attr", c.r.cx());
    return m.fs.put_attributes(*p, c.r.cx());
  }
  DosResult<uint16_t> attr = m.fs.get_attributes(*p);
  if (!attr) return attr.error();
  c.r.set_cx(*attr);
  c.r.set_ax(*attr);
  c.number("attr", *attr);
  return {};
}

DosResult<> duplicate_handle(Machine& m, Call& c) {  // 45h
  c.number("handle", c.r.bx());
  DosResult<uint16_t> copy = m.fs.duplicate(c.r.bx());
  if (!copy) return copy.error();
  c.r.set_ax(*copy);
  c.number("copy", *copy);
  return {};
}

DosResult<> force_duplicate_handle(Machine& m, Call& c) {  // 46h
  c.number("handle", c.r.bx());
  c.number("target", c.r.cx());
  return m.fs.force_duplicate(c.r.bx(), c.r.cx());
}

DosResult<> rename_file(Machine& m, Call& c) {  // 56h
  DosResult<DosPath> from = ready_path(m, c, c.r.ds_dx());
  if (!from) return from.error();
  // Readying the first path's drive is enough, since rename refuses a second path on another
  // drive.
  DosResult<DosPath> to = path_argument(m, c, linear(c.r.es, c.r.di()), "to");
  if (!to) return to.error();
  return m.fs.rename(*from, *to);
}

DosResult<> file_date_time(Machine& m, Call& c) {  // 5700h, 5701h
  c.number("handle", c.r.bx());
  if (c.r.al() == 1) return m.fs.set_file_time(c.r.bx(), {c.r.cx(), c.r.dx()});
  if (c.r.al() != 0) return kErrorInvalidFunction;
  DosResult<FileSystem::Stamp> stamp = m.fs.file_time(c.r.bx());
  if (!stamp) return stamp.error();
  c.r.set_cx(stamp->time);
  c.r.set_dx(stamp->date);
  return {};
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
  t.dos(0x43, file_attributes, {.subfunction = true});
  t.dos(0x45, duplicate_handle);
  t.dos(0x46, force_duplicate_handle);
  t.dos(0x56, rename_file);
  t.dos(0x57, file_date_time, {.subfunction = true});
}

void register_file_services(ServiceTable& t) {
  register_path_services(t);
  register_handle_services(t);
  register_search_services(t);
}

}  // namespace dospc
