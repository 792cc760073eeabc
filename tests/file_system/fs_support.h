// Helpers for the file system tests: temporary host trees, machines with drives on them, native
// programs written as lambdas, and the screen.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "support/process.h"
#include "support/screen.h"
#include "support/temp_dir.h"

namespace fs_test {

using tv4test::TempDir;
using tv4test::screen_lines;
using tv4test::shell;
using tv4test::shell_quote;
using tv4test::slurp;
using tv4test::tree;

namespace fs = std::filesystem;


// A machine config with drives on host directories; the current drive and directory are cwd.
dospc::MachineConfig config(const std::vector<std::pair<char, fs::path>>& drives, const std::string& cwd = "C:\\");

// Runs body as a native program of m (loaded as C:\NATIVE.COM).
dospc::RunResult run(dospc::Machine& m, const std::function<void()>& body);
// Queues keys in --keys notation.
void type_keys(dospc::Machine& m, const std::string& keys);

// The DTA native searches use.
extern Dta search_dta;
// Find First with attr, then Find Next until it fails: the names found and the final error.
struct Found {
  std::vector<std::string> names;
  uint16_t error;
};
Found find_all(const char* pattern, uint16_t attr);

// Opens, reads whole and closes a file through DOS.
std::string dos_read_all(const char* path);
// Creates a file through DOS holding text; the DOS error, 0 on success.
uint16_t dos_make(const char* path, const std::string& text);

// The path of a built test program.
fs::path dos_program(const std::string& name);

// --- disk images, made and checked with mtools and dosfstools ---

// An mtools command on the image ("mcopy -i IMAGE ARGS"): its output, failing the test when
// it fails.
std::string mtools(const std::string& tool, const fs::path& image, const std::string& args);
// fsck.fat -n: empty when the image is clean, else what it says.
std::string fsck_problems(const fs::path& image);
// The directory listing of an image as mdir shows it: one row per entry (short name upper-cased,
// "NAME.EXT"), and the free bytes it reports.
struct MdirRow {
  std::string name;
  bool dir = false;
  uint32_t size = 0;
  std::string when;  // "2026-12-21 2:28"
};
std::vector<MdirRow> mdir(const fs::path& image, const std::string& dir);
uint64_t mdir_free(const fs::path& image);
// A machine config whose drive `letter` is the image (write-protected when read_only), beside
// host directories.
dospc::MachineConfig image_config(char letter, const fs::path& image, bool read_only,
                                  const std::vector<std::pair<char, fs::path>>& drives, const std::string& cwd = "C:\\");

}  // namespace fs_test
