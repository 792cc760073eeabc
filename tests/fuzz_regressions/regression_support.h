// A temporary host directory mounted as drive C:, for the regression tests of the fuzzers' finds.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine/machine.h"

namespace regression {

class HostDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv4regression-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  dospc::MachineConfig config() const {
    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = dir_.string();
    cfg.cwd = "C:\\";
    return cfg;
  }

  std::filesystem::path dir_;
};

// A .COM program that ends with an exit code: mov ax, 4C00h + code; int 21h.
inline std::string exit_program(uint8_t code) { return {char(0xB8), char(code), 0x4C, char(0xCD), 0x21}; }

}  // namespace regression
