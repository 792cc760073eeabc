// The archive program stopped anywhere in a re-installation. The stop points come from the run's
// own trace (every step of a file's replacement and a spread of other calls), and each point's
// run is stopped there deterministically (dospc --stop-at, MachineConfig::stop_at): however it
// stops (the time limit, a signal through dospc's own handlers, Ctrl-C typed), every payload file
// stands under its name with its earlier or its new contents, the user's own file is untouched,
// nothing of the program's work directory is left, and a FAT image stays clean. After SIGKILL,
// where nothing can run, the next run settles what was left. A table of interrupted states,
// made by hand, shows what that settling does with each.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include "archiver/archiver.h"
#include "faults_support.h"
#include "support/archiver.h"
#include "support/trace.h"

namespace {

using tv4test::TempDir;

// --- the earlier installation, and what a stop may leave of it ---

const std::map<std::string, std::string>& payload() {
  static const auto files = tv4test::files_below(TV4_DEMO_DIR);
  return files;
}

std::string earlier_copy(const std::string& rel) { return "the earlier copy of " + rel + "\r\n"; }
const char kUsersFile[] = "MINE.TXT";
const char kUsersText[] = "the user's own\r\n";

// An earlier installation in tv4demo: every payload file with other contents, and a file of the
// user's that the archive does not hold.
void write_earlier(const fs::path& tv4demo) {
  for (const auto& [rel, data] : payload()) tv4test::write_file(tv4demo / rel, earlier_copy(rel));
  tv4test::write_file(tv4demo / kUsersFile, kUsersText);
}

// What is wrong with the installation in tv4demo: a payload file missing, or holding neither its
// earlier contents nor the new ones (only the new ones with all_new), the user's file changed,
// anything of the archive program's left.
std::vector<std::string> problems(const fs::path& tv4demo, bool all_new) {
  std::vector<std::string> out;
  auto found = tv4test::files_below(tv4demo);
  for (const auto& [rel, data] : payload()) {
    auto it = found.find(rel);
    if (it == found.end())
      out.push_back(rel + " missing");
    else if (it->second != data && (all_new || it->second != earlier_copy(rel)))
      out.push_back(rel + " holds neither copy");
  }
  if (found[kUsersFile] != kUsersText) out.push_back(std::string(kUsersFile) + " changed");
  for (const auto& p : tv4test::tree(tv4demo))
    if (p.find("TV4LZ") != std::string::npos || p.find("$$$") != std::string::npos) out.push_back(p + " left behind");
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "; ") + l;
  return out;
}

// --- stop points from a trace ---

// The trace's service calls (a line a call; a break's own line is none), numbered from 1 as
// --stop-at counts them, with the line of each.
std::vector<std::string> service_calls(const fs::path& trace) {
  std::vector<std::string> out;
  for (const auto& line : tv4test::trace_lines(trace))
    if (tv4test::field(line, "fn") != "handler") out.push_back(line);
  return out;
}

// The calls of the archive program (after the installer's EXEC, before it asks for the return
// code; all of them when `from_exec` is false) that take a file's replacement a step further,
// and every 37th of its other calls.
std::vector<size_t> stop_points(const std::vector<std::string>& calls, bool from_exec) {
  static const std::set<std::string> steps = {"39", "3A", "3C", "3D", "3E", "41", "56", "5701"};
  std::vector<size_t> out;
  bool in_archive = !from_exec;
  size_t n = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string fn = tv4test::field(calls[i], "fn");
    if (fn == "4D") in_archive = false;
    if (in_archive && (steps.count(fn) || ++n % 37 == 0)) out.push_back(i + 1);
    if (fn == "4B00") in_archive = true;
  }
  return out;
}

// Runs each(i) for i below n on a few threads (each dospc run is a process of its own).
template <class F>
void in_parallel(size_t n, F each) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < 4; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < n;) each(i);
    });
  for (auto& t : pool) t.join();
}

// --- the installation through dospc, C: a host directory or a FAT16 image ---

struct Target {
  bool image;
  fs::path path;  // the directory, or the image

  std::string drive() const { return "C=" + path.string(); }
  // The installation directory as the host sees it (read back from an image into `scratch`).
  fs::path tv4demo(const fs::path& scratch) const {
    if (!image) return path / "TV4DEMO";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    tv4test::shell("mcopy -s -n -i " + tv4test::shell_quote(path.string()) + " ::/TV4DEMO " +
                   tv4test::shell_quote(scratch.string()));
    return scratch / "TV4DEMO";
  }
};

