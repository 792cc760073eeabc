// A temporary host directory mounted as drive C:, for the regression tests of the fuzzers' finds.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dos/machine.h"
#include "support/temp_dir.h"

namespace regression {

class HostDrive : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) { drive_.file(name, bytes); }
  dospc::MachineConfig config() const {
    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = drive_.path().string();
    cfg.cwd = "C:\\";
    return cfg;
  }

  tv4test::TempDir drive_;
};

// A .COM program that ends with an exit code: mov ax, 4C00h + code; int 21h.
inline std::string exit_program(uint8_t code) { return {char(0xB8), char(code), 0x4C, char(0xCD), 0x21}; }

}  // namespace regression
