// Drives, DOS paths and their host directories, directory services, and Get Disk Free Space.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "drives/fat_image.h"
#include "drives/host_drive.h"
#include "drives/names.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr size_t kMaxPathText = 127;  // a longer guest text is no path
constexpr size_t kMaxDirText = 63;    // what Get Current Directory's 64-byte buffer holds

bool separator(char c) { return c == '\\' || c == '/'; }

// Splits on the backslash alone, which suffices for the stored current directories it is given:
// join writes those with no leading separator. "A\B" gives {A, B}; an empty text, the root, gives
// no parts.
std::vector<std::string> split_dir(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "\\") + p;
  return s;
}

// The directories a directory call names: p's directory part with its last component applied.
// False for a last component that is no directory name.
bool target_dirs(const DosPath& p, std::vector<std::string>& dirs) {
  dirs = p.dirs;
  // An empty last component is a path ending in a separator, and "." is the directory itself; both
  // leave the directory part as the answer.
  if (p.last.empty() || p.last == ".") return true;
  if (p.last == "..") {
    if (!dirs.empty()) dirs.pop_back();
    return true;
  }
  std::string name;
  if (!dos_name(p.last, name)) return false;
  dirs.push_back(name);
  return true;
}

}  // namespace

std::string DosPath::dir_text() const { return join(dirs); }

// The separator before last is added only below the root, since "X:\" already ends in one: drive 2
// with dirs {A} and last B gives "C:\A\B", with no dirs "C:\B".
std::string DosPath::full() const {
  std::string s = std::string(1, char('A' + drive)) + ":\\" + dir_text();
  if (!last.empty()) s += (dirs.empty() ? "" : "\\") + last;
  return s;
}

DosResult<DosPath> path_argument(Machine& m, Call& c, uint32_t addr, const char* key) {
  // One character more than the limit is asked for, so that an overlong text arrives as 128
  // characters and parse refuses it instead of taking a shortened path. The text is traced before
  // parsing, so a refused path shows in the trace too.
  std::string text = m.mem.read_text(addr, kMaxPathText + 1);
  c.text(key, text);
  return m.fs.parse(text);
}

// Parsing has to come first, because it decides which drive is asked about. A malformed path
// therefore fails without raising a critical error.
DosResult<DosPath> ready_path(Machine& m, Call& c, uint32_t addr, const char* key) {
  DosResult<DosPath> p = path_argument(m, c, addr, key);
  if (!p) return p;
  if (DosResult<> ready = m.fs.ready(p->drive); !ready) return ready.error();
  return p;
}

FileSystem::FileSystem(Memory& mem, const MachineConfig& config, std::function<uint16_t()> current_psp)
    : mem_(mem), config_(config), current_psp_(std::move(current_psp)), space_(config), search_(mem) {}

// The open files go in the destructor's body, while the drives and the other members still exist.
FileSystem::~FileSystem() { files_.clear(); }

void FileSystem::reset() {
  // Files are dropped before the drives below, so no entry of the old run is left when its image
  // is closed. The three devices then take entries 0, 1 and 2 in this order.
  files_.clear();
  // The standard devices: AUX and PRN stand in as bit buckets.
  files_.push_back(OpenFile{Device::Nul, 0, nullptr, 0, 2, 0, "AUX", "", false, 0, 0});
  files_.push_back(OpenFile{Device::Con, 0, nullptr, 0, 2, 0, "CON", "", false, 0, 0});
  files_.push_back(OpenFile{Device::Nul, 0, nullptr, 0, 2, 0, "PRN", "", false, 0, 0});
  // Images are read afresh: the host may have changed them since the last start.
  for (const auto& [letter, cfg] : config_.drives)
    if (!cfg.image.empty()) drives_[letter - 'A'].reset();
  search_.clear();
  for (auto& d : cwd_) d.clear();
  space_.reset();
  // The map is sorted by letter, so its first key is the lowest configured drive: with C and D the
  // current drive becomes 2. Without drives it stays 0.
  current_drive_ = 0;
  if (!config_.drives.empty()) current_drive_ = uint8_t(config_.drives.begin()->first - 'A');
}

