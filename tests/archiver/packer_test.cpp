// The build's outputs around the archive program: the packer, the payload and the floppy image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "archiver_support.h"

#ifdef TV4PACK_PATH

namespace {

const fs::path kExe = fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE";

// Standard output of a shell command.
std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) out.insert(text.substr(start, nl - start));
  return out;
}

TEST(Packer, DesktopToolsListAndTestTheProgram) {
  // No warnings at all (status 0): the archive's offsets count from the start of the program.
  EXPECT_EQ(shell("unzip -tqq " + quoted(kExe)), 0);
  std::set<std::string> expected;
  for (const auto& [name, data] : files_below(TV4_DEMO_DIR)) expected.insert(name);
  for (const auto& dir : directories_below(TV4_DEMO_DIR)) expected.insert(dir + "/");
  EXPECT_EQ(lines_of(output_of("unzip -Z1 " + quoted(kExe))), expected);
}

TEST(Packer, ProgramPartIsWhatMzwrapWrites) {
  fs::path dir = make_temp_dir();
  ASSERT_EQ(shell(std::string(MZWRAP_PATH) + " " + TV4DEMLZ_IMAGE + " " + quoted(dir / "BARE.EXE")), 0);
  Bytes bare = read_bytes(dir / "BARE.EXE"), exe = read_bytes(kExe);
  ASSERT_GT(exe.size(), bare.size());
  EXPECT_TRUE(std::equal(bare.begin(), bare.end(), exe.begin()));
  // The load image is the program alone.
  EXPECT_EQ(extractor_program(), bare);
  fs::remove_all(dir);
}

TEST(Packer, SameFilesSameBytes) {
  fs::path dir = make_temp_dir();
  ASSERT_EQ(shell(std::string(TV4PACK_PATH) + " " + TV4DEMLZ_IMAGE + " " + TV4_DEMO_DIR + " " + quoted(dir / "ONE.EXE")), 0);
  EXPECT_TRUE(read_bytes(dir / "ONE.EXE") == read_bytes(kExe));
  fs::remove_all(dir);
}

TEST(Packer, RefusesNamesDosCannotHold) {
  for (const char* name : {"readme.txt", "LONGFILENAME.TXT", "SUB/TOO.LONG", "A B.TXT", "LONGDIRNAME/A.TXT"}) {
    SCOPED_TRACE(name);
    fs::path dir = make_temp_dir();
    write_bytes(dir / "in" / "GOOD.TXT", bytes_of("good"));
    write_bytes(dir / "in" / name, bytes_of("bad"));
    EXPECT_EQ(shell(std::string(TV4PACK_PATH) + " " + TV4DEMLZ_IMAGE + " " + quoted(dir / "in") + " " +
                    quoted(dir / "OUT.EXE") + " 2>/dev/null"),
              1);
    EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
    fs::remove_all(dir);
  }
}

TEST(Payload, GeneratedAlikeEachTime) {
  fs::path dir = make_temp_dir();
  ASSERT_EQ(shell(std::string(MAKE_PAYLOAD_PATH) + " " + quoted(dir / "demo")), 0);
  auto again = files_below(dir / "demo"), built = files_below(TV4_DEMO_DIR);
  EXPECT_TRUE(again == built);
  for (const auto& [name, data] : built) {
    struct stat a, b;
    ASSERT_EQ(stat((dir / "demo" / name).c_str(), &a), 0);
    ASSERT_EQ(stat((fs::path(TV4_DEMO_DIR) / name).c_str(), &b), 0);
    EXPECT_EQ(a.st_mtime, b.st_mtime) << name;
  }
  fs::remove_all(dir);
}

TEST(Payload, WhatTheInstallerPromises) {
  auto files = files_below(TV4_DEMO_DIR);
  size_t total = 0;
  for (const auto& [name, data] : files) total += data.size();
  // About 2 MB, within the 2,200,000 bytes the installer asks for.
  EXPECT_GT(total, 1800000u);
  EXPECT_LT(total, 2200000u);
  EXPECT_FALSE(directories_below(TV4_DEMO_DIR).empty());
  ASSERT_TRUE(files.count("README.TXT"));
  std::string readme(files["README.TXT"].begin(), files["README.TXT"].end());
  EXPECT_NE(readme.find("Tarnvelle 4 Windows Demo"), std::string::npos);
}

TEST(Floppy, ImageHoldsTheDistributionDisk) {
  ASSERT_EQ(fs::file_size(TV4_FLOPPY_IMAGE), 1474560u);
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
  std::set<std::string> listed = lines_of(output_of(mtools + "mdir -b -i " + quoted(TV4_FLOPPY_IMAGE) + " ::"));
  EXPECT_EQ(listed, (std::set<std::string>{"::/INSTALL.COM", "::/TV4DEMLZ.EXE"}));
  fs::path dir = make_temp_dir();
  for (const char* name : {"INSTALL.COM", "TV4DEMLZ.EXE"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(shell(mtools + "mcopy -i " + quoted(TV4_FLOPPY_IMAGE) + " ::" + name + " " + quoted(dir / name)), 0);
    EXPECT_TRUE(read_bytes(dir / name) == read_bytes(fs::path(TV4_FLOPPY_DIR) / name));
  }
  fs::remove_all(dir);
}

}  // namespace

#endif  // TV4PACK_PATH
