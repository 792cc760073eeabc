// The DOS tools on Z: (MORE, FIND, SORT, ATTRIB, XCOPY, CHOICE): each row runs twice, the tool's
// main natively as a process of the machine and the program Z:\TOOL.COM on the emulated CPU from
// COMMAND.COM /C, and both must give the same screen and exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "shell_support.h"

namespace exec_test {
namespace {

struct ToolRow {
  const char* what;
  Files files;
  ToolCall call;
  Lines lines;  // screen lines that must appear, in this order
  int exit_code;
  Files after = {};  // files afterwards: content, or "-" for absent
};

void run_tool_rows(const std::vector<ToolRow>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ToolRun both[2];
    for (int dos = 0; dos < 2; ++dos) {
      SCOPED_TRACE(dos ? "Z:\\" + r.call.tool + ".COM" : "natively");
      Session s;
      s.put(r.files);
      both[dos] = dos ? run_tool_dos(s, r.call) : run_tool_native(s, r.call);
      const ToolRun& t = both[dos];
      EXPECT_FALSE(t.halted) << screen_text(t.lines);
      EXPECT_EQ(t.exit_code, r.exit_code) << screen_text(t.lines);
      EXPECT_TRUE(in_order(t.lines, r.lines)) << screen_text(t.lines);
      for (const auto& [where, content] : r.after) {
        SCOPED_TRACE(where);
        if (content == "-")
          EXPECT_FALSE(fs::exists(s.c() / where));
        else
          EXPECT_EQ(slurp(s.c() / where), content);
      }
    }
    EXPECT_EQ(both[0].lines, both[1].lines);
  }
}

std::string numbered(int n, int width = 0) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::string(width, '-') + std::to_string(i) + "\r\n";
  return s;
}

const Files kFruit = {{"F.TXT", "banana\r\napple\r\nCherry\r\napple pie\r\n"}};

TEST(Tools, More) {
  const std::string wide(100, 'w');
  std::string long_lines;
  for (int i = 0; i < 13; ++i) long_lines += wide + "\r\n";
  run_tool_rows({
      {"a screenful, the prompt, the key, the rest", {{"N.TXT", numbered(30)}}, {"MORE", "", "N.TXT", "x"},
       {"24", "-- More --", "25", "30"}, 0},
      {"a file named on its line", {{"N.TXT", numbered(30)}}, {"MORE", "n.txt", "", "x"},
       {"24", "-- More --", "25", "30"}, 0},
      {"a line wider than the screen takes two of its rows", {{"W.TXT", long_lines}}, {"MORE", "", "W.TXT", "x"},
       {std::string(20, 'w'), "-- More --", std::string(80, 'w')}, 0},
      {"the text ends at a Ctrl-Z", {{"Z.TXT", "shown\r\n\x1Ahidden\r\n"}}, {"MORE", "", "Z.TXT", ""}, {"shown"}, 0},
      {"a missing file", {}, {"MORE", "none.txt", "", ""}, {"File not found - none.txt"}, 1},
      {"an unknown switch", {}, {"MORE", "/x", "", ""}, {"Invalid switch - /x"}, 1},
  });
}

TEST(Tools, Find) {
  run_tool_rows({
      {"lines holding the string, after the file's name", kFruit, {"FIND", "\"apple\" f.txt", "", ""},
       {"", "---------- F.TXT", "apple", "apple pie"}, 0},
      {"/C counts, /I in any case", kFruit, {"FIND", "/c /i \"APPLE\" f.txt", "", ""}, {"---------- F.TXT: 2"}, 0},
      {"standard input, /V the others with /N their numbers", kFruit, {"FIND", "/v /n \"apple\"", "F.TXT", ""},
       {"[1]banana", "[3]Cherry"}, 0},
      {"standard input counted", kFruit, {"FIND", "/c \"an\"", "F.TXT", ""}, {"1"}, 0},
      {"nothing found", kFruit, {"FIND", "\"kiwi\" f.txt", "", ""}, {"---------- F.TXT"}, 1},
      {"a doubled quote stands for one", {{"Q.TXT", "say \"hi\"\r\nsay hi\r\n"}},
       {"FIND", "\"\"\"hi\"\"\" q.txt", "", ""}, {"---------- Q.TXT", "say \"hi\""}, 0},
      {"several files, one missing", {{"A.TXT", "one x\r\n"}, {"B.TXT", "two x\r\n"}},
       {"FIND", "\"x\" a.txt none.txt b.txt", "", ""},
       {"---------- A.TXT", "one x", "File not found - none.txt", "---------- B.TXT", "two x"}, 2},
      {"a Ctrl-Z ends the file", {{"Z.TXT", "x one\r\n\x1Ax two\r\n"}}, {"FIND", "\"x\" z.txt", "", ""}, {"x one"}, 0},
      {"no string in quotes", kFruit, {"FIND", "apple f.txt", "", ""}, {"FIND: Parameter format not correct"}, 2},
      {"an unknown switch", kFruit, {"FIND", "/q \"a\" f.txt", "", ""}, {"FIND: Invalid switch - /q"}, 2},
  });
}

