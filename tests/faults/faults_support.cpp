/*
 * Runs the installer with a fault in place and compares what it left behind with an expected row.
 * run_rows takes each case through both builds: run_fault fills a FaultRun, then check judges it.
 * run_fault wraps the setup's configure and watch hooks to snapshot the host disks and to put
 * wrappers around three INT 21h services. Those wrappers find their run through the file-wide
 * `watching`, so two machines must not run at the same time. The snapshots feed changes_outside,
 * while each_installed compares the files on disk with the payload.
 */
#include "faults_support.h"

#include "support/trace.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace faults {

namespace {

// The first letter of a value is the entry's kind, which in_target relies on. A directory's time
// is left out, since creating or deleting an entry in it would change that time. A host directory
// that can't be opened adds no entries.
Disks snapshot(const std::map<char, fs::path>& hosts) {
  Disks out;
  for (const auto& [letter, dir] : hosts) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path& p = it->path();
      std::string key = std::string(1, letter) + "/" + fs::relative(p, dir).generic_string();
      struct stat st{};
      if (::lstat(p.c_str(), &st) != 0) continue;
      // The mode is written in decimal: 0644 becomes "420".
      std::string mode = std::to_string(st.st_mode & 07777);
      if (S_ISDIR(st.st_mode))
        out[key] = "d " + mode;
      else if (S_ISLNK(st.st_mode))
        out[key] = "l " + fs::read_symlink(p, ec).string();
      else
        out[key] = "f " + mode + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                   " " + read_file(p);
    }
  }
  return out;
}

// The installer's own directory on the target: its entries are the run's to make.
bool in_target(const std::string& key, const std::string& value, char target) {
  // The slash in the prefix keeps a neighbour such as "C/TV4DEMO2" outside. The name itself counts
  // as the target only when it is a directory, so a file or link called TV4DEMO is treated as
  // outside.
  const std::string dir = std::string(1, target) + "/TV4DEMO";
  return key.rfind(dir + "/", 0) == 0 || (key == dir && value[0] == 'd');
}

// Watches a few services of the machine that runs now (the tests run one machine at a time).
struct Watching {
  FaultRun* run = nullptr;
  const Fault* fault = nullptr;
  bool exec_seen = false;
  // The services that were in place before the wrappers; each wrapper passes its call on to one of
  // these.
  dospc::Service free_space = nullptr, return_code = nullptr, exec = nullptr;
} watching;

// The real service runs first, so the dump shows the screen as it stands when the call returns.
DosResult<> watched_free_space(dospc::Machine& m, dospc::Call& c) {
  DosResult<> err = watching.free_space(m, c);
  watching.run->after_free_space.push_back(m.video.dump());
  return err;
}

DosResult<> watched_return_code(dospc::Machine& m, dospc::Call& c) {
  DosResult<> err = watching.return_code(m, c);
  watching.run->after_return_code.push_back(m.video.dump());
  return err;
}

// The hook runs before the real EXEC, so what it changes is already in effect when the first
// program is loaded.
DosResult<> watched_exec(dospc::Machine& m, dospc::Call& c) {
  if (!watching.exec_seen) {
    watching.exec_seen = true;
    if (watching.fault->before_exec) watching.fault->before_exec();
  }
  return watching.exec(m, c);
}

void give_to_user(const fs::path& dir) {
  std::error_code ec;
  if (::chown(dir.c_str(), Unprivileged::kUser, Unprivileged::kUser) != 0) return;  // not root: ours already
  // lchown changes a symbolic link itself, not the file it points to, which may lie elsewhere.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (::lchown(it->path().c_str(), Unprivileged::kUser, Unprivileged::kUser) != 0) return;
}

}  // namespace

