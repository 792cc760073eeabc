// The program launcher natively on a real machine: environment lookup on crafted blocks, FCB
// parsing, and the EXEC sequence run_program produces, read back from the trace.
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"
#include "launcher_support.h"
#include "hosted/hosted.h"
#include "runtime/runtime.h"

namespace {

using namespace launcher_test;
using Strings = std::vector<std::string>;

// --- env_lookup on environment blocks written into guest memory ---

// Well above the native program's scratch space, inside its own block.
constexpr uint16_t kBlockOffset = 0x2000;

struct LookedUp {
  bool found = false;
  uint16_t position = 0;
  std::string value;
};

// Writes block into the program's memory, makes it the environment and looks name up.
void lookup_in_block(dospc::Machine& m, const std::string& block, const char* name, LookedUp& out) {
  environment_segment = uint16_t(psp_segment() + kBlockOffset);
  m.mem.write(dospc::linear(environment_segment, 0), block.data(), block.size());
  out.found = env_lookup(name, &out.position);
  for (uint16_t p = out.position; p < 0x8000 && far_peek(environment_segment, p) != 0; ++p)
    out.value += char(far_peek(environment_segment, p));
}

TEST(EnvLookup, CraftedBlocks) {
  using namespace std::string_literals;
  const std::string unterminated(0x8000, 'A');
  const struct {
    const char* what;
    std::string block;
    const char* name;
    bool found;
    uint16_t position;
    const char* value;
  } cases[] = {
      {"first entry", "PATH=C:\\DOS\0COMSPEC=C:\\COMMAND.COM\0\0"s, "PATH", true, 5, "C:\\DOS"},
      {"later entry", "PATH=C:\\DOS\0COMSPEC=C:\\COMMAND.COM\0\0"s, "COMSPEC", true, 20, "C:\\COMMAND.COM"},
      {"absent: the closing empty text", "PATH=C:\\DOS\0\0"s, "COMSPEC", false, 12, ""},
      {"'PA' without '=' hides PATH", "PA\0PATH=C:\\\0\0"s, "PATH", false, 2, ""},
      {"'PATH' without '=' hides PATH", "PATH\0PATH=C:\\\0\0"s, "PATH", false, 4, ""},
      {"'PATHX' without '=' does not", "PATHX\0PATH=C:\\X\0\0"s, "PATH", true, 11, "C:\\X"},
      {"PATHX=... is another variable", "PATHX=1\0PATH=2\0\0"s, "PATH", true, 13, "2"},
      {"lower-case entry", "path=c:\\low\0\0"s, "PATH", true, 5, "c:\\low"},
      {"lower-case name", "PATH=C:\\UP\0\0"s, "path", true, 5, "C:\\UP"},
      {"an empty value wins", "PATH=\0PATH=C:\\\0\0"s, "PATH", true, 5, ""},
      {"empty block", "\0\0"s, "PATH", false, 0, ""},
      {"name longer than entry", "PAT=1\0\0"s, "PATH", false, 6, ""},
      {"no closing text in 32 KiB", unterminated + "\0PATH=BEYOND\0\0"s, "PATH", false, 0x8000, ""},
      {"last entry runs into the limit", "X=1\0"s + std::string(0x8000 - 4, 'B') + "\0PATH=BEYOND\0\0"s, "PATH", false,
       0x8000, ""},
      {"value found before the limit", "A=1\0PATH=Z:\\\0"s + unterminated, "PATH", true, 9, "Z:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dospc::Machine m({});
    LookedUp got;
    hosted::run(m, [&] { lookup_in_block(m, c.block, c.name, got); });
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.position, c.position);
    EXPECT_EQ(got.value, c.value);
  }
}

// --- parse_fcbs ---

struct FcbWant {
  uint8_t drive;
  const char* name;  // the 11 characters of name and extension
};

std::string fcb_name(const Fcb& f) { return std::string(f.name, 8) + std::string(f.ext, 3); }

// Everything after the name and extension.
bool rest_is_zero(const Fcb& f) {
  const uint8_t* rest = reinterpret_cast<const uint8_t*>(&f) + offsetof(Fcb, current_block);
  for (size_t i = 0; i < sizeof f - offsetof(Fcb, current_block); ++i)
    if (rest[i] != 0) return false;
  return true;
}

TEST(ParseFcbs, Table) {
  const struct {
    const char* args;
    FcbWant first, second;
  } cases[] = {
      {" /eC:\\TV4DEMO\r", {0, "/EC:\\TV4   "}, {0, "           "}},
      {" a b\r\r\r", {0, "A          "}, {0, "B          "}},
      {" c:file.txt d:x\r", {3, "FILE    TXT"}, {4, "X          "}},
      {" x.y.z w\r", {0, "X       Y.Z"}, {0, "W          "}},
      {" longfilename.extension\r", {0, "LONGFILEEXT"}, {0, "           "}},
      {" *.* ?\r", {0, "*       *  "}, {0, "?          "}},
      {" 1:x\r", {241, "X          "}, {0, "           "}},
      {" a b c\r", {0, "A          "}, {0, "B          "}},
      {" a\r b\r", {0, "A          "}, {0, "           "}},
      {" a\tb,c\r", {0, "A\tB,C      "}, {0, "           "}},
      {"   spaced    out\r", {0, "SPACED     "}, {0, "OUT        "}},
      {" .ext\r", {0, "        EXT"}, {0, "           "}},
      {" c: d:\r", {3, "           "}, {4, "           "}},
      {" no-cr", {0, "NO-CR      "}, {0, "           "}},
      {" x y", {0, "X          "}, {0, "Y          "}},
      {"", {0, "           "}, {0, "           "}},
      {"\r", {0, "           "}, {0, "           "}},
      {"abc.de\r", {0, "ABC     DE "}, {0, "           "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    memset(&fcb1, 0x5A, sizeof fcb1);  // leftovers of an earlier call
    memset(&fcb2, 0x5A, sizeof fcb2);
    parse_fcbs(c.args);
    EXPECT_EQ(fcb1.drive, c.first.drive);
    EXPECT_EQ(fcb_name(fcb1), c.first.name);
    EXPECT_EQ(fcb2.drive, c.second.drive);
    EXPECT_EQ(fcb_name(fcb2), c.second.name);
    EXPECT_TRUE(rest_is_zero(fcb1));
    EXPECT_TRUE(rest_is_zero(fcb2));
  }
}

// --- run_program: the EXEC sequence ---

struct Launch {
  std::string name = "prog";
  std::string args = " \r";
  std::vector<std::pair<std::string, std::string>> env = {};
  std::vector<std::string> unset = {};
  std::vector<std::string> dirs = {};                           // below drive C
  std::vector<std::pair<std::string, std::string>> files = {};  // below drive C, with contents
  std::string block = {};  // when set, the environment block the program uses instead of its own
};

struct Launched {
  Strings exec_paths;
  std::vector<std::string> exec_lines;
  Strings selects;  // "drive" of each Select Disk line
  uint16_t result;
  uint8_t current_drive;
  std::string arg_text;  // arg_text afterwards
  uint8_t count;         // the command tail's count byte afterwards
};

// Runs the launch's program; current_drive gets the current drive afterwards.
void launch(dospc::Machine& m, const Launch& l, uint8_t& current_drive) {
  startup();
  if (!l.block.empty()) {
    environment_segment = uint16_t(psp_segment() + kBlockOffset);
    m.mem.write(dospc::linear(environment_segment, 0), l.block.data(), l.block.size());
  }
  str_copy(arg_text, l.args.c_str());
  result_code = 777;
  run_program(l.name.c_str(), arg_text);
  current_drive = dos_current_disk();
}

Launched run_launch(const Launch& l) {
  TempDir tmp;
  fs::path c = tmp.dir("c");
  tmp.dir("d");
  for (const auto& d : l.dirs) tmp.dir("c/" + d);
  for (const auto& [f, bytes] : l.files) tmp.file("c/" + f, bytes);
  dospc::MachineConfig cfg;
  cfg.drives['C'].host_dir = c.string();
  cfg.drives['D'].host_dir = (tmp.path() / "d").string();
  cfg.env_set = l.env;
  cfg.env_unset = l.unset;
  cfg.cwd = "C:\\";
  cfg.trace_file = (tmp.path() / "trace").string();
  Launched out;
  out.current_drive = 0;
  {
    dospc::Machine m(cfg);
    hosted::run(m, [&] { launch(m, l, out.current_drive); }, "C:\\NATIVE.COM");
  }
  out.exec_lines = calls(tmp.path() / "trace", "4B00");
  out.exec_paths = paths(out.exec_lines);
  for (const auto& line : calls(tmp.path() / "trace", "0E")) out.selects.push_back(field(line, "drive"));
  out.result = result_code;
  out.arg_text = arg_text;
  out.count = command_tail_area.record.count;
  return out;
}

const std::string kChild = exiting_com(42);

TEST(RunProgram, DirectCallInTheCurrentDirectory) {
  Launch l;
  l.name = "TV4demlz.exe";
  l.args = " /eC:\\TV4DEMO \r";
  l.files = {{"TV4DEMLZ.EXE", kChild}};
  Launched r = run_launch(l);
  ASSERT_EQ(r.exec_paths, Strings{"TV4demlz.exe"});
  const std::string& line = r.exec_lines[0];
  EXPECT_EQ(field(line, "ok"), "true");
  EXPECT_EQ(field(line, "tail"), " /eC:\\TV4DEMO");
  EXPECT_EQ(r.count, 13);
  EXPECT_EQ(r.arg_text, " /eC:\\TV4DEMO\r\r");  // the trailing space became a CR
  EXPECT_EQ(field(field(line, "fcb1"), "drive"), "0");
  EXPECT_EQ(field(field(line, "fcb1"), "name"), "/EC:\\TV4   ");
  EXPECT_EQ(field(field(line, "fcb2"), "name"), "           ");
  EXPECT_EQ(r.result, 42);  // the child's return word: normal end, exit code 42
}

TEST(RunProgram, CandidateSequences) {
  const char* kShell = "Z:\\COMMAND.COM";
  const struct {
    const char* what;
    Launch launch;
    Strings calls;
  } cases[] = {
      {"along PATH to the second directory",
       {.name = "prog",
        .args = " a b  \r",
        .env = {{"PATH", "C:\\ONE;C:\\TWO"}},
        .dirs = {"ONE", "TWO"},
        .files = {{"TWO/PROG.EXE", kChild}}},
       {"prog.com", "prog.exe", "C:\\ONE\\prog.com", "C:\\ONE\\prog.exe", "C:\\TWO\\prog.com", "C:\\TWO\\prog.exe"}},
      {"a batch file goes to the interpreter at once",
       {.name = "run.bat", .args = " x\r", .env = {{"PATH", "C:\\DOS"}}},
       {kShell}},
      {"a closing backslash is not doubled",
       {.name = "prog", .args = "\r", .env = {{"PATH", "C:\\A\\;C:\\B"}}},
       {"prog.com", "prog.exe", "C:\\A\\prog.com", "C:\\A\\prog.exe", "C:\\B\\prog.com", "C:\\B\\prog.exe", kShell}},
      {"a dot in a directory counts as an extension",
       {.name = "prog", .args = "\r", .env = {{"PATH", "C:\\WIN.31"}}},
       {"prog.com", "prog.exe", "C:\\WIN.31\\prog", kShell}},
      {"a directory ending in .BAT makes every candidate a batch file",
       {.name = "prog", .args = "\r", .env = {{"PATH", "C:\\X.BAT"}}},
       {"prog.com", "prog.exe", kShell}},
      {"'.batch' counts as a batch file", {.name = "prog.batch", .args = "\r", .env = {{"PATH", "C:\\DOS"}}}, {kShell}},
      {"'.Bat' in any case", {.name = "x.bAt", .args = "\r", .unset = {"PATH"}}, {kShell}},
      {"a name with a drive and directory is still joined to PATH",
       {.name = "D:\\X\\prog", .args = "\r", .env = {{"PATH", "C:\\DOS"}}},
       {"D:\\X\\prog.com", "D:\\X\\prog.exe", "C:\\DOS\\D:\\X\\prog.com", "C:\\DOS\\D:\\X\\prog.exe", kShell}},
      {"a closing ';' adds no element",
       {.name = "prog", .args = "\r", .env = {{"PATH", "C:\\B;"}}},
       {"prog.com", "prog.exe", "C:\\B\\prog.com", "C:\\B\\prog.exe", kShell}},
      {"an element keeps its leading space",
       {.name = "prog", .args = "\r", .env = {{"PATH", "C:\\DOS; C:\\UTIL"}}},
       {"prog.com", "prog.exe", "C:\\DOS\\prog.com", "C:\\DOS\\prog.exe", " C:\\UTIL\\prog.com", " C:\\UTIL\\prog.exe",
        kShell}},
      {"empty elements are skipped",
       {.name = "prog", .args = "\r", .env = {{"PATH", ";C:\\A;;C:\\B;;"}}},
       {"prog.com", "prog.exe", "C:\\A\\prog.com", "C:\\A\\prog.exe", "C:\\B\\prog.com", "C:\\B\\prog.exe", kShell}},
      {"no PATH: the name, then the interpreter",
       {.name = "prog", .args = "\r", .unset = {"PATH"}},
       {"prog.com", "prog.exe", kShell}},
      {"an empty PATH ahead of another",
       {.name = "prog", .args = "\r", .block = std::string("PATH=\0PATH=C:\\X\0COMSPEC=Z:\\COMMAND.COM\0\0", 40)},
       {"prog.com", "prog.exe", kShell}},
      {"'PA' without '=' ahead of PATH hides it",
       {.name = "prog", .args = "\r", .env = {{"", "PA"}, {"PATH", "C:\\X"}}, .unset = {"PATH"}},
       {"prog.com", "prog.exe", kShell}},
      {"'PATHX' without '=' ahead of PATH does not",
       {.name = "prog", .args = "\r", .env = {{"", "PATHX"}, {"PATH", "C:\\X"}}, .unset = {"PATH"}},
       {"prog.com", "prog.exe", "C:\\X\\prog.com", "C:\\X\\prog.exe", kShell}},
      {"an extension is tried as given",
       {.name = "prog.exe", .args = "\r", .env = {{"PATH", "C:\\DOS"}}},
       {"prog.exe", "C:\\DOS\\prog.exe", kShell}},
      {"a .COM found first ends the search",
       {.name = "prog",
        .args = "\r",
        .env = {{"PATH", "C:\\DOS"}},
        .files = {{"PROG.COM", kChild}, {"PROG.EXE", kChild}}},
       {"prog.com"}},
      {"COMSPEC ends at a space",
       {.name = "run.bat", .args = "\r", .env = {{"COMSPEC", "C:\\COMMAND.COM /E:512"}}},
       {"C:\\COMMAND.COM"}},
      {"COMSPEC ends at a slash",
       {.name = "run.bat", .args = "\r", .env = {{"COMSPEC", "D:\\SHELL.COM/P"}}},
       {"D:\\SHELL.COM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launched r = run_launch(c.launch);
    EXPECT_EQ(r.exec_paths, c.calls);
  }
}

TEST(RunProgram, TailsAndFcbs) {
  {
    SCOPED_TRACE("trailing spaces are trimmed from a direct tail");
    Launch l{.name = "prog",
             .args = " a b  \r",
             .env = {{"PATH", "C:\\ONE;C:\\TWO"}},
             .dirs = {"ONE", "TWO"},
             .files = {{"TWO/PROG.EXE", kChild}}};
    Launched r = run_launch(l);
    ASSERT_EQ(r.exec_lines.size(), 6u);
    for (const auto& line : r.exec_lines) {
      EXPECT_EQ(field(line, "tail"), " a b");
      EXPECT_EQ(field(field(line, "fcb1"), "name"), "A          ");
      EXPECT_EQ(field(field(line, "fcb2"), "name"), "B          ");
    }
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.result, 42);
  }
  {
    SCOPED_TRACE("the interpreter gets /C, the name, two spaces and the arguments");
    Launch l{.name = "run.bat", .args = " x\r"};
    Launched r = run_launch(l);
    ASSERT_EQ(r.exec_lines.size(), 1u);
    EXPECT_EQ(field(r.exec_lines[0], "tail"), "/C run.bat  x");
    EXPECT_EQ(field(field(r.exec_lines[0], "fcb1"), "name"), "X          ");
  }
  {
    SCOPED_TRACE("drives in the arguments");
    Launch l{.name = "prog.com", .args = " c:file.txt d:x\r", .files = {{"PROG.COM", kChild}}};
    Launched r = run_launch(l);
    ASSERT_EQ(r.exec_lines.size(), 1u);
    EXPECT_EQ(field(field(r.exec_lines[0], "fcb1"), "drive"), "3");
    EXPECT_EQ(field(field(r.exec_lines[0], "fcb1"), "name"), "FILE    TXT");
    EXPECT_EQ(field(field(r.exec_lines[0], "fcb2"), "drive"), "4");
    EXPECT_EQ(field(field(r.exec_lines[0], "fcb2"), "name"), "X          ");
  }
}

TEST(RunProgram, DriveChange) {
  const struct {
    const char* name;
    const char* drive;  // Select Disk's drive number
    uint8_t current;    // 0 = A
  } cases[] = {{"C:", "2", 2}, {"d:", "3", 3}, {"D:", "3", 3}, {"Q:", "16", 2}, {"1:", "240", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    l.name = c.name;
    Launched r = run_launch(l);
    EXPECT_EQ(r.selects, Strings{c.drive});
    EXPECT_TRUE(r.exec_paths.empty());
    EXPECT_EQ(r.result, 777);  // result_code keeps its value
    EXPECT_EQ(r.current_drive, c.current);
    EXPECT_EQ(r.arg_text, " \r");  // the arguments are not touched
  }
}

// When not even the interpreter starts, result_code holds the DOS error of that load.
TEST(RunProgram, InterpreterThatCannotStart) {
  const struct {
    const char* what;
    Launch launch;
    const char* shell;
  } cases[] = {
      {"no COMSPEC", {.name = "run.bat", .args = "\r", .unset = {"COMSPEC"}}, ""},
      {"COMSPEC naming no file",
       {.name = "run.bat", .args = "\r", .env = {{"COMSPEC", "C:\\NONE.COM"}}},
       "C:\\NONE.COM"},
      {"COMSPEC on no drive",
       {.name = "run.bat", .args = "\r", .env = {{"COMSPEC", "Q:\\COMMAND.COM"}}},
       "Q:\\COMMAND.COM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launched r = run_launch(c.launch);
    ASSERT_EQ(r.exec_paths, Strings{c.shell});
    EXPECT_EQ(field(r.exec_lines[0], "ok"), "false");
    std::string error = field(r.exec_lines[0], "error");
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(std::to_string(r.result), error);
    EXPECT_NE(r.result, 0);
  }
}

// Texts too long for their buffers are never cut into another path or command: that candidate
// fails and the next is tried.
TEST(RunProgram, TooLongForItsBuffer) {
  const std::string n59(59, 'N');  // with ".com": 63 characters, the most work_path holds
  const std::string n60(60, 'N');
  const std::string dir59 = "C:\\" + std::string(56, 'D');  // 59 characters
  const std::string tail126 = " " + std::string(125, 't');
  const std::string tail127 = " " + std::string(126, 't');
  const std::string shell59 = "C:\\" + std::string(52, 'S') + ".COM";  // 59 characters
  const std::string shell60 = "C:\\" + std::string(53, 'S') + ".COM";
  // The interpreter's command: "/C " + name + " " + args, at most 62 characters.
  const std::string args58 = " " + std::string(56, 'a') + "\r";  // with "/C x " 63: too long
  const std::string args57 = " " + std::string(55, 'a') + "\r";  // 62: fits
  const struct {
    const char* what;
    Launch launch;
    Strings calls;
    uint16_t result;  // 0: whatever the run gives, not checked
  } cases[] = {
      {"a name that just fits", {.name = n59, .args = "\r", .unset = {"PATH"}}, {n59 + ".com", n59 + ".exe"}, 13},
      {"a name one too long is never tried directly", {.name = n60, .args = "\r", .unset = {"PATH"}}, {}, 13},
      {"a PATH candidate one too long is skipped",
       {.name = "prog", .args = "\r", .env = {{"PATH", dir59 + ";C:\\B"}}},
       {"prog.com", "prog.exe", "C:\\B\\prog.com", "C:\\B\\prog.exe", "Z:\\COMMAND.COM"},
       0},
      {"an over-long PATH element is skipped whole",
       {.name = "p", .args = "\r", .env = {{"PATH", std::string(70, 'E') + ";C:\\B"}}},
       {"p.com", "p.exe", "C:\\B\\p.com", "C:\\B\\p.exe", "Z:\\COMMAND.COM"},
       0},
      {"a tail of 126 characters runs",
       {.name = "prog.com", .args = tail126 + "\r", .unset = {"PATH"}, .files = {{"PROG.COM", kChild}}},
       {"prog.com"},
       42},
      {"a tail of 127 characters runs nothing",
       {.name = "prog.com", .args = tail127, .unset = {"PATH"}, .files = {{"PROG.COM", kChild}}},
       {},
       13},
      {"an interpreter path of 59 characters",
       {.name = "x.bat", .args = "\r", .env = {{"COMSPEC", shell59}}},
       {shell59},
       0},
      {"an interpreter path of 60 characters is not started",
       {.name = "x.bat", .args = "\r", .env = {{"COMSPEC", shell60}}},
       {},
       3},
      {"a shell command of 62 characters",
       {.name = "x", .args = args57, .unset = {"PATH"}},
       {"x.com", "x.exe", "Z:\\COMMAND.COM"},
       0},
      {"a shell command of 63 characters is not run",
       {.name = "x", .args = args58, .unset = {"PATH"}},
       {"x.com", "x.exe"},
       13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Launched r = run_launch(c.launch);
    EXPECT_EQ(r.exec_paths, c.calls);
    if (c.result != 0) {
      EXPECT_EQ(r.result, c.result);
    }
  }
}

TEST(RunProgram, ShellCommandAtTheLimitIsPassedWhole) {
  const std::string args = " " + std::string(55, 'a') + "\r";
  Launch l{.name = "x", .args = args, .unset = {"PATH"}};
  Launched r = run_launch(l);
  ASSERT_EQ(r.exec_lines.size(), 3u);
  EXPECT_EQ(field(r.exec_lines[2], "tail"), "/C x  " + std::string(55, 'a'));
}

}  // namespace
