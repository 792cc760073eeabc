#include "terminal.h"

#include <unistd.h>

#include <cstdio>

namespace dospc {

bool terminal_available() { return isatty(0) && isatty(1); }

RunResult run_interactive(Machine& m, const std::string& program, const std::string& tail) {
  RunResult res = m.run(program, tail);
  std::fputs(m.video.dump().c_str(), stdout);
  return res;
}

}  // namespace dospc
