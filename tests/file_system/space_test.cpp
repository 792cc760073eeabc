// Free space: a fixed figure that shrinks as files grow until a write comes back short, the
// host's own figure in DOS geometry, invalid drives, and the read-only system drive.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstring>

#include "fs_support.h"
#include "platform/int86.h"

namespace fs_test {
namespace {

uint16_t error_of(DosStatus s) { return s.ok ? 0 : s.error; }

dospc::MachineConfig fixed(const fs::path& dir, uint16_t spc, uint16_t bps, uint32_t clusters) {
  dospc::MachineConfig cfg = config({{'C', dir}});
  cfg.drives['C'].free = dospc::FreeSpace{spc, bps, clusters};
  return cfg;
}

TEST(Space, FixedFigureShrinksUntilAWriteComesBackShort) {
  TempDir tmp;
  dospc::Machine m(fixed(tmp.path(), 1, 512, 10));
  run(m, [&] {
    auto free_clusters = [] { return dos_get_disk_free_space(3).free_clusters; };
    DiskFreeSpace s = dos_get_disk_free_space(0);
    EXPECT_EQ(s.sectors_per_cluster, 1);
    EXPECT_EQ(s.bytes_per_sector, 512);
    EXPECT_EQ(s.free_clusters, 10);
    EXPECT_EQ(s.total_clusters, 10);

    static char data[6000];
    std::memset(data, 'd', sizeof data);
    uint16_t h = 0, n = 0;
    uint32_t pos = 0;
    ASSERT_TRUE(dos_create_file("BIG.DAT", 0, &h).ok);
    EXPECT_EQ(free_clusters(), 10);  // an empty file takes no cluster
    ASSERT_TRUE(dos_write_file(h, data, 1000, &n).ok);
    EXPECT_EQ(n, 1000);
    EXPECT_EQ(free_clusters(), 8);
    ASSERT_TRUE(dos_write_file(h, data, 24, &n).ok);  // fills the second cluster
    EXPECT_EQ(free_clusters(), 8);
    ASSERT_TRUE(dos_write_file(h, data, 5000, &n).ok);  // no error: the write is short
    EXPECT_EQ(n, 4096);
    EXPECT_EQ(free_clusters(), 0);
    ASSERT_TRUE(dos_write_file(h, data, 1, &n).ok);
    EXPECT_EQ(n, 0);
    // Overwriting within the file's clusters needs no room.
    ASSERT_TRUE(dos_seek(h, kSeekSet, 0, &pos).ok);
    ASSERT_TRUE(dos_write_file(h, data, 5120, &n).ok);
    EXPECT_EQ(n, 5120);
    EXPECT_EQ(error_of(dos_create_subdirectory("SUB")), 5);  // a directory needs a cluster
    ASSERT_TRUE(dos_seek(h, kSeekSet, 512, &pos).ok);
    ASSERT_TRUE(dos_write_file(h, data, 0, &n).ok);  // truncated to one cluster
    EXPECT_EQ(free_clusters(), 9);
    ASSERT_TRUE(dos_close_file(h).ok);
    ASSERT_TRUE(dos_create_subdirectory("SUB").ok);
    EXPECT_EQ(free_clusters(), 8);
    ASSERT_TRUE(dos_delete_file("BIG.DAT").ok);
    EXPECT_EQ(free_clusters(), 9);
    ASSERT_TRUE(dos_remove_subdirectory("SUB").ok);
    EXPECT_EQ(free_clusters(), 10);
    ASSERT_EQ(dos_make("AGAIN.DAT", "x"), 0);
    ASSERT_TRUE(dos_create_file("AGAIN.DAT", 0, &h).ok);  // truncating gives its cluster back
    EXPECT_EQ(free_clusters(), 10);
    dos_close_file(h);
  });
  EXPECT_EQ(fs::file_size(tmp.path() / "AGAIN.DAT"), 0u);
}

TEST(Space, LargeClustersFromAByteFigure) {
  TempDir tmp;
  // 100,000,000 bytes: 32 sectors a cluster keep the count within 65,535.
  dospc::Machine m(fixed(tmp.path(), 32, 512, 6103));
  run(m, [&] {
    ASSERT_EQ(dos_make("ONE.TXT", "1"), 0);
    DiskFreeSpace s = dos_get_disk_free_space(3);
    EXPECT_EQ(s.sectors_per_cluster, 32);
    EXPECT_EQ(s.free_clusters, 6102);
  });
}

TEST(Space, HostFigureInDosGeometry) {
  TempDir tmp;
  dospc::Machine m(config({{'C', tmp.path()}}));
  DiskFreeSpace s = {};
  run(m, [&] { s = dos_get_disk_free_space(3); });
  struct statvfs st;
  ASSERT_EQ(statvfs(tmp.path().c_str(), &st), 0);
  uint64_t avail = uint64_t(st.f_bavail) * st.f_frsize;
  EXPECT_EQ(s.bytes_per_sector, 512);
  // The smallest power-of-two cluster of up to 64 sectors that keeps the count within 65,535.
  uint16_t spc = 1;
  while (spc < 64 && avail / (512ull * spc) > 65535) spc = uint16_t(spc * 2);
  EXPECT_EQ(s.sectors_per_cluster, spc);
  uint64_t expect = std::min<uint64_t>(avail / (512ull * spc), 65535);
  EXPECT_NEAR(double(s.free_clusters), double(expect), 64.0);  // other processes write too
  EXPECT_GE(s.total_clusters, s.free_clusters);
}

TEST(Space, InvalidDrivesAnswerFFFF) {
  TempDir tmp;
  dospc::Machine m(config({{'C', tmp.path()}}));
  run(m, [&] {
    for (uint8_t drive : {1, 4, 26, 27, 200}) {
      SCOPED_TRACE(int(drive));
      EXPECT_EQ(dos_get_disk_free_space(drive).sectors_per_cluster, 0xFFFF);
    }
    EXPECT_NE(dos_get_disk_free_space(0).sectors_per_cluster, 0xFFFF);
  });
}

TEST(Space, TheSystemDriveRefusesWrites) {
  TempDir tmp, sys;
  sys.file("COMMAND.COM", "shell");
  sys.dir("DIR");
  dospc::MachineConfig cfg = config({{'C', tmp.path()}});
  dospc::DriveConfig& z = cfg.drives['Z'];
  z.host_dir = sys.path().string();
  z.read_only = true;
  z.system = true;
  std::set<std::string> before = tree(sys.path());
  dospc::Machine m(cfg);
  run(m, [&] {
    uint16_t h = 0;
    EXPECT_EQ(dos_get_disk_free_space(26).free_clusters, 0);
    EXPECT_EQ(error_of(dos_create_file("Z:\\NEW.TXT", 0, &h)), 5);
    EXPECT_EQ(error_of(dos_create_file("Z:\\COMMAND.COM", 0, &h)), 5);
    EXPECT_EQ(error_of(dos_open_file("Z:\\COMMAND.COM", kOpenWrite, &h)), 5);
    EXPECT_EQ(error_of(dos_open_file("Z:\\COMMAND.COM", kOpenReadWrite, &h)), 5);
    EXPECT_EQ(error_of(dos_create_subdirectory("Z:\\NEW")), 5);
    EXPECT_EQ(error_of(dos_remove_subdirectory("Z:\\DIR")), 5);
    EXPECT_EQ(error_of(dos_delete_file("Z:\\COMMAND.COM")), 5);
    EXPECT_EQ(error_of(dos_rename("Z:\\COMMAND.COM", "Z:\\OTHER.COM")), 5);
    Regs86 r = {};
    r.eax = 0x4301;
    r.ecx = kAttrHidden;
    FarPtr p = guest_in("Z:\\COMMAND.COM", 15);
    r.ds = p.segment;
    r.edx = p.offset;
    int86(0x21, &r);
    EXPECT_TRUE(r.flags & kCarryFlag);
    EXPECT_EQ(r.eax & 0xFFFF, 5u);
    EXPECT_EQ(dos_read_all("Z:\\COMMAND.COM"), "shell");
  });
  EXPECT_EQ(tree(sys.path()), before);
}

}  // namespace
}  // namespace fs_test
