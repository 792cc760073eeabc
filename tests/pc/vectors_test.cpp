// Interrupts go through the real vector table: a program's handler runs when its vector is taken,
// a hook that chains to the vector it found reaches DOS (the answer and the flags come back
// through it), a new program's prefix keeps the handlers of its start and its end restores them,
// and a program's own critical-error handler answers DOS's prompt.
#include <gtest/gtest.h>

#include "pc_support.h"
#include "support/trace.h"

namespace pc_test {
namespace {

TEST(VectorTable, HandlersHookAndChain) {
  FixtureRun r = run_fixture("VECHOOK");
  // Five calls through the hook, INT 60h in the program's handler, DOS's answers through the chain.
  EXPECT_EQ(r.result.status, 5 + 16 + 32) << r.result.message;
  // The calls the hook handed on are DOS's, traced as any; INT 60h never reached DOS or the BIOS.
  size_t dos = 0;
  for (const auto& line : r.trace) {
    EXPECT_EQ(tv4test::field(line, "int") == "60", false) << line;
    dos += tv4test::field(line, "int") == "21";
  }
  EXPECT_EQ(dos, 9u);  // 35h and 25h before the hook, five through it, 30h and 4Ch after it
}

TEST(VectorTable, APrefixKeepsTheHandlersAndTheEndRestoresThem) {
  FixtureRun r = run_fixture("VECPSP", {.files = {{"VECCHILD.COM", tv4test::slurp(nasm_program("VECCHILD"))}}});
  EXPECT_EQ(r.result.status, 1 + 2 + 4) << r.result.message;
}

TEST(VectorTable, TheProgramsCriticalErrorHandlerAnswers) {
  const struct {
    const char* answers;  // the handler's, in turn
    int status;
  } rows[] = {
      {" F", 19 + 32 + 64},     // Fail: the call fails with 83 (fail on INT 24h)
      {" RRF", 19 + 32 + 64},   // Retry twice: the call made again each time, then Fail
      {" I", 21 + 32 + 64},     // Ignore: the access is dropped, the drive not ready
      {" A", 130},              // Abort: DOS ends the program
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answers);
    tv4test::TempDir floppy;  // never read: the drive is not ready
    FixtureRun r = run_fixture("CRITERR", {.tail = row.answers, .configure = [&](dospc::MachineConfig& cfg) {
                                             cfg.drives['A'].host_dir = floppy.path().string();
                                             cfg.drives['A'].not_ready = true;
                                           }});
    EXPECT_EQ(r.result.status, row.status) << r.result.message;
    // DOS's own prompt never showed: the program's handler answered.
    EXPECT_EQ(r.screen.find("Not ready"), std::string::npos) << r.screen;
  }
}

}  // namespace
}  // namespace pc_test