TEST(Tools, Sort) {
  run_tool_rows({
      {"in order, case aside", kFruit, {"SORT", "", "F.TXT", ""}, {"apple", "apple pie", "banana", "Cherry"}, 0},
      {"/R reverses", kFruit, {"SORT", "/r", "F.TXT", ""}, {"Cherry", "banana", "apple pie", "apple"}, 0},
      {"/+n from column n", {{"C.TXT", "1 zeta\r\n2 alpha\r\n3 mid\r\n"}}, {"SORT", "/+3", "C.TXT", ""},
       {"2 alpha", "3 mid", "1 zeta"}, 0},
      {"lines that compare equal keep their order; a last line without its end",
       {{"E.TXT", "b\r\nB first\r\nB\r\n\r\na"}}, {"SORT", "", "E.TXT", ""}, {"", "a", "b", "B", "B first"}, 0},
      {"an unknown switch", kFruit, {"SORT", "/q", "F.TXT", ""}, {"Invalid switch - /q"}, 1},
  });
}

TEST(Tools, Attrib) {
  run_tool_rows({
      {"each file with its attributes, full names; directories left out",
       {{"A.TXT", "a"}, {"SUB/B.TXT", "b"}}, {"ATTRIB", "", "", ""}, {"  A          C:\\A.TXT"}, 0},
      {"/S: the files below too", {{"A.TXT", "a"}, {"SUB/B.TXT", "b"}}, {"ATTRIB", "/s", "", ""},
       {"  A          C:\\A.TXT", "  A          C:\\SUB\\B.TXT"}, 0},
      {"a directory stands for its files", {{"SUB/B.TXT", "b"}}, {"ATTRIB", "sub", "", ""},
       {"  A          C:\\SUB\\B.TXT"}, 0},
      {"no match", {}, {"ATTRIB", "*.xyz", "", ""}, {"File not found - *.xyz"}, 1},
      {"an unknown switch", {}, {"ATTRIB", "/q", "", ""}, {"Invalid switch - /q"}, 1},
      {"an attribute it does not know", {}, {"ATTRIB", "+q a.txt", "", ""}, {"Parameter format not correct - +q"}, 1},
  });
}

TEST(Tools, AttribMakesAFileReadOnlyOnTheHost) {
  for (int dos = 0; dos < 2; ++dos) {
    SCOPED_TRACE(dos ? "ATTRIB.COM" : "natively");
    Session s;
    s.put({{"A.TXT", "a"}, {"B.TXT", "b"}});
    const ToolCall call{"ATTRIB", "+r -a a.txt", "", ""};
    const ToolRun r = dos ? run_tool_dos(s, call) : run_tool_native(s, call);
    EXPECT_EQ(r.exit_code, 0) << screen_text(r.lines);
    struct stat a {}, b {};
    ASSERT_EQ(stat((s.c() / "A.TXT").c_str(), &a), 0);
    ASSERT_EQ(stat((s.c() / "B.TXT").c_str(), &b), 0);
    EXPECT_EQ(a.st_mode & 0222, 0u);
    EXPECT_NE(b.st_mode & 0200, 0u);
  }
}

