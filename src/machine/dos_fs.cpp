// First cut of the file system: drives, plain path resolution, the console on the standard
// handles. Paths, handles, files and search grow from here.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "machine.h"

namespace dospc {

namespace fs = std::filesystem;

void FileSystem::reset() {
  for (auto& d : cwd_) d.clear();
  current_drive_ = 0;
  for (auto& [letter, cfg] : m_.config.drives) {
    current_drive_ = uint8_t(letter - 'A');
    break;
  }
}

void FileSystem::set_current_drive(uint8_t drive) {
  if (drive_valid(drive)) current_drive_ = drive;
}

bool FileSystem::drive_valid(uint8_t drive) const {
  return drive < 26 && m_.config.drives.count(char('A' + drive));
}

std::string FileSystem::current_dir(uint8_t drive) const { return drive < 26 ? cwd_[drive] : ""; }

uint16_t FileSystem::full_path(const std::string& guest, std::string& out) const {
  std::string p = guest;
  uint8_t drive = current_drive_;
  if (p.size() >= 2 && p[1] == ':') {
    drive = uint8_t(std::toupper(uint8_t(p[0])) - 'A');
    p = p.substr(2);
  }
  if (!drive_valid(drive)) return 15;
  std::string path = (!p.empty() && p[0] == '\\') ? p.substr(1) : (cwd_[drive].empty() ? p : cwd_[drive] + "\\" + p);
  for (auto& ch : path) ch = char(std::toupper(uint8_t(ch)));
  out = std::string(1, char('A' + drive)) + ":\\" + path;
  return 0;
}

std::string FileSystem::host_path_of(const std::string& full) const {
  const auto& cfg = m_.config.drives.at(full[0]);
  std::string rel = full.substr(3);
  fs::path host = cfg.host_dir;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('\\', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    fs::path found = host / part;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(host, ec)) {
      std::string name = e.path().filename().string();
      std::string up = name;
      for (auto& ch : up) ch = char(std::toupper(uint8_t(ch)));
      if (up == part) {
        found = e.path();
        break;
      }
    }
    host = found;
    start = end + 1;
  }
  return host.string();
}

uint16_t FileSystem::change_dir(const std::string& guest) {
  std::string full;
  if (uint16_t err = full_path(guest, full)) return err;
  std::error_code ec;
  if (!fs::is_directory(host_path_of(full), ec)) return 3;
  cwd_[full[0] - 'A'] = full.substr(3);
  return 0;
}

uint16_t FileSystem::load_file(const std::string& guest, std::vector<uint8_t>& data, std::string& full) const {
  if (uint16_t err = full_path(guest, full)) return err;
  std::ifstream in(host_path_of(full), std::ios::binary);
  if (!in) return 2;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return 0;
}

void FileSystem::process_started(uint16_t, uint16_t) {}
void FileSystem::process_ended(uint16_t) {}

uint16_t FileSystem::write(uint16_t handle, const uint8_t* data, uint16_t n, uint16_t& written) {
  written = 0;
  if (handle > 2) return 6;
  for (uint16_t i = 0; i < n; ++i) m_.video.teletype(data[i]);
  written = n;
  return 0;
}

namespace {

uint16_t select_disk(Machine& m, Call& c) {  // 0Eh
  c.number("drive", c.r.dl());
  m.fs.set_current_drive(c.r.dl());
  c.r.set_al(26);
  return 0;
}

uint16_t current_disk(Machine& m, Call& c) {  // 19h
  c.r.set_al(m.fs.current_drive());
  return 0;
}

}  // namespace

void register_file_services(ServiceTable& t) {
  t.dos(0x0E, select_disk, false);
  t.dos(0x19, current_disk, false);
}

}  // namespace dospc
