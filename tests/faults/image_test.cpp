// The distribution floppy's image as drive A:, write-protected, as ./run.sh mounts it: the whole
// installation from it, on both builds, installs every payload file whole and leaves the image as
// it was. The whole installation onto a FAT16 image as C: gives the payload, as mcopy reads it
// back, on an image fsck.fat finds clean. dospc's --drive takes images and refuses, with a
// reason, what is no image it can use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "faults_support.h"

namespace faults {
namespace {

TEST(FloppyImage, TheWholeInstallationFromTheWriteProtectedImage) {
  const std::string before = read_file(TV4_FLOPPY_IMAGE);
  ASSERT_FALSE(before.empty());
  Fault f{{.keys = "\\r"}};
  f.setup.configure = [](dospc::MachineConfig& cfg) {
    cfg.drives['A'].image = TV4_FLOPPY_IMAGE;
    cfg.drives['A'].read_only = true;
  };
  run_rows({{"A: the floppy image", f, {0, {}, {"TV4demlz.exe"}, "", Installed::All, "C:\\TV4DEMO"}}});
  EXPECT_EQ(read_file(TV4_FLOPPY_IMAGE), before);
}

TEST(FloppyImage, TheWholeInstallationOntoAFat16Image) {
  for (Build b : kBuilds) {
    SCOPED_TRACE(name_of(b));
    tv4test::TempDir t;
    const fs::path img = t.path() / "c.img", out = t.dir("out");
    ASSERT_EQ(tv4test::shell("mkfs.fat -C -F 16 " + tv4test::shell_quote(img.string()) + " 16384").status, 0);
    scenario::Setup s{.keys = "\\r", .drives = {'C'}};
    s.configure = [&](dospc::MachineConfig& cfg) {
      cfg.drives['C'].host_dir.clear();
      cfg.drives['C'].image = img.string();
    };
    scenario::Outcome o = scenario::run_installer(s, b);
    EXPECT_EQ(o.result.status, 0) << o.result.message;
    EXPECT_EQ(o.drive, 2);
    EXPECT_EQ(o.dir, "TV4DEMO");
    ASSERT_EQ(tv4test::shell("mcopy -s -n -i " + tv4test::shell_quote(img.string()) + " ::/TV4DEMO " +
                             tv4test::shell_quote(out.string())).status, 0);
    const auto payload = tv4test::files_below(fs::path(TV4_BUILD_DIR) / "demo");
    EXPECT_EQ(payload.size(), payload_files());
    EXPECT_EQ(tv4test::files_below(out / "TV4DEMO"), payload);
    EXPECT_EQ(tv4test::shell("fsck.fat -n " + tv4test::shell_quote(img.string())).status, 0);
  }
}

TEST(FloppyImage, DospcMountsImagesAndRefusesOtherFiles) {
  tv4test::TempDir t;
  const fs::path c = t.dir("c");
  const std::string text = t.file("notes.txt", "not a disk\n").string();
  const fs::path big_sectors = t.path() / "big.img";
  ASSERT_EQ(tv4test::shell("mkfs.fat -C -S 1024 " + tv4test::shell_quote(big_sectors.string()) + " 1440").status, 0);
  const std::string img = TV4_FLOPPY_IMAGE, drive_c = "C=" + c.string();
  const std::string fifo = (t.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;  // in what dospc writes to stderr
  } cases[] = {
      {"the image, write-protected", {"--drive", "A=" + img + ",ro", "--drive", drive_c, "--keys", "\\e", "A:\\INSTALL.COM"}, 1, ""},
      {"a text file", {"--drive", "A=" + text, "A:\\INSTALL.COM"}, 2, "neither a directory nor a FAT12/FAT16 disk image"},
      {"a text file, ro", {"--drive", "A=" + text + ",ro", "A:\\INSTALL.COM"}, 2, "too small for a boot sector"},
      {"nothing there", {"--drive", "A=" + (t.path() / "none.img").string(), "A:\\INSTALL.COM"}, 2, "no such directory or disk image"},
      {"a FIFO, which must not hold dospc up", {"--drive", "A=" + fifo + ",ro", "A:\\INSTALL.COM"}, 2, "not a regular file"},
      {"1024-byte sectors", {"--drive", "A=" + big_sectors.string() + ",ro", "A:\\INSTALL.COM"}, 2, "sectors of 1024 bytes"},
      {"a fixed free space", {"--drive", "A=" + img + ",ro", "--free", "A=1000", "A:\\INSTALL.COM"}, 2, "free space is its own"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), cs.args.begin(), cs.args.end());
    ProcessResult r = run_dospc(args);
    EXPECT_EQ(r.status, cs.status) << r.err;
    EXPECT_NE(r.err.find(cs.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace faults
