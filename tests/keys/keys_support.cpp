#include "keys_support.h"

#include "support/lsan_env.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace keys_test {

namespace fs = std::filesystem;
std::string display_output(const fs::path& trace) {
  std::string out;
  std::istringstream lines(slurp(trace));
  std::string line;
  const std::string key = "\"char\":\"";
  while (std::getline(lines, line)) {
    if (line.find("\"int\":\"21\",\"fn\":\"02\"") == std::string::npos) continue;
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    for (size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        out += line[i];
      } else if (line[i + 1] == 'u') {
        out += char(std::strtol(line.substr(i + 2, 4).c_str(), nullptr, 16));
        i += 5;
      } else {
        out += line[++i];
      }
    }
  }
  return out;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

DospcRun run_dospc(const std::vector<std::string>& args, const std::string* input) {
  TempDir dir;
  fs::path in_file = dir.path() / "input";
  if (input) std::ofstream(in_file, std::ios::binary) << *input;
  std::string lsan = tv4test::lsan_env();
  fs::path screen = dir.path() / "screen", err = dir.path() / "err";
  std::vector<std::string> argv = {DOSPC_PATH, "--drive", std::string("A=") + TV4_DOSPROGS_DIR, "--screen",
                                   screen.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input ? in_file.c_str() : "/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(e, 2);
    putenv(lsan.data());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return DospcRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(screen), slurp(err)};
}

}  // namespace keys_test
