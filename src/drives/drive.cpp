// What both backends share: listings and lookups by scan, and where two mounts meet.
#include "drives/drive.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace dospc {

std::vector<DosEntry> Drive::list(const std::string& dir) {
  std::vector<DosEntry> out;
  scan(dir, 0, {}, [&](const DosEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

std::optional<DosEntry> Drive::find(const std::string& dir, const std::string& name) {
  std::optional<DosEntry> found;
  scan(
      dir, 0, [&](const std::string& n) { return n == name; },
      [&](const DosEntry& e) {
        found = e;
        return false;
      });
  return found;
}

std::optional<std::string> Drive::subdir(const std::string& dir, const std::string& name) {
  std::optional<DosEntry> e = find(dir, name);
  if (!e || !(e->attr & kAttrDirectory)) return std::nullopt;
  return e->host;
}

namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool dir = false;
};

bool identity_of(const std::string& path, Identity& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  out = {st.st_dev, st.st_ino, S_ISDIR(st.st_mode)};
  return true;
}

// Whether `dir` is path or one of the directories above it, by their real path: a symbolic link
// in path counts as the guest never follows one, and path's own links as the mount follows them.
bool runs_through(const std::string& path, const Identity& dir) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return false;
  std::string p = real;
  for (;;) {
    Identity here;
    if (identity_of(p, here) && here.dev == dir.dev && here.ino == dir.ino) return true;
    if (p == "/" || p.empty()) return false;
    const size_t slash = p.rfind('/');
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

}  // namespace

MountOverlap mount_overlap(const std::string& path, const std::string& mounted) {
  Identity a, b;
  if (!identity_of(path, a) || !identity_of(mounted, b)) return MountOverlap::Apart;
  if (a.dev == b.dev && a.ino == b.ino) return MountOverlap::Same;
  if (b.dir && runs_through(path, b)) return MountOverlap::Inside;
  if (a.dir && runs_through(mounted, a)) return MountOverlap::Holds;
  return MountOverlap::Apart;
}

}  // namespace dospc
