// IOCTL (44h): the device information of handles (devices, files on both backends, before and
// after a write), binary mode, input and output status, removable and remote drives, the
// generic block requests a label tool makes, and the logical drive map.
#include <gtest/gtest.h>

#include <cstring>

#include "services_support.h"

namespace svc_test {
namespace {

uint16_t info_of(uint16_t handle, uint16_t& error) {
  const Regs86 r = dos(0x4400, handle);
  error = r.carry() ? r.ax() : 0;
  return r.dx();
}

TEST(Ioctl, DeviceInformationOfDevicesAndFiles) {
  for (Backend b : {Backend::HostDir, Backend::Image}) {
    SCOPED_TRACE(backend_name(b));
    Disk disk(b, {{"DATA.TXT", "data"}});
    dospc::Machine m(disk.config());
    run(m, [&] {
      uint16_t nul = 0, clock = 0, file = 0, error = 0, com = 0, lpt = 0;
      ASSERT_TRUE(dos_open_file("NUL", kOpenReadWrite, &nul).ok);
      ASSERT_TRUE(dos_open_file("COM2", kOpenReadWrite, &com).ok);
      ASSERT_TRUE(dos_open_file("LPT1", kOpenWrite, &lpt).ok);
      ASSERT_TRUE(dos_open_file("CLOCK$", kOpenRead, &clock).ok);
      ASSERT_TRUE(dos_open_file("C:\\DATA.TXT", kOpenReadWrite, &file).ok);
      const uint16_t remote = b == Backend::HostDir ? 0x8000 : 0;
      const struct {
        const char* what;
        uint16_t handle, info, error;
      } rows[] = {
          {"standard input (CON)", 0, 0x80D3, 0},
          {"standard output (CON)", 1, 0x80D3, 0},
          {"standard error (CON)", 2, 0x80D3, 0},
          {"AUX", 3, 0x80C0, 0},
          {"PRN", 4, 0xA0C0, 0},
          {"COM2", com, 0x80C0, 0},
          {"LPT1", lpt, 0xA0C0, 0},
          {"NUL", nul, 0x80C4, 0},
          {"CLOCK$", clock, 0x80C8, 0},
          {"a file of C: not yet written", file, uint16_t(remote | 0x0040 | 2), 0},
          {"a handle not open", 19, 0, 6},
      };
      for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const uint16_t info = info_of(row.handle, error);
        EXPECT_EQ(error, row.error);
        if (!row.error) {
          EXPECT_EQ(info, row.info) << std::hex << info;
        }
      }
      uint16_t put = 0;
      ASSERT_TRUE(dos_write_file(file, "x", 1, &put).ok);
      EXPECT_EQ(info_of(file, error), uint16_t(remote | 2)) << "bit 6 goes with the first write";
      // 440Ah: the same word, bit 15 for a file of a remote drive.
      EXPECT_EQ(dos(0x440A, file).dx() & 0x8000, remote);
    });
  }
}

TEST(Ioctl, BinaryModeIsKeptForDevicesOnly) {
  Disk disk(Backend::HostDir, {{"DATA.TXT", "data"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    uint16_t file = 0, error = 0;
    ASSERT_TRUE(dos_open_file("DATA.TXT", kOpenRead, &file).ok);
    const struct {
      const char* what;
      uint16_t handle, dx, error, info_after;
    } rows[] = {
        {"CON to binary", 1, 0x00F3, 0, 0x80F3},
        {"CON back to ASCII", 1, 0x00D3, 0, 0x80D3},
        {"a high byte", 1, 0x01D3, 13, 0x80D3},
        {"a file", file, 0x0020, 1, 0x0042 | 0x8000},
        {"no handle", 17, 0x0020, 6, 0},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      const Regs86 r = dos(0x4401, row.handle, 0, row.dx);
      EXPECT_EQ(r.carry() ? r.ax() : 0, row.error);
      if (row.info_after) {
        EXPECT_EQ(info_of(row.handle, error), row.info_after);
      }
    }
  });
}

TEST(Ioctl, InputAndOutputStatus) {
  Disk disk(Backend::Image, {{"TWO.TXT", "ab"}});
  dospc::Machine m(disk.config());
  run(m, [&] {
    uint16_t file = 0, nul = 0, got = 0;
    ASSERT_TRUE(dos_open_file("TWO.TXT", kOpenRead, &file).ok);
    ASSERT_TRUE(dos_open_file("NUL", kOpenRead, &nul).ok);
    EXPECT_EQ(dos(0x4406, file).al(), 0xFF) << "bytes to read";
    char buf[2];
    ASSERT_TRUE(dos_read_file(file, buf, 2, &got).ok);
    EXPECT_EQ(dos(0x4406, file).al(), 0x00) << "at the end of the file";
    EXPECT_EQ(dos(0x4406, nul).al(), 0x00);
    EXPECT_EQ(dos(0x4406, 0).al(), 0x00) << "no key typed";
    m.keyboard.push_text({dospc::Key{'k', 0x25}});
    EXPECT_EQ(dos(0x4406, 0).al(), 0xFF) << "a key typed";
    EXPECT_EQ(dos(0x4407, file).al(), 0xFF);
    EXPECT_EQ(dos(0x4407, 1).al(), 0xFF);
    const Regs86 none = dos(0x4406, 18);
    EXPECT_TRUE(none.carry());
    EXPECT_EQ(none.ax(), 6);
  });
}

// A host directory is a drive of the host's: remote, no media to ask about. An image is a local
// disk, removable on A: and B:.
TEST(Ioctl, RemovableAndRemoteDrives) {
  Disk a(Backend::Image), c(Backend::Image), d(Backend::HostDir);
  dospc::MachineConfig cfg = c.config();
  cfg.drives['A'] = a.config().drives['C'];
  cfg.drives['D'] = d.config().drives['C'];
  dospc::Machine m(cfg);
  run(m, [&] {
    const struct {
      uint8_t drive;  // 0 the current one (C:), 1 = A
      uint16_t removable_ax, removable_error, remote_dx, remote_error;
    } rows[] = {
        {1, 0, 0, 0x0842, 0},  // A:, an image
        {0, 1, 0, 0x0842, 0},  // C:, an image
        {3, 1, 0, 0x0842, 0},  // C: by its number
        {4, 0, 1, 0x1000, 0},  // D:, a host directory
        {2, 0, 15, 0, 15},     // B: is not there
        {26, 0, 15, 0, 15},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(int(row.drive));
      const Regs86 removable = dos(0x4408, row.drive);
      EXPECT_EQ(removable.carry() ? removable.ax() : 0, row.removable_error);
      if (!row.removable_error) {
        EXPECT_EQ(removable.ax(), row.removable_ax);
      }
      const Regs86 remote = dos(0x4409, row.drive);
      EXPECT_EQ(remote.carry() ? remote.ax() : 0, row.remote_error);
      if (!row.remote_error) {
        EXPECT_EQ(remote.dx(), row.remote_dx);
      }
      const Regs86 map = dos(0x440E, row.drive);
      EXPECT_EQ(map.carry() ? map.ax() : 0, row.remote_error);
      if (!row.remote_error) {
        EXPECT_EQ(map.al(), 0) << "one letter per drive";
      }
    }
  });
}

TEST(Ioctl, GenericBlockRequestsOfALabelTool) {
  struct __attribute__((packed)) MediaId {
    uint16_t level;
    uint32_t serial;
    char label[11];
    char fs_type[8];
  };
  for (Backend b : {Backend::Image, Backend::HostDir}) {
    SCOPED_TRACE(backend_name(b));
    Disk disk(b);
    dospc::Machine m(disk.config());
    run(m, [&] {
      Regs86 r = regs(0x440D, 3, 0x0866);
      r.set_dx(kBufferAt);
      r = call(0x21, r);
      if (b == Backend::HostDir) {
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax(), 1) << "a remote drive takes no block requests";
        return;
      }
      ASSERT_FALSE(r.carry()) << r.ax();
      const MediaId id = m.mem.get<MediaId>(own(kBufferAt));
      EXPECT_EQ(std::string(id.label, 11), "SVCDISK    ");
      EXPECT_EQ(std::string(id.fs_type, 8), "FAT12   ");
      EXPECT_NE(id.serial, 0u);

      r = regs(0x440D, 3, 0x0860);
      r.set_dx(kBufferAt);
      r = call(0x21, r);
      ASSERT_FALSE(r.carry());
      const uint32_t p = own(kBufferAt);
      EXPECT_EQ(m.mem.rd16(p + 7), 512) << "bytes per sector";
      EXPECT_EQ(m.mem.rd16(p + 7 + 8), 2880) << "sectors";
      EXPECT_EQ(m.mem.rd8(p + 7 + 10), 0xF0) << "the media byte of a 1.44 MB disk";

      for (uint16_t request : {0x0846, 0x0842, 0x0899}) {
        SCOPED_TRACE(request);
        r = regs(0x440D, 3, request);
        r.set_dx(kBufferAt);
        r = call(0x21, r);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax(), 1);
      }
    });
    EXPECT_EQ(disk.problems(), "");
  }
}

TEST(Ioctl, UnknownRequestsAreInvalidFunctions) {
  Disk disk(Backend::HostDir);
  dospc::Machine m(disk.config());
  run(m, [&] {
    for (uint16_t ax : {0x4402, 0x4403, 0x4404, 0x4405, 0x440C, 0x4410, 0x4411, 0x4480}) {
      SCOPED_TRACE(ax);
      const Regs86 r = dos(ax, 1, 0, 0);
      EXPECT_TRUE(r.carry());
      EXPECT_EQ(r.ax(), 1);
    }
  });
}

}  // namespace
}  // namespace svc_test
