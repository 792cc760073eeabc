// The extractor as a whole program, on a fresh machine over real host directories, both natively
// and as TV4DEMLZ.EXE on the emulated CPU: archives written by other tools come out as unzip
// unpacks them; each failure ends with one line and exit code 1, leaves no half-written file and
// writes nothing outside the destination; Ctrl-C ends it through its own handler, with exit code
// 2 and only whole files left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <fstream>

#include "archiver/archiver.h"
#include "support/archiver.h"
#include "support/trace.h"
#include "installer/installer.h"
#include "hosted/hosted.h"

// These tests need the DOS build of the program.
namespace {

const Build kBuilds[] = {Build::Native, Build::Dos};

// Host file time in seconds.
std::time_t mtime_of(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void set_mtime(const fs::path& p, int day) {
  std::tm t = {};
  t.tm_year = 101;
  t.tm_mon = 1;
  t.tm_mday = day;
  t.tm_hour = 4;
  t.tm_min = 5;
  t.tm_sec = 6;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  utimbuf times{when, when};
  utime(p.c_str(), &times);
}

// A small tree of varied files, each with its own time.
void make_source_tree(const fs::path& dir) {
  const std::pair<const char*, Bytes> files[] = {
      {"README.TXT", text_data(3000, 1)},
      {"EMPTY.DAT", {}},
      {"ONE.BIN", {'x'}},
      {"SUB/TEXT.TXT", text_data(120000, 2)},
      {"SUB/DEEP/DATA.BIN", random_data(70000, 3)},
      {"SUB/DEEP/ZERO.BIN", Bytes(100000, 0)},
  };
  int day = 1;
  for (const auto& [name, data] : files) {
    write_bytes(dir / name, data);
    set_mtime(dir / name, day++);
  }
}

// Checks that the destination holds what unzip made of the same file, times included.
void expect_like_unzip(const fs::path& ours, const fs::path& reference) {
  auto mine = files_below(ours), theirs = files_below(reference);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(directories_below(ours), directories_below(reference));
  ASSERT_EQ(mine.size(), theirs.size());
  for (const auto& [name, data] : theirs) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(mine.count(name));
    EXPECT_TRUE(mine[name] == data);
    EXPECT_EQ(mtime_of(ours / name), mtime_of(reference / name));
  }
}

struct ToolCase {
  const char* name;
  // Makes A/TV4DEMLZ.EXE below root from the files in src.
  std::function<void(const fs::path& src, const fs::path& root)> make;
};

void from_zip_file(const fs::path& zip, const fs::path& root, bool adjust) {
  write_bytes(root / "A" / "TV4DEMLZ.EXE", self_extractor(read_bytes(zip), adjust));
}

const char kPythonWriter[] = R"(
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    n = 0
    for base, dirs, files in sorted(os.walk(src)):
        for f in sorted(files):
            path = os.path.join(base, f)
            kind = zipfile.ZIP_STORED if n % 2 else zipfile.ZIP_DEFLATED
            z.write(path, os.path.relpath(path, src), compress_type=kind, compresslevel=9)
            n += 1
    z.comment = b'T' * 40000
)";

