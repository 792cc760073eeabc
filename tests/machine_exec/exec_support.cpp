#include "exec_support.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace exec_test {
std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> program(const std::string& name) {
  std::vector<uint8_t> bytes = read_file(fs::path(TV4_DOSPROGS_DIR) / name);
  if (bytes.empty()) ADD_FAILURE() << "test program " << name << " is not built";
  return bytes;
}

void install(const fs::path& dir, const std::string& prog, const std::string& as) {
  write_file(dir / (as.empty() ? prog : as), program(prog));
}

uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

dospc::MachineConfig config(const std::vector<std::pair<char, fs::path>>& drives, const std::string& cwd) {
  dospc::MachineConfig cfg;
  for (const auto& [letter, dir] : drives) cfg.drives[letter].host_dir = dir.string();
  dospc::DriveConfig& z = cfg.drives['Z'];
  z.host_dir = TV4_SYSTEM_DIR;
  z.read_only = true;
  z.system = true;
  cfg.cwd = cwd;
  cfg.time_limit = 600;  // far beyond need, also sanitized on a busy host
  return cfg;
}

Output run(const dospc::MachineConfig& cfg, const std::string& program, const std::string& tail) {
  dospc::Machine m(cfg);
  Output r;
  r.result = m.run(program, tail);
  r.lines = screen_lines(m);
  return r;
}

DospcRun dospc(const std::vector<std::string>& args) {
  TempDir tmp;
  const std::string screen = (tmp.path() / "screen").string();
  std::vector<std::string> words = {"--headless", "--screen", screen};
  words.insert(words.end(), args.begin(), args.end());
  tv4test::ProcessResult r = tv4test::run_dospc(words);
  return DospcRun{r.status, screen_lines(slurp(screen))};
}

}  // namespace exec_test
