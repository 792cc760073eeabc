#include "support/images.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/process.h"

namespace tv4test {

namespace {

uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

std::string bytes_le(uint32_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
  return out;
}

std::string read_at(const fs::path& file, uint64_t offset, size_t n) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(std::streamoff(offset));
  std::string out(n, '\0');
  in.read(out.data(), std::streamsize(n));
  return out;
}

}  // namespace

void patch_file(const fs::path& file, uint64_t offset, const std::string& bytes) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) throw std::runtime_error("cannot open " + file.string());
  f.seekp(std::streamoff(offset));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

FatGeometry fat_geometry(const fs::path& image, uint64_t offset) {
  const std::string boot = read_at(image, offset, 512);
  FatGeometry g;
  g.sectors_per_cluster = uint8_t(boot[13]);
  g.reserved = le(boot, 14, 2);
  g.fats = uint8_t(boot[16]);
  g.root_entries = le(boot, 17, 2);
  g.total = le(boot, 19, 2) ? le(boot, 19, 2) : le(boot, 32, 4);
  g.fat_sectors = le(boot, 22, 2);
  g.clusters = g.sectors_per_cluster ? uint32_t((g.total - g.data_start()) / g.sectors_per_cluster) : 0;
  return g;
}

std::string dir_entry(const std::string& fcb_name, uint8_t attr, uint16_t cluster, uint32_t size) {
  std::string e = fcb_name.substr(0, 11);
  e.resize(11, ' ');
  e += char(attr);
  e += std::string(10, '\0');
  e += bytes_le(0, 2) + bytes_le((1 << 5) | 1, 2);  // 00:00, 1 January 1980
  return e + bytes_le(cluster, 2) + bytes_le(size, 4);
}

FatGeometry chained_fat16(const fs::path& image, uint64_t bytes, unsigned sectors_per_cluster, uint32_t files,
                          uint32_t filled) {
  fs::remove(image);
  std::ofstream(image).close();
  fs::resize_file(image, bytes);
  ProcessResult r = shell("mkfs.fat -F 16 -s " + std::to_string(sectors_per_cluster) + " " +
                          shell_quote(image.string()) + " 2>&1");
  if (r.status != 0) throw std::runtime_error("mkfs.fat: " + r.out);
  const FatGeometry g = fat_geometry(image);
  std::string fat(size_t(g.fat_sectors) * 512, '\0');
  auto put = [&](uint32_t c, uint32_t v) {
    fat[size_t(c) * 2] = char(v);
    fat[size_t(c) * 2 + 1] = char(v >> 8);
  };
  put(0, 0xFFF8);
  put(1, 0xFFFF);
  for (uint32_t c = 2; c < g.clusters + 2; ++c) put(c, c + 1 < g.clusters + 2 ? c + 1 : 0xFFFF);
  for (uint32_t k = 0; k < g.fats; ++k) patch_file(image, (g.reserved + uint64_t(k) * g.fat_sectors) * 512, fat);
  patch_file(image, g.root_start() * 512, dir_entry("D", 0x10, 2, 0));
  // D's entries: "." and "..", then the files, in its first clusters; then the filled ones.
  std::string entries = dir_entry(".", 0x10, 2, 0) + dir_entry("..", 0x10, 0, 0);
  for (uint32_t i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "X%07uTXT", unsigned(i % 10000000));
    entries += dir_entry(name, 0x20, 0, 0);
  }
  patch_file(image, g.cluster_at(2), entries);
  const uint64_t cluster_bytes = uint64_t(g.sectors_per_cluster) * 512;
  const uint32_t first = 2 + uint32_t((entries.size() + cluster_bytes - 1) / cluster_bytes);
  std::string full;
  for (size_t i = 0; filled && i < cluster_bytes / 32; ++i) full += dir_entry("FULL    DAT", 0x20, 0, 0);
  std::string run;
  for (uint32_t c = first; c < first + filled && c < g.clusters + 2; ++c) run += full;
  if (!run.empty()) patch_file(image, g.cluster_at(first), run);
  return g;
}

void write_mbr(const fs::path& image, const std::vector<Partition>& parts, uint64_t at) {
  std::string mbr(512, '\0');
  for (size_t k = 0; k < parts.size() && k < 4; ++k) {
    std::string e(16, '\0');
    e[4] = char(parts[k].type);
    e.replace(8, 4, bytes_le(parts[k].start, 4));
    e.replace(12, 4, bytes_le(parts[k].sectors, 4));
    mbr.replace(446 + 16 * k, 16, e);
  }
  mbr[510] = char(0x55);
  mbr[511] = char(0xAA);
  patch_file(image, at, mbr);
}

}  // namespace tv4test