TEST(Extract, ArchivesMadeByOtherTools) {
  const ToolCase cases[] = {
      {"zip -9, offsets left as they were",
       [](const fs::path& src, const fs::path& root) {
         ASSERT_EQ(tv4test::shell("cd " + shell_quote(src) + " && zip -q -9 -r " + shell_quote(root / "x.zip") + " .").status, 0);
         from_zip_file(root / "x.zip", root, false);
       }},
      {"zip -9, offsets adjusted by zip -A",
       [](const fs::path& src, const fs::path& root) {
         ASSERT_EQ(tv4test::shell("cd " + shell_quote(src) + " && zip -q -9 -r " + shell_quote(root / "x.zip") + " .").status, 0);
         from_zip_file(root / "x.zip", root, false);
         ASSERT_EQ(tv4test::shell("zip -q -A " + shell_quote(root / "A" / "TV4DEMLZ.EXE")).status, 0);
       }},
      {"Python's zipfile, stored and deflated, a 40,000-byte comment",
       [](const fs::path& src, const fs::path& root) {
         write_bytes(root / "writer.py", bytes_of(kPythonWriter));
         ASSERT_EQ(tv4test::shell("python3 " + shell_quote(root / "writer.py") + " " + shell_quote(src) + " " + shell_quote(root / "x.zip")).status, 0);
         from_zip_file(root / "x.zip", root, true);
       }},
      {"our packer",
       [](const fs::path& src, const fs::path& root) {
         fs::create_directories(root / "A");
         ASSERT_EQ(tv4test::shell(std::string(TV4PACK_PATH) + " " + TV4DEMLZ_IMAGE + " " + shell_quote(src) + " " +
                         shell_quote(root / "A" / "TV4DEMLZ.EXE")).status,
                   0);
       }},
  };
  tv4test::TempDir tmp;
  const fs::path src = tmp.path();
  make_source_tree(src);
  for (const auto& c : cases) {
    for (Build b : kBuilds) {
      SCOPED_TRACE(std::string(c.name) + ", " + build_name(b));
      tv4test::TempDir tmp;
      const fs::path root = tmp.path();
      c.make(src, root);
      if (testing::Test::HasFatalFailure()) return;
      // unzip warns (status 1) about an archive whose offsets were not adjusted.
      ASSERT_LE(tv4test::shell("unzip -qq -o " + shell_quote(root / "A" / "TV4DEMLZ.EXE") + " -d " + shell_quote(root / "ref") + " 2>/dev/null").status, 1);
      ExtractResult r = run_extractor(root, b);
      EXPECT_FALSE(r.result.halted) << r.result.message;
      EXPECT_EQ(r.result.exit_code, 0);
      expect_like_unzip(root / "C" / "OUT", root / "ref");
    }
  }
}

TEST(Extract, DistributionArchiveHoldsThePayload) {
  for (Build b : kBuilds) {
    SCOPED_TRACE(build_name(b));
    tv4test::TempDir tmp;
    const fs::path root = tmp.path();
    fs::create_directories(root / "A");
    fs::copy_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE", root / "A" / "TV4DEMLZ.EXE");
    ExtractResult r = run_extractor(root, b, {.tail = " /eC:\\TV4DEMO"});
    EXPECT_FALSE(r.result.halted) << r.result.message;
    EXPECT_EQ(r.result.exit_code, 0);
    fs::path out = root / "C" / "TV4DEMO";
    auto payload = files_below(TV4_DEMO_DIR);
    EXPECT_EQ(directories_below(out), directories_below(TV4_DEMO_DIR));
    EXPECT_TRUE(files_below(out) == payload);
    for (const auto& [name, data] : payload) EXPECT_EQ(mtime_of(out / name), mtime_of(fs::path(TV4_DEMO_DIR) / name)) << name;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "  Inflating: SOUND\\INTRO.SND");
  }
}

// Runs that succeed: where the files go, what was there before, how the archive is found.
TEST(Extract, DestinationsAndTheArchiveItself) {
  const std::vector<ZipItem> items = {{.name = "A.TXT", .data = bytes_of("new\r\n")},
                                      {.name = "SUB/", .method = 0},
                                      {.name = "SUB/B.TXT", .data = text_data(5000, 9), .method = 0},
                                      {.name = "lower/c.txt", .data = bytes_of("c")}};
  // A comment that holds what looks like an end record, but not one whose comment ends the file.
  std::string tricky(3000, '-');
  tricky.replace(2900, 4, "PK\x05\x06");
  struct Case {
    const char* name;
    ExtractRun run;
    const char* dir;                       // the destination, relative to C:'s root
    std::vector<std::string> before{};     // files there beforehand, relative to the root of C:
    std::string comment{};                 // the archive's comment
    bool adjust = true;                    // the archive's offsets count from the file's start
  };
  const Case cases[] = {
      {"the usual form", {}, "OUT", {}},
      {"no space before the switch, upper-case E", {.tail = "/EC:\\OUT"}, "OUT", {}},
      {"trailing backslash and spaces", {.tail = " /eC:\\OUT\\  "}, "OUT", {}},
      {"missing parents are created", {.tail = " /eC:\\X\\Y\\Z"}, "X/Y/Z", {}},
      {"relative to the drive's current directory", {.tail = " /eC:OUT"}, "OUT", {}},
      {"earlier copies are overwritten, other files stay",
       {},
       "OUT",
       {"OUT/A.TXT", "OUT/SUB/B.TXT", "OUT/KEEP.TXT"}},
      {"found by its own path from another current directory", {.cwd = "C:\\"}, "OUT", {}},
      {"found in the current directory under DOS 2", {.dos_major = 2}, "OUT", {}},
      {"a comment with a false end record in it", {}, "OUT", {}, tricky},
      {"offsets not adjusted, a comment of 65535 bytes", {}, "OUT", {}, std::string(65535, 'c'), false},
  };
  for (const auto& c : cases) {
    for (Build b : kBuilds) {
      SCOPED_TRACE(std::string(c.name) + ", " + build_name(b));
      tv4test::TempDir tmp;
      const fs::path root = tmp.path();
      write_bytes(root / "A" / "TV4DEMLZ.EXE", self_extractor(make_zip(items, c.comment), c.adjust));
      for (const auto& f : c.before) write_bytes(root / "C" / f, text_data(9000, 5));
      ExtractResult r = run_extractor(root, b, c.run);
      EXPECT_FALSE(r.result.halted) << r.result.message;
      EXPECT_EQ(r.result.exit_code, 0);
      std::map<std::string, Bytes> expected = {
          {"A.TXT", bytes_of("new\r\n")}, {"SUB/B.TXT", text_data(5000, 9)}, {"LOWER/C.TXT", bytes_of("c")}};
      for (const auto& f : c.before)
        if (f == "OUT/KEEP.TXT") expected["KEEP.TXT"] = text_data(9000, 5);
      EXPECT_TRUE(files_below(root / "C" / c.dir) == expected);
      const std::vector<std::string> lines = {"  Inflating: A.TXT", "   Creating: SUB\\", " Extracting: SUB\\B.TXT",
                                              "  Inflating: LOWER\\C.TXT"};
      EXPECT_EQ(r.lines, lines);
    }
  }
}