void run_fault(const Fault& f, Build b, FaultRun& out) {
  // A copy, so that the hooks set below can still call the fault's own hooks through f.setup.
  scenario::Setup s = f.setup;
  const char target = s.drives.empty() ? 'C' : s.drives.front();
  s.configure = [&](dospc::MachineConfig& cfg) {
    if (f.unprivileged) {
      // The machine's files are reached as the ordinary user: the run's root must let it in,
      // and the target drive is its own.
      fs::path root = fs::path(cfg.trace_file).parent_path();
      fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      give_to_user(cfg.drives[target].host_dir);
    }
    // Runs after the change of owner, so ownership and modes set by the fault's hook stand. The
    // snapshot comes last and therefore counts files the hook placed as there before the run.
    if (f.setup.configure) f.setup.configure(cfg);
    for (const auto& [letter, d] : cfg.drives) out.hosts[letter] = d.host_dir;
    out.before = snapshot(out.hosts);
  };
  // Declared outside the hook so that the changed identity lasts through the run and not just
  // through the hook.
  std::optional<Unprivileged> unprivileged;
  s.watch = [&](dospc::Machine& m) {
    if (f.setup.watch) f.setup.watch(m);
    // Saved after the fault's own watch hook, so services it replaced are still called, and before
    // the wrappers go in, or they would call themselves without end.
    watching = Watching{&out, &f, false, m.services.int21[0x36].fn, m.services.int21[0x4D].fn,
                        m.services.int21[0x4B].fn};
    m.services.int21[0x36].fn = watched_free_space;
    m.services.int21[0x4D].fn = watched_return_code;
    m.services.int21[0x4B].fn = watched_exec;
    if (f.unprivileged) unprivileged.emplace();
  };
  out.o = scenario::run_installer(s, b);
  // The identity goes back before the second snapshot, which may have to read files closed to the
  // ordinary user.
  unprivileged.reset();
  watching = Watching{};
  out.after = snapshot(out.hosts);
}

std::vector<std::string> changes_outside(const FaultRun& r, char target) {
  std::vector<std::string> out;
  for (const auto& [key, value] : r.before) {
    if (in_target(key, value, target)) continue;
    auto it = r.after.find(key);
    // A file TV4DEMO that was replaced by a directory is reported as removed: its key is still
    // there, but now belongs to the target.
    if (it == r.after.end() || in_target(key, it->second, target))
      out.push_back("removed " + key);
    else if (it->second != value)
      out.push_back("changed " + key);
  }
  for (const auto& [key, value] : r.after)
    if (!in_target(key, value, target) && !r.before.count(key)) out.push_back("added " + key);
  return out;
}

namespace {

// Calls f with the relative path of each entry that is not a directory, and whether it equals its
// payload file. A file cut short or without a counterpart gets false. Without a TV4DEMO directory
// f is not called, so the callers return an empty list or 0.
template <typename F>
void each_installed(const FaultRun& r, char target, F f) {
  auto host = r.hosts.find(target);
  if (host == r.hosts.end()) return;
  const fs::path dir = host->second / "TV4DEMO", payload = fs::path(TV4_BUILD_DIR) / "demo";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const fs::path rel = fs::relative(it->path(), dir);
    const fs::path original = payload / rel;
    f(rel.generic_string(), it->is_regular_file(ec) && fs::is_regular_file(original, ec) &&
                                read_file(it->path()) == read_file(original));
  }
}

}  // namespace

std::vector<std::string> not_payload(const FaultRun& r, char target) {
  std::vector<std::string> out;
  each_installed(r, target, [&](const std::string& rel, bool same) {
    if (!same) out.push_back(rel);
  });
  return out;
}

size_t installed_files(const FaultRun& r, char target) {
  size_t n = 0;
  each_installed(r, target, [&](const std::string&, bool same) { n += same; });
  return n;
}

size_t payload_files() {
  size_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(fs::path(TV4_BUILD_DIR) / "demo")) n += e.is_regular_file();
  return n;
}

