#include "support/screen.h"

#include <sstream>

namespace tv4test {

std::vector<std::string> screen_lines(const std::string& dump) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  std::string line;
  for (int row = 0; row < dospc::Video::kRows && std::getline(in, line); ++row)
    if (line.rfind("cursor ", 0) != 0) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> screen_lines(const dospc::Machine& m) { return screen_lines(m.video.dump()); }

}  // namespace tv4test
