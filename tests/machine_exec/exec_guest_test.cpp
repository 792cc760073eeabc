// EXEC from a guest parent: PARENT.COM runs children on the emulated CPU, over real host
// directories, and reports the outcome and the return word; the children report what they got.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exec_support.h"
#include "support/trace.h"

namespace exec_test {
namespace {

using Lines = std::vector<std::string>;

class GuestExec : public ::testing::Test {
 protected:
  dospc::MachineConfig cfg() { return config({{'C', c_}}); }
  Output parent(const std::string& tail) { return run(cfg(), "C:\\PARENT.COM", tail); }
  Output parent(const dospc::MachineConfig& c, const std::string& tail) { return run(c, "C:\\PARENT.COM", tail); }

  TempDir tmp_;
  fs::path c_ = tmp_.dir("c");
  void SetUp() override {
    install(c_, "PARENT.COM");
    install(c_, "CHILD.COM");
    install(c_, "CHILDX.EXE");
  }
};

TEST_F(GuestExec, ChildrenReceiveTailFcbsAndEnvironmentAndReturnTheirCode) {
  for (const char* child : {"CHILD.COM", "CHILDX.EXE"}) {
    SCOPED_TRACE(child);
    std::string name = std::string(child).substr(0, std::string(child).find('.'));
    Output r = parent(std::string(" C:\\") + child + "  c:file.txt d:x env=PATH env=NONE exit=7");
    EXPECT_EQ(r.lines, (Lines{name, "tail=[  c:file.txt d:x env=PATH env=NONE exit=7]", "fcb1=3 [FILE    TXT]",
                              "fcb2=4 [X          ]", "PATH=Z:\\", "NONE absent", "end",
                              "exec ok ret=0 7 memory=same"}));
    EXPECT_EQ(r.result.status, 7);
  }
}

TEST_F(GuestExec, EnvironmentIsACopyOfTheParentsOrTheGivenBlock) {
  dospc::MachineConfig c = cfg();
  c.env_set = {{"TEMP", "C:\\TMP"}};
  Output copy = parent(c, " C:\\CHILD.COM env");
  EXPECT_EQ(copy.lines, (Lines{"CHILD", "tail=[ env]", "fcb1=0 [ENV        ]", "fcb2=0 [           ]",
                               "COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "TEMP=C:\\TMP", "program=C:\\CHILD.COM",
                               "end", "exec ok ret=0 0 memory=same"}));

  Output given = parent(c, " -e C:\\CHILDX.EXE env");
  EXPECT_EQ(given.lines, (Lines{"CHILDX", "tail=[ env]", "fcb1=0 [ENV        ]", "fcb2=0 [           ]",
                                "GIVEN=yes", "PATH=E:\\", "program=C:\\CHILDX.EXE", "end",
                                "exec ok ret=0 0 memory=same"}));
}

// Wherever the memory before it ends (the environment's size moves it), a program's image begins
// a 4 KiB page of linear memory; a .COM still gets all memory to the top, and what the placement
// skipped goes with the program: the parent finds as much free memory afterwards as before.
TEST_F(GuestExec, ProgramImagesBeginAPageWhateverCameBefore) {
  for (const char* child : {"CHILD.COM", "CHILDX.EXE"}) {
    for (size_t pad : {0, 16, 300, 2000, 4080}) {
      SCOPED_TRACE(std::string(child) + " padding " + std::to_string(pad));
      dospc::MachineConfig c = cfg();
      c.env_set = {{"PAD", std::string(pad, 'x')}};
      Output r = parent(c, std::string(" C:\\") + child + " psp");
      ASSERT_EQ(r.lines.size(), 7u);
      unsigned psp = 0, end = 0, parent_psp = 0;
      ASSERT_EQ(std::sscanf(r.lines[4].c_str(), "psp=%x end=%x parent=%x", &psp, &end, &parent_psp), 3) << r.lines[4];
      EXPECT_EQ((psp * 16 + 0x100) % 4096, 0u) << std::hex << psp;
      EXPECT_EQ(end, dospc::kTopOfMemorySegment);
      EXPECT_EQ(r.lines[6], "exec ok ret=0 0 memory=same");
    }
  }
}

TEST_F(GuestExec, FailuresReportDosErrorsAndLeaveMemoryAsItWas) {
  tmp_.dir("c/sub");
  write_file(c_ / "TINY.EXE", {'M', 'Z', 1, 0, 1, 0});
  const struct {
    const char* tail;
    const char* line;
  } cases[] = {
      {" C:\\MISSING.COM", "exec error 2 memory=same"},
      {" C:\\NODIR\\CHILD.COM", "exec error 3 memory=same"},
      {" Q:\\CHILD.COM", "exec error 15 memory=same"},
      {" C:\\TINY.EXE", "exec error 11 memory=same"},
      {" -k C:\\CHILD.COM", "exec error 8 memory=same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Output r = parent(c.tail);
    EXPECT_EQ(r.lines, Lines{c.line});
  }
}

// Small programs written byte by byte, each ending in its own way.
TEST_F(GuestExec, ReturnWordCarriesTerminationTypeAndCode) {
  const struct {
    const char* what;
    std::vector<uint8_t> code;
    const char* line;
  } cases[] = {
      {"4Ch with code 42", {0xB8, 0x2A, 0x4C, 0xCD, 0x21}, "exec ok ret=0 42 memory=same"},
      {"INT 20h", {0xCD, 0x20}, "exec ok ret=0 0 memory=same"},
      {"RET to the prefix", {0xC3}, "exec ok ret=0 0 memory=same"},
      {"function 00h", {0xB4, 0x00, 0xCD, 0x21}, "exec ok ret=0 0 memory=same"},
      {"Ctrl-C handler", {0xCD, 0x23}, "exec ok ret=1 0 memory=same"},
      // Keep resident with 16 paragraphs: its block stays allocated.
      {"31h", {0xB8, 0x05, 0x31, 0xBA, 0x10, 0x00, 0xCD, 0x21}, "exec ok ret=3 5 memory=lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c_ / "BYTES.COM", c.code);
    Output r = parent(" C:\\BYTES.COM");
    EXPECT_EQ(r.lines, Lines{c.line});
    EXPECT_FALSE(r.result.halted) << r.result.message;
  }
}

// Hand-written programs that exit with 0 when the prefix functions answer as they should, 1 if not.
TEST_F(GuestExec, GetAndSetPspNameTheCurrentPrefix) {
  const struct {
    const char* what;
    std::vector<uint8_t> code;
  } cases[] = {
      {"62h gives the program's own prefix",
       {0xB4, 0x62, 0xCD, 0x21,              // get PSP
        0x8C, 0xC8, 0x39, 0xC3,              // cmp bx, cs
        0x75, 0x05, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21}},
      {"51h gives what 50h set",
       {0xBB, 0x34, 0x12, 0xB4, 0x50, 0xCD, 0x21,  // set PSP 1234h
        0xB4, 0x51, 0xCD, 0x21, 0x89, 0xDE,        // get PSP into si
        0x8C, 0xCB, 0xB4, 0x50, 0xCD, 0x21,        // set it back to cs
        0x81, 0xFE, 0x34, 0x12,                    // cmp si, 1234h
        0x75, 0x05, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c_ / "BYTES.COM", c.code);
    EXPECT_EQ(parent(" C:\\BYTES.COM").lines, Lines{"exec ok ret=0 0 memory=same"});
  }
}

TEST_F(GuestExec, Dos2ParentSurvivesTheLostStackAndDataSegment) {
  dospc::MachineConfig c = cfg();
  c.dos_major = 2;
  for (const char* child : {"CHILD.COM", "CHILDX.EXE"}) {
    SCOPED_TRACE(child);
    Output r = parent(c, std::string(" C:\\") + child + " env exit=5");
    // DOS 2 appends no program path to the environment.
    EXPECT_EQ(r.lines, (Lines{std::string(child).substr(0, std::string(child).find('.')), "tail=[ env exit=5]",
                              "fcb1=0 [ENV        ]", "fcb2=0 [EXIT=5     ]", "COMSPEC=Z:\\COMMAND.COM",
                              "PATH=Z:\\", "end", "exec ok ret=0 5 memory=same"}));
    EXPECT_EQ(r.result.status, 5);
    EXPECT_FALSE(r.result.halted) << r.result.message;
  }
}

TEST_F(GuestExec, ProgramsNestTenDeep) {
  install(c_, "PARENT.COM", "P.COM");
  std::string tail;
  for (int i = 0; i < 9; ++i) tail += " P.COM";
  tail += " CHILD.COM exit=7";
  dospc::Machine m(cfg());
  dospc::RunResult res = m.run("C:\\P.COM", tail);
  Lines lines = screen_lines(m);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "CHILD");
  EXPECT_EQ(lines[1], "tail=[ exit=7]");
  for (size_t i = 5; i < 15; ++i) EXPECT_EQ(lines[i], "exec ok ret=0 7 memory=same") << i;
  EXPECT_EQ(res.status, 7);
  EXPECT_TRUE(m.arena.chain_ok());
  EXPECT_EQ(m.arena.largest_free(), dospc::kTopOfMemorySegment - dospc::Arena::kFirstMcb - 1);
}

TEST_F(GuestExec, TraceLineOfExecNamesPathTailAndFcbs) {
  dospc::MachineConfig c = cfg();
  c.trace_file = (tmp_.path() / "trace").string();
  parent(c, " C:\\CHILD.COM a:one.txt two");
  std::vector<std::string> execs = tv4test::calls(fs::path(c.trace_file), "4B00");
  const std::string exec = execs.empty() ? "" : execs.back();
  EXPECT_NE(exec.find("\"ok\":true"), std::string::npos) << exec;
  EXPECT_NE(exec.find("\"path\":\"C:\\\\CHILD.COM\""), std::string::npos) << exec;
  EXPECT_NE(exec.find("\"tail\":\" a:one.txt two\""), std::string::npos) << exec;
  EXPECT_NE(exec.find("\"fcb1\":{\"drive\":1,\"name\":\"ONE     TXT\"}"), std::string::npos) << exec;
  EXPECT_NE(exec.find("\"fcb2\":{\"drive\":0,\"name\":\"TWO        \"}"), std::string::npos) << exec;
}

}  // namespace
}  // namespace exec_test