TEST(Tools, Xcopy) {
  const Files tree = {{"SRC/A.TXT", "a"}, {"SRC/SUB/B.TXT", "b"}, {"SRC/SUB/DEEP/C.TXT", "c"}, {"SRC/EMPTY/", ""}};
  run_tool_rows({
      {"a destination that does not exist is asked about: D makes it a directory", tree,
       {"XCOPY", "src dst /s /e", "", "d"},
       {"Does dst specify a file name", "or directory name on the target", "(F = file, D = directory)?D",
        "Reading source file(s)...", "C:\\SRC\\A.TXT", "C:\\SRC\\SUB\\B.TXT", "C:\\SRC\\SUB\\DEEP\\C.TXT",
        "        3 File(s) copied"},
       0, {{"DST/A.TXT", "a"}, {"DST/SUB/B.TXT", "b"}, {"DST/SUB/DEEP/C.TXT", "c"}}},
      {"/S without /E leaves the empty directories out; a trailing \\ names a directory", tree,
       {"XCOPY", "src\\*.* dst\\ /s", "", ""}, {"        3 File(s) copied"}, 0,
       {{"DST/SUB/DEEP/C.TXT", "c"}, {"DST/EMPTY", "-"}}},
      {"without /S the one directory only, into one that exists", {{"SRC/A.TXT", "a"}, {"SRC/SUB/B.TXT", "b"}, {"DST/", ""}},
       {"XCOPY", "src dst", "", ""}, {"C:\\SRC\\A.TXT", "        1 File(s) copied"}, 0,
       {{"DST/A.TXT", "a"}, {"DST/SUB", "-"}}},
      {"F copies onto one file", {{"SRC/A.TXT", "a"}}, {"XCOPY", "src\\a.txt new.txt", "", "f"},
       {"(F = file, D = directory)?F", "        1 File(s) copied"}, 0, {{"NEW.TXT", "a"}}},
      {"/P asks for each file", {{"SRC/A.TXT", "a"}, {"SRC/B.TXT", "b"}}, {"XCOPY", "src dst\\ /p", "", "ny"},
       {"C:\\SRC\\A.TXT (Y/N)?N", "C:\\SRC\\B.TXT (Y/N)?Y", "        1 File(s) copied"}, 0,
       {{"DST/A.TXT", "-"}, {"DST/B.TXT", "b"}}},
      {"/D: only files dated on or after the date", {{"SRC/A.TXT", "a"}}, {"XCOPY", "src dst\\ /d:03-06-24", "", ""},
       {"        0 File(s) copied"}, 1, {{"DST/A.TXT", "-"}}},
      {"/D: a date before the file's", {{"SRC/A.TXT", "a"}}, {"XCOPY", "src dst\\ /d:03-05-24", "", ""},
       {"        1 File(s) copied"}, 0, {{"DST/A.TXT", "a"}}},
      {"/W waits for a key first", {{"SRC/A.TXT", "a"}}, {"XCOPY", "src dst\\ /w", "", "x"},
       {"Press any key to begin copying file(s)", "Reading source file(s)..."}, 0},
      {"no file found", {{"SRC/", ""}}, {"XCOPY", "src\\*.xyz dst\\", "", ""},
       {"File not found - *.xyz", "        0 File(s) copied"}, 1},
      {"into the tree it copies", tree, {"XCOPY", "src src\\sub\\new\\ /s", "", ""}, {"Cannot perform a cyclic copy"}, 4},
      {"onto itself", {{"A.TXT", "a"}}, {"XCOPY", "a.txt a.txt", "", ""}, {"File cannot be copied onto itself"}, 4,
       {{"A.TXT", "a"}}},
      {"three paths", {}, {"XCOPY", "a b c", "", ""}, {"Invalid number of parameters"}, 4},
      {"an unknown switch", {}, {"XCOPY", "a b /q", "", ""}, {"Invalid switch - /q"}, 4},
      {"a drive that does not exist", {}, {"XCOPY", "q:\\a b", "", ""}, {"Invalid drive specification"}, 4},
  });
}

TEST(Tools, Choice) {
  run_tool_rows({
      {"Y and N by default; the key's place is the exit code", {}, {"CHOICE", "", "", "n"}, {"[Y,N]?N"}, 2},
      {"its keys and text, in any case", {}, {"CHOICE", "/c:abc Pick one", "", "C"}, {"Pick one[A,B,C]?C"}, 3},
      {"a key not in the set is passed over", {}, {"CHOICE", "/c:q", "", "zq"}, {"[Q]?Q"}, 1},
      {"/N shows no keys", {}, {"CHOICE", "/n /c:yn Sure?", "", "y"}, {"Sure?Y"}, 1},
      {"/S tells the cases apart", {}, {"CHOICE", "/s /c:aA", "", "A"}, {"[a,A]?A"}, 2},
      {"quotes let the text hold a slash", {}, {"CHOICE", "\"a/b \"", "", "y"}, {"a/b [Y,N]?Y"}, 1},
      {"/T with no wait takes its key", {}, {"CHOICE", "/t:n,0", "", ""}, {"[Y,N]?N"}, 2},
      {"/T waits its seconds when no key comes", {}, {"CHOICE", "/c:ab /t:b,1", "", ""}, {"[A,B]?B"}, 2},
      {"/T's key must be one of the set", {}, {"CHOICE", "/t:x,5", "", ""},
       {"CHOICE: Timeout default not in specified (or default) choices."}, 255},
      {"/T without its seconds", {}, {"CHOICE", "/t:y", "", ""},
       {"CHOICE: incorrect timeout syntax. Expected form Tc,nn or T:c,nn"}, 255},
      {"/C without keys", {}, {"CHOICE", "/c:", "", ""},
       {"CHOICE: invalid choice switch syntax. Expected form: /C[:]choices"}, 255},
      {"an unknown switch", {}, {"CHOICE", "/q", "", ""}, {"CHOICE: Invalid switch - /q"}, 255},
  });
}

// Each tool answers /? with its help (what it does, a blank line, its syntax) and exit code 0.
TEST(Tools, EachAnswersSlashQuestionMark) {
  for (const std::string tool : {"MORE", "FIND", "SORT", "ATTRIB", "XCOPY", "CHOICE"}) {
    SCOPED_TRACE(tool);
    for (int dos = 0; dos < 2; ++dos) {
      Session s;
      const ToolCall call{tool, "/?", "", ""};
      const ToolRun r = dos ? run_tool_dos(s, call) : run_tool_native(s, call);
      ASSERT_GE(r.lines.size(), 3u) << screen_text(r.lines);
      EXPECT_EQ(r.lines[1], "");
      EXPECT_EQ(r.lines[2].rfind(tool + " ", 0), 0u) << screen_text(r.lines);
      EXPECT_EQ(r.exit_code, 0);
    }
  }
}

}  // namespace
}  // namespace exec_test
