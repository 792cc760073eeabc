// What many tests need: a temp directory of host files, whole files read back, and the tree of
// files below a directory.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tv4test {

namespace fs = std::filesystem;

// Writes a whole file, its directories created.
inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A directory under /tmp (mkdtemp) or another base, removed with everything in it at the end of the scope, also
// when a test made some of its directories read-only.
class TempDir {
 public:
  // Under /tmp, or under base (another file system, such as /dev/shm).
  explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
    std::string pattern = (base / "tv4-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // A subdirectory, created with its parents.
  fs::path dir(const std::string& rel) const {
    fs::path p = path_ / rel;
    fs::create_directories(p);
    return p;
  }
  // A file with the given bytes, its directories created.
  fs::path file(const std::string& rel, const std::string& bytes = "") const {
    fs::path p = path_ / rel;
    write_file(p, bytes);
    return p;
  }
  // A symbolic link to target.
  fs::path link(const std::string& rel, const std::string& target) const {
    fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
    return p;
  }

 private:
  fs::path path_;
};

// A whole file's bytes ("" when it cannot be read).
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every path below root, relative, with "/" after directories ("DIR/", "DIR/A.TXT"); a link is
// not followed.
inline std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

// Every regular file below dir, relative ("DIR/A.TXT"), with its contents; none when dir is not
// a directory.
inline std::map<std::string, std::string> files_below(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = slurp(e.path());
  return out;
}

}  // namespace tv4test
