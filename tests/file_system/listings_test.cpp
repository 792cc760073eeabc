// What a drive keeps of its directories: a host directory's listing follows the host's changes,
// with inotify or by the directory's times; a file being written shows, in listings, the size its
// directory entry holds (set when it is closed or committed, 68h) on both backends, as DOS shows it,
// while its handles see its size.
#include <gtest/gtest.h>

#include "drives/fat_image.h"
#include "drives/host_drive.h"
#include "fs_support.h"
#include "platform/int86.h"

namespace fs_test {
namespace {

// Commit File (68h).
void commit(uint16_t handle) {
  Regs86 r = {};
  r.eax = 0x6800;
  r.ebx = handle;
  int86(0x21, &r);
  ASSERT_FALSE(r.flags & kCarryFlag);
}

std::vector<std::string> names(dospc::Drive& d) {
  d.refresh();
  std::vector<std::string> out;
  for (const dospc::DosEntry& e : d.list(d.root())) out.push_back(e.name);
  return out;
}

TEST(HostListings, FollowTheHostsChanges) {
  for (bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "through inotify" : "by the directory's times");
    TempDir t;
    const fs::path c = t.dir("c");
    t.file("c/A.TXT", "a");
    dospc::HostDrive d(c.string(), {.watch = watch});
    EXPECT_EQ(d.watching(), watch);
    EXPECT_EQ(names(d), std::vector<std::string>{"A.TXT"});
    t.file("c/B.TXT", "b");
    t.dir("c/SUB");
    EXPECT_EQ(names(d), (std::vector<std::string>{"A.TXT", "B.TXT", "SUB"}));
    fs::remove(c / "A.TXT");
    fs::rename(c / "B.TXT", c / "C.TXT");
    EXPECT_EQ(names(d), (std::vector<std::string>{"C.TXT", "SUB"}));
    // Inside a directory listed before, and the details of a file the host rewrote.
    d.list(*d.subdir(d.root(), "SUB"));
    t.file("c/SUB/IN.TXT", "in");
    t.file("c/C.TXT", "longer now");
    d.refresh();
    ASSERT_EQ(d.list(*d.subdir(d.root(), "SUB")).size(), 1u);
    EXPECT_EQ(d.find(d.root(), "C.TXT")->size, 10u);
  }
}

TEST(FileSizes, ListingsShowTheSizeAtTheLastCloseOrCommit) {
  TempDir t;
  const fs::path c = t.dir("c"), image = t.path() / "a.img";
  ASSERT_EQ(shell("mkfs.fat -C " + shell_quote(image.string()) + " 1440 >/dev/null").status, 0);
  dospc::Machine m(image_config('A', image, false, {{'C', c}}));
  for (const char* drive : {"C:", "A:"}) {
    SCOPED_TRACE(drive);
    const std::string name = std::string(drive) + "\\NEW.TXT";
    auto listed = [&] {
      dos_set_dta(&search_dta);
      return dos_find_first(name.c_str(), 0).ok ? search_dta.size : 0xDEADu;
    };
    run(m, [&] {
      static const char data[1000] = {};
      uint16_t h = 0, put = 0;
      uint32_t end = 0;
      ASSERT_TRUE(dos_create_file(name.c_str(), 0, &h).ok);
      ASSERT_TRUE(dos_write_file(h, data, 1000, &put).ok);
      EXPECT_EQ(listed(), 0u);  // as created
      ASSERT_TRUE(dos_seek(h, 2, 0, &end).ok);
      EXPECT_EQ(end, 1000u);  // the handle sees what it wrote
      ASSERT_TRUE(dos_close_file(h).ok);
      EXPECT_EQ(listed(), 1000u);
      ASSERT_TRUE(dos_open_file(name.c_str(), kOpenReadWrite, &h).ok);
      ASSERT_TRUE(dos_seek(h, 2, 0, &end).ok);
      ASSERT_TRUE(dos_write_file(h, data, 500, &put).ok);
      EXPECT_EQ(listed(), 1000u);
      commit(h);
      EXPECT_EQ(listed(), 1500u);
      ASSERT_TRUE(dos_write_file(h, data, 100, &put).ok);
      EXPECT_EQ(listed(), 1500u);
      ASSERT_TRUE(dos_close_file(h).ok);
      EXPECT_EQ(listed(), 1600u);
    });
  }
}

TEST(FileSizes, ACommitPutsTheSizeIntoTheEntry) {
  TempDir t;
  const fs::path c = t.dir("c"), image = t.path() / "a.img";
  ASSERT_EQ(shell("mkfs.fat -C " + shell_quote(image.string()) + " 1440 >/dev/null").status, 0);
  std::string error;
  std::unique_ptr<dospc::FatImage> img = dospc::FatImage::open(image.string(), false, "A:", error);
  ASSERT_TRUE(img) << error;
  dospc::HostDrive host(c.string());
  for (dospc::Drive* d : {static_cast<dospc::Drive*>(&host), static_cast<dospc::Drive*>(img.get())}) {
    SCOPED_TRACE(d == &host ? "host directory" : "image");
    auto size = [&] {
      d->refresh();
      return d->find(d->root(), "LOG.TXT").value_or(dospc::DosEntry{}).size;
    };
    std::string key;
    std::unique_ptr<dospc::DriveFile> f = d->create(d->root(), "LOG.TXT", nullptr, 0, key);
    ASSERT_TRUE(f);
    const uint8_t data[100] = {};
    ASSERT_EQ(f->write(0, data, 100), 100);
    EXPECT_EQ(size(), 0u);
    ASSERT_TRUE(f->commit());
    EXPECT_EQ(size(), 100u);
    ASSERT_EQ(f->write(100, data, 50), 50);
    EXPECT_EQ(size(), 100u);
    f.reset();
    EXPECT_EQ(size(), 150u);
  }
  EXPECT_EQ(fsck_problems(image), "");
}

}  // namespace
}  // namespace fs_test
