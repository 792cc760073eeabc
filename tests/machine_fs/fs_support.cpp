#include "fs_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/hosted.h"

namespace fs_test {
std::string read_host(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

dospc::MachineConfig config(const std::vector<std::pair<char, fs::path>>& drives, const std::string& cwd) {
  dospc::MachineConfig cfg;
  for (const auto& [letter, dir] : drives) cfg.drives[letter].host_dir = dir.string();
  cfg.cwd = cwd;
  cfg.time_limit = 600;  // far beyond need, also sanitized on a busy host
  return cfg;
}

dospc::Machine* machine = nullptr;

namespace {
std::function<void()> body_;
}

dospc::RunResult run(dospc::Machine& m, std::function<void()> body) {
  machine = &m;
  body_ = std::move(body);
  dospc::RunResult r = hosted::run(m, [] { body_(); }, "C:\\NATIVE.COM");
  body_ = nullptr;
  machine = nullptr;
  return r;
}

std::vector<std::string> screen_lines(const dospc::Machine& m) {
  std::vector<std::string> lines;
  std::istringstream in(m.video.dump());
  std::string line;
  for (int row = 0; row < dospc::Video::kRows && std::getline(in, line); ++row) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void type_keys(dospc::Machine& m, const std::string& keys) {
  std::vector<dospc::Key> parsed;
  std::string err;
  ASSERT_TRUE(dospc::parse_keys(keys, parsed, err)) << err;
  m.keyboard.push_text(parsed);
}

Dta search_dta;

Found find_all(const char* pattern, uint16_t attr) {
  Found f;
  dos_set_dta(&search_dta);
  DosStatus s = dos_find_first(pattern, attr);
  while (s.ok) {
    f.names.push_back(search_dta.name);
    s = dos_find_next();
  }
  f.error = s.error;
  return f;
}

std::string dos_read_all(const char* path) {
  uint16_t h = 0, got = 0;
  if (!dos_open_file(path, kOpenRead, &h).ok) return "<not opened>";
  std::string text;
  char buf[512];
  while (dos_read_file(h, buf, sizeof buf, &got).ok && got > 0) text.append(buf, got);
  dos_close_file(h);
  return text;
}

uint16_t dos_make(const char* path, const std::string& text) {
  uint16_t h = 0, put = 0;
  DosStatus s = dos_create_file(path, 0, &h);
  if (!s.ok) return s.error;
  s = dos_write_file(h, text.data(), uint16_t(text.size()), &put);
  dos_close_file(h);
  return s.ok ? 0 : s.error;
}

fs::path dos_program(const std::string& name) { return fs::path(TV4_DOSPROGS_DIR) / name; }

}  // namespace fs_test
