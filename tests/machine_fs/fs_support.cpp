#include "fs_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/wait.h>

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

dospc::RunResult run(dospc::Machine& m, const std::function<void()>& body) {
  return hosted::run(m, body, "C:\\NATIVE.COM");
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

std::string shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1").c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int raw = pclose(p);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string mtools(const std::string& tool, const fs::path& image, const std::string& args) {
  int status = 0;
  std::string out = shell(tool + " -i " + shell_quoted(image.string()) + " " + args, &status);
  EXPECT_EQ(status, 0) << tool << " " << args << ": " << out;
  return out;
}

std::string fsck_problems(const fs::path& image) {
  int status = 0;
  std::string out = shell("fsck.fat -n " + shell_quoted(image.string()), &status);
  return status == 0 ? "" : out;
}

std::vector<MdirRow> mdir(const fs::path& image, const std::string& dir) {
  std::vector<MdirRow> rows;
  std::istringstream in(mtools("mdir", image, "-a " + shell_quoted(dir)));
  for (std::string line; std::getline(in, line);) {
    // "NAME     EXT      SIZE YYYY-MM-DD  HH:MM" or "NAME     EXT  <DIR>     YYYY-MM-DD  HH:MM"
    if (line.size() < 40 || line[0] == ' ' || line[8] != ' ' || line[12] != ' ') continue;
    auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    MdirRow r;
    std::string base = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
    r.name = dospc::upper_ascii(ext.empty() ? base : base + "." + ext);
    if (r.name == "." || r.name == "..") continue;
    std::string rest = line.substr(13);
    std::istringstream words(rest);
    std::string size, date, time;
    words >> size >> date >> time;
    r.dir = size == "<DIR>";
    r.size = r.dir ? 0 : uint32_t(std::stoul(size));
    r.when = date + " " + time;
    rows.push_back(r);
  }
  return rows;
}

uint64_t mdir_free(const fs::path& image) {
  std::istringstream in(mtools("mdir", image, "::/"));
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("bytes free");
    if (at == std::string::npos) continue;
    uint64_t v = 0;
    for (size_t i = 0; i < at; ++i)
      if (line[i] >= '0' && line[i] <= '9') v = v * 10 + uint64_t(line[i] - '0');
    return v;
  }
  ADD_FAILURE() << "mdir gave no free space";
  return 0;
}

dospc::MachineConfig image_config(char letter, const fs::path& image, bool read_only,
                                  const std::vector<std::pair<char, fs::path>>& drives, const std::string& cwd) {
  dospc::MachineConfig cfg = config(drives, cwd);
  cfg.drives[letter].image = image.string();
  cfg.drives[letter].read_only = read_only;
  return cfg;
}

}  // namespace fs_test
