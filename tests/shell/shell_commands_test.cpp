// The internal commands' switches and DOS 5's answers: DIR's /A /O /S /B /L, DEL /P and
// read-only files, "." and "..", drives that do not exist, switches a command does not know, /?
// for every command, BREAK, VERIFY, TRUENAME, CHCP and LOADHIGH, and what a program started under a
// redirection inherits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell_support.h"
#include "support/trace.h"

namespace exec_test {
namespace {

// Two files of different sizes and extensions, a directory with a file, a hidden file.
const Files kTree = {{"B.TXT", "bbb"}, {"A.DAT", "aaaaa"}, {"SUB/C.TXT", "c"}, {"H.TXT", "h"}};
const std::string kHide = "attrib +h h.txt\ncls\n";

TEST(ShellCommands, DirSwitches) {
  run_rows({
      {"/B: names alone; hidden files left out", kTree, kHide + "dir /b\nexit\n",
       {"C:\\>dir /b", "A.DAT", "B.TXT", "SUB", "C:\\>exit"}, 0, {}},
      {"/A: every entry, hidden ones too; /A:H those alone", kTree, kHide + "dir /a /b\ndir /a:h /b\nexit\n",
       {"C:\\>dir /a /b", "A.DAT", "B.TXT", "H.TXT", "SUB", "C:\\>dir /a:h /b", "H.TXT", "C:\\>exit"}, 0, {}},
      {"/A:D directories, /A-D files", kTree, kHide + "dir /ad /b\ndir /a-d /b\nexit\n",
       {"C:\\>dir /ad /b", "SUB", "C:\\>dir /a-d /b", "A.DAT", "B.TXT", "C:\\>exit"}, 0, {}},
      {"/O by name reversed, by size, by extension, directories first", kTree,
       kHide + "dir /o-n /b\ndir /os /a-d /b\ndir /oe /b\ndir /o /b\nexit\n",
       {"C:\\>dir /o-n /b", "SUB", "B.TXT", "A.DAT", "C:\\>dir /os /a-d /b", "B.TXT", "A.DAT", "C:\\>dir /oe /b",
        "SUB", "A.DAT", "B.TXT", "C:\\>dir /o /b", "SUB", "A.DAT", "B.TXT"},
       0, {}},
      {"/S /B: full names below", kTree, "dir /s /b *.txt\nexit\n",
       {"C:\\>dir /s /b *.txt", "C:\\B.TXT", "C:\\SUB\\C.TXT", "C:\\>exit"}, 0, {}},
      {"/S: each directory with its count, then the total", kTree, kHide + "dir /s *.txt\nexit\n",
       {" Directory of C:\\", "B        TXT         3 03-05-24   2:07p", "        1 file(s)          3 bytes",
        " Directory of C:\\SUB", "C        TXT         1 03-05-24   2:07p", "        1 file(s)          1 bytes",
        "Total files listed:", "        2 file(s)          4 bytes", "                     1024000 bytes free"},
       0, {}},
      {"/L in lower case", kTree, kHide + "dir /l /b /on\nexit\n", {"a.dat", "b.txt", "sub"}, 0, {}},
      {"an attribute or order it does not know", kTree, "dir /a:q\ndir /ox\nexit\n",
       {"Parameter format not correct - /a:q", "Parameter format not correct - /ox"}, 0, {}},
      {"a switch it does not know", kTree, "dir /z\nexit\n", {"C:\\>dir /z", "Invalid switch - /z", "C:\\>exit"}, 0, {}},
  });
}

TEST(ShellCommands, DotAndDotDot) {
  run_rows({
      {"DIR . at the root lists the root", {{"A.TXT", "a"}}, "dir .\nexit\n",
       {" Directory of C:\\", "A        TXT         1 03-05-24   2:07p", "        1 file(s)          1 bytes"}, 0, {}},
      {"DIR .. lists the parent", {{"A.TXT", "a"}, {"SUB/B.TXT", "b"}}, "cd sub\ndir ..\nexit\n",
       {" Directory of C:\\", "A        TXT         1 03-05-24   2:07p", "SUB          <DIR>     03-05-24   2:07p",
        "        2 file(s)          1 bytes"},
       0, {}},
      {"DIR ..\\SUB from a sibling", {{"ONE/", ""}, {"SUB/B.TXT", "b"}}, "cd one\ndir ..\\sub\nexit\n",
       {" Directory of C:\\SUB", ".            <DIR>     03-05-24   2:07p", "B        TXT         1 03-05-24   2:07p"}, 0,
       {}},
  });
}

TEST(ShellCommands, Del) {
  Files three = {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}};
  run_rows({
      {"/P asks for each file", three, "del /p *.txt\nn\ny\nn\nexit\n",
       {"C:\\A.TXT,    Delete (Y/N)?n", "C:\\B.TXT,    Delete (Y/N)?y", "C:\\C.TXT,    Delete (Y/N)?n"}, 0,
       {{"A.TXT", "a"}, {"B.TXT", "-"}, {"C.TXT", "c"}}},
      {"/P does not ask about *.* first", three, "del /p *.*\ny\ny\ny\nexit\n", {"C:\\C.TXT,    Delete (Y/N)?y"}, 0,
       {{"A.TXT", "-"}, {"C.TXT", "-"}}},
      {"a switch it does not know deletes nothing", three, "del /q *.txt\nexit\n", {"Invalid switch - /q"}, 0,
       {{"A.TXT", "a"}}},
  });
  // A read-only file is refused and said so; the others go.
  Session s;
  s.put(three);
  ASSERT_EQ(chmod((s.c() / "B.TXT").c_str(), 0444), 0);
  DospcRun out = s.run("del *.*\ny\nexit\n");
  EXPECT_TRUE(in_order(out.lines, {"Are you sure (Y/N)?y", "Access denied", "C:\\>exit"})) << screen_text(out.lines);
  EXPECT_FALSE(fs::exists(s.c() / "A.TXT"));
  EXPECT_EQ(slurp(s.c() / "B.TXT"), "b");
  EXPECT_FALSE(fs::exists(s.c() / "C.TXT"));
}

TEST(ShellCommands, DrivesThatDoNotExist) {
  const std::string drive_line = "Invalid drive specification";
  run_rows({
      {"DIR, CD, MD, RD and DEL", {}, "dir q:\\\ncd q:\\\nmd q:\\x\nrd q:\\x\ndel q:\\x\nexit\n",
       {"C:\\>dir q:\\", drive_line, "C:\\>cd q:\\", drive_line, "C:\\>md q:\\x", drive_line, "C:\\>rd q:\\x", drive_line,
        "C:\\>del q:\\x", drive_line},
       0, {}},
      {"TYPE, COPY and REN", {{"A.TXT", "a"}}, "type q:x\ncopy q:x a.txt\ncopy a.txt+q:x c.txt\nren q:x y\nexit\n",
       {"C:\\>type q:x", drive_line, "C:\\>copy q:x a.txt", drive_line, "C:\\>copy a.txt+q:x c.txt", drive_line,
        "C:\\>ren q:x y", drive_line},
       0, {{"C.TXT", "-"}, {"A.TXT", "a"}}},
  });
}

// Every internal command answers /? with its help in DOS's layout (what it does, a blank line,
// its syntax, which names it), and does not run.
TEST(ShellCommands, EachAnswersSlashQuestionMark) {
  const char* const names[] = {"BREAK", "CALL", "CD", "CHDIR", "CHCP", "CLS", "COPY", "CTTY", "DATE", "DEL",
                               "ERASE", "DIR", "ECHO", "EXIT", "FOR", "GOTO", "IF", "LH", "LOADHIGH", "MD",
                               "MKDIR", "PATH", "PAUSE", "PROMPT", "RD", "RMDIR", "REM", "REN", "RENAME", "SET",
                               "SHIFT", "TIME", "TRUENAME", "TYPE", "VER", "VERIFY", "VOL"};
  TempDir tmp;
  const dospc::MachineConfig cfg = config({{'C', tmp.dir("C")}});
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    Output r = run(cfg, "Z:\\COMMAND.COM", " /C " + name + " /?");
    ASSERT_GE(r.lines.size(), 3u) << screen_text(r.lines);
    EXPECT_FALSE(r.lines[0].empty());
    EXPECT_EQ(r.lines[1], "");
    bool syntax = false;
    for (const auto& l : r.lines) syntax |= l == name || l.rfind(name + " ", 0) == 0 || l.rfind(name + "[", 0) == 0;
    EXPECT_TRUE(syntax) << screen_text(r.lines);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_FALSE(r.result.halted);  // DATE, TIME and PAUSE did not wait for a key
  }
  // At the prompt: EXIT /? does not leave, DEL /? and MD /? do nothing.
  Session s;
  s.put({{"A.TXT", "a"}});
  DospcRun out = s.run("exit /?\ndel /?\nmd /?\necho still here\nexit\n");
  EXPECT_TRUE(in_order(out.lines, {"still here", "C:\\>exit"})) << screen_text(out.lines);
  EXPECT_EQ(slurp(s.c() / "A.TXT"), "a");
  EXPECT_EQ(std::distance(fs::directory_iterator(s.c()), fs::directory_iterator{}), 1);
}

