#include "support/trace.h"

#include <fstream>

namespace tv4test {

std::vector<std::string> trace_lines(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  if (at >= line.size()) return "";
  if (line[at] != '"') {
    int depth = 0;
    size_t end = at;
    for (; end < line.size(); ++end) {
      char c = line[end];
      if (c == '{') ++depth;
      if (c == '}' && depth-- == 0) break;
      if (c == ',' && depth == 0) break;
    }
    return line.substr(at, end - at);
  }
  std::string out;
  for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    char e = line[++i];
    if (e == 'u' && i + 4 < line.size()) {
      out += char(std::stoi(line.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += e;
    }
  }
  return out;
}

std::vector<std::string> calls(const std::vector<std::string>& lines, const std::string& fn) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if (line.find("\"int\":\"21\"") != std::string::npos && line.find("\"fn\":\"" + fn + "\"") != std::string::npos)
      out.push_back(line);
  return out;
}

std::vector<std::string> calls(const std::filesystem::path& trace, const std::string& fn) {
  return calls(trace_lines(trace), fn);
}

std::vector<std::string> paths(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(field(l, "path"));
  return out;
}

std::string display_output(const std::filesystem::path& trace) {
  std::string out;
  for (const auto& line : calls(trace, "02")) out += field(line, "char");
  return out;
}

}  // namespace tv4test
