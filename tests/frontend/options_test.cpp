// dospc's command line: argument lists and what they give, the options of a run or the usage
// error's message, checked against real host directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keys_support.h"
#include "dospc/options.h"

namespace {

using dospc::ParsedArgs;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The {NAME} words of a text.
std::vector<std::string> braced_names(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
    size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    std::string name = text.substr(at, end - at + 1);
    if (name.size() > 2 && name.find_first_of(" {", 1) == std::string::npos) out.push_back(name);
  }
  return out;
}
using Outcome = ParsedArgs::Outcome;
namespace fs = std::filesystem;

constexpr const char* kSeconds = "takes a number of seconds greater than 0, in decimal (such as 60 or 2.5)";
constexpr const char* kTime = "takes YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], from 1980 to 2099 (such as 1995-06-15T09:30)";

// A drive A: with one directory and one program, a drive C:, and the machine's own drive Z:.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    a_ = dir_.dir("a").string();
    c_ = dir_.dir("c").string();
    dir_.dir("a/TOOLS");
    dir_.file("a/TOOLS/RUN.COM", "\xc3");
    dir_.file("a/TOP.COM", "\xc3");
    dir_.file("a/notes.txt", "x");
    z_ = dir_.dir("z").string();
    dir_.dir("y");
  }
  // $A, $C and $T in the arguments stand for drive A's and C's directories and the temp dir.
  ParsedArgs parse(std::vector<std::string> args) {
    for (auto& s : args) s = expand(s);
    return dospc::parse_options(args, z_);
  }
  std::string expand(const std::string& s) {
    return replace_all(replace_all(replace_all(replace_all(replace_all(s, "$SECONDS", kSeconds), "$TIME", kTime), "$A", a_),
                                   "$C", c_),
                       "$T", dir_.path().string());
  }

  keys_test::TempDir dir_;
  std::string a_, c_, z_;
};

