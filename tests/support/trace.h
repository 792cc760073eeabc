// The machine's trace (--trace, MachineConfig::trace_file): one JSON object a line per service call.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tv4test {

// The trace's lines; none when there is no trace file.
std::vector<std::string> trace_lines(const std::filesystem::path& trace);
// One line's field as the text it holds: a JSON string decoded (\uXXXX as the byte XX), any other
// value (a number, true, an object) as written. Empty when absent.
std::string field(const std::string& line, const std::string& key);
// The INT 21h lines of one function ("4B00", "4E", "0E", …), in order.
std::vector<std::string> calls(const std::vector<std::string>& lines, const std::string& fn);
std::vector<std::string> calls(const std::filesystem::path& trace, const std::string& fn);
// The "path" field of each line.
std::vector<std::string> paths(const std::vector<std::string>& lines);
// The characters that Display Output (INT 21h 02h) was given, in order.
std::string display_output(const std::filesystem::path& trace);

}  // namespace tv4test
