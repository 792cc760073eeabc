// A machine over temp host directories for the disk-query and launcher tests, and its trace.
#pragma once
#include "support/temp_dir.h"
#include <filesystem>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace launcher_test {

using tv4test::TempDir;
using tv4test::slurp;

namespace fs = std::filesystem;


// A .COM child written for the tests: it ends at once with this exit code.
std::string exiting_com(uint8_t code);

// One trace line's field as the text it holds: a JSON string decoded (code page 437 bytes of 127
// or below; others kept as UTF-8), any other value as written. Empty when absent.
std::string field(const std::string& line, const std::string& key);
// INT 21h trace lines of one function ("4B00", "4E", "0E", …), in order.
std::vector<std::string> calls(const fs::path& trace_file, const std::string& fn);
// The "path" field of each line.
std::vector<std::string> paths(const std::vector<std::string>& lines);

}  // namespace launcher_test
