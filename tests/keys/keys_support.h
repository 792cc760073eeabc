// Helpers of the key and console tests: temp directories, trace reading, dospc runs.
#pragma once
#include "support/temp_dir.h"
#include <filesystem>
#include <string>
#include <vector>

namespace keys_test {

using tv4test::TempDir;
using tv4test::slurp;


// The characters that Display Output (INT 21h 02h) was given, in order, from a trace file.
std::string display_output(const std::filesystem::path& trace);

// One run of the real dospc binary, headless, with A: the test programs' directory.
struct DospcRun {
  int status;          // exit status, -1 when it did not exit normally
  std::string screen;  // the --screen file
  std::string err;     // standard error
};
// Standard input is /dev/null, or a file holding input when given.
DospcRun run_dospc(const std::vector<std::string>& args, const std::string* input = nullptr);

// The shell-quoted form of a word.
std::string shell_quote(const std::string& s);

}  // namespace keys_test
