// FAT disk images for the tests, made with Debian's tools (mkfs.fat) and then shaped by hand where
// a test needs what no tool makes: crafted directories, partition tables.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tv4test {

namespace fs = std::filesystem;

// What mkfs.fat made: the geometry from its boot sector, in sectors of 512 bytes.
struct FatGeometry {
  uint32_t sectors_per_cluster = 0, reserved = 0, fats = 0, fat_sectors = 0, root_entries = 0;
  uint64_t total = 0;    // sectors
  uint32_t clusters = 0;
  uint64_t root_start() const { return reserved + uint64_t(fats) * fat_sectors; }
  uint64_t data_start() const { return root_start() + (root_entries * 32 + 511) / 512; }
  uint64_t cluster_at(uint32_t c) const { return (data_start() + uint64_t(c - 2) * sectors_per_cluster) * 512; }
};
// Reads the geometry of the FAT file system at byte `offset` of the image.
FatGeometry fat_geometry(const fs::path& image, uint64_t offset = 0);

// A 32-byte directory entry: an 8.3 name in its 11-character form, attributes, first cluster, size.
std::string dir_entry(const std::string& fcb_name, uint8_t attr, uint16_t cluster, uint32_t size);

// A sparse FAT16 image of `bytes` with clusters of `sectors_per_cluster` sectors (mkfs.fat), and
// one directory D in its root whose cluster chain runs through every cluster of the disk (in
// every FAT copy): little more than the FATs is written. D holds "." and "..", then `files`
// entries X0000000.TXT on; then `filled` more of its clusters are full of entries FULL.DAT, with
// no end marker among them.
FatGeometry chained_fat16(const fs::path& image, uint64_t bytes, unsigned sectors_per_cluster, uint32_t files,
                          uint32_t filled = 0);

// Writes bytes at offset of an existing file.
void patch_file(const fs::path& file, uint64_t offset, const std::string& bytes);

// A partition table entry: type, first sector, sectors.
struct Partition {
  uint8_t type;
  uint32_t start, sectors;
};
// A master boot record (no boot code) with up to four entries, as sector 0 of the image.
void write_mbr(const fs::path& image, const std::vector<Partition>& parts, uint64_t at = 0);

}  // namespace tv4test
