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

// INTCALL.COM's cases: an interrupt and the registers it is called with (ES 0xFFFF: the
// program's own segment, where IN.BIN's data lies from kData on), and what it returns.
struct IntCall {
  uint8_t intno = 0;
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, es = 0xFFFF, flags = 0x0202;
  IntCall with_flags(uint16_t f) const {
    IntCall c = *this;
    c.flags = f;
    return c;
  }
  IntCall with_bp(uint16_t v) const {
    IntCall c = *this;
    c.bp = v;
    return c;
  }
};
struct IntReturn {
  uint16_t ax, bx, cx, dx, si, di, bp, es, ds, flags;
};
constexpr uint16_t kCases = 0x1000;  // where IN.BIN lies in the program's segment
constexpr uint16_t kCarry = 0x0001, kZero = 0x0040;
// Calls them in order in one run of INTCALL.COM, `data` after the cases in IN.BIN (its offset
// in the segment: kCases + 20 * calls.size()); the returns, none when the run failed.
std::vector<IntReturn> call_interrupts(const std::vector<IntCall>& calls, const std::string& data = "",
                                       FixtureSetup setup = {});
inline uint16_t data_offset(size_t calls) { return uint16_t(kCases + 20 * calls); }

// The path of build/nasm/NAME.COM.
fs::path nasm_program(const std::string& name);
// Runs C:\NAME.COM.
FixtureRun run_fixture(const std::string& name, const FixtureSetup& setup = {});

}  // namespace pc_test
