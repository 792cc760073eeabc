// Programs loaded one after another into the same memory on one machine: each runs its own code,
// never code translated for the program that was there before (found by the MZ loader fuzzer,
// whose single machine kept running the first program it had loaded).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine/machine.h"
#include "platform/hosted.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

class Drive : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv4reuse-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // NAME.COM: mov ax, 4C00h + code; int 21h
  void write_exit_program(const std::string& name, uint8_t code) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc)
        << std::string{char(0xB8), char(code), 0x4C, char(0xCD), 0x21};
  }
  dospc::MachineConfig config() const {
    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = dir_.string();
    cfg.cwd = "C:\\";
    return cfg;
  }

  fs::path dir_;
};

TEST_F(Drive, EachFirstProgramRunsItsOwnCode) {
  dospc::Machine m(config());
  for (uint8_t code : {1, 2, 3}) {
    SCOPED_TRACE(int(code));
    write_exit_program("P.COM", code);
    dospc::RunResult r = m.run("C:\\P.COM");
    EXPECT_FALSE(r.halted) << r.message;
    EXPECT_EQ(r.exit_code, code);
  }
}

uint16_t g_words[2];

void run_two_children() {
  startup();  // gives back the memory the children need
  static const char tail[] = {0, '\r'};
  ExecParamBlock block{};
  block.command_tail = far_pointer(tail, sizeof tail);
  const char* paths[2] = {"C:\\A.COM", "C:\\B.COM"};
  for (int i = 0; i < 2; ++i) {
    if (!dos_exec(paths[i], &block).ok) return;
    g_words[i] = dos_get_return_code();
  }
}

TEST_F(Drive, ChildrenExecutedInTurnRunTheirOwnCode) {
  write_exit_program("A.COM", 7);
  write_exit_program("B.COM", 9);
  dospc::Machine m(config());
  g_words[0] = g_words[1] = 0xFFFF;
  hosted::run(m, run_two_children);
  EXPECT_EQ(g_words[0], 7);
  EXPECT_EQ(g_words[1], 9);
}

}  // namespace
