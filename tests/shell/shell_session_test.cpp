// COMMAND.COM as a user meets it: typed lines at its prompt, internal commands with DOS's
// messages, programs and redirection, batch files, /K, the installer started from it, and DOS 2.
// Each case runs the genuine COMMAND.COM in dospc with scripted keys, on real host directories.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "shell_support.h"

namespace exec_test {
namespace {

TEST(ShellSession, ThePromptStandsWhereDosPutsIt) {
  Session s;
  s.put({{"NONL.TXT", "abc"}});
  // A blank line after a command's output; none after an empty line; a program that leaves the
  // cursor in mid-line gets the prompt at the start of the next line.
  DospcRun r = s.run("ver\n\ntype nonl.txt\nexit\n");
  EXPECT_EQ(r.lines, (Lines{"C:\\>ver", "", "TV4 DOS Version 5.00", "", "C:\\>", "C:\\>type nonl.txt", "abc",
                            "C:\\>exit"}));
  EXPECT_EQ(r.status, 0);
}

TEST(ShellSession, ClsClearsTheScreen) {
  Session s;
  s.put({});
  DospcRun r = s.run("echo before\ncls\nexit\n");
  EXPECT_EQ(r.lines, (Lines{"C:\\>exit"}));
}

TEST(ShellSession, InternalCommands) {
  const std::string big(60, 'x');
  Files many_files;
  for (int i = 0; i < 30; ++i) many_files.push_back({"F" + std::to_string(i) + ".TXT", ""});
  std::string nine_sets;  // 8 fit the 512 bytes an interactive interpreter keeps free, the 9th not
  for (char v = 'a'; v <= 'i'; ++v) nine_sets += std::string("set ") + v + "=" + big + "\n";
  run_rows({
      {"DIR: volume, entries, count and free space",
       {{"README.TXT", "hello\r\n"}, {"SUB/", ""}},
       "dir\nexit\n",
       {" Volume in drive C has no label", " Directory of C:\\", "", "README   TXT         7 03-05-24   2:07p",
        "SUB          <DIR>     03-05-24   2:07p", "        2 file(s)          7 bytes", "                     1024000 bytes free"},
       0,
       {}},
      {"DIR of a directory, /W, and no match",
       {{"SUB/A.TXT", "1"}, {"SUB/B.DAT", "22"}},
       "dir sub /w\ndir sub\\*.dat\ndir nothing\nexit\n",
       {" Directory of C:\\SUB", "[.]             [..]            A.TXT           B.DAT", "        4 file(s)          3 bytes",
        "B        DAT         2 03-05-24   2:07p", "        1 file(s)          2 bytes", "File not found"},
       0,
       {}},
      {"DIR /P stops after each screenful", many_files, "dir /p\nxexit\n",
       {"F29      TXT         0 03-05-24   2:07p", "Press any key to continue . . .", "F3       TXT         0 03-05-24   2:07p",
        "       30 file(s)          0 bytes"},
       0, {}},
      {"CD, CHDIR and the prompt's directory",
       {{"SUB/DEEP/", ""}},
       "cd sub\ncd\nchdir deep\ncd..\ncd \\\ncd nowhere\nexit\n",
       {"C:\\>cd sub", "C:\\SUB", "C:\\SUB>chdir deep", "C:\\SUB\\DEEP>cd..", "C:\\SUB>cd \\", "C:\\>cd nowhere",
        "Invalid directory"},
       0,
       {}},
      {"drive letters", {}, "q:\nz:\nexit\n", {"C:\\>q:", "Invalid drive specification", "Z:\\>exit"}, 1, {}},
      {"TYPE stops at Ctrl-Z; a missing file", {{"A.TXT", "one\r\ntwo\x1Ahidden"}}, "type a.txt\ntype b.txt\nexit\n",
       {"one", "two", "File not found - b.txt"}, 0, {}},
      {"ECHO text, ECHO., ECHO OFF hides the prompt",
       {},
       "echo hello world\necho.\necho\necho off \necho\necho on\nexit\n",
       {"hello world", "C:\\>echo.", "", "ECHO is on", "C:\\>echo off", "ECHO is off", "echo on", "C:\\>exit"},
       0,
       {}},
      {"SET adds, replaces, lists and removes",
       {},
       "set foo=bar\nset foo=baz\nset\nset foo=\nset\nexit\n",
       {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "FOO=baz", "C:\\>set foo=", "C:\\>set", "COMSPEC=Z:\\COMMAND.COM",
        "PATH=Z:\\", "C:\\>exit"},
       0,
       {}},
      {"SET stops at the end of the environment block",
       {},
       nine_sets + "set\nexit\n", {"Out of environment space", "A=" + big, "H=" + big, "C:\\>exit"}, 0, {}},
      {"PATH shows, sets and clears",
       {},
       "path\npath c:\\bin;d:\\\npath\npath ;\npath\nexit\n",
       {"PATH=Z:\\", "PATH=C:\\BIN;D:\\", "No Path"},
       0,
       {}},
      {"PROMPT codes", {}, "prompt $n$g\nprompt [$p]$q$l$b$$$_next$g\nprompt\nexit\n",
       {"C>prompt [$p]$q$l$b$$$_next$g", "[C:\\]=<|$", "next>prompt", "C:\\>exit"}, 0, {}},
      {"MD and RD", {{"FULL/F.TXT", "f"}}, "md new\nmkdir new\nrd full\nrd new\nexit\n",
       {"Unable to create directory", "Invalid path, not directory,", "or directory not empty"}, 0,
       {{"NEW", "-"}, {"FULL/F.TXT", "f"}}},
      {"DEL with wildcards; *.* asks first",
       {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.DAT", "c"}, {"D.DAT", "d"}},
       "del *.txt\ndel none.txt\ndel *.*\nn\ndir /w\ndel *.*\ny\nexit\n",
       {"File not found", "All files in directory will be deleted!", "Are you sure (Y/N)?n", "C.DAT           D.DAT",
        "Are you sure (Y/N)?y"},
       0,
       {{"A.TXT", "-"}, {"B.TXT", "-"}, {"C.DAT", "-"}, {"D.DAT", "-"}}},
      {"COPY file to file, to a directory, with wildcards, onto itself",
       {{"A.TXT", "alpha"}, {"B.TXT", "beta"}, {"SUB/", ""}},
       "copy a.txt c.dat\ncopy *.txt sub\ncopy a.txt a.txt\ncopy x.txt y.txt\nexit\n",
       {"        1 file(s) copied", "A.TXT", "B.TXT", "        2 file(s) copied", "File cannot be copied onto itself",
        "        0 file(s) copied", "File not found - x.txt", "        0 file(s) copied"},
       0,
       {{"C.DAT", "alpha"}, {"SUB/A.TXT", "alpha"}, {"SUB/B.TXT", "beta"}, {"A.TXT", "alpha"}, {"Y.TXT", "-"}}},
      {"COPY CON ends at Ctrl-Z; CLOCK$ is a device, no file",
       {},
       "copy con new.txt\nhello\n\x1A\necho hi> clock$\nexit\n",
       {"C:\\>copy con new.txt", "hello", "^Z", "        1 file(s) copied", "C:\\>echo hi> clock$", "C:\\>exit"},
       0,
       {{"NEW.TXT", "hello\r\n"}, {"CLOCK$", "-"}}},
      {"REN and RENAME", {{"A.TXT", "a"}, {"SUB/B.TXT", "b"}}, "ren a.txt c.txt\nrename sub\\b.txt d.txt\nren q.txt r.txt\nexit\n",
       {"Duplicate file name or file not found"}, 0, {{"A.TXT", "-"}, {"C.TXT", "a"}, {"SUB/D.TXT", "b"}}},
      {"REN with wildcards", {{"ONE.TXT", "1"}, {"TWO.TXT", "2"}, {"KEEP.DAT", "k"}}, "ren *.txt *.bak\nren keep.dat ?x*.d\nexit\n",
       {}, 0, {{"ONE.BAK", "1"}, {"TWO.BAK", "2"}, {"ONE.TXT", "-"}, {"KXEP.D", "k"}}},
      {"REM and PAUSE", {}, "rem nothing happens\npause\nxexit\n", {"Press any key to continue . . .", "C:\\>exit"}, 0, {}},
      {"VOL", {}, "vol\nvol q:\nexit\n", {" Volume in drive C has no label", "Invalid drive specification"}, 0, {}},
      {"an unknown name", {}, "frobnicate\nexit\n", {"Bad command or file name"}, 1, {}},
      {"a line longer than DOS's buffer is cut at 127 characters, never overrun",
       {},
       "echo " + std::string(200, 'y') + "\nexit\n",
       {std::string(80, 'y'), std::string(42, 'y'), "C:\\>exit"},
       0,
       {}},
  });
}

TEST(ShellSession, DosEditingKeysUseTheLastLineAsTemplate) {
  Session s;
  s.put({});
  // F3 repeats the rest of the last line, F1 one character of it; Esc abandons the line typed.
  DospcRun r = s.run("", {"--keys", "echo hello\\r{F3}\\r{F1}{F1}{F1}{F1}{F1}hi\\rzzz\\e{F3}\\rexit\\r"});
  EXPECT_TRUE(in_order(r.lines, {"C:\\>echo hello", "hello", "C:\\>echo hello", "hello", "C:\\>echo hi", "hi",
                                 "C:\\>zzz\\", "echo hi", "hi", "C:\\>exit"}))
      << screen_text(r.lines);
}

TEST(ShellSession, DateAndTimeShowTheMachinesClock) {
  Session s;
  DospcRun r = s.run("date\n\ntime\n\nexit\n");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char want[32];
  std::strftime(want, sizeof want, "Current date is %a %m-%d-%Y", &tm);
  EXPECT_TRUE(in_order(r.lines, {want, "Enter new date (mm-dd-yy):"})) << screen_text(r.lines);
  bool time_line = false;
  for (const auto& l : r.lines) time_line |= l.rfind("Current time is ", 0) == 0 && l.size() == 28;
  EXPECT_TRUE(time_line) << screen_text(r.lines);
}

TEST(ShellSession, DateAndTimeSetTheMachinesClock) {
  Session s;
  // The time first, so that the day cannot change under the test; invalid values are asked again.
  DospcRun r = s.run("time 1:02p\ndate\n13-01-2030\n12-25-2030\ndate\n\ntime 25:00\n\ntime\n\nexit\n");
  EXPECT_TRUE(in_order(r.lines, {"Enter new date (mm-dd-yy): 13-01-2030", "Invalid date",
                                 "Enter new date (mm-dd-yy): 12-25-2030", "Current date is Wed 12-25-2030",
                                 "Invalid time", "C:\\>exit"}))
      << screen_text(r.lines);
  bool time_line = false;
  for (const auto& l : r.lines) time_line |= l.rfind("Current time is  1:", 0) == 0 && l.back() == 'p';
  EXPECT_TRUE(time_line) << screen_text(r.lines);
  EXPECT_EQ(r.status, 0);
}

TEST(ShellSession, ProgramsRedirectionAndPipes) {
  const struct {
    const char* what;
    std::string typed;
    Lines lines;
    int status;
    Files after;
  } rows[] = {
      {"ERRORLEVEL is the child's code; EXIT passes it on", "child exit=7\nexit\n", {"CHILD", "tail=[ exit=7]", "end"}, 7, {}},
      {"output to a file, then appended", "child exit=2 > out.txt\necho more>>out.txt\ntype out.txt\nexit\n",
       {"C:\\>type out.txt", "CHILD", "tail=[ exit=2 ]", "end", "more"}, 2, {}},
      {"input from a missing file", "child < none.txt\nexit\n", {"File not found"}, 0, {}},
      {"input from a file, read through DOS's console input", "child key < in.txt\nexit\n", {"key=65", "end"}, 0, {}},
      {"a pipe feeds the second program", "echo Q | child key\nexit\n", {"key=81", "end"}, 0, {}},
      {"an interpreter reading its commands from a file ends at its end", "command < cmds.txt\nexit\n",
       {"C:\\>echo from file", "from file", "CHILD", "tail=[ exit=6]", "C:\\>exit"}, 6, {}},
      {"a pipe: the first program's output goes to a temporary file, then away",
       "echo hidden | child\ndir /w\nexit\n", {"CHILD", "tail=[]", "end", "CHILD.COM       CMDS.TXT        IN.TXT          RUN.BAT         RUN.EXE"}, 0, {{"%PIPE1.$$$", "-"}}},
      {"a name is tried as .COM, .EXE, then .BAT", "run\nexit\n", {"C:\\>run", "CHILDX"}, 0, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put({});
    install(s.c(), "CHILD.COM");
    install(s.c(), "CHILDX.EXE", "RUN.EXE");
    std::ofstream(s.c() / "RUN.BAT") << "echo batch\r\n";
    std::ofstream(s.c() / "IN.TXT") << "A";
    std::ofstream(s.c() / "CMDS.TXT") << "echo from file\r\nchild exit=6\r\n";
    DospcRun out = s.run(r.typed);
    EXPECT_TRUE(in_order(out.lines, r.lines)) << screen_text(out.lines);
    EXPECT_EQ(out.status, r.status);
    for (const auto& [where, content] : r.after) EXPECT_EQ(fs::exists(s.c() / where), content != "-") << where;
  }
}

TEST(ShellSession, BatchFiles) {
  const struct {
    const char* what;
    std::string batch;  // T.BAT, lines separated by \n (written with CR LF)
    std::string command;  // COMMAND /C's line
    Lines lines;
    int status;
  } rows[] = {
      {"ECHO ON shows each command after the prompt; @ hides one", "echo one\n@echo two\n", "t",
       {"", "C:\\>echo one", "one", "two"}, 0},
      {"%0-%9 and SHIFT", "@echo off\necho %0 [%1] [%2] [%3]\nshift\necho %0 [%1]\n", "t a,b c",
       {"t [a] [b] [c]", "a [b]"}, 0},
      {"%NAME% from the environment, %% for %", "@echo off\nset who=world\necho hello %WHO% 100%%\necho [%NOPE%]\n", "t",
       {"hello world 100%", "[]"}, 0},
      {"IF ERRORLEVEL, IF EXIST, IF ==, and NOT",
       "@echo off\nchild exit=3 > nul\nif errorlevel 3 echo ge3\nif errorlevel 4 echo ge4\nif not errorlevel 4 echo lt4\n"
       "if exist child.com echo have\nif not exist none.txt echo missing\nif %1==yes echo said yes\nif not %1==no echo not no\n",
       "t yes",
       {"ge3", "lt4", "have", "missing", "said yes", "not no"}, 3},
      {"GOTO skips to the label; a missing label ends the batch",
       "@echo off\ngoto later\necho skipped\n:later\necho here\ngoto nowhere\necho never\n", "t",
       {"here", "Label not found"}, 0},
      {"CALL returns; a batch named without CALL does not",
       "@echo off\ncall sub one\necho back\nsub two\necho never\n", "t",
       {"sub one", "back", "sub two"}, 0},
      {"FOR over words and over files", "@echo off\nfor %%x in (a b) do echo x=%%x\nfor %%f in (*.com) do echo f=%%f\n", "t",
       {"x=a", "x=b", "f=CHILD.COM"}, 0},
      {"a batch's last ERRORLEVEL is COMMAND /C's exit code", "@child exit=9\n", "t.bat", {"CHILD"}, 9},
      {"EXIT in a batch leaves the interpreter", "@echo off\nchild exit=4 > nul\nexit\necho never\n", "t", {}, 4},
      {"a line longer than 127 characters is refused whole",
       "@echo off\necho " + std::string(140, 'z') + "\necho after\n", "t", {"Line too long", "after"}, 0},
      {"%-expansion past 127 characters is refused",
       "@echo off\nset long=" + std::string(100, 'w') + "\necho %long%%long%\necho after\n", "t", {"Line too long", "after"}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put({});
    install(s.c(), "CHILD.COM");
    std::string crlf;
    for (char ch : r.batch) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::ofstream(s.c() / "T.BAT", std::ios::binary) << crlf;
    std::ofstream(s.c() / "SUB.BAT", std::ios::binary) << "@echo sub %1\r\n";
    DospcRun out = s.run("", {}, {"/C", r.command});
    EXPECT_TRUE(in_order(out.lines, r.lines)) << screen_text(out.lines);
    EXPECT_EQ(out.status, r.status) << screen_text(out.lines);
    for (const auto& l : out.lines) EXPECT_EQ(l.find("never"), std::string::npos) << screen_text(out.lines);
  }
}

TEST(ShellSession, AVariableLongerThanALineIsRefusedNotDropped) {
  Session s;
  s.put({});
  std::ofstream(s.c() / "T.BAT", std::ios::binary) << "@echo off\r\necho [%LONG%]\r\necho after\r\n";
  DospcRun r = s.run("", {"--env", "LONG=" + std::string(200, 'v')}, {"/C", "t"});
  EXPECT_TRUE(in_order(r.lines, {"Line too long", "after"})) << screen_text(r.lines);
  for (const auto& l : r.lines) EXPECT_NE(l, "[]");
}

TEST(ShellSession, CtrlC) {
  Session s;
  s.put({});
  std::ofstream(s.c() / "P.BAT", std::ios::binary) << "@echo off\r\necho one\r\npause\r\necho two\r\n";
  // At the prompt Ctrl-C cancels the line; in a batch it asks, and N carries on, Y ends the batch.
  DospcRun r = s.run("", {"--keys", "dir^Cecho still\\rp\\rx^Cnp\\rx^Cyexit\\r"});
  EXPECT_TRUE(in_order(r.lines, {"C:\\>di^C", "C:\\>echo still", "still", "Press any key to continue . . .^C",
                                 "Terminate batch job (Y/N)?N", "two", "Press any key to continue . . .^C",
                                 "Terminate batch job (Y/N)?Y", "", "C:\\>exit"}))
      << screen_text(r.lines);
  EXPECT_EQ(r.status, 0);
  int twos = 0;
  for (const auto& l : r.lines) twos += l == "two";
  EXPECT_EQ(twos, 1) << screen_text(r.lines);
}

TEST(ShellSession, CtrlCInsideForLeavesForUsable) {
  Session s;
  s.put({});
  std::ofstream(s.c() / "F.BAT", std::ios::binary) << "@for %%x in (a b) do pause\r\n";
  DospcRun r = s.run("", {"--keys", "f\\rx^Cyfor %x in (q) do echo got %x\\rexit\\r"});
  EXPECT_TRUE(in_order(r.lines, {"Terminate batch job (Y/N)?Y", "got q", "C:\\>exit"})) << screen_text(r.lines);
}

TEST(ShellSession, CtrlCEndsTheChildAndAsksAboutItsBatch) {
  Session s;
  s.put({});
  install(s.c(), "CHILD.COM");
  std::ofstream(s.c() / "K.BAT", std::ios::binary) << "@echo off\r\nchild key\r\necho after\r\n";
  DospcRun r = s.run("", {"--keys", "k\\rx^Cnk\\rx^Cyexit\\r"});
  EXPECT_TRUE(in_order(r.lines, {"key=^C", "Terminate batch job (Y/N)?N", "after", "C:\\>k", "key=^C",
                                 "Terminate batch job (Y/N)?Y", "", "C:\\>exit"}))
      << screen_text(r.lines);
  EXPECT_EQ(r.status, 0);
}

TEST(ShellSession, SlashKRunsTheCommandAndStays) {
  Session s;
  s.put({{"A.TXT", "x"}});
  DospcRun r = s.run("echo typed\nexit\n", {}, {"/K", "echo first"});
  EXPECT_TRUE(in_order(r.lines, {"first", "", "C:\\>echo typed", "typed", "C:\\>exit"})) << screen_text(r.lines);
  EXPECT_EQ(r.status, 0);
}

TEST(ShellSession, TheInstallerRunsFromTheShell) {
  const std::string floppy_dir = std::string("A=") + TV4_FLOPPY_DIR;
  const std::string floppy_image = std::string("A=") + TV4_BUILD_DIR + "/tv4demo.img,ro";
  const struct {
    const char* what;
    std::string drive_a;
    std::string cwd;
    std::string typed;
    std::vector<std::string> tail;
    Lines lines;
  } rows[] = {
      {"COMMAND /C A:\\INSTALL.COM", floppy_dir, "A:\\", "\n", {"/C", "A:\\INSTALL.COM"}, {}},
      {"typed at the prompt, then back at it in C:\\TV4DEMO", floppy_dir, "C:\\", "a:\ninstall\n\nexit\n", {},
       {"", "C:\\TV4DEMO>exit"}},  // the installer leaves a cleared screen
      {"COMMAND /K A:\\INSTALL.COM: a live prompt in C:\\TV4DEMO afterwards", floppy_dir, "A:\\", "\ndir\nexit\n",
       {"/K", "A:\\INSTALL.COM"}, {"C:\\TV4DEMO>dir", " Directory of C:\\TV4DEMO", "C:\\TV4DEMO>exit"}},
      {"the same from the write-protected floppy image, which the prompt can look at", floppy_image, "A:\\",
       "\ndir a:\\\nexit\n", {"/K", "A:\\INSTALL.COM"},
       {"C:\\TV4DEMO>dir a:\\", " Volume in drive A is TV4DEMO", " Directory of A:\\", "C:\\TV4DEMO>exit"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    s.put({});
    DospcRun out = s.run(r.typed, {"--drive", r.drive_a, "--free", "C=2,512,60000", "--cwd", r.cwd}, r.tail);
    EXPECT_EQ(out.status, 0) << screen_text(out.lines);
    EXPECT_TRUE(in_order(out.lines, r.lines)) << screen_text(out.lines);
    EXPECT_TRUE(fs::is_directory(s.c() / "TV4DEMO"));
    EXPECT_GT(std::distance(fs::directory_iterator(s.c() / "TV4DEMO"), fs::directory_iterator{}), 2);
  }
}

TEST(ShellSession, UnderDos2) {
  Session s;
  s.put({});
  install(s.c(), "CHILD.COM");
  std::ofstream(s.c() / "T.BAT", std::ios::binary) << "@echo off\r\nchild exit=5\r\nif errorlevel 5 echo five\r\n";
  // DOS 2's job file table is at PSP 18h: redirection finds it there.
  DospcRun r = s.run("child exit=3\nver > v.txt\ntype v.txt\nt\nexit\n", {"--dos-version", "2.0"});
  EXPECT_TRUE(in_order(r.lines, {"CHILD", "C:\\>type v.txt", "TV4 DOS Version 2.00", "CHILD", "five", "C:\\>exit"}))
      << screen_text(r.lines);
  EXPECT_EQ(r.status, 5);
}

}  // namespace
}  // namespace exec_test