TEST_F(OptionsTest, UsageErrorsNameTheOption) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no program given (try --help)"},
      {{"--drive", "A=$A"}, "no program given (try --help)"},
      {{"--frobnicate", "A:\\TOP.COM"}, "unknown option --frobnicate (try --help)"},
      {{"-x", "A:\\TOP.COM"}, "unknown option -x (try --help)"},
      {{"--drive"}, "--drive takes X=DIR[,ro] | X=IMAGE[,ro][,part=N]"},
      {{"--drive", "A"}, "--drive takes X=DIR[,ro] | X=IMAGE[,ro][,part=N]"},
      {{"--drive", "1=$A", "A:\\TOP.COM"}, "--drive takes X=DIR[,ro] | X=IMAGE[,ro][,part=N]"},
      {{"--drive", "A=$T/nosuch", "A:\\TOP.COM"}, "--drive A=$T/nosuch: no such directory or disk image"},
      {{"--drive", "A=$A", "--drive", "a=$C", "A:\\TOP.COM"}, "--drive a=$C: drive A: is mounted already"},
      // One view of each directory or image.
      {{"--drive", "A=$A", "--drive", "B=$A/", "A:\\TOP.COM"}, "--drive B=$A/: is drive A: ($A) already"},
      {{"--drive", "A=$A", "--drive", "B=$A/TOOLS", "A:\\TOP.COM"}, "--drive B=$A/TOOLS: lies inside drive A: ($A)"},
      {{"--drive", "B=$A/TOOLS", "--drive", "A=$A", "A:\\TOP.COM"}, "--drive A=$A: holds drive B: ($A/TOOLS)"},
      {{"--drive", "A=$A", "--drive", "B=$T/link-to-tools", "A:\\TOP.COM"},
       "--drive B=$T/link-to-tools: lies inside drive A: ($A)"},
      {{"--drive", "A=$A,part=1", "A:\\TOP.COM"}, "--drive A=$A,part=1: ,part= is for disk images"},
      {{"--drive", "A=$A/notes.txt,part=0", "A:\\TOP.COM"},
       "--drive A=$A/notes.txt,part=0: part=0: takes a partition number from 1"},
      {{"--drive", "A:$A", "A:\\TOP.COM"}, "--drive takes X=DIR[,ro] | X=IMAGE[,ro][,part=N]"},
      {{"--drive", "AB=$A", "A:\\TOP.COM"}, "--drive takes X=DIR[,ro] | X=IMAGE[,ro][,part=N]"},
      {{"--drive", "A=$A", "--cwd", "A:\\NOSUCH", "TOP.COM"}, "--cwd A:\\NOSUCH: no such directory"},
      {{"--drive", "A=$A", "--cwd", "A:\\notes.txt", "TOP.COM"}, "--cwd A:\\notes.txt: no such directory"},
      {{"--drive", "A=$A", "--cwd", "Q:\\X", "A:\\TOP.COM"}, "--cwd Q:\\X: drive Q: is not mounted"},
      {{"--drive", "A=$A", "--cwd", "TOOLS", "A:\\TOP.COM"}, "--cwd TOOLS: takes X:\\PATH"},
      {{"--drive", "A=$A", "--cwd", "A:TOOLS", "A:\\TOP.COM"}, "--cwd A:TOOLS: takes X:\\PATH"},
      {{"--drive", "A=$A", "--drive", "C=$C", "--not-ready", "C", "--cwd", "C:\\", "A:\\TOP.COM"},
       "--cwd C:\\: drive C: is not ready"},
      {{"--env", "FOO", "A:\\TOP.COM"}, "--env FOO: takes NAME=VALUE"},
      {{"--env", "=x", "A:\\TOP.COM"}, "--env =x: NAME is empty"},
      {{"--drive", "A=$A", "--free", "A=-5", "A:\\TOP.COM"}, "--free A=-5: BYTES is not a number of bytes"},
      {{"--drive", "A=$A", "--free", "A=99999999999999999999", "A:\\TOP.COM"},
       "--free A=99999999999999999999: BYTES is not a number of bytes"},
      {{"--drive", "A=$A", "--free", "A= 5", "A:\\TOP.COM"}, "--free A= 5: BYTES is not a number of bytes"},
      {{"--drive", "A=$A", "--free", "A=1,512,65536", "A:\\TOP.COM"},
       "--free A=1,512,65536: takes BYTES or SPC,BPS,FREE (each at most 65535)"},
      {{"--drive", "A=$A", "--free", "A=1,-512,5", "A:\\TOP.COM"},
       "--free A=1,-512,5: takes BYTES or SPC,BPS,FREE (each at most 65535)"},
      {{"--drive", "A=$A", "--free", "C=5", "A:\\TOP.COM"}, "--free C: drive not mounted"},
      // A geometry that counts nothing: no sector in a cluster, no byte in a sector.
      {{"--drive", "A=$A", "--free", "A=0,0,0", "A:\\TOP.COM"},
       "--free A=0,0,0: SPC is 0, and a cluster has at least one sector of at least one byte"},
      {{"--drive", "A=$A", "--free", "A=0,512,5", "A:\\TOP.COM"},
       "--free A=0,512,5: SPC is 0, and a cluster has at least one sector of at least one byte"},
      {{"--drive", "A=$A", "--free", "A=4,0,5", "A:\\TOP.COM"},
       "--free A=4,0,5: BPS is 0, and a cluster has at least one sector of at least one byte"},
      {{"--drive", "A=$A", "--not-ready", "C", "A:\\TOP.COM"}, "--not-ready C: drive not mounted"},
      {{"--drive", "A=$A", "--not-ready", "CD", "A:\\TOP.COM"}, "--not-ready CD: takes a drive letter"},
      {{"--drive", "A=$A", "--not-ready", "C:\\", "A:\\TOP.COM"}, "--not-ready C:\\: takes a drive letter"},
      {{"--drive", "A=$A", "--not-ready", "C:", "A:\\TOP.COM"}, "--not-ready C: drive not mounted"},
      {{"--drive", "A=$A", "--screen", "$T/nosuch/screen", "A:\\TOP.COM"},
       "--screen $T/nosuch/screen: cannot be written: $T/nosuch: No such file or directory"},
      // A symbolic link to a file in a directory that is not there: the link and its reason.
      {{"--drive", "A=$A", "--transcript", "$T/dangling", "A:\\TOP.COM"},
       "--transcript $T/dangling: cannot be written: a symbolic link to $T/gone/t: $T/gone: No such file or directory"},
      {{"--drive", "A=$A", "--trace", "$A", "A:\\TOP.COM"}, "--trace $A: is a directory"},
      {{"--drive", "A=$A", "--where", "$T/a/notes.txt/x", "A:\\TOP.COM"},
       "--where $T/a/notes.txt/x: cannot be written: $T/a/notes.txt: Not a directory"},
      {{"--drive", "A=$A", "--transcript", "", "A:\\TOP.COM"}, "--transcript: needs a file name"},
      {{"--drive", "A=$A", "--dos-version", "4.0", "A:\\TOP.COM"}, "--dos-version 4.0: takes 1.0, 2.0, 3.3 or 5.0"},
      {{"--drive", "A=$A", "--keys", "\\q", "A:\\TOP.COM"}, "--keys: at character 1: unknown escape \\q (known: \\r \\n \\e \\t \\b \\\\ \\^ \\{ \\xNN)"},
      {{"--drive", "A=$A", "--time-limit"}, "--time-limit takes SECONDS"},
      // Seconds in decimal only: digits with an optional fraction, no spaces, no sign.
      {{"--drive", "A=$A", "--time-limit", "nan", "A:\\TOP.COM"}, "--time-limit nan: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "inf", "A:\\TOP.COM"}, "--time-limit inf: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "-1", "A:\\TOP.COM"}, "--time-limit -1: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "+5", "A:\\TOP.COM"}, "--time-limit +5: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "0", "A:\\TOP.COM"}, "--time-limit 0: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "0.0", "A:\\TOP.COM"}, "--time-limit 0.0: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "5s", "A:\\TOP.COM"}, "--time-limit 5s: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "0x10", "A:\\TOP.COM"}, "--time-limit 0x10: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "1e3", "A:\\TOP.COM"}, "--time-limit 1e3: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", " 5", "A:\\TOP.COM"}, "--time-limit  5: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "5 ", "A:\\TOP.COM"}, "--time-limit 5 : $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "5.", "A:\\TOP.COM"}, "--time-limit 5.: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", ".5", "A:\\TOP.COM"}, "--time-limit .5: $SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "", "A:\\TOP.COM"}, "--time-limit: $SECONDS"},
      // The clock's start: a date of 1980 to 2099, and a time of day with it or not.
      {{"--drive", "A=$A", "--time", "1995-02-29", "A:\\TOP.COM"}, "--time 1995-02-29: $TIME"},
      {{"--drive", "A=$A", "--time", "1979-12-31", "A:\\TOP.COM"}, "--time 1979-12-31: $TIME"},
      {{"--drive", "A=$A", "--time", "1995-06-15T24:00", "A:\\TOP.COM"}, "--time 1995-06-15T24:00: $TIME"},
      {{"--drive", "A=$A", "--time", "1995-06-15T9:30", "A:\\TOP.COM"}, "--time 1995-06-15T9:30: $TIME"},
      {{"--drive", "A=$A", "--time", "1995-06-15 09:30", "A:\\TOP.COM"}, "--time 1995-06-15 09:30: $TIME"},
      // Two outputs into one file would overwrite each other; devices and "-" may be shared.
      {{"--drive", "A=$A", "--transcript", "$T/out", "--trace", "$T/out", "A:\\TOP.COM"},
       "--trace $T/out: the same file as --transcript $T/out (each output needs a file of its own)"},
      {{"--drive", "A=$A", "--screen", "$T/out", "--where", "$T/a/../out", "A:\\TOP.COM"},
       "--where $T/a/../out: the same file as --screen $T/out (each output needs a file of its own)"},
      {{"--drive", "A=$A", "--trace", "$A/notes.txt", "--screenshot", "$T/link-to-notes", "A:\\TOP.COM"},
       "--screenshot $T/link-to-notes: the same file as --trace $A/notes.txt (each output needs a file of its own)"},
      {{"--drive", "A=$A", "--stop-at", "0", "A:\\TOP.COM"}, "--stop-at 0: takes N[:HOW], N a service call from 1"},
      {{"--drive", "A=$A", "--stop-at", "x:^C", "A:\\TOP.COM"}, "--stop-at x:^C: takes N[:HOW], N a service call from 1"},
      {{"--drive", "A=$A", "--stop-at", "12:SIGUSR1", "A:\\TOP.COM"},
       "--stop-at 12:SIGUSR1: HOW is limit, ^C, SIGTERM, SIGHUP, SIGINT, SIGQUIT or SIGKILL"},
      {{"--drive", "A=$A", "TOP.COM"}, "PROGRAM TOP.COM is relative, and there is no --cwd: give a DOS path such as A:\\INSTALL.COM"},
      {{"--drive", "A=$A", "C:\\TOP.COM"}, "PROGRAM C:\\TOP.COM: drive C: is not mounted"},
      {{"--drive", "A=$A", "A:\\notes.txt"}, "PROGRAM A:\\notes.txt is not a program (.COM or .EXE)"},
      {{"--drive", "A=$A", "--", "--help"}, "PROGRAM --help is relative, and there is no --cwd: give a DOS path such as A:\\INSTALL.COM"},
      // A program path shown as DOS writes it, whichever slash was typed.
      {{"--drive", "A=$A", "C:/X.COM"}, "PROGRAM C:\\X.COM: drive C: is not mounted"},
      {{"--drive", "A=$A", "A:/notes.txt"}, "PROGRAM A:\\notes.txt is not a program (.COM or .EXE)"},
  };
  fs::create_symlink(dir_.path() / "gone" / "t", dir_.path() / "dangling");
  fs::create_symlink(a_ + "/notes.txt", dir_.path() / "link-to-notes");
  fs::create_symlink(a_ + "/TOOLS", dir_.path() / "link-to-tools");
  for (const auto& c : cases) {
    ParsedArgs r = parse(c.args);
    std::string want = expand(c.message);
    SCOPED_TRACE(want);
    EXPECT_EQ(r.outcome, Outcome::Error);
    EXPECT_EQ(r.text, want);
  }
}

