// Disk queries natively on a real machine: free space from fixed drive figures, and file search
// over temp host directories, with the searches read back from the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/files.h"
#include "launcher_support.h"
#include "hosted/hosted.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

using namespace launcher_test;
using Strings = std::vector<std::string>;

// --- disk_free ---

// disk_free of a drive text, as the text it leaves.
void query_free(const char* drive_text, std::string& free) {
  startup();
  StringVar var;
  str_copy(var, drive_text);
  disk_free(var);
  free = var;
}

TEST(DiskFree, FromDriveFigures) {
  TempDir tmp;
  dospc::MachineConfig cfg;
  cfg.drives['C'].host_dir = tmp.dir("c").string();
  cfg.drives['C'].free = dospc::FreeSpace{4, 512, 5000};
  cfg.drives['D'].host_dir = tmp.dir("d").string();
  cfg.drives['D'].free = dospc::FreeSpace{1, 512, 7};
  cfg.drives['E'].host_dir = tmp.dir("e").string();
  cfg.drives['E'].free = dospc::FreeSpace{128, 512, 100};     // 64 KB clusters
  cfg.drives['F'].host_dir = tmp.dir("f").string();
  cfg.drives['F'].free = dospc::FreeSpace{128, 512, 65535};   // 4,294,901,760 bytes
  cfg.drives['G'].host_dir = tmp.dir("g").string();
  cfg.drives['G'].free = dospc::FreeSpace{64, 512, 65535};    // 2,147,450,880: just below the cap
  cfg.drives['H'].host_dir = tmp.dir("h").string();
  cfg.drives['H'].free = dospc::FreeSpace{64, 512, 0};
  cfg.cwd = "D:\\";  // the default drive
  const struct {
    const char* text;
    const char* free;
  } cases[] = {
      {"C:", "10240000"},     {"c:", "10240000"},    {"C:\\", "3584"},       {"C", "3584"},
      {"", "3584"},           {"D:", "3584"},        {"Q:", "0"},            {"q:", "0"},
      {"E:", "6553600"},      {"F:", "2147483647"},  {"G:", "2147450880"},   {"H:", "0"},
      {"1:", "3584"},         {"C: ", "3584"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dospc::Machine m(cfg);
    std::string free;
    hosted::run(m, [&] { query_free(c.text, free); }, "D:\\NATIVE.COM");
    EXPECT_EQ(free, c.free);
  }
}

// --- file_find_first and file_find_next ---

struct Found {
  bool found;
  std::string work_path;
  uint8_t name_position;
  Strings next;  // work_path after each successful file_find_next
  Strings searches;  // the path of each Find First
};

// Creates the files with their attributes (the machine keeps attributes), then searches.
void find(const char* pattern, const std::vector<std::pair<std::string, uint16_t>>& create, Found& out) {
  startup();
  for (const auto& [path, attr] : create) {
    uint16_t handle;
    if (dos_create_file(path.c_str(), attr, &handle).ok) dos_close_file(handle);
  }
  out.found = file_find_first(pattern);
  out.work_path = work_path;
  out.name_position = name_position;
  out.next.clear();
  if (out.found)
    while (file_find_next()) out.next.push_back(work_path);
}

// Drive C holds: TV4DEMLZ.EXE and README.TXT at the root, TV4DEMO\FILE.TXT, an empty
// directory EMPTY, SUBS holding only directories, DATA with two .TXT files and a .DAT file,
// HIDDEN with only a hidden and a system file.
struct Disk {
  Disk() {
    tmp.file("c/TV4DEMLZ.EXE");
    tmp.file("c/readme.txt");
    tmp.file("c/TV4DEMO/FILE.TXT");
    tmp.dir("c/EMPTY");
    tmp.dir("c/SUBS/ONE");
    tmp.dir("c/SUBS/TWO");
    tmp.file("c/DATA/A.TXT");
    tmp.file("c/DATA/B.TXT");
    tmp.file("c/DATA/C.DAT");
    tmp.dir("c/HIDDEN");
  }

  Found search(const char* pattern) {
    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = (tmp.path() / "c").string();
    cfg.cwd = "C:\\";
    cfg.trace_file = (tmp.path() / "trace").string();
    Found out{};
    {
      dospc::Machine m(cfg);
      const std::vector<std::pair<std::string, uint16_t>> create = {{"C:\\HIDDEN\\SECRET.TXT", kAttrHidden},
                                                                    {"C:\\HIDDEN\\IO.SYS", kAttrSystem}};
      hosted::run(m, [&] { find(pattern, create, out); }, "C:\\NATIVE.COM");
    }
    out.searches = paths(calls(tmp.path() / "trace", "4E"));
    return out;
  }

  TempDir tmp;
};

TEST(FileFind, First) {
  Disk disk;
  const struct {
    const char* pattern;
    bool found;
    const char* work_path;  // on success
    Strings searches;
  } cases[] = {
      {"TV4DEMLZ.EXE", true, "TV4DEMLZ.EXE", {"TV4DEMLZ.EXE"}},
      {"tv4demlz.exe", true, "TV4DEMLZ.EXE", {"tv4demlz.exe"}},  // the name as DOS returns it
      {"C:README.TXT", true, "C:README.TXT", {"C:README.TXT"}},
      {"C:\\TV4DEMO", true, "C:\\TV4DEMO\\FILE.TXT", {"C:\\TV4DEMO", "C:\\TV4DEMO\\*.*"}},
      {"C:\\TV4DEMO\\", true, "C:\\TV4DEMO\\FILE.TXT", {"C:\\TV4DEMO\\*.*"}},
      {"C:\\TV4DEMO\\F*.*", true, "C:\\TV4DEMO\\FILE.TXT", {"C:\\TV4DEMO\\F*.*"}},
      {"C:\\TV4DEMO\\F*", false, "", {"C:\\TV4DEMO\\F*"}},  // no extension: FILE.TXT does not match
      {"C:\\EMPTY", false, "", {"C:\\EMPTY", "C:\\EMPTY\\*.*"}},
      {"C:\\SUBS", false, "", {"C:\\SUBS", "C:\\SUBS\\*.*"}},
      {"C:\\HIDDEN", false, "", {"C:\\HIDDEN", "C:\\HIDDEN\\*.*"}},
      {"C:\\HIDDEN\\SECRET.TXT", false, "", {"C:\\HIDDEN\\SECRET.TXT", "C:\\HIDDEN\\SECRET.TXT\\*.*"}},
      {"NOPE.TXT", false, "", {"NOPE.TXT", "NOPE.TXT\\*.*"}},
      {"*.XYZ", false, "", {"*.XYZ"}},
      {"C:\\DATA\\?.Q", false, "", {"C:\\DATA\\?.Q"}},
      {"C:\\D*\\X", false, "", {"C:\\D*\\X", "C:\\D*\\X\\*.*"}},  // a "*" earlier does not spare the second
      {"C:\\EMPTY\\", false, "", {"C:\\EMPTY\\*.*"}},
      {"A/B", false, "", {"A/B", "A/B\\*.*"}},  // "/" is an ordinary character
      {"", false, "", {}},
      {" ", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Found f = disk.search(c.pattern);
    EXPECT_EQ(f.found, c.found);
    if (c.found) {
      EXPECT_EQ(f.work_path, c.work_path);
    }
    EXPECT_EQ(f.searches, c.searches);
  }
  // The hidden and the system file exist: only their attributes keep them from matching.
  EXPECT_TRUE(fs::exists(disk.tmp.path() / "c/HIDDEN/SECRET.TXT"));
  EXPECT_TRUE(fs::exists(disk.tmp.path() / "c/HIDDEN/IO.SYS"));
}

TEST(FileFind, NextReplacesTheName) {
  Disk disk;
  Found f = disk.search("C:\\DATA\\*.TXT");
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.name_position, 8);
  Strings all = f.next;
  all.insert(all.begin(), f.work_path);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Strings{"C:\\DATA\\A.TXT", "C:\\DATA\\B.TXT"}));

  Found dir = disk.search("C:\\DATA");  // as a directory: every ordinary file
  ASSERT_TRUE(dir.found);
  EXPECT_EQ(dir.name_position, 8);
  EXPECT_EQ(dir.next.size(), 2u);
}

