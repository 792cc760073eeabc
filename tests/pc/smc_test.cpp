// Code a program rewrites runs as rewritten: by its own stores (the engine's check of them alone
// misses some), through another segment, across a page boundary, with its stack in the page of
// the code, and when DOS reads code over code that ran, as an overlay loader does. Each fixture's
// exit code is what the rewritten routine returned.
#include <gtest/gtest.h>

#include "pc_support.h"

namespace pc_test {
namespace {

TEST(SelfModifyingCode, TheRewrittenCodeRuns) {
  const struct {
    const char* program;
    std::map<std::string, std::string> files;
    int status;
  } cases[] = {
      {"SMCSTRAY", {}, 2},   // a write over no code in the page first: the engine's own check misses
      {"SMCCOPY", {}, 5},    // REP MOVSB over a routine, twice
      {"SMCALIAS", {}, 2},   // through CS + 1 : offset - 16
      {"SMCSTACK", {}, 2},   // the stack in the code's page
      {"SMCPAGES", {}, 2},   // a routine across two pages, changed in the second
      {"SMCJUMP", {}, 2},    // the next instruction changed, then a jump to it
      {"SMCREAD", {{"CODE.BIN", "\xB0\x02\xC3"}}, 2},  // DOS's read (3Fh) over a routine that ran
      {"SMCROM", {}, 0xFC},  // the BIOS's ROM keeps its bytes
      // A routine no run starts at and the engine never reports, as a far call enters it:
      // changed by a store (2), then by DOS's read (3)
      {"SMCFAR", {{"CODE.BIN", "\xB0\x03\xCB"}}, 0x23},
      // DOS's read into a routine, begun in the page before it, from which no code ran
      {"SMCSPAN", {{"CODE.BIN", std::string(16, '\x90') + "\xB0\x02\xCB"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    FixtureRun r = run_fixture(c.program, {.files = c.files});
    EXPECT_EQ(r.result.status, c.status) << r.result.message;
  }
}

}  // namespace
}  // namespace pc_test
