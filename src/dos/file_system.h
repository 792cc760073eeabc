// DOS's file system: drives (host directories or disk images, behind drive.h), DOS paths,
// handles and devices, search.
//
// paths.cpp           drives, paths and lookup, directories, Get Disk Free Space
// files.cpp           the system file table, job file tables, devices, file services
// search.h/.cpp       Find First / Find Next: the state in the DTA, name templates (Searches)
// space.h/.cpp        free space of drives with a fixed figure (SpaceAccount)
// fcb.cpp             files opened through FCBs (and the FCB services)
// ioctl.cpp           device information, removable and remote drives (and IOCTL)
// truename.cpp        the full name Truename gives a path (and 60h)
//
// It needs guest memory (the job file tables, the DTA), the configuration and the current
// process; the character devices (CON, CLOCK$) and DOS's critical-error handler are attached to
// it, and without them a device reads as empty and a drive that cannot be used fails the call.
//
// A guest never reaches anything outside a mounted drive: every directory and entry is one its
// drive listed, and ".." stops at the root. On a host directory, symbolic links are neither
// listed nor followed, and a host file with more than one hard link (it may have a name outside
// the mount) is read-only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/char_device.h"
#include "dos/critical_error.h"
#include "dos/machine_config.h"
#include "dos/search.h"
#include "dos/space.h"
#include "drives/drive.h"
#include "drives/names.h"
#include "platform/dos_result.h"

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
enum class Device : uint8_t { Free, File, Nul, Con, Clock };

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
  bool written = false;    // written to since it was opened
  bool raw = false;        // a device in binary mode (4401h)
  uint16_t fcb_owner = 0;  // opened through an FCB: the prefix of the program that did
  uint16_t fcb_serial = 0; // and the number its FCB holds, so that a stale FCB is known
};

class FileSystem {
 public:
  // current_psp: the prefix of the running process, 0 when none runs.
  FileSystem(Memory& mem, const MachineConfig& config, std::function<uint16_t()> current_psp);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Mounts the configured drives; the current drive becomes the first mounted one. Closes every
  // file and puts the standard devices in the system file table.
  void reset();

  // The driver of a character device (CON, CLOCK$); none: it reads as empty and takes writes.
  void attach(Device d, CharDevice* driver);
  // DOS's critical-error handler, asked about a drive that is not ready or write-protected until
  // it answers other than Retry or the drive can be used. None: the call fails as for Ignore.
  std::function<CriticalAnswer(uint8_t drive, CriticalError what)> on_critical_error;
  // Whether the machine is stopping the guest: long work of a drive then ends early. Set before
  // the first drive is mounted.
  std::function<bool()> should_stop;
  // A DOS call begins: each drive looks again at what it keeps of the host when the call first
  // uses it.
  void new_call() { ++call_; }

  // --- drives and paths (paths.cpp) ---
  uint8_t current_drive() const { return current_drive_; }  // 0 = A
  // Select Disk: an unmounted drive leaves the current one alone.
  void set_current_drive(uint8_t drive);
  bool drive_valid(uint8_t drive) const;
  // A drive as DOS's calls number it, 0 the current drive and 1 A: the drive (0 = A), or none for
  // a number that names no mounted drive.
  std::optional<uint8_t> numbered_drive(uint8_t number) const;
  // The number of drive letters Select Disk reports: at least 5, up to the last mounted one.
  uint8_t drive_count() const;
  // The current directory of a drive as Get Current Directory gives it: no drive, no leading
  // backslash ("" at the root, "TV4DEMO", "A\B").
  std::string current_dir(uint8_t drive) const;

  // Takes a guest path apart: fails with invalid drive, or path not found for a bad directory part.
  DosResult<DosPath> parse(const std::string& guest) const;
  // The full DOS path of a guest path ("C:\TV4DEMO\FILE.TXT").
  DosResult<std::string> full_path(const std::string& guest) const;
  // The name Truename (60h) gives a guest path (truename.cpp).
  DosResult<std::string> true_name(const std::string& guest) const;
  // The drive behind a mounted letter (0 = A), or nullptr.
  Drive* drive(uint8_t drive) const;
  // The directory key of p's directory part: fails with path not found.
  DosResult<std::string> find_dir(const DosPath& p) const;
  // The visible entries of a directory of a drive.
  std::vector<DosEntry> list_dir(uint8_t drive, const std::string& dir) const;
  std::optional<DosEntry> lookup(uint8_t drive, const std::string& dir, const std::string& name) const;
  // The entry a path names: its name made canonical, its directory found, the entry looked up
  // there. Fails with file not found (no 8.3 name, or no such entry) or path not found.
  struct Found {
    std::string dir;   // the directory's key
    std::string name;  // the canonical 8.3 name
    DosEntry entry;
  };
  DosResult<Found> find_entry(const DosPath& p) const;
  // The device a last component names (NUL, CON, AUX, PRN, CLOCK$, with any extension), or Free.
  static Device device_named(const std::string& last);