void FileSystem::attach(Device d, CharDevice* driver) {
  if (d == Device::Con) console_ = driver;
  if (d == Device::Clock) clock_ = driver;
}

CharDevice* FileSystem::driver(Device d) const {
  return d == Device::Con ? console_ : d == Device::Clock ? clock_ : nullptr;
}

// Drives are numbered from 0 for A here. The test against 26 keeps a larger number from matching a
// key beyond 'Z'; callers such as drive() rely on it before they index an array by the number.
const DriveConfig* FileSystem::config_of(uint8_t drive) const {
  auto it = config_.drives.find(char('A' + drive));
  return drive < 26 && it != config_.drives.end() ? &it->second : nullptr;
}

// A drive is opened at its first use and then kept. After reset() has emptied an image's slot, the
// next call here opens the image again; host directories keep their object. Null means no such
// drive or an image that did not open, and as the slot is then still empty, the next call tries
// once more.
Drive* FileSystem::drive(uint8_t drive) const {
  const DriveConfig* cfg = config_of(drive);
  if (!cfg) return nullptr;
  if (!drives_[drive]) {
    if (cfg->image.empty()) {
      drives_[drive] = std::make_unique<HostDrive>(cfg->host_dir);
    } else {
      std::string error;
      drives_[drive] = FatImage::open(cfg->image, cfg->read_only, std::string(1, char('A' + drive)) + ":", error);
    }
  }
  return drives_[drive].get();
}

void FileSystem::set_current_drive(uint8_t drive) {
  if (drive_valid(drive)) current_drive_ = drive;
}

bool FileSystem::drive_valid(uint8_t drive) const { return this->drive(drive) != nullptr; }

// Converts the numbering in which 0 is the current drive and 1 is A: 3 gives 2, drive C. An
// engaged result is a drive that drive() can return, which disk_space relies on.
std::optional<uint8_t> FileSystem::numbered_drive(uint8_t number) const {
  const uint8_t d = number == 0 ? current_drive_ : uint8_t(number - 1);
  if (number > 26 || !drive_valid(d)) return std::nullopt;
  return d;
}

// At least 5 is reported, whatever is configured: C alone gives 5, while a drive H gives 8.
uint8_t FileSystem::drive_count() const {
  uint8_t n = 5;
  for (const auto& [letter, cfg] : config_.drives) n = std::max<uint8_t>(n, uint8_t(letter - 'A' + 1));
  return n;
}

// The text has neither drive nor leading backslash, and is empty for the root as well as for a
// number out of range.
std::string FileSystem::current_dir(uint8_t drive) const { return drive < 26 ? cwd_[drive] : ""; }

bool FileSystem::writable(uint8_t drive) const {
  const DriveConfig* cfg = config_of(drive);
  return cfg && !cfg->read_only && !cfg->system;
}

// Only a read-only image counts. A read-only directory and the system drive are merely not
// writable, so may_write refuses them with access denied and raises no critical error.
bool FileSystem::write_protected(uint8_t drive) const {
  const DriveConfig* cfg = config_of(drive);
  return cfg && !cfg->image.empty() && cfg->read_only;
}

bool FileSystem::not_ready(uint8_t drive) const {
  const DriveConfig* cfg = config_of(drive);
  return cfg && cfg->not_ready;
}

// The protected case must be tested first: such an image is not writable either, and the second
// test would turn it into a plain access denied.
DosResult<> FileSystem::may_write(uint8_t drive) {
  if (write_protected(drive))
    return ask_critical(drive, CriticalError::WriteProtected, [&] { return write_protected(drive); });
  if (!writable(drive)) return kErrorAccessDenied;
  return {};
}

DosResult<> FileSystem::ready(uint8_t drive) {
  if (!not_ready(drive)) return {};
  return ask_critical(drive, CriticalError::NotReady, [&] { return not_ready(drive); });
}

