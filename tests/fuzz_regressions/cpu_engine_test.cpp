// A far call or jump through a register is an invalid opcode: the guest halts with that fault
// (unicorn 2.0 aborted the host process on it) and the machine runs the next program as usual.
// Found by the MZ loader fuzzer.
#include <string>

#include "regression_support.h"

namespace regression {
namespace {

using CpuEngine = HostDrive;

const std::string kExit5 = exit_program(5);

struct Case {
  const char* name;
  std::string file;
};

TEST_F(CpuEngine, UntranslatableCodeHaltsTheGuestAndTheMachineGoesOn) {
  const Case cases[] = {
      {"P.COM", std::string("\xFF\xEA", 2) + kExit5},           // jmp far through a register
      {"P.COM", std::string("\xFF\xDA", 2) + kExit5},           // call far through a register
      {"P.COM", std::string("\x90\x90\xFF\xE8", 4) + kExit5},  // further into the block
      // The fuzzer's file: an MZ program that loads DS and then jumps far through a register.
      {"P.EXE", std::string("MZ*\x00\x01\x00\x01\x00\x02\x00\x10\x00\xFF\xFF\x00\x00\x00\x01\x00\x00\x00\x00"
                            "\x00\x00\x1C\x00\x00\xEA\x07\x00\x00\x00\xB8\x00\x00\x8E\xD8\xFF\xEA\x07\xFF\xFF"
                            "\xFF\xFF\xFF\xFF\x84\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                            "\xFF\xFF\xFF\xB9*L\xCD\x01",
                            70)},
  };
  dospc::Machine m(config());
  write("GOOD.COM", kExit5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.size());
    write(c.name, c.file);
    dospc::RunResult r = m.run(std::string("C:\\") + c.name);
    EXPECT_TRUE(r.halted);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.message.find("invalid opcode"), std::string::npos) << r.message;
    dospc::RunResult next = m.run("C:\\GOOD.COM");
    EXPECT_FALSE(next.halted) << next.message;
    EXPECT_EQ(next.exit_code, 5);
  }
}

}  // namespace
}  // namespace regression
