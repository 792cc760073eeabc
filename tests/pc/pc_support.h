// The PC under the hand-written programs of tests/nasm: each runs on a fresh machine from a C:
// of its own, headless, with a trace.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "support/temp_dir.h"

namespace pc_test {

namespace fs = std::filesystem;

struct FixtureSetup {
  std::string tail;                            // the command tail
  std::string keys;                            // --keys notation
  std::map<std::string, std::string> files;    // more files on C:, by name
  double time_limit = 600;                     // far beyond what any fixture needs
  std::function<void(dospc::MachineConfig&)> configure;
  std::function<void(dospc::Machine&)> before;  // on the fresh machine, just before the run
  std::function<void(dospc::Machine&)> after;   // on the machine, after the run
};

struct FixtureRun {
  dospc::RunResult result;
  std::vector<std::string> trace;
  std::string screen;  // the --screen dump
};

// The path of build/nasm/NAME.COM.
fs::path nasm_program(const std::string& name);
// Runs C:\NAME.COM.
FixtureRun run_fixture(const std::string& name, const FixtureSetup& setup = {});

}  // namespace pc_test