// Returns success only when a retry finds the condition gone; the caller then goes on with its
// access. Any other answer ends in an error, and with no handler set the answer is Ignore.
DosResult<> FileSystem::ask_critical(uint8_t drive, CriticalError what, const std::function<bool()>& persists) {
  const DosError ignored = what == CriticalError::NotReady ? kErrorDriveNotReady : kErrorWriteProtected;
  for (;;) {
    const CriticalAnswer answer = on_critical_error ? on_critical_error(drive, what) : CriticalAnswer::Ignore;
    switch (answer) {
      case CriticalAnswer::Retry:
        if (!persists()) return {};
        // This leaves only the switch, so while the condition persists the loop asks again.
        break;
      case CriticalAnswer::Ignore: return ignored;  // the access is dropped
      case CriticalAnswer::Abort:
      case CriticalAnswer::Fail: return kErrorFailOnInt24;
    }
  }
}

// Resolves a guest path by its text; the directories need not exist, and find_dir checks them
// later. With the current directory "A\X", "..\b\c.txt" starts from {A, X}, drops X, adds B, and
// ends with dirs {A, B} and last "C.TXT".
DosResult<DosPath> FileSystem::parse(const std::string& guest) const {
  DosPath out;
  if (guest.size() > kMaxPathText) return kErrorPathNotFound;
  std::string rest = guest;
  // A path without a letter uses the current drive. One with a letter but no leading separator
  // starts from that drive's own current directory, not the current drive's.
  uint8_t drive = current_drive_;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = char(std::toupper(uint8_t(rest[0])));
    if (letter < 'A' || letter > 'Z') return kErrorInvalidDrive;
    drive = uint8_t(letter - 'A');
    rest.erase(0, 2);
  }
  if (!drive_valid(drive)) return kErrorInvalidDrive;
  out.drive = drive;

  std::vector<std::string> parts;
  size_t start = 0;
  // Running one step past the end closes the last part like a separator would, so parts holds at
  // least one element, even for an empty text, and parts.back() below is valid.
  for (size_t i = 0; i <= rest.size(); ++i)
    if (i == rest.size() || separator(rest[i])) {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  // Taken before the leading empty part is erased, so "\X" counts as having a directory. This is
  // also what tells "\", the root, from an empty path or a bare "C:", all of which have an empty
  // last.
  out.has_dir = parts.size() > 1;
  std::vector<std::string> dirs;
  if (!rest.empty() && separator(rest[0]))
    parts.erase(parts.begin());
  else
    dirs = split_dir(cwd_[drive]);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string part = upper_ascii(parts[i]), name;
    if (part == ".") continue;
    if (part == "..") {
      if (!dirs.empty()) dirs.pop_back();  // ".." at the root stays at the root
      continue;
    }
    if (!dos_name(part, name)) return kErrorPathNotFound;
    dirs.push_back(name);
  }
  out.dirs = std::move(dirs);
  // The last component is only upper-cased, not checked: it may still be empty, "." or "..", and
  // each caller decides what that means. The length check below leaves it out too.
  out.last = upper_ascii(parts.back());
  if (out.dir_text().size() > kMaxDirText) return kErrorPathNotFound;
  return out;
}

DosResult<std::string> FileSystem::full_path(const std::string& guest) const {
  DosResult<DosPath> p = parse(guest);
  if (!p) return p.error();
  return p->full();
}

Device FileSystem::device_named(const std::string& last) {
  const std::string base = device_base(last);
  if (base.empty()) return Device::Free;
  // A device name other than CON and CLOCK$ acts as the bit bucket; Free is the answer for a name
  // that is no device.
  return base == "CON" ? Device::Con : base == "CLOCK$" ? Device::Clock : Device::Nul;
}

std::vector<DosEntry> FileSystem::list_dir(uint8_t d, const std::string& dir) const {
  Drive* backend = drive(d);
  return backend ? backend->list(dir) : std::vector<DosEntry>{};
}

std::optional<DosEntry> FileSystem::lookup(uint8_t d, const std::string& dir, const std::string& name) const {
  Drive* backend = drive(d);
  if (!backend) return std::nullopt;
  return backend->find(dir, name);
}

// Walks from the drive's root one component at a time, each entry's host value being the place
// where the next is looked up. p.last is not consulted, so callers put the full target in dirs if
// they want it checked.
DosResult<std::string> FileSystem::find_dir(const DosPath& p) const {
  Drive* backend = drive(p.drive);
  if (!backend) return kErrorPathNotFound;
  std::string dir = backend->root();
  for (const auto& name : p.dirs) {
    std::optional<DosEntry> e = lookup(p.drive, dir, name);
    if (!e || !(e->attr & kAttrDirectory)) return kErrorPathNotFound;
    dir = e->host;
  }
  return dir;
}

