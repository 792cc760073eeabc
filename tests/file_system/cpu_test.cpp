// The file system under a guest program on the emulated CPU: FSPROBE.COM creates, finds, reads
// and redirects; the trace names paths and drives.
#include <gtest/gtest.h>

#include <fstream>

#include "fs_support.h"

namespace fs_test {
namespace {

TEST(GuestProgram, FilesSearchAndRedirectionOnTheCpu) {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  fs::copy_file(dos_program("FSPROBE.COM"), c / "FSPROBE.COM");
  dospc::MachineConfig cfg = config({{'C', c}});
  cfg.trace_file = (tmp.path() / "trace.txt").string();
  dospc::Machine m(cfg);
  dospc::RunResult r = m.run("C:\\FSPROBE.COM", " mkdir sub cd sub make a.txt hello make b.txt x find *.* type A.TXT hush echo done");
  EXPECT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(screen_lines(m), (std::vector<std::string>{"A.TXT", "B.TXT", "end=18", "hello", "back", "done"}));
  EXPECT_EQ(slurp(c / "SUB" / "A.TXT"), "hello");
  EXPECT_EQ(slurp(c / "SUB" / "B.TXT"), "x");
  EXPECT_EQ(m.fs.current_dir(2), "SUB");

  const std::string all = slurp(cfg.trace_file);
  for (const char* expected : {
           "{\"int\":\"21\",\"fn\":\"39\",\"ok\":true,\"path\":\"sub\"}",
           "{\"int\":\"21\",\"fn\":\"3C\",\"ok\":true,\"attr\":0,\"path\":\"a.txt\",\"handle\":5}",
           "{\"int\":\"21\",\"fn\":\"4E\",\"ok\":true,\"attr\":0,\"path\":\"*.*\",\"name\":\"A.TXT\"}",
           "{\"int\":\"21\",\"fn\":\"4F\",\"ok\":false,\"error\":18}",
           "{\"int\":\"21\",\"fn\":\"46\",\"ok\":true,\"handle\":5,\"target\":1}",
       }) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected;
  }
}

TEST(GuestProgram, FailedCallsOnTheCpu) {
  TempDir tmp;
  fs::path c = tmp.dir("c"), a = tmp.dir("a");
  fs::copy_file(dos_program("FSPROBE.COM"), c / "FSPROBE.COM");
  const struct {
    const char* tail;
    const char* keys;
    int status;
  } cases[] = {
      {" cd NODIR", "", 3},
      {" type NOFILE.TXT", "", 2},
      {" make TOOLONGNAME.TXT x", "", 3},
      {" cd Q:\\", "", 15},
      {" cd A:\\", "F", 83},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tail);
    dospc::MachineConfig cfg = config({{'A', a}, {'C', c}});
    cfg.drives['A'].not_ready = true;
    dospc::Machine m(cfg);
    type_keys(m, k.keys);
    dospc::RunResult r = m.run("C:\\FSPROBE.COM", k.tail);
    EXPECT_EQ(r.status, k.status) << r.message;
    std::vector<std::string> lines = screen_lines(m);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "error=" + std::to_string(k.status));
  }
}

}  // namespace
}  // namespace fs_test
