// COMMAND.COM /C: finding the program as the DOS prompt does, its tail and FCBs, drive changes,
// and the exit code (the interactive prompt and batch files: shell_session_test.cpp). COMMAND.COM
// runs from the system drive Z: on the emulated CPU.
#include <gtest/gtest.h>

#include "machine_exec/exec_support.h"

namespace exec_test {
namespace {

using Lines = std::vector<std::string>;

// Drives C: (current), D: and E:, each an empty host directory.
class Drives {
 public:
  dospc::MachineConfig cfg() const { return config({{'C', tmp_.dir("C")}, {'D', tmp_.dir("D")}, {'E', tmp_.dir("E")}}); }
  // Places a test program at a host path below the drives ("D/BIN/PROG.EXE").
  void place(const std::string& where, const std::string& prog) const {
    fs::path p = tmp_.path() / where;
    fs::create_directories(p.parent_path());
    install(p.parent_path(), prog, p.filename().string());
  }

 private:
  TempDir tmp_;
};

class Shell : public ::testing::Test {
 protected:
  dospc::MachineConfig cfg() { return drives_.cfg(); }
  void place(const std::string& where, const std::string& prog) { drives_.place(where, prog); }
  Output shell(const std::string& tail) { return run(cfg(), "Z:\\COMMAND.COM", tail); }

  Drives drives_;
};

TEST_F(Shell, FindsTheProgramAsThePromptDoes) {
  const std::string long_dir = "D:\\" + std::string(124, 'L');
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // where -> test program
    std::string path;                                        // PATH, or "-" for none
    std::string command;
    std::string first_line;
    int status;
  } cases[] = {
      {".COM before .EXE", {{"C/PROG.COM", "CHILD.COM"}, {"C/PROG.EXE", "CHILDX.EXE"}}, "-", "prog exit=3", "CHILD", 3},
      {".EXE without .COM", {{"C/PROG.EXE", "CHILDX.EXE"}}, "-", "prog exit=4", "CHILDX", 4},
      {"extension given", {{"C/PROG.COM", "CHILD.COM"}, {"C/PROG.EXE", "CHILDX.EXE"}}, "-", "PROG.exe exit=5", "CHILDX", 5},
      {"each PATH directory in turn, .COM and .EXE in each",
       {{"D/BIN/PROG.EXE", "CHILDX.EXE"}, {"E/PROG.COM", "CHILD.COM"}}, "D:\\BIN;E:\\", "prog", "CHILDX", 0},
      {"current directory before PATH", {{"C/PROG.EXE", "CHILDX.EXE"}, {"D/PROG.COM", "CHILD.COM"}}, "D:\\", "prog",
       "CHILDX", 0},
      {"empty PATH elements skipped", {{"E/PROG.COM", "CHILD.COM"}}, ";;E:\\;", "prog", "CHILD", 0},
      {"PATH element too long is skipped", {{"E/PROG.COM", "CHILD.COM"}}, long_dir + ";E:\\", "prog", "CHILD", 0},
      {"PATH element on a drive that is gone", {{"E/PROG.COM", "CHILD.COM"}}, "Q:\\;E:\\", "prog", "CHILD", 0},
      {"a directory in the name: no PATH search", {{"E/PROG.COM", "CHILD.COM"}}, "E:\\", "bin\\prog",
       "Bad command or file name", 1},
      {"drive and directory in the name", {{"D/BIN/PROG.EXE", "CHILDX.EXE"}}, "-", "D:\\BIN\\PROG exit=6", "CHILDX", 6},
      {"missing everywhere", {{"E/OTHER.COM", "CHILD.COM"}}, "E:\\", "prog", "Bad command or file name", 1},
      {"not a program's extension", {{"C/README.TXT", "CHILD.COM"}}, "-", "readme.txt", "Bad command or file name", 1},
      {"name too long for a path", {}, "-", std::string(120, 'A'), "Bad command or file name", 1},
      {"invalid drive in the name", {}, "-", "Q:\\PROG", "Invalid drive specification", 1},
      {"exit code passed on", {{"C/CHILD.COM", "CHILD.COM"}}, "-", "child exit=255", "CHILD", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drives drives;
    for (const auto& [where, prog] : c.files) drives.place(where, prog);
    dospc::MachineConfig conf = drives.cfg();
    if (c.path == "-")
      conf.env_unset = {"PATH"};
    else
      conf.env_set = {{"PATH", c.path}};
    Output r = run(conf, "Z:\\COMMAND.COM", " /C " + c.command);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], c.first_line);
    EXPECT_EQ(r.result.status, c.status);
    EXPECT_FALSE(r.result.halted) << r.result.message;
  }
}

