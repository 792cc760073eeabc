// The installer under faults: a scenario run (support/scenario.h) that also records the host disks
// before and after, and the screen at the moments the final screen no longer shows.
#pragma once
#include "support/temp_dir.h"
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scenario.h"
#include "support/screen.h"

namespace faults {

namespace fs = std::filesystem;
using scenario::Build;

// Every entry below the mounted host directories, keyed "C/TV4DEMO/README.TXT": a file's mode,
// time and contents, a directory's mode, a link's target.
using Disks = std::map<std::string, std::string>;

struct FaultRun {
  scenario::Outcome o;
  std::map<char, fs::path> hosts;  // each mounted drive's host directory
  Disks before, after;
  // The screen right after each call of these INT 21h functions: Get Disk Free Space (36h) and
  // Get Return Code of Subprocess (4Dh, asked as soon as a child has ended).
  std::vector<std::string> after_free_space, after_return_code;
};

struct Fault {
  scenario::Setup setup;
  // Called once, just before the first program is started with EXEC.
  std::function<void()> before_exec;
  // The machine reaches its host files as an ordinary user (see Unprivileged); the target drive's
  // directory is that user's.
  bool unprivileged = false;
};

// Runs the installer under the fault; the target drive is the first of setup.drives.
void run_fault(const Fault& f, Build b, FaultRun& out);

// What changed on the mounted disks outside the target's TV4DEMO directory: one line per path.
std::vector<std::string> changes_outside(const FaultRun& r, char target);
// The files below the target's TV4DEMO directory that are not the payload file of the same name.
std::vector<std::string> not_payload(const FaultRun& r, char target);
// How many payload files the target's TV4DEMO directory holds, and how many the payload has.
size_t installed_files(const FaultRun& r, char target);
size_t payload_files();

// --- tables of faults, each row run natively and as INSTALL.COM ---

extern const Build kBuilds[2];
const char* name_of(Build b);

enum class Installed { None, Some, All };

struct Expect {
  int status;  // the run's status: the exit code, 3 when the machine stopped the guest, 130 ...
  // The last rows of the final screen; empty: the screen is clear.
  std::vector<std::string> final_rows;
  std::vector<std::string> execs;  // the paths handed to EXEC, in order
  // A row on the screen when the archive program had ended; empty: not looked at.
  std::string archive_row;
  Installed installed;     // payload files in the target's TV4DEMO afterwards
  std::string final_dir;   // current drive and directory at the end
  std::string message{};   // the machine's message, '#' for any hexadecimal digit; empty: none
};

struct Case {
  const char* name;
  Fault fault;
  Expect expect;
};
void PrintTo(const Case& c, std::ostream* os);

// Checks a run against its row: status, screen, EXEC calls, the archive program's report, where
// the run ended, nothing changed outside TV4DEMO and only whole payload files in it.
void check(const FaultRun& r, const Expect& e, char target);
void run_rows(const std::vector<Case>& cases);

// Whether text is the pattern, where '#' stands for one hexadecimal digit.
bool matches(const std::string& text, const std::string& pattern);

// While alive, host files are checked against the permissions of an ordinary user (nobody), also
// when the tests run as root: the file-system identity of this thread is changed.
class Unprivileged {
 public:
  Unprivileged();
  ~Unprivileged();
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;
  static constexpr uid_t kUser = 65534;

 private:
  bool switched_ = false;
};

// A tmpfs of `bytes` mounted on dir, unmounted at the end of the scope; mounted() is false where
// this process may not mount.
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

using tv4test::ProcessResult;
using tv4test::run_dospc;
using tv4test::screen_lines;
using tv4test::write_file;
inline std::string read_file(const fs::path& p) { return tv4test::slurp(p); }

}  // namespace faults
