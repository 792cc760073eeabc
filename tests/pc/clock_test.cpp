// The clock ticks while a program runs: the BIOS's count moves for a program that waits on it
// without a call, a program's own handler of INT 1Ch or INT 08h has the timer's interrupt (at HLT
// and between its calls), and a run started at a fixed time repeats exactly. The waits are for
// "the tick changed", with a time limit far beyond need: no test depends on the machine's speed.
#include <gtest/gtest.h>

#include "pc_support.h"
#include "support/process.h"

namespace pc_test {
namespace {

TEST(Clock, TheTickCountMovesForAProgramThatWaitsOnIt) {
  FixtureRun r = run_fixture("TICKPOLL");
  EXPECT_EQ(r.result.status, 0) << r.result.message;
}

TEST(Clock, AProgramsTimerHandlersHaveTheInterrupt) {
  const struct {
    const char* program;
    const char* tail;
  } rows[] = {
      {"TICK1C", " H"},  // INT 1Ch, waiting with HLT
      {"TICK1C", " K"},  // INT 1Ch, asking the keyboard BIOS in a loop
      {"TICK08", ""},    // INT 08h, handing each on to the BIOS, waiting with HLT
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.program) + row.tail);
    FixtureRun r = run_fixture(row.program, {.tail = row.tail});
    // Three interrupts taken, and the BIOS counted them.
    EXPECT_EQ(r.result.status, 3 + 16) << r.result.message;
    // No trace line for the timer's interrupts: they are no program's calls.
    for (const auto& line : r.trace) EXPECT_EQ(line.find("\"int\":\"08\""), std::string::npos) << line;
  }
}

// Two runs from the same fixed start, the shell making a file and listing it: the same screen,
// the same file time.
TEST(Clock, AFixedStartRepeatsARun) {
  std::string screens[2], times[2];
  for (int i = 0; i < 2; ++i) {
    tv4test::TempDir tmp;
    const fs::path c = tmp.dir("c");
    tv4test::ProcessResult r = tv4test::run_process(
        tv4test::dospc_argv({"--headless", "--time", "1995-06-15T09:30:00", "--drive", "C=" + c.string(), "--cwd", "C:\\",
                             "--keys", "echo made> A.TXT\\rdir a.txt\\rtime\\r\\rdate\\r\\rexit\\r", "--screen", "-",
                             "Z:\\COMMAND.COM"}),
        tv4test::dospc_options());
    ASSERT_EQ(r.status, 0) << r.err;
    screens[i] = r.out;
    times[i] = std::to_string(fs::last_write_time(c / "A.TXT").time_since_epoch().count());
  }
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_EQ(times[0], times[1]);
  EXPECT_NE(screens[0].find("6-15-95"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("9:30"), std::string::npos) << screens[0];
}

}  // namespace
}  // namespace pc_test