  // A disk access on a drive that is not ready brings up the critical-error prompt until the
  // user retries with the drive ready or gives up: ok when the access may go on, otherwise the
  // call's error (fail on INT 24h for Fail and Abort; after Abort the program has ended).
  DosResult<> ready(uint8_t drive);
  bool writable(uint8_t drive) const;
  // A disk image mounted write-protected.
  bool write_protected(uint8_t drive) const;
  // Before a change to a drive: access denied for a read-only drive; for a write-protected disk,
  // what the critical-error prompt decides (fail on INT 24h, or write-protected for Ignore under
  // DOS 2).
  DosResult<> may_write(uint8_t drive);

  // Change Current Directory (also used by --cwd): fails with path not found (invalid drive).
  DosResult<> change_dir(const std::string& guest);
  DosResult<> change_dir(const DosPath& p);
  DosResult<> make_dir(const DosPath& p);    // path not found, access denied
  DosResult<> remove_dir(const DosPath& p);  // path not found, access denied, current directory
  // Get Disk Free Space of a drive as DOS numbers it (0 = default, 1 = A): none for an invalid drive.
  std::optional<DiskSpace> disk_space(uint8_t number) const;

  // --- handles and files (files.cpp) ---
  // Handles of a process: a new process inherits its parent's open handles (or gets the standard
  // devices when it has no parent); an ending process's handles are closed.
  void process_started(uint16_t psp, uint16_t parent_psp);
  void process_ended(uint16_t psp);
  // The guest was stopped: every open file is closed, and those it created and still had open
  // are removed, being unfinished. Files that existed before and were only opened keep what was
  // written to them, as a program that ended would leave them.
  void abandon_open_files();
  // A program file for the loader, as far as the loader uses it (program_extent). Fails with file
  // or path not found, access denied, invalid drive.
  struct ProgramFile {
    std::vector<uint8_t> data;
    std::string full;  // its full DOS path
  };
  DosResult<ProgramFile> load_file(const std::string& guest);

  // Create File (3Ch): the handle, opened with `mode`. Without `replace` an existing file is not
  // emptied: file exists (Create New File). The handle and its system file table entry are taken
  // before the disk is touched, so that a call that cannot have them leaves every file alone.
  DosResult<uint16_t> create(const DosPath& p, uint16_t attr, uint8_t mode = 2, bool replace = true);
  DosResult<uint16_t> open(const DosPath& p, uint8_t mode);     // 3Dh: the handle
  DosResult<> close(uint16_t handle);                           // 3Eh
  DosResult<uint16_t> read(uint16_t handle, uint8_t* data, uint16_t n);  // 3Fh: the bytes read
  // Write to a handle of the current process (Display Output writes to handle 1): the bytes
  // written. n = 0 truncates a file at its position. A full drive takes fewer bytes and reports
  // no error.
  DosResult<uint16_t> write(uint16_t handle, const uint8_t* data, uint16_t n);
  DosResult<> remove(const DosPath& p);                                       // 41h
  DosResult<uint32_t> seek(uint16_t handle, uint8_t origin, uint32_t offset);  // 42h: the position
  DosResult<uint16_t> get_attributes(const DosPath& p);                       // 4300h
  DosResult<> put_attributes(const DosPath& p, uint16_t attr);                // 4301h
  DosResult<uint16_t> duplicate(uint16_t handle);                             // 45h: the copy
  DosResult<> force_duplicate(uint16_t source, uint16_t target);              // 46h
  DosResult<> rename(const DosPath& from, const DosPath& to);                 // 56h
  struct Stamp {
    uint16_t time = 0, date = 0;
  };
  DosResult<Stamp> file_time(uint16_t handle);                                // 5700h
  // DOS's clock, as a directory entry holds a time (two-second steps) and a date: the time a file
  // made or written to gets when it is closed, and a device's. The host's time when unset.
  std::function<Stamp()> clock_now;
  DosResult<> set_file_time(uint16_t handle, Stamp stamp);                    // 5701h
  // The system file table entry behind a handle of the current process, or nullptr.
  OpenFile* file_of(uint16_t handle);
  // The system file table as it stands (indexes are what job file tables hold).
  const std::vector<OpenFile>& open_files() const { return files_; }
  // Reading and writing an open file at its position (a full drive takes fewer bytes).
  DosResult<uint16_t> read_file(OpenFile& f, uint8_t* data, uint16_t n);
  DosResult<uint16_t> write_file(OpenFile& f, const uint8_t* data, uint16_t n);
  // A drive that exists but is not ready (--not-ready).
  bool not_ready(uint8_t drive) const;

