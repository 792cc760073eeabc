// The FAT image driver on its own: which images it takes (every standard floppy, FAT16 hard disk
// images) and which it refuses with a reason, free space as mtools counts it, and images whose
// FAT or directories are damaged: errors, never a hang or a byte outside the image.
#include <gtest/gtest.h>

#include <fstream>

#include "fs_support.h"
#include "drives/fat_image.h"

namespace fs_test {
namespace {

using dospc::FatImage;

struct Made {
  const char* name;
  const char* command;  // makes IMG
  bool fat16;
};

std::string made(const char* command, const fs::path& image) {
  std::string c = command;
  c.replace(c.find("IMG"), 3, shell_quote(image.string()));
  tv4test::ProcessResult r = shell(c + " 2>&1");
  EXPECT_EQ(r.status, 0) << c << ": " << r.out;
  return r.out;
}

TEST(FatImage, TakesEveryStandardFloppyAndFat16Images) {
  const Made cases[] = {
      {"160 KB", "mformat -C -i IMG -f 160 ::", false},
      {"180 KB", "mformat -C -i IMG -f 180 ::", false},
      {"320 KB", "mformat -C -i IMG -f 320 ::", false},
      {"360 KB", "mformat -C -i IMG -f 360 ::", false},
      {"720 KB", "mformat -C -i IMG -f 720 ::", false},
      {"1.2 MB", "mformat -C -i IMG -f 1200 ::", false},
      {"1.44 MB", "mformat -C -i IMG -f 1440 ::", false},
      {"2.88 MB", "mformat -C -i IMG -f 2880 ::", false},
      {"1.44 MB by mkfs.fat", "mkfs.fat -C -F 12 IMG 1440", false},
      {"FAT12 of 8 MB", "mkfs.fat -C -F 12 IMG 8192", false},
      {"FAT16 of 16 MB", "mkfs.fat -C -F 16 IMG 16384", true},
      {"FAT16 of 64 MB, 1 sector a cluster is too many: 2 KB clusters", "mkfs.fat -C -F 16 -s 4 IMG 65536", true},
      {"FAT16 with one FAT", "mkfs.fat -C -F 16 -f 1 IMG 20000", true},
  };
  for (const Made& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path img = t.path() / "disk.img";
    made(c.command, img);
    std::string error;
    std::unique_ptr<FatImage> d = FatImage::open(img.string(), true, "A:", error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->fat16(), c.fat16);
    dospc::DiskSpace s;
    d->space(s);
    EXPECT_EQ(s.bytes_per_sector, 512);
    EXPECT_EQ(uint64_t(s.free_clusters) * s.sectors_per_cluster * s.bytes_per_sector, mdir_free(img));
    EXPECT_EQ(s.total_clusters, d->cluster_count());
    EXPECT_TRUE(d->list(d->root()).empty());
  }
}

// Bytes of a fresh 1.44 MB image, changed.
std::string floppy_bytes(const TempDir& t) {
  const fs::path img = t.path() / "base.img";
  made("mformat -C -i IMG -f 1440 ::", img);
  return slurp(img);
}

void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}

TEST(FatImage, RefusesWhatIsNoImageItCanUse) {
  TempDir t;
  const std::string floppy = floppy_bytes(t);
  struct Refused {
    const char* name;
    std::string bytes;      // the file; empty: made by command
    const char* command;
    const char* reason;     // in the message
  };
  auto patched = [&](auto change) {
    std::string b = floppy;
    change(b);
    return b;
  };
  const Refused cases[] = {
      {"a text file", "hello\n", nullptr, "too small"},
      {"zeros", std::string(1474560, '\0'), nullptr, "no FAT boot sector"},
      {"no 55AA", patched([](std::string& b) { b[510] = 0; }), nullptr, "no FAT boot sector"},
      {"1024-byte sectors", "", "mkfs.fat -C -S 1024 IMG 1440", "sectors of 1024 bytes"},
      {"FAT32", "", "mkfs.fat -C -F 32 -s 1 IMG 40000", "FAT32"},
      {"cut short", floppy.substr(0, 700000), nullptr, "shorter than its boot sector says"},
      {"no FATs", patched([](std::string& b) { b[16] = 0; }), nullptr, "parameters"},
      {"3 sectors a cluster", patched([](std::string& b) { b[13] = 3; }), nullptr, "parameters"},
      {"no root entries", patched([](std::string& b) { put16(b, 17, 0); }), nullptr, "parameters"},
      {"FAT of one sector", patched([](std::string& b) { put16(b, 22, 1); }), nullptr, "FAT too small"},
      {"FATs past the end", patched([](std::string& b) { put16(b, 22, 4000); }), nullptr, "no room for data"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path img = t.path() / "x.img";
    fs::remove(img);
    if (c.command)
      made(c.command, img);
    else
      tv4test::write_file(img, c.bytes);
    std::string error;
    EXPECT_FALSE(FatImage::open(img.string(), true, "A:", error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(FatImage::open(t.path().string(), true, "A:", error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A 1.44 MB image (1 sector a cluster, data from sector 33) holding FILE.DAT of 3 clusters
// (2, 3, 4) and directory SUB (cluster 5), then damaged in its FAT.
struct Damaged {
  TempDir t;
  fs::path img = t.path() / "d.img";
  std::string content = std::string(1300, 'f');
  Damaged() {
    made("mformat -C -i IMG -f 1440 ::", img);
    tv4test::write_file(t.path() / "file.dat", content);
    mtools("mcopy", img, shell_quote((t.path() / "file.dat").string()) + " ::/FILE.DAT");
    mtools("mmd", img, "::/SUB");
  }
  // Sets a FAT12 entry in both FATs.
  void set_fat(uint32_t c, uint16_t v) {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    for (int copy = 0; copy < 2; ++copy) {
      const std::streamoff at = 512 + copy * 9 * 512 + c + c / 2;
      unsigned char b[2];
      f.seekg(at);
      f.read(reinterpret_cast<char*>(b), 2);
      uint16_t w = uint16_t(b[0] | b[1] << 8);
      w = c & 1 ? uint16_t((w & 0x000F) | (v << 4)) : uint16_t((w & 0xF000) | (v & 0xFFF));
      b[0] = uint8_t(w);
      b[1] = uint8_t(w >> 8);
      f.seekp(at);
      f.write(reinterpret_cast<char*>(b), 2);
    }
  }
};

TEST(FatImage, DamagedChainsAreErrors) {
  const struct {
    const char* name;
    uint32_t cluster;
    uint16_t value;
  } cases[] = {
      {"a loop back to the start", 4, 2},
      {"a cluster pointing at itself", 3, 3},
      {"off the disk", 3, 0xFF0},
      {"a free cluster in the chain", 3, 0},
      {"a bad cluster in the chain", 3, 0xFF7},
      {"a reserved number", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Damaged d;
    d.set_fat(c.cluster, c.value);
    const std::string before = slurp(d.img);
    std::string error;
    std::unique_ptr<FatImage> img = FatImage::open(d.img.string(), false, "A:", error);
    ASSERT_TRUE(img) << error;
    std::vector<dospc::DosEntry> root = img->list(img->root());
    ASSERT_EQ(root.size(), 2u);
    std::unique_ptr<dospc::DriveFile> f = img->open(root[0], 2);
    ASSERT_TRUE(f);
    uint8_t buf[2048];
    EXPECT_EQ(f->read(0, buf, sizeof buf), -1);
    EXPECT_EQ(f->write(1000, buf, 1000), -1);
    EXPECT_EQ(f->truncate(0), -1);
    f.reset();
    EXPECT_EQ(img->remove(img->root(), root[0]).error(), kErrorAccessDenied);
    EXPECT_EQ(slurp(d.img), before);  // nothing was changed on the way to the error
  }
}

TEST(FatImage, ADirectoryWhoseChainLoopsListsOnceAround) {
  Damaged d;
  d.set_fat(5, 5);  // SUB's only cluster points at itself
  std::string error;
  std::unique_ptr<FatImage> img = FatImage::open(d.img.string(), false, "A:", error);
  ASSERT_TRUE(img) << error;
  std::vector<dospc::DosEntry> root = img->list(img->root());
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[1].name, "SUB");
  EXPECT_TRUE(img->list(root[1].host).empty());
  EXPECT_EQ(img->make_dir(root[1].host, "NEW").error(), kErrorAccessDenied);
  EXPECT_EQ(img->remove_dir(img->root(), root[1]).error(), kErrorAccessDenied);
}

TEST(FatImage, AReadOnlyImageTakesNoChange) {
  Damaged d;
  const std::string before = slurp(d.img);
  std::string error;
  std::unique_ptr<FatImage> img = FatImage::open(d.img.string(), true, "A:", error);
  ASSERT_TRUE(img) << error;
  std::vector<dospc::DosEntry> root = img->list(img->root());
  ASSERT_EQ(root.size(), 2u);
  std::string key;
  EXPECT_FALSE(img->create(img->root(), "NEW.TXT", nullptr, 0, key));
  EXPECT_EQ(img->make_dir(img->root(), "D").error(), kErrorAccessDenied);
  EXPECT_EQ(img->remove(img->root(), root[0]).error(), kErrorAccessDenied);
  EXPECT_EQ(img->rename(img->root(), root[0], img->root(), "X.DAT").error(), kErrorAccessDenied);
  std::unique_ptr<dospc::DriveFile> f = img->open(root[0], 0);
  ASSERT_TRUE(f);
  uint8_t buf[16] = {};
  EXPECT_EQ(f->write(0, buf, 16), -1);
  EXPECT_EQ(f->read(0, buf, 16), 16);
  EXPECT_EQ(slurp(d.img), before);
}

}  // namespace
}  // namespace fs_test
