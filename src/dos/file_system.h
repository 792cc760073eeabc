// DOS's file system: drives (host directories or disk images, behind drive.h), DOS paths,
// handles and devices, search.
//
// dos_paths.cpp           drives, paths and lookup, directories, Get Disk Free Space
// dos_files.cpp           the system file table, job file tables, devices, file services
// dos_search.h/.cpp       Find First / Find Next: the state in the DTA, name templates (Searches)
// dos_space.h/.cpp        free space of drives with a fixed figure (SpaceAccount)
// dos_critical_error.h/.cpp  the critical-error prompt
//
// A guest never reaches anything outside a mounted drive: every directory and entry is one its
// drive listed, and ".." stops at the root. On a host directory, symbolic links are neither
// listed nor followed, and a host file with more than one hard link (it may have a name outside
// the mount) is read-only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/search.h"
#include "dos/space.h"
#include "drives/drive.h"
#include "drives/names.h"

namespace dospc {

class Machine;
struct Call;
struct ServiceTable;

// A guest path taken apart. dirs holds the directories above the last component, from the
// root, with "." and ".." applied; last is the last component as written, upper-cased.
struct DosPath {
  uint8_t drive = 0;  // 0 = A
  std::vector<std::string> dirs;
  std::string last;
  bool has_dir = false;  // the text named a directory (it held a separator)

  std::string dir_text() const;  // "A\B" ("" at the root)
  std::string full() const;      // "C:\A\B\LAST"
};

// What a system file table entry stands for.
enum class Device : uint8_t { Free, File, Nul, Con };

struct OpenFile {
  Device device = Device::Free;
  uint16_t refs = 0;       // job file table entries that point here
  std::unique_ptr<DriveFile> file;
  uint32_t position = 0;
  uint8_t mode = 0;        // as opened: access in bits 0-2, no-inherit in bit 7
  uint8_t drive = 0;
  std::string name;        // DOS name, for the trace ("CON", "C:\TV4DEMO\A.TXT")
  std::string host;        // the drive's key of the file
  bool time_set = false;   // a time given with 5701h, kept through later writes
  uint16_t time = 0, date = 0;
  bool created = false;    // made (or emptied) by Create File: unfinished while it is open
  bool written = false;    // made or written to: its time is DOS's clock's when it is closed
};

class FileSystem {
 public:
  explicit FileSystem(Machine& m);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Mounts the configured drives; the current drive becomes the first mounted one. Closes every
  // file and puts the standard devices in the system file table.
  void reset();

  // --- drives and paths (dos_paths.cpp) ---
  uint8_t current_drive() const { return current_drive_; }  // 0 = A
  // Select Disk: an unmounted drive leaves the current one alone.
  void set_current_drive(uint8_t drive);
  bool drive_valid(uint8_t drive) const;
  // The number of drive letters Select Disk reports: at least 5, up to the last mounted one.
  uint8_t drive_count() const;
  // The current directory of a drive as Get Current Directory gives it: no drive, no leading
  // backslash ("" at the root, "TV4DEMO", "A\B").
  std::string current_dir(uint8_t drive) const;

  // Takes a guest path apart: 0, or invalid drive, or path not found for a bad directory part.
  uint16_t parse(const std::string& guest, DosPath& out) const;
  // The full DOS path of a guest path ("C:\TV4DEMO\FILE.TXT"): 0, or DOS's error code.
  uint16_t full_path(const std::string& guest, std::string& out) const;
  // The drive behind a mounted letter (0 = A), or nullptr.
  Drive* drive(uint8_t drive) const;
  // The directory key of p's directory part: 0, or path not found.
  uint16_t find_dir(const DosPath& p, std::string& dir) const;
  // The visible entries of a directory of a drive.
  std::vector<DosEntry> list_dir(uint8_t drive, const std::string& dir) const;
  bool lookup(uint8_t drive, const std::string& dir, const std::string& name, DosEntry& out) const;
  // The device a last component names (NUL, CON, AUX, PRN, with any extension), or Free.
  static Device device_named(const std::string& last);

  // A disk access on a drive that is not ready brings up the critical-error prompt until the
  // user retries with the drive ready or gives up. Returns true when the access may go on;
  // otherwise err is the call's error (kErrorFailOnInt24 for Fail) and, after Abort, the program has ended.
  bool ready(uint8_t drive, uint16_t& err);
  bool writable(uint8_t drive) const;
  // A disk image mounted write-protected.
  bool write_protected(uint8_t drive) const;
  // Before a change to a drive: 0; access denied for a read-only drive; for a write-protected disk,
  // what the critical-error prompt decides (fail on INT 24h, or write-protected for Ignore under DOS 2).
  uint16_t may_write(uint8_t drive);

