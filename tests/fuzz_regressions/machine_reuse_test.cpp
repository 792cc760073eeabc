// Programs loaded one after another into the same memory on one machine: each runs its own code,
// never code translated for the program that was there before (found by the MZ loader fuzzer,
// whose single machine kept running the first program it had loaded).
#include "hosted/hosted.h"
#include "platform/platform.h"
#include "regression_support.h"
#include "runtime/runtime.h"

namespace regression {
namespace {

using MachineReuse = HostDrive;

TEST_F(MachineReuse, EachFirstProgramRunsItsOwnCode) {
  dospc::Machine m(config());
  for (uint8_t code : {1, 2, 3}) {
    SCOPED_TRACE(int(code));
    write("P.COM", exit_program(code));
    dospc::RunResult r = m.run("C:\\P.COM");
    EXPECT_FALSE(r.halted) << r.message;
    EXPECT_EQ(r.exit_code, code);
  }
}

// Runs A.COM and then B.COM, keeping each one's return word.
void run_two_children(uint16_t (&words)[2]) {
  startup();  // gives back the memory the children need
  static const char tail[] = {0, '\r'};
  static const Fcb fcb{};
  const ExecArgs block{0, tail, &fcb, &fcb};
  const char* paths[2] = {"C:\\A.COM", "C:\\B.COM"};
  for (int i = 0; i < 2; ++i) {
    if (!dos_exec(paths[i], block).ok) return;
    words[i] = dos_get_return_code();
  }
}

TEST_F(MachineReuse, ChildrenExecutedInTurnRunTheirOwnCode) {
  write("A.COM", exit_program(7));
  write("B.COM", exit_program(9));
  dospc::Machine m(config());
  uint16_t words[2] = {0xFFFF, 0xFFFF};
  hosted::run(m, [&] { run_two_children(words); });
  EXPECT_EQ(words[0], 7);
  EXPECT_EQ(words[1], 9);
}

}  // namespace
}  // namespace regression