// A bad name or a missing entry is file not found, while a missing directory on the way is path
// not found.
DosResult<FileSystem::Found> FileSystem::find_entry(const DosPath& p) const {
  Found f;
  if (!dos_name(p.last, f.name)) return kErrorFileNotFound;
  DosResult<std::string> dir = find_dir(p);
  if (!dir) return dir.error();
  f.dir = *dir;
  std::optional<DosEntry> e = lookup(p.drive, f.dir, f.name);
  if (!e) return kErrorFileNotFound;
  f.entry = std::move(*e);
  return f;
}

DosResult<> FileSystem::change_dir(const std::string& guest) {
  DosResult<DosPath> p = parse(guest);
  if (!p) return p.error();
  return change_dir(*p);
}

// The current directory changes only after every check has passed, and only for the path's own
// drive; the current drive stays. The length is tested again because target_dirs may have added a
// component after parse measured the path.
DosResult<> FileSystem::change_dir(const DosPath& p) {
  std::vector<std::string> dirs;
  if ((p.last.empty() && !p.has_dir) || !target_dirs(p, dirs)) return kErrorPathNotFound;
  DosPath target = p;
  target.dirs = dirs;
  if (target.dir_text().size() > kMaxDirText || !find_dir(target)) return kErrorPathNotFound;
  cwd_[p.drive] = target.dir_text();
  return {};
}

DosResult<> FileSystem::make_dir(const DosPath& p) {
  std::string name;
  if (p.last.empty() && !p.has_dir) return kErrorPathNotFound;
  if (!dos_name(p.last, name))
    return p.last.empty() || p.last == "." || p.last == ".." ? kErrorAccessDenied : kErrorPathNotFound;
  DosResult<std::string> dir = find_dir(p);
  if (!dir) return kErrorPathNotFound;
  if (device_named(name) != Device::Free) return kErrorAccessDenied;
  // From here on the call may raise a critical error, so the name and the parent directory are
  // settled first. An existing directory is looked for only afterwards.
  if (DosResult<> w = may_write(p.drive); !w) return w;
  // The 1 is the separator: a parent of 54 characters and a name of 8 make 63 and pass, a parent
  // of 55 is refused. Otherwise a directory could exist that change_dir would never enter.
  if (p.dir_text().size() + 1 + name.size() > kMaxDirText) return kErrorPathNotFound;
  if (lookup(p.drive, *dir, name)) return kErrorAccessDenied;
  if (space_.room(p.drive, 0, 0, 1) == 0) return kErrorAccessDenied;  // a directory takes a cluster
  if (DosResult<> made = drive(p.drive)->make_dir(*dir, name); !made) return made;
  // The space account is told only after the drive has made the directory; remove_dir reports the
  // reverse change.
  space_.resized(p.drive, 0, 1);
  return {};
}

DosResult<> FileSystem::remove_dir(const DosPath& p) {
  std::vector<std::string> dirs;
  if ((p.last.empty() && !p.has_dir) || !target_dirs(p, dirs)) return kErrorPathNotFound;
  if (dirs.empty()) return kErrorAccessDenied;  // the root
  // The resolved target is split again into parent and name, so that "." and ".." name a real
  // entry. In "A\B", removing "." resolves to {A, B}, then parent {A} and last B.
  DosPath parent = p;
  parent.last = dirs.back();
  dirs.pop_back();
  parent.dirs = dirs;
  DosResult<std::string> host = find_dir(parent);
  if (!host) return kErrorPathNotFound;
  std::optional<DosEntry> e = lookup(p.drive, *host, parent.last);
  if (!e || !(e->attr & kAttrDirectory)) return kErrorPathNotFound;
  if (DosResult<> w = may_write(p.drive); !w) return w;
  // Dropping the three characters "X:\" leaves the form in which cwd_ is kept, so the two texts
  // compare directly.
  if (cwd_[p.drive] == parent.full().substr(3)) return kErrorRemoveCurrentDirectory;
  if (DosResult<> removed = drive(p.drive)->remove_dir(*host, *e); !removed) return removed;
  space_.resized(p.drive, 1, 0);
  return {};
}

