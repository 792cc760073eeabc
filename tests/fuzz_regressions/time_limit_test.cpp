// The time limit stops a guest in a tight loop even when the limit is short and the host is busy.
// unicorn's own timer could lose its stop request, and such a guest then ran for ever (found by
// the MZ loader fuzzer, whose runs have a limit of one millisecond).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "regression_support.h"

namespace regression {
namespace {

using TimeLimit = HostDrive;

TEST_F(TimeLimit, StopsEveryOneOfManyShortRunsAtOnce) {
  write("LOOP.COM", std::string{char(0xEB), char(0xFE)});  // jmp $
  const std::string drive = "C=" + drive_.path().string();
  std::vector<pid_t> runs;
  for (int i = 0; i < 32; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      // A run that outlives the limit by far is ended from outside and counts as a failure; the
      // margin allows for a slow start of 32 processes on a busy host.
      execlp("timeout", "timeout", "120", DOSPC_PATH, "--headless", "--drive", drive.c_str(), "--time-limit", "0.001",
             "C:\\LOOP.COM", static_cast<char*>(nullptr));
      _exit(127);
    }
    runs.push_back(pid);
  }
  int stopped = 0;
  for (pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    stopped += WIFEXITED(status) && WEXITSTATUS(status) == 3;  // dospc: the machine stopped the guest
  }
  EXPECT_EQ(stopped, 32);
}

}  // namespace
}  // namespace regression
