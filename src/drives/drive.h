// What DOS's file services ask of a drive: one interface, two backends (a host directory,
// host_drive.cpp; a FAT disk image, fat_image.cpp). Directories and entries are named by keys
// the backend hands out (a host path, a place in the image); DOS's names, paths, handles and
// error codes stay in FileSystem.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_records.h"  // the file attributes
#include "platform/dos_result.h"

namespace dospc {

// A visible directory entry as DOS shows it.
struct DosEntry {
  std::string name;  // 8.3 ("FILE.TXT")
  std::string host;  // the backend's key: for a directory, the key of the directory itself
  uint8_t attr = 0;
  uint32_t size = 0;  // as the directory holds it: for a file open for writing, its size when it
                      // was last closed or committed
  uint16_t time = 0, date = 0;
  uint64_t where = 0;  // the image backend: the entry's byte offset in the image
  uint32_t slot = 0;   // its place in the directory: slots keep their entries while they exist
};

// Get Disk Free Space's answer.
struct DiskSpace {
  uint16_t sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, total_clusters = 0;
};

// The most entries a directory of a FAT disk may have: Find Next numbers them in 16 bits, so a
// longer one is damaged, and it is read no further.
constexpr uint32_t kMaxFatDirEntries = 65536;

// An open file of a drive.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  virtual bool size(uint32_t& out) = 0;
  // Up to n bytes from pos: the count (0 at or past the end), or -1 for an error.
  virtual int64_t read(uint32_t pos, uint8_t* data, uint32_t n) = 0;
  // n bytes at pos, fewer when the disk is full: the count, or -1 for an error.
  virtual int64_t write(uint32_t pos, const uint8_t* data, uint32_t n) = 0;
  // Sets the file's end at `end`, growing it as far as the disk allows: the new size, or -1.
  virtual int64_t truncate(uint32_t end) = 0;
  virtual bool times(uint16_t& time, uint16_t& date) = 0;
  virtual bool stamp(uint16_t time, uint16_t date) = 0;  // the modification time
  // Whether e (found by the file's name) is still this open file: its name may since stand for
  // another.
  virtual bool is(const DosEntry& e) = 0;
  // What was written goes into the directory entry (its size, as listings show it), as closing
  // the file does.
  virtual bool commit() = 0;
};

class Drive {
 public:
  virtual ~Drive() = default;

  // Asked during long work (a directory read, a long chain): true when the machine is stopping
  // the guest. The work then ends as failed, so that a stop never waits for it.
  void set_stop(std::function<bool()> stopping) { stopping_ = std::move(stopping); }

  virtual std::string root() const = 0;
  // The host may have changed what the drive holds since the last look: what the drive keeps of
  // it is checked again before it is used next. DOS's calls begin with it.
  virtual void refresh() {}

  // Which names a scan hands out in full (every name when it is empty).
  using NameFilter = std::function<bool(const std::string& name)>;
  // Takes one entry of a scan: false when the scan has gone far enough.
  using Visit = std::function<bool(const DosEntry& e)>;
  // The visible entries of a directory, without "." and "..", from slot `from` on in the order of
  // their slots, each whose name `wanted` takes given to `visit` in full, until visit says enough.
  // A host directory's slots begin sorted by name, an image's are its entries in their order; a
  // new entry takes a free slot or the next one. False when the directory cannot be read (gone,
  // damaged, or the machine stopping) before visit said enough.
  virtual bool scan(const std::string& dir, uint32_t from, const NameFilter& wanted, const Visit& visit) = 0;
  // Every visible entry of a directory (scan from the first slot).
  std::vector<DosEntry> list(const std::string& dir);
  // The entry named name (8.3, upper case) in dir.
  virtual std::optional<DosEntry> find(const std::string& dir, const std::string& name);
  // The key of the directory named name (8.3, upper case) in dir: none when there is no such
  // directory. What a path's directories need, without the entries' details.
  virtual std::optional<std::string> subdir(const std::string& dir, const std::string& name);
  // The time a directory carries in its "." and ".." entries: false when it is gone.
  virtual bool dir_time(const std::string& dir, uint16_t& time, uint16_t& date) = 0;
  // The volume label, as Find First shows it: none when the drive has none.
  virtual std::optional<DosEntry> label() { return std::nullopt; }
  // The disk's boot sector (512 bytes into out), for a drive that has one: a disk image has, a
  // host directory has not.
  virtual bool boot_sector(uint8_t* /*out*/) { return false; }
  // The operations fail with access denied whatever the cause (a directory that is not empty
  // included).
  virtual DosResult<> make_dir(const std::string& dir, const std::string& name) = 0;
  virtual DosResult<> remove_dir(const std::string& parent, const DosEntry& dir) = 0;
  virtual DosResult<> remove(const std::string& dir, const DosEntry& file) = 0;
  // Renames e (in from_dir) to name in to_dir: e's key afterwards.
  virtual DosResult<std::string> rename(const std::string& from_dir, const DosEntry& e, const std::string& to_dir,
                                        const std::string& name) = 0;
  // Read-only, hidden, system and archive as given.
  virtual DosResult<> set_attributes(const DosEntry& e, uint8_t attr) = 0;
  // Opens a file with DOS access 0 (read), 1 (write) or 2 (both): nullptr when it cannot (a host
  // object that is no regular file included).
  virtual std::unique_ptr<DriveFile> open(const DosEntry& file, uint8_t access) = 0;
  // Creates name in dir, or empties `existing` (that entry of dir), with Create File's
  // attributes (read-only, hidden, system; archive is added); key is the file's key.
  virtual std::unique_ptr<DriveFile> create(const std::string& dir, const std::string& name, const DosEntry* existing,
                                            uint8_t attr, std::string& key) = 0;
  virtual void space(DiskSpace& out) = 0;

 protected:
  bool stopping() const { return stopping_ && stopping_(); }

 private:
  std::function<bool()> stopping_;
};

// Where a host path to be mounted meets one mounted already: the same directory or image (same
// device and inode), or one inside the other as the guest would reach it (the deeper path's real
// path runs through the other directory).
enum class MountOverlap : uint8_t { Apart, Same, Inside, Holds };
// How `path` stands to `mounted`: Inside when path lies in the directory mounted, Holds when the
// directory path holds mounted.
MountOverlap mount_overlap(const std::string& path, const std::string& mounted);

}  // namespace dospc
