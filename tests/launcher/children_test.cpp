// run_program starting real DOS children on the machine's CPU: CHILD.COM and CHILDX.EXE report
// the command tail, FCBs and environment they received; COMMAND.COM takes what no candidate ran.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher_support.h"
#include "hosted/hosted.h"
#include "runtime/runtime.h"
#include "support/screen.h"

namespace {

using namespace launcher_test;
using Lines = std::vector<std::string>;

std::string program_bytes(const std::string& name) {
  std::ifstream in(fs::path(TV4_DOSPROGS_DIR) / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  if (ss.str().empty()) ADD_FAILURE() << name << " is not built";
  return ss.str();
}

using tv4test::screen_lines;

// Runs name with args through the launcher; own_environment gets the variables it had itself.
void launch(const char* name, const char* args, Lines& own_environment) {
  startup();
  own_environment.clear();
  std::string entry;
  for (uint16_t p = 0; far_peek(environment_segment, p) != 0 || !entry.empty(); ++p) {
    char c = char(far_peek(environment_segment, p));
    if (c == 0) {
      own_environment.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  str_copy(arg_text, args);
  result_code = 777;
  run_program(name, arg_text);
}

struct Child {
  Lines screen;
  uint16_t result;
  Lines execs;  // paths of every EXEC, the interpreter's own included
  Lines own_environment;  // the launching program's
};

Child run_child(const char* name, const char* args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  TempDir tmp;
  tmp.file("c/CHILD.COM", program_bytes("CHILD.COM"));
  tmp.file("c/BIN/CHILDX.EXE", program_bytes("CHILDX.EXE"));
  dospc::MachineConfig cfg;
  cfg.drives['C'].host_dir = (tmp.path() / "c").string();
  dospc::DriveConfig& z = cfg.drives['Z'];
  z.host_dir = TV4_SYSTEM_DIR;
  z.read_only = true;
  z.system = true;
  cfg.cwd = "C:\\";
  cfg.env_set = env;
  cfg.time_limit = 600;  // far beyond need, also sanitized on a busy host
  cfg.trace_file = (tmp.path() / "trace").string();
  Child out;
  {
    dospc::Machine m(cfg);
    hosted::run(m, [&] { launch(name, args, out.own_environment); }, "C:\\NATIVE.COM");
    out.screen = screen_lines(m);
  }
  out.result = result_code;
  out.execs = paths(calls(tmp.path() / "trace", "4B00"));
  return out;
}

TEST(Children, TailAndFcbsAsTheChildSeesThem) {
  Child c = run_child("child.com", " env=PATH exit=7  \r");
  EXPECT_EQ(c.screen, (Lines{"CHILD", "tail=[ env=PATH exit=7]", "fcb1=0 [ENV=PATH   ]", "fcb2=0 [EXIT=7     ]",
                             "PATH=Z:\\", "end"}));
  EXPECT_EQ(c.result, 7);
  EXPECT_EQ(c.execs, (Lines{"child.com"}));
}

TEST(Children, FoundAlongPath) {
  Child c = run_child("childx", " c:a.b exit=200\r", {{"PATH", "C:\\NONE;C:\\BIN"}});
  EXPECT_EQ(c.execs, (Lines{"childx.com", "childx.exe", "C:\\NONE\\childx.com", "C:\\NONE\\childx.exe",
                            "C:\\BIN\\childx.com", "C:\\BIN\\childx.exe"}));
  EXPECT_EQ(c.screen, (Lines{"CHILDX", "tail=[ c:a.b exit=200]", "fcb1=3 [A       B  ]", "fcb2=0 [EXIT=200   ]",
                             "end"}));
  EXPECT_EQ(c.result, 200);
}

TEST(Children, TheChildSeesTheSameEnvironment) {
  Child c = run_child("CHILD.COM", " env\r", {{"TEMP", "C:\\TMP"}});
  Lines expected = {"CHILD", "tail=[ env]", "fcb1=0 [ENV        ]", "fcb2=0 [           ]"};
  expected.insert(expected.end(), c.own_environment.begin(), c.own_environment.end());
  expected.push_back("program=C:\\CHILD.COM");
  expected.push_back("end");
  EXPECT_EQ(c.screen, expected);
  EXPECT_NE(std::find(c.own_environment.begin(), c.own_environment.end(), "TEMP=C:\\TMP"), c.own_environment.end());
}

TEST(Children, TheInterpreterTakesWhatNothingElseRan) {
  // A batch file is never run directly; the interpreter is given it and refuses it, ending with 1.
  Child c = run_child("go.bat", " x\r", {{"PATH", "C:\\BIN"}});
  EXPECT_EQ(c.execs, (Lines{"Z:\\COMMAND.COM"}));
  EXPECT_EQ(c.screen, (Lines{"Bad command or file name"}));
  EXPECT_EQ(c.result, 1);
}

}  // namespace
