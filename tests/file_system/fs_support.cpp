#include "fs_support.h"

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hosted/hosted.h"

namespace fs_test {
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

std::string mtools(const std::string& tool, const fs::path& image, const std::string& args) {
  tv4test::ProcessResult r = shell(tool + " -i " + shell_quote(image.string()) + " " + args + " 2>&1");
  EXPECT_EQ(r.status, 0) << tool << " " << args << ": " << r.out;
  return r.out;
}

std::string fsck_problems(const fs::path& image) {
  tv4test::ProcessResult r = shell("fsck.fat -n " + shell_quote(image.string()) + " 2>&1");
  return r.status == 0 ? "" : r.out;
}

std::vector<MdirRow> mdir(const fs::path& image, const std::string& dir) {
  std::vector<MdirRow> rows;
  std::istringstream in(mtools("mdir", image, "-a " + shell_quote(dir)));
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
