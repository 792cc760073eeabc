// What can be mounted and how: one view of each host object (a second letter on a mounted
// directory or image, or on what lies inside or around it, is no drive), read-only host
// directories, partitioned disk images (made with mkfs.fat --offset and a hand-written MBR,
// checked with mtools and fsck.fat), FAT16 images up to 2 GiB.
#include <gtest/gtest.h>

#include <fstream>

#include "drives/fat_image.h"
#include "fs_support.h"
#include "support/images.h"

namespace fs_test {
namespace {

TEST(Mounts, OneViewOfEachHostObject) {
  TempDir t;
  const fs::path dir = t.dir("dir"), sub = t.dir("dir/sub"), other = t.dir("other");
  const fs::path image = t.path() / "dir" / "disk.img";
  ASSERT_EQ(shell("mkfs.fat -C " + shell_quote(image.string()) + " 1440 >/dev/null").status, 0);
  const struct {
    const char* name;
    std::vector<std::pair<char, fs::path>> dirs;
    std::vector<char> valid;  // of C and D
  } cases[] = {
      {"apart", {{'C', dir}, {'D', other}}, {'C', 'D'}},
      {"the same directory", {{'C', dir}, {'D', dir}}, {'C'}},
      {"one inside the other", {{'C', dir}, {'D', sub}}, {'C'}},
      {"one holding the other", {{'C', sub}, {'D', dir}}, {'C'}},
      {"through a link", {{'C', dir}, {'D', t.link("to-sub", sub.string())}}, {'C'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dospc::Machine m(config(c.dirs));
    run(m, [&] {
      for (char letter : {'C', 'D'}) {
        const bool want = std::find(c.valid.begin(), c.valid.end(), letter) != c.valid.end();
        EXPECT_EQ(dos_get_disk_free_space(uint8_t(letter - 'A' + 1)).sectors_per_cluster != 0xFFFF, want) << letter;
      }
    });
  }
  // An image inside a mounted directory: the lower letter shows it; the machine's own drive is
  // left out of the rule (it is read-only, and a directory holding it may be mounted).
  dospc::MachineConfig cfg = image_config('A', image, true, {{'C', dir}});
  cfg.drives['Z'].host_dir = sub.string();
  cfg.drives['Z'].system = true;
  cfg.drives['Z'].read_only = true;
  dospc::Machine m(cfg);
  run(m, [&] {
    EXPECT_NE(dos_get_disk_free_space(1).sectors_per_cluster, 0xFFFF);
    EXPECT_EQ(dos_get_disk_free_space(3).sectors_per_cluster, 0xFFFF);
    EXPECT_NE(dos_get_disk_free_space(26).sectors_per_cluster, 0xFFFF);
  });
}

TEST(Mounts, AReadOnlyHostDirectoryTakesNoChange) {
  TempDir t;
  const fs::path c = t.dir("c");
  t.file("c/FILE.TXT", "file");
  t.dir("c/SUB");
  const auto before = tree(c);
  dospc::MachineConfig cfg = config({{'C', c}});
  cfg.drives['C'].read_only = true;
  dospc::Machine m(cfg);
  run(m, [&] {
    uint16_t h = 0;
    auto error = [](DosStatus s) { return s.ok ? 0 : s.error; };
    EXPECT_EQ(dos_read_all("FILE.TXT"), "file");
    EXPECT_EQ(error(dos_open_file("FILE.TXT", kOpenWrite, &h)), 5);
    EXPECT_EQ(error(dos_create_file("NEW.TXT", 0, &h)), 5);
    EXPECT_EQ(error(dos_create_file("FILE.TXT", 0, &h)), 5);
    EXPECT_EQ(error(dos_delete_file("FILE.TXT")), 5);
    EXPECT_EQ(error(dos_rename("FILE.TXT", "OTHER.TXT")), 5);
    EXPECT_EQ(error(dos_create_subdirectory("NEWDIR")), 5);
    EXPECT_EQ(error(dos_remove_subdirectory("SUB")), 5);
    EXPECT_EQ(error(dos_set_attributes("FILE.TXT", kAttrHidden)), 5);
    EXPECT_EQ(dos_get_disk_free_space(3).free_clusters, 0u);
  });
  EXPECT_EQ(tree(c), before);
  EXPECT_EQ(slurp(c / "FILE.TXT"), "file");
}

// A disk of 40 MB: partition 1 a FAT16 of 16 MB at sector 2048; partition 2 an extended one
// whose logical partition (5) is a FAT12 of 4 MB; a Linux partition between them in slot 3.
struct PartitionedDisk {
  TempDir t;
  fs::path image = t.path() / "disk.img";
  static constexpr uint32_t kFirst = 2048, kFirstSectors = 32768, kExtended = 36864, kExtendedSectors = 40960;
  static constexpr uint32_t kLogical = kExtended + 2048, kLogicalSectors = 8192;
  PartitionedDisk() {
    std::ofstream(image).close();
    fs::resize_file(image, uint64_t(kExtended + kExtendedSectors) * 512);
    tv4test::write_mbr(image, {{0x06, kFirst, kFirstSectors}, {0x05, kExtended, kExtendedSectors}, {0x83, 34816, 2048}});
    tv4test::write_mbr(image, {{0x01, 2048, kLogicalSectors}}, uint64_t(kExtended) * 512);
    format(kFirst, kFirstSectors, "-F 16");
    format(kLogical, kLogicalSectors, "-F 12");
    mtools("mcopy", at(kFirst), shell_quote(t.file("one.txt", "first partition").string()) + " ::ONE.TXT");
    mtools("mcopy", at(kLogical), shell_quote(t.file("five.txt", "logical partition").string()) + " ::FIVE.TXT");
  }
  void format(uint32_t start, uint32_t sectors, const std::string& fat) const {
    ASSERT_EQ(shell("mkfs.fat " + fat + " --offset " + std::to_string(start) + " " + shell_quote(image.string()) + " " +
                    std::to_string(sectors / 2) + " >/dev/null 2>&1")
                  .status,
              0);
  }
  // The image as mtools names a partition: IMAGE@@OFFSET.
  fs::path at(uint32_t start) const { return image.string() + "@@" + std::to_string(uint64_t(start) * 512); }
  // fsck.fat of a partition, copied out.
  std::string fsck(uint32_t start, uint32_t sectors) const {
    const fs::path part = t.path() / "part.img";
    std::ifstream in(image, std::ios::binary);
    in.seekg(std::streamoff(uint64_t(start) * 512));
    std::string bytes(size_t(sectors) * 512, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    tv4test::write_file(part, bytes);
    return fsck_problems(part);
  }
};

TEST(Mounts, APartitionedDiskImage) {
  PartitionedDisk d;
  const struct {
    uint8_t partition;
    const char* file;
    const char* text;
    uint32_t start, sectors;
  } cases[] = {
      {0, "ONE.TXT", "first partition", d.kFirst, d.kFirstSectors},  // the first FAT partition
      {1, "ONE.TXT", "first partition", d.kFirst, d.kFirstSectors},
      {5, "FIVE.TXT", "logical partition", d.kLogical, d.kLogicalSectors},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.partition));
    const std::string mbr = slurp(d.image).substr(0, 512);
    dospc::MachineConfig cfg = image_config('A', d.image, false, {}, "A:\\");
    cfg.drives['A'].partition = c.partition;
    dospc::Machine m(cfg);
    const std::string name = "W" + std::to_string(c.partition) + ".TXT";
    run(m, [&] {
      EXPECT_EQ(dos_read_all(c.file), c.text);
      EXPECT_EQ(dos_make(name.c_str(), "written"), 0u);
    });
    EXPECT_EQ(mtools("mtype", d.at(c.start), "::" + name), "written");
    EXPECT_EQ(d.fsck(c.start, c.sectors), "");
    EXPECT_EQ(slurp(d.image).substr(0, 512), mbr);
  }
  const struct {
    unsigned partition;
    const char* reason;
  } refused[] = {{2, "has no partition 2"},  // the extended one holds partitions, it is none
                 {3, "has a partition 3 that has no FAT boot sector"},
                 {4, "has no partition 4"},
                 {6, "has no partition 6"}};
  for (const auto& r : refused) {
    std::string error;
    EXPECT_FALSE(dospc::FatImage::open(d.image.string(), true, "A:", error, r.partition));
    EXPECT_NE(error.find(r.reason), std::string::npos) << r.partition << ": " << error;
  }
  // A table of no FAT partition.
  tv4test::write_mbr(d.image, {{0x83, 2048, 32768}});
  std::string error;
  EXPECT_FALSE(dospc::FatImage::open(d.image.string(), true, "A:", error));
  EXPECT_NE(error.find("without a FAT12 or FAT16 partition"), std::string::npos) << error;
}

TEST(Mounts, AFat16ImageOfTwoGigabytes) {
  TempDir t;
  const fs::path image = t.path() / "big.img";
  std::ofstream(image).close();
  fs::resize_file(image, 2047ull << 20);  // sparse
  ASSERT_EQ(shell("mkfs.fat -F 16 " + shell_quote(image.string()) + " >/dev/null").status, 0);
  ASSERT_EQ(tv4test::fat_geometry(image).sectors_per_cluster, 64u);  // 32 KiB clusters
  const std::string data(60000, 'd');
  dospc::Machine m(image_config('A', image, false, {}, "A:\\"));
  run(m, [&] {
    ASSERT_TRUE(dos_create_subdirectory("SUB").ok);
    EXPECT_EQ(dos_make("SUB\\DATA.BIN", data), 0u);
    EXPECT_TRUE(dos_read_all("SUB\\DATA.BIN") == data);
    const DiskFreeSpace free = dos_get_disk_free_space(1);
    EXPECT_EQ(free.sectors_per_cluster, 64u);
    EXPECT_GT(free.free_clusters, 65000u);
  });
  EXPECT_TRUE(mtools("mtype", image, "::SUB/DATA.BIN") == data);
  EXPECT_EQ(fsck_problems(image), "");
}

}  // namespace
}  // namespace fs_test