// A target holding the earlier installation, made in dir: `image` a copy of `model` when given.
Target earlier_target(const fs::path& dir, bool image, const fs::path& model = {}) {
  if (!image) {
    write_earlier(dir / "c" / "TV4DEMO");
    return {false, dir / "c"};
  }
  const fs::path img = dir / "c.img";
  if (!model.empty()) {
    fs::copy_file(model, img);
    return {true, img};
  }
  write_earlier(dir / "tree" / "TV4DEMO");
  tv4test::shell("mkfs.fat -C -F 16 " + tv4test::shell_quote(img.string()) + " 16384 && mcopy -s -i " +
                 tv4test::shell_quote(img.string()) + " " + tv4test::shell_quote((dir / "tree" / "TV4DEMO").string()) +
                 " ::/");
  return {true, img};
}

tv4test::ProcessResult install(const Target& t, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--headless", "--time-limit", "600", "--drive", std::string("A=") + TV4_FLOPPY_IMAGE + ",ro",
                                   "--drive", t.drive(), "--keys", "\\r"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("A:\\INSTALL.COM");
  return tv4test::run_dospc(args);
}

struct Way {
  const char* name;
  bool native;      // the native archive program in-process, else INSTALL.COM through dospc
  bool image;       // C: a FAT16 image
  std::string how;  // the stop, as --stop-at names it: limit, SIGTERM, ^C, SIGKILL
  size_t every;     // of the stop points, every how-manieth
};

// What a stopped run itself ended with, when it is not what the way expects; empty when it is.
std::string wrong_end(const Way& w, int status, int signal, bool halted, int exit_code) {
  if (w.native) {
    if (w.how == "limit" && !(halted && status == 3)) return "not stopped (status " + std::to_string(status) + ")";
    if (w.how == "^C" && (halted || (exit_code != 0 && exit_code != kExitStopped)))
      return "exit code " + std::to_string(exit_code);
    return "";
  }
  if (w.how == "SIGKILL") return signal == SIGKILL ? "" : "not killed";
  // After Ctrl-C the installer goes on, and says with 1 that the archive program did not finish
  // (unless the key came after its last look for one).
  const bool ok = w.how == "limit" ? status == 3 : w.how == "SIGTERM" ? status == 128 + SIGTERM : status == 0 || status == 1;
  return ok ? "" : "status " + std::to_string(status);
}