  // --- IOCTL (ioctl.cpp) ---
  // The device information word of an open file or device, as 4400h gives it.
  uint16_t device_info(const OpenFile& f) const;
  // Whether a drive's disk can be taken out (floppy drives A: and B:), and whether it is a drive
  // of the host's rather than a disk (a host directory: DOS sees it as a remote drive).
  bool removable(uint8_t drive) const;
  bool remote(uint8_t drive) const;

  // --- FCBs (fcb.cpp): files opened through an FCB have a system file table entry and no handle ---
  // Opens the file an FCB names (a search for `attr`'s hidden and system files): its entry.
  DosResult<uint8_t> fcb_open(const DosPath& p, uint8_t attr, uint16_t owner);
  // Creates the file, or empties it: its entry.
  DosResult<uint8_t> fcb_create(const DosPath& p, uint8_t attr, uint16_t owner);
  // The file of an opened FCB: its entry, when it still is the one the FCB opened.
  OpenFile* fcb_file(uint8_t index, uint16_t serial);
  void fcb_close(uint8_t index);

  // --- search (search.cpp): the state lives in the DTA at `dta` (Searches) ---
  DosResult<> find_first(const DosPath& p, uint8_t attr, uint32_t dta);
  DosResult<> find_next(uint32_t dta);

 private:
  // The configuration of a mounted drive (0 = A), or nullptr.
  const DriveConfig* config_of(uint8_t drive) const;
  // Whether a configured drive's directory or image is one a lower letter shows already.
  bool shows_mounted(uint8_t drive) const;
  // The drive behind a letter, refreshed once in each call.
  Drive* fresh(uint8_t drive) const;
  // Job file table of a process: address and number of entries.
  uint32_t jft_address(uint16_t psp) const;
  uint16_t jft_size(uint16_t psp) const;
  // A free system file table entry (too many open files when the table is full): its index.
  DosResult<uint8_t> new_file(OpenFile f);
  // The lowest free handle of the current process, pointing at a system file table entry.
  DosResult<uint16_t> new_handle(uint8_t index);
  // A new entry and a handle to it; the entry goes again when no handle is free.
  DosResult<uint16_t> new_open_file(OpenFile f);
  void release(uint8_t index);
  DosResult<uint16_t> open_device(Device d, const std::string& name, uint8_t mode);
  // The driver of a device, or nullptr (NUL, AUX, PRN, or a device with none attached).
  CharDevice* driver(Device d) const;
  // Asks the critical-error handler about a drive while `persists` holds: ok when the call may
  // go on, or its error.
  DosResult<> ask_critical(uint8_t drive, CriticalError what, const std::function<bool()>& persists);
  // A handle and its system file table entry, taken before a file is made: the entry stands for
  // NUL until it is filled.
  struct Slot {
    uint8_t index = 0;
    uint16_t handle = 0;
    uint16_t psp = 0;
  };
  DosResult<Slot> take_slot();
  uint16_t fill_slot(const Slot& s, OpenFile f);
  void drop_slot(const Slot& s);
  // A new system file table entry for an FCB's file: its serial number set.
  uint8_t fcb_entry(uint8_t index, OpenFile f, uint16_t owner);
  // The files the FCBs of a program that ends have open are closed.
  void close_fcb_files(uint16_t psp);
  // An open file the guest created, as the drive still holds it under its name; none for any
  // other file.
  // DOS's time now (clock_now); a file's time set as it is closed.
  Stamp now() const;
  void closed(const OpenFile& f) const;
  std::optional<Found> unfinished(const OpenFile& f) const;

  Memory& mem_;
  const MachineConfig& config_;
  std::function<uint16_t()> current_psp_;
  CharDevice* console_ = nullptr;
  CharDevice* clock_ = nullptr;
  uint8_t current_drive_ = 0;
  std::string cwd_[26];
  SpaceAccount space_;  // what the drives with a fixed free figure have left
  // Mounted on first use; a host directory's lives as long as the machine, an image's is opened
  // afresh on each start of the machine. Declared before the files that refer to them.
  mutable std::unique_ptr<Drive> drives_[26];
  mutable bool tried_[26] = {};
  uint64_t call_ = 1;                 // counts DOS calls (new_call)
  mutable uint64_t refreshed_[26] = {};  // the call each drive was last refreshed in
  std::vector<OpenFile> files_;  // the system file table
  Searches search_;  // the directories Find First / Next go through
  uint16_t fcb_serial_ = 0;
};

// A guest path at addr (traced under key), taken apart.
DosResult<DosPath> path_argument(Machine& m, Call& c, uint32_t addr, const char* key = "path");
// The path calls' first steps: the path argument, then the readiness of its drive.
DosResult<DosPath> ready_path(Machine& m, Call& c, uint32_t addr, const char* key = "path");
// The services of the three parts (each file registers its own).
void register_path_services(ServiceTable& t);
void register_handle_services(ServiceTable& t);
void register_search_services(ServiceTable& t);

}  // namespace dospc
