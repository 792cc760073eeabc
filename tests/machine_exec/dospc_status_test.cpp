// dospc's exit status, from the real binary: the outermost program's exit code, 130 after
// Ctrl-C, 2 for what cannot be started, 3 when the machine had to stop the guest.
#include <gtest/gtest.h>

#include "exec_support.h"

namespace exec_test {
namespace {

TEST(DospcStatus, FollowsHowTheRunEnded) {
  TempDir tmp;
  const fs::path c = tmp.dir("c");
  install(c, "CHILD.COM");
  install(c, "CHILDX.EXE");
  install(c, "PARENT.COM");
  write_file(c / "NOTES.TXT", {'h', 'i'});
  std::vector<uint8_t> bad = program("CHILDX.EXE");
  put16(bad, 0x08, 0);  // header paragraphs 0: not a valid MZ header
  write_file(c / "BAD.EXE", bad);
  write_file(c / "UD2.COM", {0x0F, 0x0B});  // an invalid opcode
  const std::string drive = "C=" + c.string();

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"exit 0", {"--drive", drive, "C:\\CHILD.COM"}, 0},
      {"exit 1", {"--drive", drive, "C:\\CHILD.COM", "exit=1"}, 1},
      {"exit 255 from an .EXE", {"--drive", drive, "C:\\CHILDX.EXE", "exit=255"}, 255},
      {"the outermost program's code", {"--drive", drive, "C:\\PARENT.COM", "C:\\CHILD.COM", "exit=9"}, 9},
      {"Ctrl-C ends the program", {"--drive", drive, "--keys", "^C", "C:\\CHILD.COM", "key", "exit=5"}, 130},
      {"Ctrl-C ends only the child", {"--drive", drive, "--keys", "^C", "C:\\PARENT.COM", "C:\\CHILD.COM", "key"}, 0},
      {"unknown option", {"--bogus", "C:\\CHILD.COM"}, 2},
      {"no program", {"--drive", drive}, 2},
      {"missing program", {"--drive", drive, "C:\\NONE.COM"}, 2},
      {"not a program", {"--drive", drive, "C:\\NOTES.TXT"}, 2},
      {"bad MZ header", {"--drive", drive, "C:\\BAD.EXE"}, 2},
      {"guest fault", {"--drive", drive, "C:\\UD2.COM"}, 3},
      {"no keys left", {"--drive", drive, "C:\\CHILD.COM", "key"}, 3},
      {"time limit", {"--drive", drive, "--time-limit", "0.3", "C:\\CHILD.COM", "loop"}, 3},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    EXPECT_EQ(dospc(cs.args).status, cs.status);
  }
}

}  // namespace
}  // namespace exec_test