std::optional<DiskSpace> FileSystem::disk_space(uint8_t number) const {
  const std::optional<uint8_t> d = numbered_drive(number);
  if (!d) return std::nullopt;
  DiskSpace out;
  // Configured figures take precedence over the drive's own; the rule for drives that cannot be
  // written applies to both.
  if (std::optional<DiskSpace> fixed = space_.figures(*d))
    out = *fixed;
  else
    drive(*d)->space(out);
  if (!writable(*d) && !write_protected(*d)) out.free_clusters = 0;  // a write-protected disk keeps its figure
  return out;
}

namespace {

DosResult<> select_disk(Machine& m, Call& c) {  // 0Eh
  // DL counts from 0 for A here, unlike in 36h and 47h. A drive that is not valid leaves the
  // current one as it was, and AL gets the count either way.
  c.number("drive", c.r.dl());
  m.fs.set_current_drive(c.r.dl());
  c.r.set_al(m.fs.drive_count());
  return {};
}

DosResult<> current_disk(Machine& m, Call& c) {  // 19h
  c.r.set_al(m.fs.current_drive());
  return {};
}

DosResult<> disk_free_space(Machine& m, Call& c) {  // 36h
  c.number("drive", c.r.dl());
  const std::optional<DiskSpace> s = m.fs.disk_space(c.r.dl());
  // The order matters: s holding a value implies that numbered_drive does too, so the dereference
  // on the right is reached only with a drive. Failure is told by AX alone.
  if (!s || !m.fs.ready(*m.fs.numbered_drive(c.r.dl()))) {
    c.r.set_ax(0xFFFF);
    return {};
  }
  c.r.set_ax(s->sectors_per_cluster);
  c.r.set_bx(s->free_clusters);
  c.r.set_cx(s->bytes_per_sector);
  c.r.set_dx(s->total_clusters);
  c.number("free", s->free_clusters);
  return {};
}

// The directory services share their steps: the path, the drive's readiness, the operation.
DosResult<> directory_call(Machine& m, Call& c, DosResult<> (FileSystem::*op)(const DosPath&)) {
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  return (m.fs.*op)(*p);
}

DosResult<> make_directory(Machine& m, Call& c) { return directory_call(m, c, &FileSystem::make_dir); }      // 39h
DosResult<> remove_directory(Machine& m, Call& c) { return directory_call(m, c, &FileSystem::remove_dir); }  // 3Ah
DosResult<> change_directory(Machine& m, Call& c) {                                                          // 3Bh
  // change_dir is overloaded; the cast names the version that takes a parsed path.
  return directory_call(m, c, static_cast<DosResult<> (FileSystem::*)(const DosPath&)>(&FileSystem::change_dir));
}

DosResult<> get_current_directory(Machine& m, Call& c) {  // 47h
  c.number("drive", c.r.dl());
  const std::optional<uint8_t> d = m.fs.numbered_drive(c.r.dl());
  if (!d) return kErrorInvalidDrive;
  if (DosResult<> ready = m.fs.ready(*d); !ready) return ready;
  const std::string dir = m.fs.current_dir(*d);
  const uint32_t at = linear(c.r.ds, c.r.si());
  // change_dir keeps the text to 63 characters, so with the zero byte it fills at most 64. The
  // root is written as the zero byte alone.
  m.mem.write(at, dir.data(), dir.size());
  m.mem.wr8(at + uint32_t(dir.size()), 0);
  c.text("dir", dir);
  c.r.set_ax(0x0100);
  return {};
}

}  // namespace

void register_path_services(ServiceTable& t) {
  // The three services without carry return success on every path and put their outcome in
  // registers; the others hand their errors back as the result.
  t.dos(0x0E, select_disk, {.carry = false});
  t.dos(0x19, current_disk, {.carry = false});
  t.dos(0x36, disk_free_space, {.carry = false});
  t.dos(0x39, make_directory);
  t.dos(0x3A, remove_directory);
  t.dos(0x3B, change_directory);
  t.dos(0x47, get_current_directory);
}

}  // namespace dospc
