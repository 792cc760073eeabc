// dospc's command line: argument lists and what they give, the options of a run or the usage
// error's message, checked against real host directories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys_support.h"
#include "machine/options.h"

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
  }
  // $A, $C and $T in the arguments stand for drive A's and C's directories and the temp dir.
  ParsedArgs parse(std::vector<std::string> args) {
    for (auto& s : args) s = expand(s);
    return dospc::parse_options(args, z_);
  }
  std::string expand(const std::string& s) {
    return replace_all(replace_all(replace_all(s, "$A", a_), "$C", c_), "$T", dir_.path().string());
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
      {{"--drive"}, "--drive takes X=DIR | X=IMAGE[,ro]"},
      {{"--drive", "A"}, "--drive takes X=DIR | X=IMAGE[,ro]"},
      {{"--drive", "1=$A", "A:\\TOP.COM"}, "--drive takes X=DIR | X=IMAGE[,ro]"},
      {{"--drive", "A=$T/nosuch", "A:\\TOP.COM"}, "--drive A=$T/nosuch: no such directory or disk image"},
      {{"--drive", "A=$A", "--drive", "a=$C", "A:\\TOP.COM"}, "--drive a=$C: drive A: is mounted already"},
      {{"--drive", "Z=$C", "A:\\TOP.COM"}, "--drive Z=$C: Z: is the machine's own drive (COMMAND.COM)"},
      {{"--drive", "A=$A", "--cwd", "A:\\NOSUCH", "TOP.COM"}, "--cwd A:\\NOSUCH: no such directory"},
      {{"--drive", "A=$A", "--cwd", "A:\\notes.txt", "TOP.COM"}, "--cwd A:\\notes.txt: no such directory"},
      {{"--drive", "A=$A", "--cwd", "Q:\\X", "A:\\TOP.COM"}, "--cwd Q:\\X: drive Q: is not mounted"},
      {{"--drive", "A=$A", "--cwd", "TOOLS", "A:\\TOP.COM"}, "--cwd TOOLS: takes X:\\PATH"},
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
      {{"--drive", "A=$A", "--not-ready", "C", "A:\\TOP.COM"}, "--not-ready C: drive not mounted"},
      {{"--drive", "A=$A", "--not-ready", "CD", "A:\\TOP.COM"}, "--not-ready CD: takes a drive letter"},
      {{"--drive", "A=$A", "--screen", "$T/nosuch/screen", "A:\\TOP.COM"},
       "--screen $T/nosuch/screen: cannot be written (no directory $T/nosuch)"},
      {{"--drive", "A=$A", "--trace", "$A", "A:\\TOP.COM"}, "--trace $A: is a directory"},
      {{"--drive", "A=$A", "--where", "$T/a/notes.txt/x", "A:\\TOP.COM"},
       "--where $T/a/notes.txt/x: cannot be written (no directory $T/a/notes.txt)"},
      {{"--drive", "A=$A", "--transcript", "", "A:\\TOP.COM"}, "--transcript: needs a file name"},
      {{"--drive", "A=$A", "--dos-version", "4.0", "A:\\TOP.COM"}, "--dos-version 4.0: takes 1.0, 2.0, 3.3 or 5.0"},
      {{"--drive", "A=$A", "--keys", "\\q", "A:\\TOP.COM"}, "--keys: at character 1: unknown escape \\q (known: \\r \\n \\e \\t \\b \\\\ \\^ \\{ \\xNN)"},
      {{"--drive", "A=$A", "--time-limit"}, "--time-limit takes SECONDS"},
      {{"--drive", "A=$A", "--time-limit", "nan", "A:\\TOP.COM"}, "--time-limit nan: takes a number of seconds greater than 0"},
      {{"--drive", "A=$A", "--time-limit", "inf", "A:\\TOP.COM"}, "--time-limit inf: takes a number of seconds greater than 0"},
      {{"--drive", "A=$A", "--time-limit", "-1", "A:\\TOP.COM"}, "--time-limit -1: takes a number of seconds greater than 0"},
      {{"--drive", "A=$A", "--time-limit", "0", "A:\\TOP.COM"}, "--time-limit 0: takes a number of seconds greater than 0"},
      {{"--drive", "A=$A", "--time-limit", "5s", "A:\\TOP.COM"}, "--time-limit 5s: takes a number of seconds greater than 0"},
      {{"--drive", "A=$A", "--time-limit", "", "A:\\TOP.COM"}, "--time-limit: takes a number of seconds greater than 0"},
      {{"--drive", "A=$A", "--stop-at", "0", "A:\\TOP.COM"}, "--stop-at 0: takes N[:HOW], N a service call from 1"},
      {{"--drive", "A=$A", "--stop-at", "x:^C", "A:\\TOP.COM"}, "--stop-at x:^C: takes N[:HOW], N a service call from 1"},
      {{"--drive", "A=$A", "--stop-at", "12:SIGUSR1", "A:\\TOP.COM"},
       "--stop-at 12:SIGUSR1: HOW is limit, ^C, SIGTERM, SIGHUP, SIGINT, SIGQUIT or SIGKILL"},
      {{"--drive", "A=$A", "TOP.COM"}, "PROGRAM TOP.COM is relative, and there is no --cwd: give a DOS path such as A:\\INSTALL.COM"},
      {{"--drive", "A=$A", "C:\\TOP.COM"}, "PROGRAM C:\\TOP.COM: drive C: is not mounted"},
      {{"--drive", "A=$A", "A:\\notes.txt"}, "PROGRAM A:\\notes.txt is not a program (.COM or .EXE)"},
      {{"--drive", "A=$A", "--", "--help"}, "PROGRAM --help is relative, and there is no --cwd: give a DOS path such as A:\\INSTALL.COM"},
  };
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ParsedArgs r = parse(c.args);
    ASSERT_EQ(r.outcome, Outcome::Run) << r.text;
    EXPECT_EQ(r.options.program, c.program);
    EXPECT_EQ(r.options.tail, c.tail);
    EXPECT_EQ(r.options.machine.cwd, c.cwd);
    EXPECT_TRUE(r.options.machine.drives.at('Z').system);
  }
}

TEST_F(OptionsTest, FiguresAndValues) {
  ParsedArgs r = parse({"--drive", "A=$A", "--drive", "c=$C", "--free", "A=1000000", "--free", "c=4,512,300",
                        "--env", "X=a=b", "--env", "EMPTY=", "--time-limit", "2.5", "--not-ready", "c", "--keys",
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

TEST_F(OptionsTest, HelpAndVersion) {
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--drive", "A=$A", "--help", "A:\\TOP.COM"}}) {
    ParsedArgs r = parse(args);
    EXPECT_EQ(r.outcome, Outcome::Help);
    EXPECT_EQ(r.text, dospc::usage_text());
  }
  ParsedArgs v = parse({"--version"});
  EXPECT_EQ(v.outcome, Outcome::Version);
  EXPECT_EQ(v.text.rfind("dospc ", 0), 0u) << v.text;
}

TEST(Usage, TheReadmeShowsTheHelpText) {
  std::string readme = keys_test::slurp(std::string(TV4_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find("```\n" + dospc::usage_text() + "```\n"), std::string::npos)
      << "README's dospc section differs from --help:\n" << dospc::usage_text();
}

TEST(Usage, TellsWhatAUserNeeds) {
  const std::string help = dospc::usage_text();
  for (const char* needed : {"Exit status", "130", " 2 ", " 3 ", "Drive Z:", "COMMAND.COM", "--where", "512-byte sectors",
                             "Ctrl-]", "--transcript", "--version", "--help", "--"}) {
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