TEST_F(OptionsTest, ValidArgumentsGiveTheRun) {
  const struct {
    std::vector<std::string> args;
    const char* program;
    const char* tail;
    const char* cwd;
    char system = 'Z';  // the machine's own drive
  } cases[] = {
      {{"--drive", "A=$A", "A:\\TOP.COM"}, "A:\\TOP.COM", "", "A:\\"},
      {{"--drive", "A=$A", "A:\\TOOLS\\RUN.COM", "x", "/y"}, "A:\\TOOLS\\RUN.COM", " x /y", "A:\\TOOLS"},
      // A relative program is taken from --cwd.
      {{"--drive", "A=$A", "--cwd", "A:\\TOOLS", "RUN.COM"}, "A:\\TOOLS\\RUN.COM", "", "A:\\TOOLS"},
      {{"--drive", "A=$A", "--cwd", "a:\\tools", "RUN.COM"}, "a:\\tools\\RUN.COM", "", "a:\\tools"},
      {{"--drive", "A=$A", "--cwd", "A:\\TOOLS", "A:RUN.COM"}, "A:\\TOOLS\\RUN.COM", "", "A:\\TOOLS"},
      {{"--drive", "A=$A", "--cwd", "A:\\TOOLS", "\\TOP.COM"}, "A:\\TOP.COM", "", "A:\\TOOLS"},
      {{"--drive", "A=$A", "--cwd", "A:", "TOP.COM"}, "A:\\TOP.COM", "", "A:\\"},
      {{"--drive", "A=$A", "--drive", "C=$C", "--cwd", "C:\\", "A:TOP.COM"}, "A:\\TOP.COM", "", "C:\\"},
      // The machine's own drive may be the starting one; "--" ends the options.
      {{"--drive", "A=$A", "--cwd", "Z:\\", "--", "A:\\TOP.COM", "--help"}, "A:\\TOP.COM", " --help", "Z:\\"},
      // '/' as DOS's '\\', and a drive letter alone as its root.
      {{"--drive", "A=$A", "A:/TOOLS/RUN.COM"}, "A:\\TOOLS\\RUN.COM", "", "A:\\TOOLS"},
      {{"--drive", "A=$A", "--cwd", "A:/TOOLS", "RUN.COM"}, "A:\\TOOLS\\RUN.COM", "", "A:\\TOOLS"},
      {{"--drive", "A=$A", "--cwd", "a", "TOOLS/RUN.COM"}, "a:\\TOOLS\\RUN.COM", "", "a:\\"},
      // A Z: of the user's own wins; the machine's drive takes the highest letter left.
      {{"--drive", "A=$A", "--drive", "Z=$C", "--cwd", "Z:\\", "A:\\TOP.COM"}, "A:\\TOP.COM", "", "Z:\\", 'Y'},
      {{"--drive", "A:=$A", "--drive", "z:=$C", "--drive", "Y=$T/y", "--cwd", "X:", "A:\\TOP.COM"}, "A:\\TOP.COM", "",
       "X:\\", 'X'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ParsedArgs r = parse(c.args);
    ASSERT_EQ(r.outcome, Outcome::Run) << r.text;
    EXPECT_EQ(r.options.program, c.program);
    EXPECT_EQ(r.options.tail, c.tail);
    EXPECT_EQ(r.options.machine.cwd, c.cwd);
    for (const auto& [letter, d] : r.options.machine.drives) {
      SCOPED_TRACE(letter);
      EXPECT_EQ(d.system, letter == c.system);
      EXPECT_EQ(d.host_dir == z_, letter == c.system);
    }
  }
}

TEST_F(OptionsTest, EveryLetterMountedLeavesNoneForTheMachinesDrive) {
  std::vector<std::string> args = {"--drive", "A=$A"};
  for (char letter = 'B'; letter <= 'Z'; ++letter)
    args.insert(args.end(), {"--drive", std::string(1, letter) + "=" + dir_.dir(std::string("drive-") + letter).string()});
  args.push_back("A:\\TOP.COM");
  ParsedArgs r = parse(args);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.text, "every drive letter is mounted: none is left for the machine's own drive (COMMAND.COM)");
}

