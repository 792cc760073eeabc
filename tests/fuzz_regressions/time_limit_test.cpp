// The time limit stops a guest in a tight loop even when the limit is short and the host is busy.
// unicorn's own timer could lose its stop request, and such a guest then ran for ever (found by
// the MZ loader fuzzer, whose runs have a limit of one millisecond).
#include <memory>
#include <string>
#include <vector>

#include "regression_support.h"
#include "support/process.h"

namespace regression {
namespace {

using TimeLimit = HostDrive;

TEST_F(TimeLimit, StopsEveryOneOfManyShortRunsAtOnce) {
  write("LOOP.COM", std::string{char(0xEB), char(0xFE)});  // jmp $
  const std::string drive = "C=" + drive_.path().string();
  std::vector<std::unique_ptr<tv4test::Process>> runs;
  for (int i = 0; i < 32; ++i) {
    // A run that outlives the limit by far is ended from outside and counts as a failure; the
    // margin allows for a slow start of 32 processes on a busy host.
    runs.push_back(std::make_unique<tv4test::Process>(
        std::vector<std::string>{"/usr/bin/env", "timeout", "120", DOSPC_PATH, "--headless", "--drive", drive,
                                 "--time-limit", "0.001", "C:\\LOOP.COM"},
        tv4test::dospc_options()));
    ASSERT_TRUE(runs.back()->started());
  }
  int stopped = 0;
  for (auto& run : runs) stopped += run->wait().status == 3;  // dospc: the machine stopped the guest
  EXPECT_EQ(stopped, 32);
}

}  // namespace
}  // namespace regression