struct FailureCase {
  std::string name;
  Bytes program;                       // A:\TV4DEMLZ.EXE
  ExtractRun run;
  std::string line;                    // the last line on the screen
  std::map<std::string, Bytes> left{};          // the files on C: afterwards
  std::vector<std::string> dirs_before{};      // directories on C: beforehand
  std::vector<std::string> files_before{};     // files on C: beforehand, holding the good text
};

std::vector<FailureCase> failure_cases() {
  const Bytes good = text_data(5000, 7);
  const ZipItem good_item{.name = "GOOD.TXT", .data = good};
  const std::map<std::string, Bytes> good_left = {{"OUT/GOOD.TXT", good}};
  auto archive = [&](ZipItem bad) { return self_extractor(make_zip({good_item, bad}), true); };
  const Bytes sound = self_extractor(make_zip({good_item, {.name = "SUB/TWO.TXT", .data = good}}), true);

  std::vector<FailureCase> c;
  for (const char* tail : {"", " ", " /x", " /e", " /e  ", " /eC:\\OUT extra", " eC:\\OUT", " /fC:\\OUT"})
    c.push_back({std::string("usage '") + tail + "'", sound, {.tail = tail}, "Usage: TV4DEMLZ /e<directory>", {}});

  c.push_back({"no archive behind the program", extractor_program(), {}, "A:\\TV4DEMLZ.EXE: Not a valid archive", {}});
  Bytes cut = sound;
  cut.resize(cut.size() - 10);
  c.push_back({"archive cut short", cut, {}, "A:\\TV4DEMLZ.EXE: Not a valid archive", {}});
  Bytes damaged = sound;
  for (size_t i = damaged.size() - 22; i-- > 0;)
    if (damaged[i] == 'P' && damaged[i + 1] == 'K' && damaged[i + 2] == 1 && damaged[i + 3] == 2) {
      damaged[i + 3] = 9;  // the second central-directory entry loses its signature
      break;
    }
  c.push_back({"central directory damaged", damaged, {}, "A:\\TV4DEMLZ.EXE: Not a valid archive", {}});
  c.push_back({"archive program named by DOS 2's current directory, not there",
               sound, {.dos_major = 2, .cwd = "C:\\"}, "TV4DEMLZ.EXE: Cannot open", {}});

  c.push_back({"CRC error", archive({.name = "BAD.TXT", .data = good, .crc = 0x12345678}), {}, "BAD.TXT: CRC error", good_left});
  c.push_back({"CRC error, stored", archive({.name = "BAD.TXT", .data = good, .method = 0, .crc = 1}), {}, "BAD.TXT: CRC error",
               good_left});
  c.push_back({"size wrong", archive({.name = "BAD.TXT", .data = good, .size = 4999}), {}, "BAD.TXT: CRC error", good_left});
  c.push_back({"compressed data damaged", archive({.name = "BAD.TXT", .data = good, .damage = true}), {},
               "BAD.TXT: Not a valid archive", good_left});
  c.push_back({"disk full",
               archive({.name = "SUB/BIG.BIN", .data = random_data(200000, 8)}),
               {.free_c = dospc::FreeSpace{1, 512, 200}},
               "SUB\\BIG.BIN: Disk full",
               good_left});
  // The data is cut off where the entry's size says it ends, before it can fill the disk.
  c.push_back({"more data than its size says, on a small disk",
               archive({.name = "BIG.BIN", .data = random_data(200000, 8), .size = 1000}),
               {.free_c = dospc::FreeSpace{1, 512, 200}},
               "BIG.BIN: CRC error",
               good_left});
  c.push_back({"a directory where the file goes", sound, {}, "GOOD.TXT: Access denied", {}, {"OUT/GOOD.TXT"}});
  c.push_back({"a file where the directory goes",
               self_extractor(make_zip({good_item, {.name = "SUB/", .method = 0}}), true),
               {},
               "SUB\\: Access denied",
               {{"OUT/GOOD.TXT", good}, {"OUT/SUB", good}},
               {},
               {"OUT/SUB"}});
  c.push_back({"unsupported method", archive({.name = "PACKED.DAT", .data = good, .method = 12}), {},
               "PACKED.DAT: Unsupported method", {}});
  c.push_back({"encrypted", archive({.name = "SECRET.DAT", .data = good, .flags = 1}), {}, "SECRET.DAT: Encrypted", {}});
  // A refused name stops the run before anything is written, even the good entry before it.
  for (const char* name : {"../EVIL.TXT", "SUB/../../EVIL.TXT", "/EVIL.TXT", "C:EVIL.TXT", "C:/EVIL.TXT",
                           "SUB\\..\\..\\EVIL.TXT", "..", "./EVIL.TXT", "SUB//EVIL.TXT", "LONGNAME1.TXT",
                           "EVIL.TEXT", "EVIL.", ".EVIL", "TWO.DOTS.TXT", "SP ACE.TXT", "NUL", "con.txt",
                           "SUB/PRN", "CLOCK$", "STAR*.TXT", ""})
    c.push_back({std::string("unsafe name '") + name + "'", archive({.name = name, .data = good}), {},
                 std::string(name) + ": Unsafe name", {}});
  // Names are shown as code page 437 text, control characters as '?'.
  c.push_back({"unsafe name, not ASCII", archive({.name = "\x82T\x82.TXT", .data = good}), {},
               "\u00e9T\u00e9.TXT: Unsafe name", {}});
  c.push_back({"unsafe name with an escape sequence", archive({.name = "EVIL.TXT\x1b[2J\a", .data = good}), {},
               "EVIL.TXT?[2J?: Unsafe name", {}});
  // 127 characters are kept of a longer name: the line wraps after 80.
  c.push_back({"unsafe name longer than any path", archive({.name = std::string(300, 'A'), .data = good}), {},
               std::string(127 - 80, 'A') + ": Unsafe name", {}});
  return c;
}

