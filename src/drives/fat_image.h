// A FAT12 or FAT16 disk image as a drive: floppy images and unpartitioned hard disk images,
// read and written in place through one host file.
//
// Layout (all from the boot sector's BIOS parameter block): reserved sectors (the boot sector
// first), the FAT copies, the root directory of a fixed number of 32-byte entries, then the data
// area of clusters numbered from 2. Fewer than 4,085 clusters make a FAT12 (entries of 12 bits,
// two in three bytes), up to 65,524 a FAT16. Every field is checked before use, every offset lies
// inside the image, and every walk along a cluster chain stops after as many steps as the disk
// has clusters: a chain that loops, leaves the disk or meets a bad cluster is an error.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drives/drive.h"

namespace dospc {

class FatImage final : public Drive {
 public:
  // Opens the image at path (read-only, or for writing): nullptr, with a message in error, when
  // the file is no FAT12 or FAT16 image we can use. key_prefix starts every key this drive
  // hands out ("A:"), so that keys of different drives never meet.
  static std::unique_ptr<FatImage> open(const std::string& path, bool read_only, const std::string& key_prefix,
                                        std::string& error);
  ~FatImage() override;
  FatImage(const FatImage&) = delete;
  FatImage& operator=(const FatImage&) = delete;

  bool fat16() const { return fat16_; }
  uint32_t cluster_bytes() const { return sectors_per_cluster_ * 512; }
  uint32_t cluster_count() const { return clusters_; }

  std::string root() const override;
  std::vector<DosEntry> list(const std::string& dir) override;
  bool dir_time(const std::string& dir, uint16_t& time, uint16_t& date) override;
  std::optional<DosEntry> label() override;
  bool boot_sector(uint8_t* out) override {
    std::string error;
    return read_boot_sector(out, error);
  }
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

 private:
  class File;
  struct Slot {
    uint64_t where;  // the entry's byte offset in the image
    DirEntry e;
  };

  FatImage() = default;
  bool mount(const std::string& path, bool read_only, std::string& error);
  // The steps of mount: the host file (a regular file), its boot sector (a jump, 55h AAh), the
  // geometry its parameter block gives (checked against the file), the FAT read into memory.
  bool open_image(const std::string& path, bool read_only, std::string& error);
  bool read_boot_sector(uint8_t* boot, std::string& error) const;
  bool take_geometry(const uint8_t* boot, std::string& error);
  bool load_fat(std::string& error);
  uint64_t fat_bytes() const;  // what one FAT's entries take

  // --- the FAT, held in memory and written through to every copy ---
  uint32_t entry(uint32_t cluster) const;
  bool set_entry(uint32_t cluster, uint32_t value);
  bool end_mark(uint32_t value) const { return value >= (fat16_ ? 0xFFF8u : 0xFF8u); }
  uint32_t eoc() const { return fat16_ ? 0xFFFFu : 0xFFFu; }
  bool valid_cluster(uint32_t c) const { return c >= 2 && c < clusters_ + 2; }
  // The clusters of the chain from first (none for 0): false for a chain that is broken.
  bool chain(uint32_t first, std::vector<uint32_t>& out) const;
  uint32_t allocate();  // a free cluster, zeroed and marked as a chain's end; 0: the disk is full
  bool release_chain(uint32_t first);
  uint32_t free_count() const;

  // --- the image's bytes ---
  uint64_t cluster_offset(uint32_t c) const;
  bool read_at(uint64_t off, void* data, size_t n) const;
  bool write_at(uint64_t off, const void* data, size_t n);
  bool zero_cluster(uint32_t c);

  // --- directories: 0 is the root, anything else a subdirectory's first cluster ---
  bool dir_of(const std::string& key, uint32_t& dir) const;
  std::string dir_key(uint32_t dir) const;
  std::string file_key(uint64_t where) const;
  bool slots(uint32_t dir, std::vector<Slot>& out) const;
  // A free entry of dir, growing a subdirectory by a cluster when it is full; 0: none.
  uint64_t free_slot(uint32_t dir);
  uint64_t add_entry(uint32_t dir, const DirEntry& e);
  // Marks the entry at where deleted, with the long-name entries just before it in dir.
  bool delete_entry(uint32_t dir, uint64_t where);
  bool open_at(uint64_t where) const;
  static void stamp_now(DirEntry& e);

  int fd_ = -1;
  bool read_only_ = true;
  std::string prefix_;
  uint64_t image_bytes_ = 0;
  uint32_t sectors_per_cluster_ = 0, reserved_ = 0, fats_ = 0, root_entries_ = 0, fat_sectors_ = 0;
  uint32_t root_start_ = 0, data_start_ = 0, clusters_ = 0;
  bool fat16_ = false;
  std::vector<uint8_t> fat_;
  uint32_t next_free_ = 2;
  uint64_t generation_ = 0;  // counts changes of the FAT
  std::set<File*> open_;
};

}  // namespace dospc
