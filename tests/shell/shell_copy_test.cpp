// COPY as batch files and users call it: files joined with "+", ASCII and binary modes, wildcards
// on either side, "." and "..", copies from and to devices (COPY CON), and a file never copied
// onto itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "shell_support.h"

namespace exec_test {
namespace {

// A holds a Ctrl-Z before its end, as text files written by DOS editors may.
const Files kTwo = {{"A.TXT", "aaa\r\n\x1Ajunk"}, {"B.TXT", "bbb\r\n"}};

TEST(ShellCopy, JoinsModesAndWildcards) {
  run_rows({
      {"A+B C: ASCII, each source to its Ctrl-Z, one after the whole", kTwo, "copy a.txt+b.txt c.txt\nexit\n",
       {"A.TXT", "B.TXT", "        1 file(s) copied"}, 0, {{"C.TXT", "aaa\r\nbbb\r\n\x1A"}, {"A.TXT", "aaa\r\n\x1Ajunk"}}},
      {"spaces around +", kTwo, "copy a.txt + b.txt c.txt\nexit\n", {"        1 file(s) copied"}, 0,
       {{"C.TXT", "aaa\r\nbbb\r\n\x1A"}}},
      {"/B joins whole files and adds nothing", kTwo, "copy /b a.txt+b.txt c.txt\nexit\n",
       {"        1 file(s) copied"}, 0, {{"C.TXT", "aaa\r\n\x1Ajunkbbb\r\n"}}},
      {"A+B without a destination appends B to A", kTwo, "copy a.txt+b.txt\nexit\n",
       {"A.TXT", "B.TXT", "        1 file(s) copied"}, 0, {{"A.TXT", "aaa\r\nbbb\r\n\x1A"}, {"B.TXT", "bbb\r\n"}}},
      {"a wildcard onto one name joins the matches", kTwo, "copy *.txt all.dat\nexit\n",
       {"A.TXT", "B.TXT", "        1 file(s) copied"}, 0, {{"ALL.DAT", "aaa\r\nbbb\r\n\x1A"}}},
      {"a later source that is the destination is lost, and said so", kTwo, "copy a.txt+b.txt b.txt\nexit\n",
       {"Content of destination lost before copy", "        1 file(s) copied"}, 0, {{"B.TXT", "aaa\r\n\x1A"}}},
      {"a missing source is reported, the others joined", kTwo, "copy a.txt+none.txt c.txt\nexit\n",
       {"File not found - none.txt", "        1 file(s) copied"}, 0, {{"C.TXT", "aaa\r\n\x1A"}}},
      {"a plain copy is binary", kTwo, "copy a.txt c.txt\nexit\n", {"        1 file(s) copied"}, 0,
       {{"C.TXT", "aaa\r\n\x1Ajunk"}}},
      {"/A before the files: the source to its Ctrl-Z, and one after", kTwo, "copy /a a.txt c.txt\nexit\n",
       {"        1 file(s) copied"}, 0, {{"C.TXT", "aaa\r\n\x1A"}}},
      {"/A after the destination applies to it alone", kTwo, "copy a.txt c.txt /a\nexit\n",
       {"        1 file(s) copied"}, 0, {{"C.TXT", "aaa\r\n\x1Ajunk\x1A"}}},
      {"a wildcard destination names each copy", kTwo, "copy *.txt *.bak\ncopy a.txt ?x.t\nexit\n",
       {"        2 file(s) copied", "        1 file(s) copied"}, 0,
       {{"A.BAK", "aaa\r\n\x1Ajunk"}, {"B.BAK", "bbb\r\n"}, {"AX.T", "aaa\r\n\x1Ajunk"}}},
      {"an unknown switch", kTwo, "copy /q a.txt c.txt\nexit\n", {"Invalid switch - /q"}, 0, {{"C.TXT", "-"}}},
  });
}

TEST(ShellCopy, DotAndDotDot) {
  run_rows({
      {"into . and .. at the root: onto itself", {{"B.TXT", "b"}}, "copy b.txt .\ncopy b.txt ..\nexit\n",
       {"File cannot be copied onto itself", "        0 file(s) copied", "File cannot be copied onto itself"}, 0,
       {{"B.TXT", "b"}}},
      {"*.* into the directory it is in", {{"A.TXT", "a"}, {"B.TXT", "b"}}, "copy *.* .\nexit\n",
       {"A.TXT", "File cannot be copied onto itself", "        0 file(s) copied"}, 0, {{"A.TXT", "a"}}},
      {"from a subdirectory into . and ..", {{"UP.TXT", "up"}, {"SUB/DOWN.TXT", "down"}},
       "cd sub\ncopy ..\\up.txt .\ncopy down.txt ..\nexit\n",
       {"C:\\SUB>copy ..\\up.txt .", "        1 file(s) copied", "C:\\SUB>copy down.txt ..", "        1 file(s) copied"}, 0,
       {{"SUB/UP.TXT", "up"}, {"DOWN.TXT", "down"}}},
  });
}

TEST(ShellCopy, FromAndToDevices) {
  // CON is read in ASCII mode: the copy ends at the Ctrl-Z typed, which is not written.
  const struct {
    const char* what;
    std::string keys;
    std::string file;
  } rows[] = {
      {"a line, then Ctrl-Z on a line of its own", "copy con x.txt\\rhello\\r^Z\\rexit\\r", "hello\r\n"},
      {"Ctrl-Z within a line", "copy con x.txt\\rone^Ztwo\\rexit\\r", "one"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put({});
    DospcRun out = s.run("", {"--keys", r.keys});
    EXPECT_TRUE(in_order(out.lines, {"        1 file(s) copied", "C:\\>exit"})) << screen_text(out.lines);
    EXPECT_EQ(slurp(s.c() / "X.TXT"), r.file);
  }
  Session s;
  s.put({{"A.TXT", "to the screen\r\n"}});
  DospcRun out = s.run("copy a.txt con\nexit\n");
  EXPECT_TRUE(in_order(out.lines, {"C:\\>copy a.txt con", "to the screen", "        1 file(s) copied"}))
      << screen_text(out.lines);
}

TEST(ShellCopy, DatesOfCopiesAndJoins) {
  // A copy keeps its source's date; a join is new, and so is a file touched with "+,,".
  Session s;
  s.put(kTwo);
  DospcRun out = s.run("copy b.txt c.txt\ncopy a.txt+b.txt d.txt\ncopy /b b.txt+,,\ndir c.txt\nexit\n");
  EXPECT_TRUE(in_order(out.lines, {"C        TXT         5 03-05-24   2:07p"})) << screen_text(out.lines);
  EXPECT_EQ(slurp(s.c() / "B.TXT"), "bbb\r\n");
  const std::time_t day_ago = std::time(nullptr) - 86400;
  for (const char* name : {"D.TXT", "B.TXT"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat((s.c() / name).c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, day_ago);
  }
}

}  // namespace
}  // namespace exec_test