// The ways a re-installation is stopped, each a run of the one test below.
const Way kWays[] = {
    {"INSTALL.COM, C: a directory, the time limit", false, false, "limit", 1},
    {"INSTALL.COM, C: a FAT16 image, the time limit", false, true, "limit", 3},
    {"INSTALL.COM, SIGTERM through dospc's handler", false, false, "SIGTERM", 4},
    {"INSTALL.COM, Ctrl-C typed", false, false, "^C", 5},
    {"INSTALL.COM, SIGKILL, then the next installation", false, false, "SIGKILL", 4},
    {"the native archive program, the time limit", true, false, "limit", 1},
    {"the native archive program, Ctrl-C typed", true, false, "^C", 2},
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class StopSweep : public ::testing::TestWithParam<Way> {};

TEST_P(StopSweep, AReinstallationStoppedAtAnyPointLeavesEveryFileWholeUnderItsName) {
  if (!tv4test::have_tool("mcopy") || !tv4test::have_tool("fsck.fat")) GTEST_SKIP() << "mtools or fsck.fat missing";
  const Way& w = GetParam();
  TempDir tmp;
  // The whole run once, traced: the stop points.
  std::vector<std::string> calls;
  if (w.native) {
    const fs::path root = tmp.dir("first");
    fs::copy_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE", tmp.dir("first/A") / "TV4DEMLZ.EXE");
    write_earlier(root / "C" / "TV4DEMO");
    ExtractResult r = run_extractor(root, Build::Native,
                                    {.tail = " /eC:\\TV4DEMO", .trace_file = (tmp.path() / "trace").string()});
    ASSERT_EQ(r.result.status, 0) << r.result.message;
    EXPECT_EQ(joined(problems(root / "C" / "TV4DEMO", true)), "");
    calls = service_calls(tmp.path() / "trace");
  } else {
    Target t = earlier_target(tmp.dir("first"), w.image);
    tv4test::ProcessResult r = install(t, {"--trace", (tmp.path() / "trace").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(joined(problems(t.tv4demo(tmp.path() / "readback"), true)), "");
    calls = service_calls(tmp.path() / "trace");
  }
  std::vector<size_t> points;
  const std::vector<size_t> all = stop_points(calls, !w.native);
  for (size_t i = 0; i < all.size(); i += w.every) points.push_back(all[i]);
  ASSERT_GT(points.size(), 40u);

  const fs::path model = w.image ? earlier_target(tmp.dir("model"), true).path : fs::path();
  std::vector<std::string> failures(points.size());
  auto run_point = [&](size_t i) {
    const size_t call = points[i];
    TempDir here;
    std::vector<std::string> found;
    if (w.native) {
      const fs::path root = here.path();
      fs::create_directories(root / "A");
      fs::copy_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE", root / "A" / "TV4DEMLZ.EXE");
      write_earlier(root / "C" / "TV4DEMO");
      ExtractRun run{.tail = " /eC:\\TV4DEMO"};
      const auto how = w.how == "^C" ? dospc::StopAt::How::CtrlC : dospc::StopAt::How::TimeLimit;
      run.prepare = [call, how](dospc::Machine& m) { m.config.stop_at = {call, how, 0}; };
      ExtractResult r = run_extractor(root, Build::Native, run);
      const std::string end = wrong_end(w, r.result.status, 0, r.result.halted, r.result.exit_code);
      if (!end.empty()) found.push_back(end + ": " + r.result.message);
      for (const auto& p : problems(root / "C" / "TV4DEMO", false)) found.push_back(p);
    } else {
      Target t = earlier_target(here.path(), w.image, model);
      tv4test::ProcessResult r = install(t, {"--stop-at", std::to_string(call) + ":" + w.how});
      const std::string end = wrong_end(w, r.status, r.signal, true, 0);
      if (!end.empty()) found.push_back(end + ": " + r.err);
      if (w.how == "SIGKILL") {
        // Nothing ran after the kill: the next installation settles what it left, then installs.
        tv4test::ProcessResult next = install(t, {});
        if (next.status != 0) found.push_back("the next installation: status " + std::to_string(next.status) + " " + next.err);
      }
      for (const auto& p : problems(t.tv4demo(here.path() / "readback"), w.how == "SIGKILL")) found.push_back(p);
      if (w.image && tv4test::shell("fsck.fat -n " + tv4test::shell_quote(t.path.string())).status != 0)
        found.push_back("fsck.fat finds the image damaged");
    }
    failures[i] = joined(found);
  };
  if (w.native) {
    for (size_t i = 0; i < points.size(); ++i) run_point(i);  // one machine in this process at a time
  } else {
    in_parallel(points.size(), run_point);
  }
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(failures[i], "") << "stopped after call " << points[i] << ": " << calls[points[i] - 1];
}

INSTANTIATE_TEST_SUITE_P(Ways, StopSweep, ::testing::ValuesIn(kWays), [](const ::testing::TestParamInfo<Way>& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(uint8_t(*c)) ? *c : '_';
  return name;
});

// --- what an interrupted run left: settled before the next one writes ---

const Bytes kOld = text_data(3000, 21);  // the earlier README.TXT
const Bytes kNew = text_data(5000, 22);  // the archive's
const Bytes kOther = text_data(700, 23);

Bytes journal_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Settling, WhatAnInterruptedRunLeftIsSettledBeforeTheNextOneWrites) {
  const Bytes journal = journal_of(std::string("README.TXT", 11));  // the entry's name and a NUL
  struct Row {
    const char* name;
    std::map<std::string, Bytes> work;  // files in OUT/TV4LZ.$$$
    std::optional<Bytes> target;        // OUT/README.TXT beforehand
    // After a run whose README.TXT entry is damaged, so that only the settling touches it:
    std::optional<Bytes> settled;       // OUT/README.TXT
    std::map<std::string, Bytes> kept;  // what stays in the work directory; empty: it is gone
    bool blocked = false;               // no file can be written, the work directory being in use
  };
  const Row rows[] = {
      {"a new copy, the earlier file in its place", {{"NEW", kNew}}, kOld, kOld},
      {"part of a new copy, no earlier file", {{"NEW", Bytes(kNew.begin(), kNew.begin() + 100)}}, {}, {}},
      {"the journal, the new copy, the earlier file aside", {{"JOURNAL", journal}, {"NEW", kNew}, {"OLD", kOld}}, {}, kNew},
      {"the journal, the earlier file aside, the new copy in place", {{"JOURNAL", journal}, {"OLD", kOld}}, kNew, kNew},
      {"the journal, the earlier file aside, no new copy", {{"JOURNAL", journal}, {"OLD", kOld}}, {}, kOld},
      {"the journal, the new copy, the earlier file still in place", {{"JOURNAL", journal}, {"NEW", kNew}}, kOld, kOld},
      {"the journal alone", {{"JOURNAL", journal}}, kOld, kOld},
      {"a journal half-written, the new copy", {{"JOURNAL", journal_of("READ")}, {"NEW", kNew}}, kOld, kOld},
      {"an empty journal", {{"JOURNAL", {}}}, kOld, kOld},
      {"an empty work directory", {}, kOld, kOld},
      // Nothing is thrown away that cannot be put back: the earlier file of an entry this archive
      // does not hold stays, with its journal, and no file is written.
      {"a journal naming no file of this archive, an earlier file aside",
       {{"JOURNAL", journal_of(std::string("GONE.TXT", 9))}, {"OLD", kOther}},
       kOld,
       kOld,
       {{"JOURNAL", journal_of(std::string("GONE.TXT", 9))}, {"OLD", kOther}},
       true},
  };
  for (const Row& row : rows) {
    for (Build b : {Build::Native, Build::Dos}) {
      for (bool damaged : {true, false}) {
        SCOPED_TRACE(std::string(row.name) + ", " + build_name(b) + (damaged ? ", README.TXT damaged" : ""));
        TempDir tmp;
        const fs::path root = tmp.path(), out = root / "C" / "OUT", work = out / "TV4LZ.$$$";
        fs::create_directories(work);
        for (const auto& [file, data] : row.work) write_bytes(work / file, data);
        if (row.target) write_bytes(out / "README.TXT", *row.target);
        std::vector<ZipItem> items = {{.name = "README.TXT", .data = kNew}, {.name = "SUB/ONE.TXT", .data = kOther}};
        if (damaged) items[0].crc = 0x12345678;
        write_bytes(root / "A" / "TV4DEMLZ.EXE", self_extractor(make_zip(items), true));

        ExtractResult r = run_extractor(root, b);
        EXPECT_FALSE(r.result.halted) << r.result.message;
        EXPECT_EQ(r.result.exit_code, damaged || row.blocked ? kExitFailed : kExitOk);
        std::optional<Bytes> readme;
        if (fs::exists(out / "README.TXT")) readme = read_bytes(out / "README.TXT");
        if (damaged || row.blocked) {
          EXPECT_EQ(r.lines.back(), row.blocked ? "README.TXT: No free temporary name" : "README.TXT: CRC error");
          EXPECT_TRUE(readme == row.settled);
        } else {
          EXPECT_TRUE(readme == kNew);
          EXPECT_TRUE(read_bytes(out / "SUB" / "ONE.TXT") == kOther);
        }
        EXPECT_EQ(fs::exists(work), !row.kept.empty());
        EXPECT_TRUE(files_below(work) == row.kept);
      }
    }
  }
}

// A file of the user's where the work directory goes: no file can be written, and it stays.
TEST(Settling, AFileWhereTheWorkDirectoryGoesIsLeftAlone) {
  for (Build b : {Build::Native, Build::Dos}) {
    SCOPED_TRACE(build_name(b));
    TempDir tmp;
    const fs::path root = tmp.path(), out = root / "C" / "OUT";
    write_bytes(out / "TV4LZ.$$$", kOther);
    write_bytes(out / "README.TXT", kOld);
    write_bytes(root / "A" / "TV4DEMLZ.EXE", self_extractor(make_zip({{.name = "README.TXT", .data = kNew}}), true));
    ExtractResult r = run_extractor(root, b);
    EXPECT_EQ(r.result.exit_code, kExitFailed);
    EXPECT_EQ(r.lines.back(), "README.TXT: No free temporary name");
    EXPECT_TRUE(read_bytes(out / "TV4LZ.$$$") == kOther);
    EXPECT_TRUE(read_bytes(out / "README.TXT") == kOld);
  }
}

}  // namespace
