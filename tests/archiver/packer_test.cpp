// The build's outputs around the archive program: the packer, the payload and the floppy image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/archiver.h"

namespace {

// The finished program from the floppy directory, which the packer tests only read and compare
// against, so the build must have produced it first.
const fs::path kExe = fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE";

// Standard output of a shell command.
std::string output_of(const std::string& command) { return tv4test::shell(command).out; }

// Splits text into a set, so order and repeats don't count. Only text ended by a newline is kept:
// "a\nb\nc" gives {a, b}.
std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) out.insert(text.substr(start, nl - start));
  return out;
}

TEST(Packer, DesktopToolsListAndTestTheProgram) {
  // No warnings at all (status 0): the archive's offsets count from the start of the program.
  EXPECT_EQ(tv4test::shell("unzip -tqq " + shell_quote(kExe)).status, 0);
  std::set<std::string> expected;
  for (const auto& [name, data] : files_below(TV4_DEMO_DIR)) expected.insert(name);
  // The archive has an entry for each directory too, listed with a trailing slash, so a missing or
  // extra one fails the comparison.
  for (const auto& dir : directories_below(TV4_DEMO_DIR)) expected.insert(dir + "/");
  EXPECT_EQ(lines_of(output_of("unzip -Z1 " + shell_quote(kExe))), expected);
}

TEST(Packer, ProgramPartIsWhatMzwrapWrites) {
  tv4test::TempDir tmp;
  const fs::path dir = tmp.path();
  ASSERT_EQ(tv4test::shell(std::string(MZWRAP_PATH) + " " + TV4DEMLZ_IMAGE + " " + shell_quote(dir / "BARE.EXE")).status, 0);
  Bytes bare = read_bytes(dir / "BARE.EXE"), exe = read_bytes(kExe);
  // Must come before std::equal, which reads bare.size() bytes from exe and would run past the end
  // of a shorter one.
  ASSERT_GT(exe.size(), bare.size());
  EXPECT_TRUE(std::equal(bare.begin(), bare.end(), exe.begin()));
  // The load image is the program alone.
  EXPECT_EQ(extractor_program(), bare);
}

TEST(Packer, SameFilesSameBytes) {
  tv4test::TempDir tmp;
  const fs::path dir = tmp.path();
  // Packs the same image and demo directory a second time; anything in the output that varies from
  // run to run would show as a byte difference.
  ASSERT_EQ(tv4test::shell(std::string(TV4PACK_PATH) + " " + TV4DEMLZ_IMAGE + " " + TV4_DEMO_DIR + " " + shell_quote(dir / "ONE.EXE")).status, 0);
  EXPECT_TRUE(read_bytes(dir / "ONE.EXE") == read_bytes(kExe));
}

TEST(Packer, RefusesNamesDosCannotHold) {
  // One broken rule per name: lower case, a 12-character base, a 4-character extension in a
  // subdirectory, a space, and an 11-character directory name.
  for (const char* name : {"readme.txt", "LONGFILENAME.TXT", "SUB/TOO.LONG", "A B.TXT", "LONGDIRNAME/A.TXT"}) {
    SCOPED_TRACE(name);
    tv4test::TempDir tmp;
    const fs::path dir = tmp.path();
    // A valid file sits beside the bad one, so a single bad name must stop the whole archive, not
    // just be skipped.
    write_bytes(dir / "in" / "GOOD.TXT", bytes_of("good"));
    write_bytes(dir / "in" / name, bytes_of("bad"));
    EXPECT_EQ(tv4test::shell(std::string(TV4PACK_PATH) + " " + TV4DEMLZ_IMAGE + " " + shell_quote(dir / "in") + " " +
                    shell_quote(dir / "OUT.EXE") + " 2>/dev/null").status,
              1);
    EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
  }
}

TEST(Payload, GeneratedAlikeEachTime) {
  tv4test::TempDir tmp;
  const fs::path dir = tmp.path();
  ASSERT_EQ(tv4test::shell(std::string(MAKE_PAYLOAD_PATH) + " " + shell_quote(dir / "demo")).status, 0);
  auto again = files_below(dir / "demo"), built = files_below(TV4_DEMO_DIR);
  EXPECT_TRUE(again == built);
  // The maps compare names and contents only, so modification times are checked file by file. If a
  // built file is absent from the new tree, stat fails and ends the test.
  for (const auto& [name, data] : built) {
    struct stat a, b;
    ASSERT_EQ(stat((dir / "demo" / name).c_str(), &a), 0);
    ASSERT_EQ(stat((fs::path(TV4_DEMO_DIR) / name).c_str(), &b), 0);
    EXPECT_EQ(a.st_mtime, b.st_mtime) << name;
  }
}

TEST(Payload, WhatTheInstallerPromises) {
  auto files = files_below(TV4_DEMO_DIR);
  size_t total = 0;
  for (const auto& [name, data] : files) total += data.size();
  // About 2 MB, within the 2,200,000 bytes the installer asks for.
  EXPECT_GT(total, 1800000u);
  EXPECT_LT(total, 2200000u);
  EXPECT_FALSE(directories_below(TV4_DEMO_DIR).empty());
  // Checked first because files["README.TXT"] would otherwise insert an empty entry and hide the
  // real cause.
  ASSERT_TRUE(files.count("README.TXT"));
  std::string readme(files["README.TXT"].begin(), files["README.TXT"].end());
  EXPECT_NE(readme.find("Tarnvelle 4 Windows Demo"), std::string::npos);
}

TEST(Floppy, ImageHoldsTheDistributionDisk) {
  // 80 tracks x 2 sides x 18 sectors x 512 bytes = 1,474,560, a full 1.44 MB disk.
  ASSERT_EQ(fs::file_size(TV4_FLOPPY_IMAGE), 1474560u);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  std::set<std::string> listed = lines_of(output_of(mtools + "mdir -b -i " + shell_quote(TV4_FLOPPY_IMAGE) + " ::"));
  // Compares the exact set, so a stray file on the disk fails as surely as a missing one.
  EXPECT_EQ(listed, (std::set<std::string>{"::/INSTALL.COM", "::/TV4DEMLZ.EXE"}));
  tv4test::TempDir tmp;
  const fs::path dir = tmp.path();
  for (const char* name : {"INSTALL.COM", "TV4DEMLZ.EXE"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(tv4test::shell(mtools + "mcopy -i " + shell_quote(TV4_FLOPPY_IMAGE) + " ::" + name + " " + shell_quote(dir / name)).status, 0);
    EXPECT_TRUE(read_bytes(dir / name) == read_bytes(fs::path(TV4_FLOPPY_DIR) / name));
  }
}

}  // namespace

