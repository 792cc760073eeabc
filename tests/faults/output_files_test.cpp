// dospc's own output files on a host file system that fills up during the run: the run says
// which file could not be written and why, and ends with status 4.
#include <gtest/gtest.h>

#include <string>

#include "faults_support.h"
#include "dospc/options.h"

namespace {

using namespace faults;

// A full small file system: the files are created, and the first line that should go out fails.
TEST(OutputFiles, AFullFileSystemIsReportedNotLeftAsEmptyFiles) {
  tv4test::TempDir dir;
  const fs::path mount = dir.dir("small");
  SmallDisk disk(mount, 64u << 10);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // Filled to the last block (dd stops at "No space left on device").
  tv4test::shell("dd if=/dev/zero of=" + tv4test::shell_quote((mount / "ballast").string()) + " bs=4096 2>/dev/null");
  for (const char* option : {"--transcript", "--trace", "--screen", "--where"}) {
    SCOPED_TRACE(option);
    const std::string file = (mount / "out").string();
    fs::remove(mount / "out");
    ProcessResult r = run_dospc({option, file, "--keys", "dir\rexit\r", "Z:\\COMMAND.COM"});
    EXPECT_EQ(r.status, dospc::kOutputFailedStatus);
    EXPECT_EQ(r.err, "dospc: " + std::string(option) + " " + file + ": cannot write: No space left on device\n");
  }
}

}  // namespace
