// Host processes run by the tests: dospc itself, and the real tools (mtools, zip, python3, tmux)
// through the shell. A run has no time limit of its own; the test's timeout is the only one.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tv4test {

struct ProcessOptions {
  std::optional<std::string> input;  // standard input's bytes; /dev/null when absent
  bool silent_input = false;         // standard input a pipe kept open with nothing written to it
  std::vector<std::string> env;      // "NAME=VALUE" added to this process's environment
};

struct ProcessResult {
  int status = -1;  // the exit status, -1 when the process did not exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out, err;
};

// A process started in the background, its output captured in files of its own directory.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Process();  // a process still running is killed
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void signal(int sig);
  // Waits for the end; the status and what it wrote.
  ProcessResult wait();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int silent_ = -1;  // the write end of a silent standard input, open until the end
};

// Runs argv[0] (a path) with arguments argv[1..] to its end.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// The dospc binary with these arguments, under the LeakSanitizer setting of lsan_env().
std::vector<std::string> dospc_argv(const std::vector<std::string>& args);
ProcessOptions dospc_options(ProcessOptions options = {});
ProcessResult run_dospc(const std::vector<std::string>& args, const ProcessOptions& options = {});
// A command of /bin/sh; mtools run without their geometry check.
ProcessResult shell(const std::string& command, const ProcessOptions& options = {});
// The shell-quoted form of a word.
std::string shell_quote(const std::string& s);
// Whether a program is on PATH.
bool have_tool(const std::string& name);

}  // namespace tv4test
