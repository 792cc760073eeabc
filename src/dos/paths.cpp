// Drives, DOS paths and their host directories, directory services, and Get Disk Free Space.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "dos/critical_error.h"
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

std::string DosPath::full() const {
  std::string s = std::string(1, char('A' + drive)) + ":\\" + dir_text();
  if (!last.empty()) s += (dirs.empty() ? "" : "\\") + last;
  return s;
}

uint16_t path_argument(Machine& m, Call& c, uint32_t addr, DosPath& out, const char* key) {
  std::string text = m.mem.read_text(addr, kMaxPathText + 1);
  c.text(key, text);
  return m.fs.parse(text, out);
}

FileSystem::FileSystem(Machine& m) : m_(m), space_(m.config), search_(m.mem) {}

FileSystem::~FileSystem() { files_.clear(); }

void FileSystem::reset() {
  files_.clear();
  // The standard devices: AUX and PRN stand in as bit buckets.
  files_.push_back(OpenFile{Device::Nul, 0, nullptr, 0, 2, 0, "AUX", "", false, 0, 0});
  files_.push_back(OpenFile{Device::Con, 0, nullptr, 0, 2, 0, "CON", "", false, 0, 0});
  files_.push_back(OpenFile{Device::Nul, 0, nullptr, 0, 2, 0, "PRN", "", false, 0, 0});
  // Images are read afresh: the host may have changed them since the last start.
  for (const auto& [letter, cfg] : m_.config.drives)
    if (!cfg.image.empty()) drives_[letter - 'A'].reset();
  console_line_.clear();
  search_.clear();
  for (auto& d : cwd_) d.clear();
  space_.reset();
  current_drive_ = 0;
  if (!m_.config.drives.empty()) current_drive_ = uint8_t(m_.config.drives.begin()->first - 'A');
}

Drive* FileSystem::drive(uint8_t drive) const {
  if (drive >= 26) return nullptr;
  auto it = m_.config.drives.find(char('A' + drive));
  if (it == m_.config.drives.end()) return nullptr;
  if (!drives_[drive]) {
    const DriveConfig& cfg = it->second;
    if (cfg.image.empty()) {
      drives_[drive] = std::make_unique<HostDrive>(cfg.host_dir);
    } else {
      std::string error;
      drives_[drive] = FatImage::open(cfg.image, cfg.read_only, std::string(1, char('A' + drive)) + ":", error);
    }
  }
  return drives_[drive].get();
}

void FileSystem::set_current_drive(uint8_t drive) {
  if (drive_valid(drive)) current_drive_ = drive;
}

bool FileSystem::drive_valid(uint8_t drive) const { return this->drive(drive) != nullptr; }

uint8_t FileSystem::drive_count() const {
  uint8_t n = 5;
  for (const auto& [letter, cfg] : m_.config.drives) n = std::max<uint8_t>(n, uint8_t(letter - 'A' + 1));
  return n;
}

std::string FileSystem::current_dir(uint8_t drive) const { return drive < 26 ? cwd_[drive] : ""; }

bool FileSystem::writable(uint8_t drive) const {
  auto it = m_.config.drives.find(char('A' + drive));
  return it != m_.config.drives.end() && !it->second.read_only && !it->second.system;
}

bool FileSystem::write_protected(uint8_t drive) const {
  auto it = m_.config.drives.find(char('A' + drive));
  return it != m_.config.drives.end() && !it->second.image.empty() && it->second.read_only;
}

uint16_t FileSystem::may_write(uint8_t drive) {
  if (write_protected(drive)) {
    uint16_t err = 0;
    critical_error(m_, drive, CriticalError::WriteProtected, [&] { return write_protected(drive); },
                   kErrorWriteProtected, err);
    return err;
  }
  if (!writable(drive)) return kErrorAccessDenied;
  return 0;
}

