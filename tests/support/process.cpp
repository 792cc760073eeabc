#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/lsan_env.h"

namespace tv4test {

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const std::string in = (dir_.path() / "in").string(), out = (dir_.path() / "out").string(),
                    err = (dir_.path() / "err").string();
  if (options.input) write_file(in, *options.input);
  std::vector<std::string> words = argv, env = options.env;
  std::vector<char*> raw;
  for (auto& w : words) raw.push_back(w.data());
  raw.push_back(nullptr);
  int silent[2] = {-1, -1};
  if (options.silent_input && ::pipe2(silent, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    int i = options.silent_input ? silent[0] : ::open(options.input ? in.c_str() : "/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (auto& v : env) putenv(v.data());
    execv(raw[0], raw.data());
    _exit(127);
  }
  if (options.silent_input) {
    ::close(silent[0]);
    silent_ = silent[1];
  }
}

Process::~Process() {
  if (silent_ >= 0) ::close(silent_);
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void Process::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

ProcessResult Process::wait() {
  ProcessResult r;
  if (pid_ <= 0) return r;
  int raw = 0;
  pid_t got;
  do got = ::waitpid(pid_, &raw, 0);
  while (got < 0 && errno == EINTR);
  pid_ = -1;
  if (silent_ >= 0) ::close(silent_);
  silent_ = -1;
  if (got > 0 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (got > 0 && WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  r.out = slurp(dir_.path() / "out");
  r.err = slurp(dir_.path() / "err");
  return r;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return Process(argv, options).wait();
}

std::vector<std::string> dospc_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {DOSPC_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProcessOptions dospc_options(ProcessOptions options) {
  options.env.insert(options.env.begin(), lsan_env());
  return options;
}

ProcessResult run_dospc(const std::vector<std::string>& args, const ProcessOptions& options) {
  return run_process(dospc_argv(args), dospc_options(options));
}

ProcessResult shell(const std::string& command, const ProcessOptions& options) {
  ProcessOptions o = options;
  o.env.push_back("MTOOLS_SKIP_CHECK=1");
  return run_process({"/bin/sh", "-c", command}, o);
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool have_tool(const std::string& name) { return shell("command -v " + shell_quote(name)).status == 0; }

}  // namespace tv4test