// work_path holds 63 characters and a NUL: a search runs only when its pattern fits and so does
// its directory part followed by a 12-character name. What does not fit is not found.
TEST(FileFind, TextsTooLongForWorkPath) {
  Disk disk;
  const std::string n50(50, 'N'), n51(51, 'N'), n63(63, 'N'), n64(64, 'N');
  const std::string dir51 = "C:\\" + std::string(47, 'D') + "\\";        // directory part of 51
  const std::string dir52 = "C:\\" + std::string(48, 'D') + "\\";        // 52: no room for a name
  const std::string slash60 = "C:\\" + std::string(56, 'D') + "\\";      // 60 + "*.*" = 63
  const std::string slash61 = "C:\\" + std::string(57, 'D') + "\\";
  const struct {
    const char* what;
    std::string pattern;
    Strings searches;
  } cases[] = {
      {"50: both searches", n50, {n50, n50 + "\\*.*"}},
      {"51: no room for the second", n51, {n51}},
      {"63: the first only", n63, {n63}},
      {"64: none", n64, {}},
      {"a directory part of 51", dir51 + "X", {dir51 + "X"}},
      {"a directory part of 52", dir52 + "X", {}},
      {"a closing backslash that just fits", slash60.substr(0, 48) + "\\", {slash60.substr(0, 48) + "\\*.*"}},
      {"a closing backslash past the name room", slash60, {}},
      {"a closing backslash past the end", slash61, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Found f = disk.search(c.pattern.c_str());
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.searches, c.searches);
  }
}

}  // namespace