// BREAK, VERIFY, TRUENAME and CHCP ask DOS, and DOS's answer is what they show; where the DOS
// does not have the call, they say so rather than make an answer up. (A DOS without a function
// returns AL = 0 and nothing else: Get Verify's answer is AL, so there VERIFY reads as off.)
TEST(ShellCommands, CommandsAskDosForTheirAnswers) {
  const struct {
    const char* what;
    std::string typed;
    std::vector<std::string> fn;  // the DOS function the command calls, as the trace may name it
    Lines answered;               // the lines when DOS has the function
    Lines missing = {"Invalid function"};  // when it does not
  } rows[] = {
      {"BREAK", "break on\nbreak\nbreak off\nbreak\nexit\n", {"33", "3300"}, {"BREAK is on", "BREAK is off"}},
      {"VERIFY", "verify on\nverify\nverify off\nverify\nexit\n", {"54"}, {"VERIFY is on", "VERIFY is off"},
       {"VERIFY is off", "VERIFY is off"}},
      {"TRUENAME", "truename sub\\..\\a.txt\nexit\n", {"60"}, {"C:\\A.TXT"}},
      {"CHCP", "chcp\nexit\n", {"66", "6601"}, {"Active code page: 437"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put({{"A.TXT", "a"}, {"SUB/", ""}});
    TempDir tmp;
    const fs::path trace = tmp.path() / "trace";
    DospcRun out = s.run(r.typed, {"--trace", trace.string()});
    std::vector<std::string> calls;
    for (const auto& fn : r.fn)
      if (calls.empty()) calls = tv4test::calls(trace, fn);
    ASSERT_FALSE(calls.empty()) << "the command never asked DOS";
    const bool missing = tv4test::field(calls[0], "unsupported") == "true";
    EXPECT_TRUE(in_order(out.lines, missing ? r.missing : r.answered)) << screen_text(out.lines);
    EXPECT_EQ(out.status, 0);
  }
  Session s;
  s.put({});
  DospcRun out = s.run("break maybe\nverify x\nexit\n");
  EXPECT_TRUE(in_order(out.lines, {"Must specify ON or OFF", "Must specify ON or OFF"})) << screen_text(out.lines);
}

TEST(ShellCommands, LoadHighRunsTheProgram) {
  Session s;
  s.put({});
  install(s.c(), "CHILD.COM");
  DospcRun out = s.run("lh child exit=3\nloadhigh /l:1,100 /s child exit=4\nlh /x child\nlh\nexit\n");
  EXPECT_TRUE(in_order(out.lines, {"C:\\>lh child exit=3", "tail=[ exit=3]", "C:\\>loadhigh /l:1,100 /s child exit=4",
                                   "tail=[ exit=4]", "Invalid switch - /x", "Required parameter missing"}))
      << screen_text(out.lines);
  EXPECT_EQ(out.status, 4);
}

// A program started with its output (or a pipe) redirected has only handles 0 to 4 open, as
// under DOS: the interpreter keeps none of its own in the program's table. XCOPY holds its source
// (the first new handle, 5) and its destination (the next, 6) open together.
TEST(ShellCommands, AProgramUnderARedirectionHasOnlyTheStandardHandles) {
  for (const char* line : {"xcopy a.txt dst\\ > out.txt", "echo x | xcopy a.txt dst\\", "xcopy a.txt dst\\ < a.txt > out.txt"}) {
    SCOPED_TRACE(line);
    Session s;
    s.put({{"A.TXT", "x\r\n"}});
    TempDir tmp;
    const fs::path trace = tmp.path() / "trace";
    s.run(std::string(line) + "\nexit\n", {"--trace", trace.string()});
    std::string source, dest;
    for (const auto& c : tv4test::calls(trace, "3D"))
      if (tv4test::field(c, "path") == "C:\\A.TXT") source = tv4test::field(c, "handle");
    for (const auto& c : tv4test::calls(trace, "3C"))
      if (tv4test::field(c, "path") == "C:\\DST\\A.TXT") dest = tv4test::field(c, "handle");
    EXPECT_EQ(source, "5");
    EXPECT_EQ(dest, "6");
    EXPECT_EQ(slurp(s.c() / "DST" / "A.TXT"), "x\r\n");
  }
}

}  // namespace
}  // namespace exec_test
