// Helpers of the key and console tests: dospc runs with the test programs on A:.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/trace.h"

namespace keys_test {

using tv4test::TempDir;
using tv4test::display_output;
using tv4test::shell_quote;
using tv4test::slurp;

// One run of the real dospc binary, headless, with A: the test programs' directory.
struct DospcRun {
  int status;          // exit status, -1 when it did not exit normally
  std::string screen;  // the --screen file
  std::string err;     // standard error
};
// Standard input is /dev/null, or these bytes when given.
DospcRun run_dospc(const std::vector<std::string>& args, const std::string* input = nullptr);

}  // namespace keys_test