TEST(Extract, FailuresLeaveNothingHalfWritten) {
  for (const auto& c : failure_cases()) {
    for (Build b : kBuilds) {
      SCOPED_TRACE(std::string(c.name) + " [" + c.run.tail + "], " + build_name(b));
      tv4test::TempDir tmp;
      const fs::path root = tmp.path();
      write_bytes(root / "A" / "TV4DEMLZ.EXE", c.program);
      for (const auto& d : c.dirs_before) fs::create_directories(root / "C" / d);
      for (const auto& f : c.files_before) write_bytes(root / "C" / f, text_data(5000, 7));
      ExtractResult r = run_extractor(root, b, c.run);
      EXPECT_FALSE(r.result.halted) << r.result.message;
      EXPECT_EQ(r.result.exit_code, 1);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), c.line);
      EXPECT_TRUE(files_below(root / "C") == c.left);
      // Nothing beside the drives, and the distribution disk untouched.
      std::set<std::string> top;
      for (const auto& e : fs::directory_iterator(root)) top.insert(e.path().filename().string());
      EXPECT_EQ(top, (std::set<std::string>{"A", "C"}));
      EXPECT_EQ(files_below(root / "A").size(), 1u);
      EXPECT_TRUE(read_bytes(root / "A" / "TV4DEMLZ.EXE") == c.program);
    }
  }
}

dospc::Key ctrl_c() {
  std::vector<dospc::Key> keys;
  std::string error;
  dospc::parse_keys("^C", keys, error);
  return keys.at(0);
}

