// A machine over temp host directories for the disk-query and launcher tests, and its trace.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "support/temp_dir.h"
#include "support/trace.h"

namespace launcher_test {

using tv4test::TempDir;
using tv4test::slurp;

using tv4test::calls;
using tv4test::field;
using tv4test::paths;

namespace fs = std::filesystem;

// A .COM child written for the tests: it ends at once with this exit code (mov ax, 4Cxxh; int 21h).
inline std::string exiting_com(uint8_t code) {
  return std::string{char(0xB8), char(code), char(0x4C), char(0xCD), char(0x21)};
}

}  // namespace launcher_test
