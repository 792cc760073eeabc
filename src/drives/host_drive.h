// A host directory as a drive.
//
// Names: a host entry whose name fits 8.3 as it stands (after upper-casing ASCII letters, with
// non-ASCII characters in their code page 437 spelling) shows under that name; every other one
// under an alias BASENA~N.EXT (names.h), numbered per directory in the order of the host names,
// so that it does not depend on the order the host lists them, and kept for the drive's life. A
// guest's new entry gets exactly its DOS name on the host (in UTF-8). Symbolic links and what is
// neither a regular file nor a directory are not listed, and nothing is followed, so every host
// path is the mount root joined with names read from host listings or made from DOS names.
//
// Listings: each directory is read once into slots (sorted by DOS name; a removed entry frees
// its slot, a new one takes the lowest free slot or the next), kept up to date by the drive's
// own changes and by the host's, which inotify reports (or, where no watch can be had, the
// directory's times, checked once per refresh). A file's details are read when it is handed out
// and kept until the host changes it.
//
// Attributes: read-only is the host's write permission (and a file with more than one hard link
// is read-only, its other name may lie outside the mount); hidden, system and archive live in
// the extended attribute user.DOSATTRIB as the text "0x" and two hex digits of the attribute
// byte, where the host file system takes it, otherwise in memory for the drive's life. Without
// one, a file has the archive attribute and a directory none, and a name that begins with a dot
// is hidden.
//
// Sizes: a file opened for writing through the drive shows, in listings, the size it had when
// it was last closed or committed, as a DOS directory entry does; its open handles see its size.
// DOS positions are 32-bit: a host file over 4 GiB shows as 4 GiB - 1 bytes (FFFFFFFFh), and
// reads end there.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "drives/drive.h"

namespace dospc {

class HostDrive final : public Drive {
 public:
  struct Settings {
    bool xattrs = true;  // attributes in user.DOSATTRIB where the host allows; false: in memory
    bool watch = true;   // the host's changes through inotify; false: by the directories' times
  };
  explicit HostDrive(std::string root) : HostDrive(std::move(root), Settings{}) {}
  HostDrive(std::string root, Settings settings);
  ~HostDrive() override;
  HostDrive(const HostDrive&) = delete;
  HostDrive& operator=(const HostDrive&) = delete;

  std::string root() const override { return root_; }
  void refresh() override;
  bool scan(const std::string& dir, uint32_t from, const NameFilter& wanted, const Visit& visit) override;
  std::optional<DosEntry> find(const std::string& dir, const std::string& name) override;
  std::optional<std::string> subdir(const std::string& dir, const std::string& name) override;
  bool dir_time(const std::string& dir, uint16_t& time, uint16_t& date) override;
  DosResult<> make_dir(const std::string& dir, const std::string& name) override;
  DosResult<> remove_dir(const std::string& parent, const DosEntry& dir) override;
  DosResult<> remove(const std::string& dir, const DosEntry& file) override;
  DosResult<std::string> rename(const std::string& from_dir, const DosEntry& e, const std::string& to_dir,
                                const std::string& name) override;
  DosResult<> set_attributes(const DosEntry& e, uint8_t attr) override;
  std::unique_ptr<DriveFile> open(const DosEntry& file, uint8_t access) override;
  std::unique_ptr<DriveFile> create(const std::string& dir, const std::string& name, const DosEntry* existing,
                                    uint8_t attr, std::string& key) override;
  void space(DiskSpace& out) override;

  // Whether the host's changes are learnt through inotify (for the tests of both ways).
  bool watching() const { return watch_fd_ >= 0; }

 private:
  class File;
  using FileId = std::pair<dev_t, ino_t>;

  // An entry of a directory as the drive keeps it; a free slot has no host name.
  struct Slot {
    std::string host;  // the host name
    std::string name;  // the DOS name
    bool dir = false;
    // The details, read when the entry is first handed out after a change.
    bool known = false;
    uint64_t known_at = 0;  // the refresh they were read in (without a watch they last one)
    FileId id{};
    uint8_t attr = 0;  // as DOS shows it, the directory bit included
    uint64_t size = 0;
    int64_t mtime = 0;
  };
  struct Dir {
    std::string path;
    std::vector<Slot> slots;
    std::map<std::string, uint32_t> by_name;            // DOS name -> slot
    std::unordered_map<std::string, uint32_t> by_host;  // host name -> slot
    std::set<uint32_t> free;                            // free slots below slots.size()
    std::unordered_map<std::string, uint32_t> next_tail;  // alias beginning -> the next ~N to try
    int wd = -1;          // its inotify watch; -1: checked by its times
    bool reload = true;   // to be read from the host before its next use
    uint64_t checked = 0;  // the refresh its times were last compared in
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;  // without a watch: as last seen
    bool timed = false;                   // with one: mtime_ns was read (for "." and "..")
  };
  // A host entry found in a directory: its name and whether it is a directory.
  using Listed = std::pair<std::string, bool>;
  // A file open for writing: what its handles see of its size (kept here, so that each write
  // needs no look at the host) and what listings show.
  struct Writing {
    uint32_t writers = 0;
    uint32_t size = 0;     // its size now
    uint32_t listed = 0;   // its size at its last close or commit
  };

  // The directory at a host path, read and up to date: nullptr when it is gone or cannot be read.
  Dir* dir_at(const std::string& path);
  bool load(Dir& d);
  // Takes the host's entries into d: gone ones free their slots, new ones get names and slots.
  void merge(Dir& d, std::vector<Listed> found);
  void add_new(Dir& d, std::vector<Listed> found);
  uint32_t place(Dir& d, Slot s);
  void free_slot(Dir& d, uint32_t slot);
  // Forgets the directory at path and every one below it.
  void drop_dirs(const std::string& path);
  void unwatch(Dir& d);
  // After the drive's own change to d.
  void changed(Dir& d);
  // The slot of the entry whose key is path, and its directory.
  std::pair<Dir*, uint32_t> slot_of(const std::string& path);
  // The entry of a slot in full: false when it has gone (its slot is then free).
  bool details(Dir& d, uint32_t slot, DosEntry& out);
  // The events inotify has queued, taken into the directories.
  void take_events();

  // Hidden, system and archive of a file or directory as kept (fd when open, else by path).
  uint8_t stored_attributes(const std::string& path, int fd, FileId id, uint8_t fallback);
  void keep_attributes(const std::string& path, int fd, FileId id, uint8_t fallback, uint8_t attr);
  // The file's archive attribute, set by its first write (attr: its attributes when opened).
  void mark_written(int fd, FileId id, const std::string& path, uint8_t attr);

  Writing& writer_opened(FileId id, uint32_t size);
  void writer_closed(FileId id);

  std::string root_;
  Settings settings_;
  int watch_fd_ = -1;
  uint64_t epoch_ = 1;  // counts refreshes
  std::map<std::string, std::unique_ptr<Dir>> dirs_;  // by host path
  std::unordered_map<int, std::vector<Dir*>> by_watch_;
  std::map<FileId, uint8_t> attrs_;     // where no extended attribute could be kept
  std::map<FileId, Writing> writing_;  // files open for writing
};

}  // namespace dospc
