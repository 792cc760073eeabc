#include "support/scenario.h"

#include "support/trace.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dosprogs/hoard.h"
#include "installer/installer.h"
#include "hosted/hosted.h"

namespace scenario {

namespace {

using tv4test::field;
using tv4test::write_file;
std::string read_file(const fs::path& p) { return tv4test::slurp(p); }

// The trace of a run under HOARD.COM, or after the native stand-in for it, without the hoarder's
// own calls: what is left starts with the installer's first call and ends with its last.
std::vector<std::string> without_hoarder(std::vector<std::string> trace, Build b) {
  auto fn = [](const std::string& l) { return field(l, "fn"); };
  size_t from = 0;
  if (b == Build::Dos) {
    while (from < trace.size() && !(fn(trace[from]) == "4B00" && field(trace[from], "path") == "A:\\INSTALL.COM"))
      ++from;
    if (from == trace.size()) throw std::runtime_error("HOARD.COM did not start the installer");
    ++from;
    // HOARD.COM's own end: it asks for the installer's return code and exits with it.
    if (trace.size() < from + 2 || fn(trace[trace.size() - 2]) != "4D" || fn(trace.back()) != "4C")
      throw std::runtime_error("HOARD.COM did not run the installer to its end");
    trace.resize(trace.size() - 2);
  } else {
    while (from < trace.size() && (fn(trace[from]) == "3D" || fn(trace[from]) == "3E")) ++from;
  }
  trace.erase(trace.begin(), trace.begin() + std::ptrdiff_t(from));
  return trace;
}

}  // namespace

Outcome run_installer(const Setup& s, Build b) {
  Outcome o;
  o.host = std::make_shared<tv4test::TempDir>();
  o.root = o.host->path();
  fs::path floppy = o.root / "A";
  fs::create_directories(floppy);
  fs::copy_file(fs::path(TV4_FLOPPY_DIR) / "INSTALL.COM", floppy / "INSTALL.COM");
  if (s.archive == "real") {
    fs::copy_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE", floppy / "TV4DEMLZ.EXE");
  } else if (s.archive == "fake") {
    fs::copy_file(fs::path(TV4_DOSPROGS_DIR) / "FAKEARC.COM", floppy / "TV4DEMLZ.EXE");
  } else if (s.archive == "corrupt") {
    // An MZ header whose load image lies far beyond the end of the file.
    std::string bad = "MZ";
    bad += std::string("\x00\x00\xff\x7f\x00\x00\x02\x00\x00\x00\xff\xff\xf0\xff\x00\x00", 16);
    bad += std::string(46, '\0');
    write_file(floppy / "TV4DEMLZ.EXE", bad);
  } else if (s.archive == "truncated") {
    std::string exe = read_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE");
    write_file(floppy / "TV4DEMLZ.EXE", exe.substr(0, exe.size() / 2));
  }

  if (s.free_handles) fs::copy_file(fs::path(TV4_DOSPROGS_DIR) / "HOARD.COM", floppy / "HOARD.COM");

  dospc::MachineConfig cfg;
  cfg.drives['A'].host_dir = floppy.string();
  for (char d : s.drives) {
    fs::create_directories(o.root / std::string(1, d));
    cfg.drives[d].host_dir = (o.root / std::string(1, d)).string();
  }
  for (const auto& [d, f] : s.free) cfg.drives[d].free = f;
  char target = s.drives.empty() ? 'C' : s.drives.front();
  for (const auto& dir : s.target_dirs) fs::create_directories(o.root / std::string(1, target) / dir);
  for (const auto& file : s.target_files) write_file(o.root / std::string(1, target) / file, "old copy\r\n");

  dospc::DriveConfig& sys = cfg.drives[s.system_drive];
  sys.host_dir = TV4_SYSTEM_DIR;
  sys.read_only = true;
  sys.system = true;
  sys.free = dospc::FreeSpace{1, 512, 0};

  cfg.env_set = s.env;
  cfg.env_unset = s.unset;
  cfg.cwd = "A:\\";
  cfg.dos_major = s.dos_major;
  cfg.dos_minor = s.dos_major == 5 ? 0 : (s.dos_major == 3 ? 30 : 0);
  cfg.time_limit = 600;  // far beyond need: a whole installation, also sanitized on a busy host
  fs::path trace_file = o.root / "trace.jsonl";
  cfg.trace_file = trace_file.string();
  if (s.configure) s.configure(cfg);

  {
    dospc::Machine m(cfg);
    std::vector<dospc::Key> keys;
    std::string err;
    if (!dospc::parse_keys(s.keys, keys, err)) throw std::runtime_error(err);
    m.keyboard.push_text(keys);
    m.video.on_teletype = [&o](uint8_t c) { o.shown += char(c); };
    if (s.watch) s.watch(m);
    if (b == Build::Native) {
      o.result = hosted::run(m, [&s] {
        if (s.free_handles) hoard::take_handles(*s.free_handles);
        install_main();
      }, "A:\\INSTALL.COM");
    } else if (s.free_handles) {
      o.result = m.run("A:\\HOARD.COM", " " + std::to_string(*s.free_handles) + " A:\\INSTALL.COM");
    } else {
      o.result = m.run("A:\\INSTALL.COM");
    }
    if (s.after) s.after(m);
    o.screen = m.video.dump();
    o.drive = m.fs.current_drive();
    o.dir = m.fs.current_dir(o.drive);
  }
  o.trace = tv4test::trace_lines(trace_file);
  if (s.free_handles) o.trace = without_hoarder(std::move(o.trace), b);
  return o;
}

}  // namespace scenario