// Ctrl-C typed during the `after`th console output of the extractor (the second process when
// the installer started it). DOS looks for it once per write.
void press_ctrl_c_later(dospc::Machine& m, size_t depth, int after) {
  auto written = std::make_shared<int>(0);
  m.keyboard.poll = [&m, depth, after, written] {
    if (m.processes().size() >= depth && ++*written == after) m.keyboard.push(ctrl_c());
  };
}

// The files present are a part of the payload, each complete, and the program's work
// directory is gone.
void expect_part_of_payload(const fs::path& dir) {
  auto payload = files_below(TV4_DEMO_DIR), present = files_below(dir);
  EXPECT_FALSE(present.empty());
  EXPECT_LT(present.size(), payload.size());
  for (const auto& [name, data] : present) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(payload.count(name));
    EXPECT_TRUE(payload[name] == data);
  }
  EXPECT_FALSE(fs::exists(dir / "TV4LZ.$$$"));
}

TEST(Extract, CtrlCEndsItBetweenFiles) {
  for (Build b : kBuilds) {
    SCOPED_TRACE(build_name(b));
    tv4test::TempDir tmp;
    const fs::path root = tmp.path();
    fs::create_directories(root / "A");
    fs::copy_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE", root / "A" / "TV4DEMLZ.EXE");
    ExtractRun run{.tail = " /eC:\\TV4DEMO"};
    run.prepare = [](dospc::Machine& m) { press_ctrl_c_later(m, 1, 10); };
    ExtractResult r = run_extractor(root, b, run);
    EXPECT_FALSE(r.result.halted) << r.result.message;
    // Its own handler ended it, after putting right the file under way.
    EXPECT_EQ(r.result.termination, TerminationType::Normal);
    EXPECT_EQ(r.result.exit_code, kExitStopped);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "^C");
    expect_part_of_payload(root / "C" / "TV4DEMO");
  }
}

// The installer, natively or as INSTALL.COM, with Ctrl-C pressed while its archive program runs:
// it goes on to its last steps and leaves the user in the (partly filled) destination.
TEST(Extract, InstallerCarriesOnAfterCtrlC) {
  for (Build b : kBuilds) {
    SCOPED_TRACE(b == Build::Native ? "native installer" : "INSTALL.COM");
    tv4test::TempDir tmp;
    const fs::path root = tmp.path();
    for (const char* f : {"INSTALL.COM", "TV4DEMLZ.EXE"}) {
      fs::create_directories(root / "A");
      fs::copy_file(fs::path(TV4_FLOPPY_DIR) / f, root / "A" / f);
    }
    fs::create_directories(root / "C");
    dospc::MachineConfig cfg;
    cfg.drives['A'].host_dir = (root / "A").string();
    cfg.drives['C'].host_dir = (root / "C").string();
    dospc::DriveConfig& sys = cfg.drives['Z'];
    sys.host_dir = TV4_SYSTEM_DIR;
    sys.read_only = true;
    sys.system = true;
    cfg.cwd = "A:\\";
    cfg.time_limit = 600;  // far beyond need, also sanitized on a busy host
    cfg.trace_file = (root / "trace.jsonl").string();
    dospc::RunResult result;
    std::string screen, where;
    {
      dospc::Machine m(cfg);
      m.keyboard.push_text({dospc::Key{'\r', 0x1C}});
      press_ctrl_c_later(m, 2, 10);
      if (b == Build::Native)
        result = hosted::run(m, [] { install_main(); }, "A:\\INSTALL.COM");
      else
        result = m.run("A:\\INSTALL.COM");
      screen = m.video.dump();
      where = std::string(1, char('A' + m.fs.current_drive())) + ":\\" + m.fs.current_dir(m.fs.current_drive());
    }
    EXPECT_FALSE(result.halted) << result.message;
    EXPECT_EQ(result.termination, TerminationType::Normal);
    EXPECT_EQ(where, "C:\\TV4DEMO");
    EXPECT_EQ(screen, std::string(25, '\n') + "cursor 0 0\n");
    // The installer learns that its child ended after Ctrl-C: its own handler ended it with exit
    // code 2 (termination type 0).
    const std::vector<std::string> asked = tv4test::calls(root / "trace.jsonl", "4D");
    const std::string return_code = asked.empty() ? "" : asked.front();
    EXPECT_EQ(tv4test::field(return_code, "word"), "2") << return_code;
    expect_part_of_payload(root / "C" / "TV4DEMO");
  }
}

}  // namespace

