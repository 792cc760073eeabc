// Where drives end: a host file over 4 GiB reads as 4 GiB - 1 bytes, its position never wraps; a
// host directory of 70,000 files is found whole; a FAT directory is read no further than the
// 65,536 entries Find Next can number; long work of a drive ends when the machine stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "drives/fat_image.h"
#include "drives/host_drive.h"
#include "fs_support.h"
#include "support/images.h"

namespace fs_test {
namespace {

TEST(LargeHostFiles, ReadsEndAtFourGigabytesLessOneAndThePositionNeverWraps) {
  TempDir t;
  const fs::path c = t.dir("c");
  {
    const int fd = open((c / "BIG.DAT").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(5) << 30), 0);  // sparse: 5 GiB of nothing
    const std::string below(1024, 'b'), above(2048, 'a');
    ASSERT_EQ(pwrite(fd, below.data(), below.size(), off_t(0xFFFFFC00)), ssize_t(below.size()));
    ASSERT_EQ(pwrite(fd, above.data(), above.size(), off_t(1) << 32), ssize_t(above.size()));
    close(fd);
  }
  dospc::Machine m(config({{'C', c}}));
  run(m, [&] {
    dos_set_dta(&search_dta);
    ASSERT_TRUE(dos_find_first("BIG.DAT", 0).ok);
    EXPECT_EQ(search_dta.size, 0xFFFFFFFFu);  // the size clamped to what DOS can hold
    uint16_t h = 0, got = 0;
    uint32_t at = 0;
    static char buf[2048];
    ASSERT_TRUE(dos_open_file("BIG.DAT", kOpenRead, &h).ok);
    ASSERT_TRUE(dos_seek(h, 0, 0xFFFFFC00, &at).ok);
    ASSERT_TRUE(dos_read_file(h, buf, sizeof buf, &got).ok);
    EXPECT_EQ(got, 1023u);  // up to the last byte below 4 GiB - 1
    EXPECT_EQ(std::string(buf, got), std::string(1023, 'b'));
    ASSERT_TRUE(dos_seek(h, 1, 0, &at).ok);
    EXPECT_EQ(at, 0xFFFFFFFFu);
    ASSERT_TRUE(dos_read_file(h, buf, sizeof buf, &got).ok);
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(dos_seek(h, 1, 0, &at).ok);
    EXPECT_EQ(at, 0xFFFFFFFFu);
    ASSERT_TRUE(dos_seek(h, 2, 0, &at).ok);
    EXPECT_EQ(at, 0xFFFFFFFFu);
    dos_close_file(h);
  });
}

TEST(LargeHostDirectories, SeventyThousandFilesAreFoundWhole) {
  TempDir t;
  const fs::path c = t.dir("c");
  for (int i = 0; i < 70000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    const int fd = open((c / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  dospc::Machine m(config({{'C', c}}));
  run(m, [&] {
    const Found all = find_all("*.*", 0);
    EXPECT_EQ(all.names.size(), 70000u);
    EXPECT_EQ(all.error, 18);
    EXPECT_EQ(all.names.back(), "F0069999.TXT");
    dos_set_dta(&search_dta);
    EXPECT_TRUE(dos_find_first("F0069999.TXT", 0).ok);  // as IF EXIST asks
    // A search past the 65,536th place goes on from the DTA.
    EXPECT_TRUE(dos_find_first("F00699??.TXT", 0).ok);
    EXPECT_STREQ(search_dta.name, "F0069900.TXT");
    EXPECT_TRUE(dos_find_next().ok);
    EXPECT_STREQ(search_dta.name, "F0069901.TXT");
  });
}

TEST(LargeFatDirectories, AreReadNoFurtherThanFindNextCanNumber) {
  TempDir t;
  const fs::path image = t.path() / "long.img";
  // 512-byte clusters of 16 entries: ".", "..", 14 files, then 4,200 clusters full of entries,
  // 67,216 in all, in a chain through the whole disk.
  tv4test::chained_fat16(image, 32u << 20, 1, 14, 4200);
  std::string error;
  std::unique_ptr<dospc::FatImage> img = dospc::FatImage::open(image.string(), false, "A:", error);
  ASSERT_TRUE(img) << error;
  std::optional<std::string> d = img->subdir(img->root(), "D");
  ASSERT_TRUE(d);
  const std::vector<dospc::DosEntry> entries = img->list(*d);
  EXPECT_EQ(entries.size(), dospc::kMaxFatDirEntries - 2);
  EXPECT_EQ(entries.back().slot, dospc::kMaxFatDirEntries - 1);
  // As long as a directory may be: it takes no new entry.
  std::string key;
  EXPECT_FALSE(img->create(*d, "NEW.TXT", nullptr, 0, key));
  EXPECT_EQ(img->make_dir(*d, "SUB").error(), kErrorAccessDenied);
}

TEST(StoppingMachines, EndALongWalkOfADrive) {
  TempDir t;
  const fs::path image = t.path() / "long.img", c = t.dir("c");
  tv4test::chained_fat16(image, 32u << 20, 1, 14, 4200);
  for (int i = 0; i < 5000; ++i) t.file("c/F" + std::to_string(i), "");
  std::string error;
  std::unique_ptr<dospc::FatImage> img = dospc::FatImage::open(image.string(), false, "A:", error);
  ASSERT_TRUE(img) << error;
  dospc::HostDrive host(c.string());
  const std::string d = img->subdir(img->root(), "D").value_or("");
  for (dospc::Drive* drive : {static_cast<dospc::Drive*>(img.get()), static_cast<dospc::Drive*>(&host)}) {
    const std::string dir = drive == &host ? host.root() : d;
    std::atomic<int> asked{0};
    drive->set_stop([&] { return ++asked > 2; });  // the machine stops while the walk is under way
    size_t seen = 0;
    EXPECT_FALSE(drive->scan(dir, 0, {}, [&](const dospc::DosEntry&) {
      ++seen;
      return true;
    }));
    EXPECT_LT(seen, 5000u);
    EXPECT_GT(asked.load(), 0);
    // Once the machine goes on, the walk goes through.
    drive->set_stop({});
    EXPECT_GE(drive->list(dir).size(), 5000u);
  }
}

}  // namespace
}  // namespace fs_test