TEST_F(OptionsTest, TimeLimitsInDecimal) {
  const struct {
    const char* text;
    double seconds;
  } cases[] = {{"60", 60}, {"2.5", 2.5}, {"0.25", 0.25}, {"007", 7}, {"1000000000000", 1e12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedArgs r = parse({"--drive", "A=$A", "--time-limit", c.text, "A:\\TOP.COM"});
    ASSERT_EQ(r.outcome, Outcome::Run) << r.text;
    EXPECT_EQ(r.options.machine.time_limit, c.seconds);
  }
}

// Outputs that cannot clash: standard output twice, a device such as /dev/null twice, and
// distinct files.
TEST_F(OptionsTest, OutputsThatMayShare) {
  ParsedArgs r = parse({"--drive", "A=$A", "--screen", "-", "--transcript", "-", "--trace", "/dev/null", "--where",
                        "/dev/null", "--screenshot", "$T/shot.png", "A:\\TOP.COM"});
  ASSERT_EQ(r.outcome, Outcome::Run) << r.text;
  EXPECT_FALSE(fs::exists(dir_.path() / "shot.png"));  // nothing is written before the run
}

TEST_F(OptionsTest, FiguresAndValues) {
  ParsedArgs r = parse({"--drive", "A=$A", "--drive", "c=$C", "--free", "A=1000000", "--free", "c:=4,512,300",
                        "--env", "X=a=b", "--env", "EMPTY=", "--time-limit", "2.5", "--not-ready", "c:", "--keys",
                        "a{F1}", "--screen", "-", "--transcript", "$T/t", "A:\\TOP.COM"});
  ASSERT_EQ(r.outcome, Outcome::Run) << r.text;
  const auto& m = r.options.machine;
  // 1,000,000 bytes are 1953 whole sectors of 512 bytes.
  EXPECT_EQ(m.drives.at('A').free->free_clusters, 1953u);
  EXPECT_EQ(m.drives.at('A').free->sectors_per_cluster, 1);
  EXPECT_EQ(m.drives.at('C').free->sectors_per_cluster, 4);
  EXPECT_EQ(m.drives.at('C').free->free_clusters, 300u);
  EXPECT_TRUE(m.drives.at('C').not_ready);
  EXPECT_EQ(m.env_set, (std::vector<std::pair<std::string, std::string>>{{"X", "a=b"}, {"EMPTY", ""}}));
  EXPECT_EQ(m.time_limit, 2.5);
  EXPECT_TRUE(r.options.keys_given);
  EXPECT_EQ(r.options.keys, (std::vector<dospc::Key>{{'a', 0x1E}, {0, 0x3B}}));
  EXPECT_EQ(r.options.screen_file, "-");
  EXPECT_EQ(r.options.transcript_file, dir_.path().string() + "/t");
}

TEST(Usage, TheReadmeShowsTheHelpText) {
  std::string readme = keys_test::slurp(std::string(TV4_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find("```\n" + dospc::usage_text() + "```\n"), std::string::npos)
      << "README's dospc section differs from --help:\n" << dospc::usage_text();
}

TEST(Usage, TellsWhatAUserNeeds) {
  const std::string help = dospc::usage_text();
  for (const char* needed : {"Exit status", "130", " 2 ", " 3 ", " 4 ", "Drive Z:", "COMMAND.COM", "--where", "512-byte sectors",
                             "Ctrl-]", "--transcript", "--screenshot", "console-data", "standard output", "--version",
                             "--help", "--"}) {
    SCOPED_TRACE(needed);
    EXPECT_NE(help.find(needed), std::string::npos) << help;
  }
  // Every key name --keys knows is listed, and every name listed is one --keys knows.
  std::vector<dospc::Key> keys;
  std::string err;
  EXPECT_FALSE(dospc::parse_keys("{Nosuch}", keys, err));
  std::vector<std::string> known = braced_names(err.substr(err.find("known: ") + 7));
  EXPECT_GE(known.size(), 10u) << err;
  for (const auto& name : known) {
    SCOPED_TRACE(name);
    EXPECT_NE(help.find(name), std::string::npos) << help;
  }
  for (const auto& name : braced_names(help)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dospc::parse_keys(name, keys, err)) << err;
  }
  // Lines fit an 80-column terminal.
  for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    SCOPED_TRACE(help.substr(at, end - at));
    EXPECT_LE(end - at, 80u);
  }
}

}  // namespace