  // Change Current Directory (also used by --cwd): 0, or path not found (invalid drive).
  uint16_t change_dir(const std::string& guest);
  uint16_t change_dir(const DosPath& p);
  uint16_t make_dir(const DosPath& p);    // 0, or path not found, access denied
  uint16_t remove_dir(const DosPath& p);  // 0, or path not found, access denied, current directory
  // Get Disk Free Space (0 = default, 1 = A): false for an invalid drive.
  bool disk_space(uint8_t drive, DiskSpace& out) const;

  // --- handles and files (dos_files.cpp) ---
  // Handles of a process: a new process inherits its parent's open handles (or gets the standard
  // devices when it has no parent); an ending process's handles are closed.
  void process_started(uint16_t psp, uint16_t parent_psp);
  void process_ended(uint16_t psp);
  // The guest was stopped: every open file is closed, and those it created and still had open
  // are removed, being unfinished. Files that existed before and were only opened keep what was
  // written to them, as a program that ended would leave them.
  void abandon_open_files();
  // A program file for the loader, as far as the loader uses it (program_extent): 0, or file or
  // path not found, access denied, invalid drive.
  uint16_t load_file(const std::string& guest, std::vector<uint8_t>& data, std::string& full);

  uint16_t create(const DosPath& p, uint16_t attr, uint16_t& handle);   // 3Ch
  uint16_t open(const DosPath& p, uint8_t mode, uint16_t& handle);      // 3Dh
  uint16_t close(uint16_t handle);                                      // 3Eh
  uint16_t read(uint16_t handle, uint8_t* data, uint16_t n, uint16_t& got);  // 3Fh
  // Write to a handle of the current process (Display Output writes to handle 1). n = 0
  // truncates a file at its position. A full drive takes fewer bytes and reports no error.
  uint16_t write(uint16_t handle, const uint8_t* data, uint16_t n, uint16_t& written);
  uint16_t remove(const DosPath& p);                                    // 41h
  uint16_t seek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position);  // 42h
  uint16_t get_attributes(const DosPath& p, uint16_t& attr);            // 4300h
  uint16_t put_attributes(const DosPath& p, uint16_t attr);             // 4301h
  uint16_t duplicate(uint16_t handle, uint16_t& copy);                  // 45h
  uint16_t force_duplicate(uint16_t source, uint16_t target);           // 46h
  uint16_t rename(const DosPath& from, const DosPath& to);              // 56h
  uint16_t file_time(uint16_t handle, uint16_t& time, uint16_t& date);  // 5700h
  // DOS's clock now, as a directory entry holds a time (two-second steps) and a date.
  void now(uint16_t& time, uint16_t& date) const;
  uint16_t set_file_time(uint16_t handle, uint16_t time, uint16_t date);  // 5701h
  // The system file table entry behind a handle of the current process, or nullptr.
  OpenFile* file_of(uint16_t handle);

  // --- search (dos_search.cpp): the state lives in the DTA at `dta` (Searches) ---
  uint16_t find_first(const DosPath& p, uint8_t attr, uint32_t dta);
  uint16_t find_next(uint32_t dta);

 private:
  // Job file table of a process: address and number of entries.
  uint32_t jft_address(uint16_t psp) const;
  uint16_t jft_size(uint16_t psp) const;
  // A free system file table entry (too many open files when the table is full).
  uint16_t new_file(OpenFile f, uint8_t& index);
  // The lowest free handle of the current process, pointing at a system file table entry.
  uint16_t new_handle(uint8_t index, uint16_t& handle);
  void release(uint8_t index);
  uint16_t open_device(Device d, const std::string& name, uint8_t mode, uint16_t& handle);
  uint16_t read_console(uint8_t* data, uint16_t n, uint16_t& got);
  uint16_t write_console(const uint8_t* data, uint16_t n, uint16_t& written);
  bool not_ready(uint8_t drive) const;
  uint16_t write_file(OpenFile& f, const uint8_t* data, uint16_t n, uint16_t& written);

  Machine& m_;
  uint8_t current_drive_ = 0;
  std::string cwd_[26];
  SpaceAccount space_;  // what the drives with a fixed free figure have left
  // Mounted on first use; a host directory's lives as long as the machine, an image's is opened
  // afresh on each start of the machine. Declared before the files that refer to them.
  mutable std::unique_ptr<Drive> drives_[26];
  std::vector<OpenFile> files_;  // the system file table
  Searches search_;  // the directories Find First / Next go through
  std::string console_line_;  // typed but not yet read from CON
};

// Reads a guest path at addr (traced under key) and takes it apart: 0 or DOS's error code.
uint16_t path_argument(Machine& m, Call& c, uint32_t addr, DosPath& out, const char* key = "path");
// The services of the three parts (each file registers its own).
void register_path_services(ServiceTable& t);
void register_handle_services(ServiceTable& t);
void register_search_services(ServiceTable& t);

}  // namespace dospc