uint16_t FileSystem::parse(const std::string& guest, DosPath& out) const {
  out = DosPath{};
  if (guest.size() > kMaxPathText) return kErrorPathNotFound;
  std::string rest = guest;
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
  for (size_t i = 0; i <= rest.size(); ++i)
    if (i == rest.size() || separator(rest[i])) {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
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
  out.last = upper_ascii(parts.back());
  if (out.dir_text().size() > kMaxDirText) return kErrorPathNotFound;
  return 0;
}

uint16_t FileSystem::full_path(const std::string& guest, std::string& out) const {
  DosPath p;
  if (uint16_t err = parse(guest, p)) return err;
  out = p.full();
  return 0;
}

Device FileSystem::device_named(const std::string& last) {
  const std::string base = device_base(last);
  if (base.empty()) return Device::Free;
  return base == "CON" ? Device::Con : Device::Nul;
}

std::vector<DosEntry> FileSystem::list_dir(uint8_t d, const std::string& dir) const {
  Drive* backend = drive(d);
  return backend ? backend->list(dir) : std::vector<DosEntry>{};
}

bool FileSystem::lookup(uint8_t d, const std::string& dir, const std::string& name, DosEntry& out) const {
  Drive* backend = drive(d);
  return backend && backend->find(dir, name, out);
}

uint16_t FileSystem::find_dir(const DosPath& p, std::string& dir) const {
  Drive* backend = drive(p.drive);
  if (!backend) return kErrorPathNotFound;
  dir = backend->root();
  for (const auto& name : p.dirs) {
    DosEntry e;
    if (!lookup(p.drive, dir, name, e) || !(e.attr & kAttrDirectory)) return kErrorPathNotFound;
    dir = e.host;
  }
  return 0;
}

bool FileSystem::not_ready(uint8_t drive) const {
  auto it = m_.config.drives.find(char('A' + drive));
  return it != m_.config.drives.end() && it->second.not_ready;
}

bool FileSystem::ready(uint8_t drive, uint16_t& err) {
  if (!not_ready(drive)) return true;
  return critical_error(m_, drive, CriticalError::NotReady, [&] { return not_ready(drive); }, kErrorDriveNotReady, err);
}

uint16_t FileSystem::change_dir(const std::string& guest) {
  DosPath p;
  if (uint16_t err = parse(guest, p)) return err;
  return change_dir(p);
}

uint16_t FileSystem::change_dir(const DosPath& p) {
  std::vector<std::string> dirs;
  if ((p.last.empty() && !p.has_dir) || !target_dirs(p, dirs)) return kErrorPathNotFound;
  DosPath target = p;
  target.dirs = dirs;
  std::string host;
  if (target.dir_text().size() > kMaxDirText || find_dir(target, host)) return kErrorPathNotFound;
  cwd_[p.drive] = target.dir_text();
  return 0;
}

uint16_t FileSystem::make_dir(const DosPath& p) {
  std::string name;
  if (p.last.empty() && !p.has_dir) return kErrorPathNotFound;
  if (!dos_name(p.last, name))
    return p.last.empty() || p.last == "." || p.last == ".." ? kErrorAccessDenied : kErrorPathNotFound;
  std::string host;
  if (find_dir(p, host)) return kErrorPathNotFound;
  if (device_named(name) != Device::Free) return kErrorAccessDenied;
  if (uint16_t err = may_write(p.drive)) return err;
  if (p.dir_text().size() + 1 + name.size() > kMaxDirText) return kErrorPathNotFound;
  DosEntry e;
  if (lookup(p.drive, host, name, e)) return kErrorAccessDenied;
  if (space_.room(p.drive, 0, 0, 1) == 0) return kErrorAccessDenied;  // a directory takes a cluster
  if (uint16_t err = drive(p.drive)->make_dir(host, name)) return err;
  space_.resized(p.drive, 0, 1);
  return 0;
}

uint16_t FileSystem::remove_dir(const DosPath& p) {
  std::vector<std::string> dirs;
  if ((p.last.empty() && !p.has_dir) || !target_dirs(p, dirs)) return kErrorPathNotFound;
  if (dirs.empty()) return kErrorAccessDenied;  // the root
  DosPath parent = p;
  parent.last = dirs.back();
  dirs.pop_back();
  parent.dirs = dirs;
  std::string host;
  DosEntry e;
  if (find_dir(parent, host) || !lookup(p.drive, host, parent.last, e) || !(e.attr & kAttrDirectory))
    return kErrorPathNotFound;
  if (uint16_t err = may_write(p.drive)) return err;
  if (cwd_[p.drive] == parent.full().substr(3)) return kErrorRemoveCurrentDirectory;
  if (uint16_t err = drive(p.drive)->remove_dir(host, e)) return err;
  space_.resized(p.drive, 1, 0);
  return 0;
}

bool FileSystem::disk_space(uint8_t drive, DiskSpace& out) const {
  uint8_t d = drive == 0 ? current_drive_ : uint8_t(drive - 1);
  if (drive > 26 || !drive_valid(d)) return false;
  out = DiskSpace{};
  if (!space_.figures(d, out)) this->drive(d)->space(out);
  if (!writable(d) && !write_protected(d)) out.free_clusters = 0;  // a write-protected disk keeps its figure
  return true;
}

namespace {

uint16_t select_disk(Machine& m, Call& c) {  // 0Eh
  c.number("drive", c.r.dl());
  m.fs.set_current_drive(c.r.dl());
  c.r.set_al(m.fs.drive_count());
  return 0;
}

uint16_t current_disk(Machine& m, Call& c) {  // 19h
  c.r.set_al(m.fs.current_drive());
  return 0;
}

uint16_t disk_free_space(Machine& m, Call& c) {  // 36h
  uint8_t drive = c.r.dl();
  c.number("drive", drive);
  DiskSpace s;
  uint16_t err = 0;
  uint8_t d = drive == 0 ? m.fs.current_drive() : uint8_t(drive - 1);
  if (!m.fs.disk_space(drive, s) || !m.fs.ready(d, err)) {
    c.r.set_ax(0xFFFF);
    return 0;
  }
  c.r.set_ax(s.sectors_per_cluster);
  c.r.set_bx(s.free_clusters);
  c.r.set_cx(s.bytes_per_sector);
  c.r.set_dx(s.total_clusters);
  c.number("free", s.free_clusters);
  return 0;
}

// The directory services share their steps: the path, the drive's readiness, the operation.
uint16_t directory_call(Machine& m, Call& c, uint16_t (FileSystem::*op)(const DosPath&)) {
  DosPath p;
  if (uint16_t err = path_argument(m, c, c.r.ds_dx(), p)) return err;
  uint16_t err = 0;
  if (!m.fs.ready(p.drive, err)) return err;
  return (m.fs.*op)(p);
}

uint16_t make_directory(Machine& m, Call& c) { return directory_call(m, c, &FileSystem::make_dir); }      // 39h
uint16_t remove_directory(Machine& m, Call& c) { return directory_call(m, c, &FileSystem::remove_dir); }  // 3Ah
uint16_t change_directory(Machine& m, Call& c) { return directory_call(m, c, &FileSystem::change_dir); }  // 3Bh

uint16_t get_current_directory(Machine& m, Call& c) {  // 47h
  uint8_t drive = c.r.dl();
  c.number("drive", drive);
  uint8_t d = drive == 0 ? m.fs.current_drive() : uint8_t(drive - 1);
  if (drive > 26 || !m.fs.drive_valid(d)) return kErrorInvalidDrive;
  uint16_t err = 0;
  if (!m.fs.ready(d, err)) return err;
  std::string dir = m.fs.current_dir(d);
  const uint32_t at = linear(c.r.ds, c.r.si());
  m.mem.write(at, dir.data(), dir.size());
  m.mem.wr8(at + uint32_t(dir.size()), 0);
  c.text("dir", dir);
  c.r.set_ax(0x0100);
  return 0;
}

}  // namespace

void register_path_services(ServiceTable& t) {
  t.dos(0x0E, select_disk, false);
  t.dos(0x19, current_disk, false);
  t.dos(0x36, disk_free_space, false);
  t.dos(0x39, make_directory);
  t.dos(0x3A, remove_directory);
  t.dos(0x3B, change_directory);
  t.dos(0x47, get_current_directory);
}

}  // namespace dospc
