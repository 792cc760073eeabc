// DOS's file system: drives mapped to host directories, DOS paths, handles and devices, search.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dospc {

class Machine;

class FileSystem {
 public:
  explicit FileSystem(Machine& m) : m_(m) {}

  // Mounts the configured drives; the current drive becomes the first mounted one.
  void reset();

  uint8_t current_drive() const { return current_drive_; }  // 0 = A
  void set_current_drive(uint8_t drive);
  bool drive_valid(uint8_t drive) const;
  // The current directory of a drive as Get Current Directory gives it: no drive, no leading
  // backslash ("" at the root, "TV4DEMO", "A\B").
  std::string current_dir(uint8_t drive) const;

  // The full DOS path of a guest path ("C:\TV4DEMO\FILE.TXT"): 0, or DOS's error code.
  uint16_t full_path(const std::string& guest, std::string& out) const;
  // Change Current Directory (also used by --cwd).
  uint16_t change_dir(const std::string& guest);
  // The whole contents of a file, for the program loader: 0, or 2, 3, 5, 15.
  uint16_t load_file(const std::string& guest, std::vector<uint8_t>& data, std::string& full) const;

  // Handles of a process: a new process inherits its parent's open handles (or gets the standard
  // devices when it has no parent); an ending process's handles are closed.
  void process_started(uint16_t psp, uint16_t parent_psp);
  void process_ended(uint16_t psp);
  // Write to a handle of the current process (Display Output writes to handle 1).
  uint16_t write(uint16_t handle, const uint8_t* data, uint16_t n, uint16_t& written);

 private:
  std::string host_path_of(const std::string& full) const;

  Machine& m_;
  uint8_t current_drive_ = 0;
  std::string cwd_[26];
};

}  // namespace dospc
