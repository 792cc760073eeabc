#include "launcher_support.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace launcher_test {
std::string exiting_com(uint8_t code) {
  // mov ax, 4Cxxh; int 21h
  return std::string{char(0xB8), char(code), char(0x4C), char(0xCD), char(0x21)};
}

std::string field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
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
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    char e = line[++i];
    if (e == 'u') {
      out += char(std::stoi(line.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += e;
    }
  }
  return out;
}

std::vector<std::string> calls(const fs::path& trace_file, const std::string& fn) {
  std::ifstream in(trace_file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.find("\"int\":\"21\"") != std::string::npos && line.find("\"fn\":\"" + fn + "\"") != std::string::npos)
      out.push_back(line);
  return out;
}

std::vector<std::string> paths(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(field(l, "path"));
  return out;
}

}  // namespace launcher_test