// Only upper-case digits fit '#': "####:0102" matches "1A2B:0102" but not "1a2b:0102". Comparing
// the sizes first keeps pattern[i] in range.
bool matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (pattern[i] == '#' ? !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) : c != pattern[i]) return false;
  }
  return true;
}

const Build kBuilds[2] = {Build::Native, Build::Dos};
const char* name_of(Build b) { return b == Build::Native ? "native" : "INSTALL.COM"; }

namespace {

// Drives count from 0 for A, so drive 2 with dir "TV4DEMO" gives "C:\TV4DEMO".
std::string where(const FaultRun& r) { return std::string(1, char('A' + r.o.drive)) + ":\\" + r.o.dir; }

bool has_row(const std::string& screen, const std::string& row) {
  for (const auto& line : screen_lines(screen))
    if (line == row) return true;
  return false;
}

}  // namespace

// Uses EXPECT throughout, so one run reports all its differences and not just the first.
void check(const FaultRun& r, const Expect& e, char target) {
  EXPECT_EQ(r.o.result.status, e.status) << r.o.result.message;
  if (e.message.empty())
    EXPECT_EQ(r.o.result.message, "");
  else
    EXPECT_TRUE(matches(r.o.result.message, e.message)) << r.o.result.message;
  std::vector<std::string> final = screen_lines(r.o.screen);
  if (e.final_rows.empty()) {
    EXPECT_TRUE(final.empty()) << r.o.screen;
  } else if (final.size() < e.final_rows.size()) {
    ADD_FAILURE() << r.o.screen;
  } else {
    // Compares only the tail: with 2 expected rows and 5 on the screen, the last two. The size
    // check above keeps the start of that range inside the vector.
    EXPECT_EQ(std::vector<std::string>(final.end() - long(e.final_rows.size()), final.end()), e.final_rows)
        << r.o.screen;
  }
  std::vector<std::string> execs;
  for (const auto& l : tv4test::calls(r.o.trace, "4B00")) execs.push_back(tv4test::field(l, "path"));
  EXPECT_EQ(execs, e.execs);
  if (!e.archive_row.empty()) {
    if (r.after_return_code.empty())
      ADD_FAILURE() << "the archive program never ended";
    else
      EXPECT_TRUE(has_row(r.after_return_code.front(), e.archive_row)) << r.after_return_code.front();
  }
  EXPECT_EQ(where(r), e.final_dir);
  EXPECT_EQ(changes_outside(r, target), std::vector<std::string>{});
  EXPECT_EQ(not_payload(r, target), std::vector<std::string>{});
  size_t installed = installed_files(r, target);
  switch (e.installed) {
    case Installed::None: EXPECT_EQ(installed, 0u); break;
    case Installed::Some: EXPECT_GT(installed, 0u); EXPECT_LT(installed, payload_files()); break;
    case Installed::All: EXPECT_EQ(installed, payload_files()); break;
  }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void run_rows(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (Build b : kBuilds) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(b));
      // A fresh record for each run, but the same Fault serves both builds, so its hooks must work
      // when called a second time.
      FaultRun r;
      run_fault(c.fault, b, r);
      check(r, c.expect, c.fault.setup.drives.empty() ? 'C' : c.fault.setup.drives.front());
    }
  }
}

Unprivileged::Unprivileged() {
  // Only the file-system ids change. The effective user stays root, which is what lets the
  // destructor switch back.
  if (::geteuid() != 0) return;  // an ordinary user already
  ::setfsgid(kUser);
  ::setfsuid(kUser);
  switched_ = true;
}

Unprivileged::~Unprivileged() {
  if (!switched_) return;
  ::setfsuid(0);
  ::setfsgid(0);
}

SmallDisk::SmallDisk(const fs::path& dir, uint64_t bytes) : dir_(dir) {
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // If the mount fails, dir stays as it was and the destructor leaves it alone.
  mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open, where a plain
  // unmount would fail as busy.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

}  // namespace faults
