// file_find_first on arbitrary paths (up to 127 characters, ending at the first NUL) on a machine
// whose drive C: is a temporary directory holding a few files and subdirectories, with files and
// symbolic links leading outside it. A search never overruns work_path, answers only with names
// that are inside the mount (an outside name never appears) or devices, and leaves the host tree
// unchanged.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "files/files.h"
#include "fuzz_support.h"
#include "hosted/hosted.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Every name a search may find: the ordinary files of the mounts, as DOS shows them (a host name
// that is not a DOS name under its alias).
const std::set<std::string> kInside = {"README.TXT", "TV4DEMLZ.EXE", "INSTALL.COM", "FILE1.DAT",    "FILE2.DAT",
                                       "X.TXT",      "LOWER.TXT",    "NOEXT",       "ALONGN~1.TXT", "FILE3.DAT"};

std::string list_tree(const fs::path& root) {
  std::string out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) fuzz::fail("lstat");
    out += it->path().string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode) + "\n";
  }
  return out;
}

// The host tree, made once per process and removed at its end, and the machine over it.
struct World {
  tv4test::TempDir root;
  std::string listing;  // the whole tree, outside part included, with sizes and times
  std::unique_ptr<dospc::Machine> machine;

  World() {
    const fs::path& r = root.path();
    tv4test::write_file(r / "OUTSIDE.TXT", "outside\n");
    fs::create_directory(r / "ELSEWHERE");
    tv4test::write_file(r / "ELSEWHERE" / "SECRET.DAT", "secret\n");
    const fs::path c = r / "C";
    fs::create_directories(c / "DEMO");
    fs::create_directories(c / "EMPTY");
    fs::create_directories(c / "NESTED" / "DEEP");
    fs::create_directories(c / "ONLYDIRS" / "SUB");
    tv4test::write_file(c / "README.TXT", "readme\n");
    tv4test::write_file(c / "TV4DEMLZ.EXE", "MZ");
    tv4test::write_file(c / "INSTALL.COM", "\xC3");
    tv4test::write_file(c / "lower.txt", "lower\n");
    tv4test::write_file(c / "NOEXT", "");
    tv4test::write_file(c / "a long name.txt", "not 8.3\n");
    tv4test::write_file(c / "DEMO" / "FILE1.DAT", "1");
    tv4test::write_file(c / "DEMO" / "FILE2.DAT", "2");
    tv4test::write_file(c / "NESTED" / "DEEP" / "X.TXT", "x");
    tv4test::write_file(r / "D" / "FILE3.DAT", "3");
    fs::create_directory_symlink(r, c / "UP");
    fs::create_directory_symlink(r / "ELSEWHERE", c / "AWAY");
    fs::create_symlink(r / "OUTSIDE.TXT", c / "LINK.TXT");
    listing = list_tree(r);

    dospc::MachineConfig cfg;
    cfg.drives['C'].host_dir = c.string();
    cfg.drives['D'].host_dir = (r / "D").string();
    cfg.cwd = "C:\\";
    machine = std::make_unique<dospc::Machine>(cfg);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  const std::string path = fuzz::text_of(data, size, 127);
  auto copy = fuzz::exact_copy(path);
  bool found = false;
  dospc::RunResult r = hosted::run(*w.machine, [&] { found = file_find_first(copy.get()); });
  fuzz::check(!r.halted, "the machine halted", r.message);

  const size_t length = strnlen(work_path, sizeof work_path);
  fuzz::check(length < sizeof work_path, "work_path ends within its 64 bytes");
  if (found) {
    fuzz::check(name_position <= length, "the name position lies within work_path");
    const std::string name(work_path + name_position);
    // A device (NUL, CON, ...) is found by its name, as on DOS.
    const bool device = dospc::FileSystem::device_named(name) != dospc::Device::Free;
    fuzz::check(kInside.count(name) == 1 || device, "a match names a file inside the mount or a device",
                fuzz::shown(work_path));
  }
  if (list_tree(w.root.path()) != w.listing) fuzz::fail("the host tree changed", fuzz::shown(path));
  return 0;
}
