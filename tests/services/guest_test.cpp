// Real-mode programs on the emulated CPU, assembled by nasm: what DOS leaves of the registers where
// it has nothing to do, a C runtime's start-up (isatty on the five standard handles, with and
// without redirection), CP/M-style calls through the prefix's CALL 5, and a debugger's Load
// Program (4B01h), which runs the child itself and is come back to at the terminate address.
#include <gtest/gtest.h>

#include "services_support.h"
#include "support/screen.h"
#include "support/trace.h"

namespace svc_test {
namespace {

using Lines = std::vector<std::string>;

struct Guest {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  explicit Guest(const std::vector<std::string>& programs) {
    for (const std::string& p : programs) fs::copy_file(asm_program(p), c / p);
  }
  dospc::MachineConfig config() const {
    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = c.string();
    cfg.drives['Z'].host_dir = TV4_SYSTEM_DIR;
    cfg.drives['Z'].system = true;
    cfg.cwd = "C:\\";
    cfg.time_limit = 600;
    return cfg;
  }
};

TEST(GuestPrograms, WhereDosHasNothingToDoTheRegistersStay) {
  Guest g({"REGS.COM"});
  dospc::Machine m(g.config());
  const dospc::RunResult r = m.run("C:\\REGS.COM");
  EXPECT_EQ(tv4test::screen_lines(m),
            (Lines{"unknown function: AL 0, the rest kept", "unknown function: AL 0, the rest kept", "INT 28h: AX kept",
                   "INT 2Fh 1600h: no Windows", "INT 2Fh 4300h: no XMS", "INT 33h 0: no mouse"}));
  EXPECT_EQ(r.status, 0) << r.message;
}

TEST(GuestPrograms, ACRuntimesStartUpAsksEachStandardHandle) {
  Guest g({"CRT.COM"});
  {
    dospc::Machine m(g.config());
    const dospc::RunResult r = m.run("C:\\CRT.COM");
    EXPECT_EQ(tv4test::screen_lines(m), (Lines{"0:D80D3", "1:D80D3", "2:D80D3", "3:D80C0", "4:DA0C0"}));
    EXPECT_EQ(r.status, 0) << r.message;
  }
  // Through COMMAND.COM with standard output sent to a file: handle 1 is a file of C: (a remote
  // drive's, not yet written), standard input comes from NUL.
  dospc::Machine m(g.config());
  const dospc::RunResult r = m.run("Z:\\COMMAND.COM", " /C CRT < NUL > OUT.TXT");
  EXPECT_EQ(r.status, 0) << r.message;
  EXPECT_EQ(tv4test::slurp(g.c / "OUT.TXT"), "0:D80C4\r\n1:F8042\r\n2:D80D3\r\n3:D80C0\r\n4:DA0C0\r\n");
}

// The trace names the new functions as it names every other: by AX where a subfunction counts.
TEST(GuestPrograms, TheTraceNamesTheCalls) {
  Guest g({"CRT.COM", "DEBUGGER.COM", "EXIT7.COM"});
  for (const char* program : {"CRT.COM", "DEBUGGER.COM"}) {
    SCOPED_TRACE(program);
    const fs::path trace = g.tmp.path() / "trace";
    tv4test::ProcessResult r = tv4test::run_dospc({"--drive", "C=" + g.c.string(), "--trace", trace.string(), "--screen",
                                                   "/dev/null", std::string("C:\\") + program});
    EXPECT_TRUE(r.status == 0 || r.status == 0x17) << r.err;
    const std::vector<std::string> calls = tv4test::calls(trace, std::string(program) == "CRT.COM" ? "4400" : "4B01");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(tv4test::field(calls[0], "unsupported"), "");
  }
}

TEST(GuestPrograms, CpmCallsThroughTheFarCallAtOffset5) {
  Guest g({"CPM.COM"});
  dospc::Machine m(g.config());
  const dospc::RunResult r = m.run("C:\\CPM.COM");
  EXPECT_EQ(tv4test::screen_lines(m), (Lines{"cp/m call!", "al 0"}));
  EXPECT_EQ(r.status, 0) << r.message;
}

TEST(GuestPrograms, ADebuggerLoadsAProgramAndRunsItItself) {
  Guest g({"DEBUGGER.COM", "EXIT7.COM"});
  dospc::Machine m(g.config());
  const dospc::RunResult r = m.run("C:\\DEBUGGER.COM");
  EXPECT_EQ(tv4test::screen_lines(m), (Lines{"child ran", "back from the child"}));
  EXPECT_EQ(r.status, 0x17) << r.message;
}

}  // namespace
}  // namespace svc_test
