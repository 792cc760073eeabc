// Helpers for the process tests: temporary drives, the test programs, screens and dospc runs.
#pragma once
#include "support/screen.h"
#include "support/temp_dir.h"
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/machine.h"

namespace exec_test {

using tv4test::TempDir;
using tv4test::screen_lines;
using tv4test::slurp;

namespace fs = std::filesystem;


// The bytes of a built test program (CHILD.COM, CHILDX.EXE, PARENT.COM ...).
std::vector<uint8_t> program(const std::string& name);
std::vector<uint8_t> read_file(const fs::path& p);
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes);
// Copies a built test program into dir under a name (its own name by default).
void install(const fs::path& dir, const std::string& prog, const std::string& as = "");

uint16_t get16(const std::vector<uint8_t>& b, size_t at);
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v);

// A machine with drives mounted from host directories, and Z: the system drive with COMMAND.COM.
dospc::MachineConfig config(const std::vector<std::pair<char, fs::path>>& drives, const std::string& cwd = "C:\\");

// Runs a program as the machine's first program; the screen's lines afterwards.
struct Output {
  dospc::RunResult result;
  std::vector<std::string> lines;
};
Output run(const dospc::MachineConfig& cfg, const std::string& program, const std::string& tail);

struct DospcRun {
  int status;
  std::vector<std::string> lines;  // the screen, as screen_lines gives it
};
// Runs the dospc binary headless with these arguments (each passed as one word).
DospcRun dospc(const std::vector<std::string>& args);

}  // namespace exec_test
