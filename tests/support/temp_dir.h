// What many tests need: a temp directory of host files, and whole files read back.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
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

// A directory under /tmp (mkdtemp), removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tv4-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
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

}  // namespace tv4test