TEST_F(Shell, ProgramsThatCannotBeLoadedAreReported) {
  std::vector<uint8_t> corrupt = program("CHILDX.EXE");
  put16(corrupt, 0x08, 1);  // a header of one paragraph cannot hold the header
  std::vector<uint8_t> greedy = program("CHILDX.EXE");
  put16(greedy, 0x0A, 0xA000);  // needs more memory than there is
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* line;
  } cases[] = {
      {"bad MZ header", corrupt, "Error in EXE file"},
      {"too little memory", greedy, "Program too big to fit in memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drives drives;
    drives.place("C/CHILD.COM", "CHILD.COM");
    write_file(fs::path(drives.cfg().drives['C'].host_dir) / "PROG.EXE", c.file);
    Output r = run(drives.cfg(), "Z:\\COMMAND.COM", " /C prog");
    EXPECT_EQ(r.lines, Lines{c.line});
    EXPECT_EQ(r.result.status, 1);
  }
}

TEST_F(Shell, RestOfTheLineBecomesTailAndFcbs) {
  place("C/CHILD.COM", "CHILD.COM");
  const struct {
    const char* command;
    Lines lines;
  } cases[] = {
      {"child c:file.txt,d:x", {"CHILD", "tail=[ c:file.txt,d:x]", "fcb1=3 [FILE    TXT]", "fcb2=4 [X          ]"}},
      {"child  *.* ?", {"CHILD", "tail=[  *.* ?]", "fcb1=0 [???????????]", "fcb2=0 [?          ]"}},
      {"child/x longfilename.extension", {"CHILD", "tail=[/x longfilename.extension]", "fcb1=0 [           ]",
                                          "fcb2=0 [LONGFILEEXT]"}},
      {"child", {"CHILD", "tail=[]", "fcb1=0 [           ]", "fcb2=0 [           ]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Output r = shell(std::string(" /C ") + c.command);
    ASSERT_GE(r.lines.size(), 4u);
    EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 4), c.lines);
  }
}

TEST_F(Shell, DriveChangeSelectsTheDisk) {
  const struct {
    const char* command;
    uint8_t drive;  // current drive afterwards, 0 = A
    int status;
    Lines lines;
  } cases[] = {
      {"D:", 3, 0, {}},
      {"e:", 4, 0, {}},
      {"Q:", 2, 1, {"Invalid drive specification"}},
      {"1:", 2, 1, {"Invalid drive specification"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    dospc::Machine m(cfg());
    dospc::RunResult res = m.run("Z:\\COMMAND.COM", std::string(" /C ") + c.command);
    EXPECT_EQ(m.fs.current_drive(), c.drive);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(screen_lines(m), c.lines);
  }
}

TEST_F(Shell, WithoutSlashCItPromptsAndWaitsForALine) {
  Output r = shell("");
  // No keys were ever typed: the stop comes to the interpreter's own Ctrl-C handler, which
  // prompts again and waits again, and is then stopped at once.
  EXPECT_EQ(r.lines, (Lines{"C:\\>", "C:\\>"}));
  EXPECT_TRUE(r.result.halted);
  EXPECT_EQ(shell(" /C").result.status, 0);  // an empty command runs nothing and is no error
}

TEST_F(Shell, RunsUnderAParentAndUnderDos2) {
  place("C/PARENT.COM", "PARENT.COM");
  place("C/CHILD.COM", "CHILD.COM");
  for (uint8_t major : {uint8_t(5), uint8_t(2)}) {
    SCOPED_TRACE(int(major));
    dospc::MachineConfig c = cfg();
    c.dos_major = major;
    Output r = run(c, "C:\\PARENT.COM", " Z:\\COMMAND.COM /C child exit=4");
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], "CHILD");
    EXPECT_EQ(r.lines.back(), "exec ok ret=0 4 memory=same");
    EXPECT_EQ(r.result.status, 4);
  }
}

}  // namespace
}  // namespace exec_test
