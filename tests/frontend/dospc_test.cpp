// KEYTEST.COM, built with g++ -m16, on the emulated CPU through the real dospc binary: --keys
// typed into read_key, Ctrl-C, keys running out, and bad --keys notation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keys_support.h"
#include "dospc/options.h"
#include "support/process.h"

namespace {

using keys_test::run_dospc;
namespace fs = std::filesystem;

// The screen's lines after KEYTEST's own first line, up to the first empty one.
std::string codes_on(const std::string& screen) {
  size_t start = screen.find('\n') + 1;
  size_t end = screen.find("\n\n", start);
  return screen.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

TEST(Keytest, KeysReachReadKey) {
  const struct {
    const char* keys;
    const char* codes;
  } cases[] = {
      {"\\rq", "13\n"},
      {"\\eq", "27\n"},
      {"cq", "99\n"},
      {"{F1}q", "15104\n"},
      {"{f12}{Up}{Del}q", "34304\n18432\n21248\n"},
      {"\\x41\\tQ\\bq", "65\n9\n81\n8\n"},
      {"\\\\\\^\\{^a}q", "92\n94\n123\n1\n125\n"},
      {"\\xe9\\xffq", "233\n255\n"},
      {"\\x00q", "768\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto r = run_dospc({"--keys", c.keys, "A:\\KEYTEST.COM"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(codes_on(r.screen), c.codes);
    EXPECT_EQ(r.screen.substr(0, r.screen.find('\n')), "keytest: q ends");
  }
}

TEST(Keytest, CtrlCEndsTheProgramWithStatus130) {
  for (const char* keys : {"^C", "c^Cq", "{Break}"}) {
    SCOPED_TRACE(keys);
    auto r = run_dospc({"--keys", keys, "A:\\KEYTEST.COM"});
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.screen.find("\n^C\n"), std::string::npos) << r.screen;
    // An ending, not a stop of the machine: dospc has nothing to say.
    EXPECT_EQ(r.err.find("dospc:"), std::string::npos) << r.err;
  }
}

TEST(Keytest, WaitingWhenTheKeysAreUsedUpEndsWithStatus3) {
  auto r = run_dospc({"--keys", "c", "A:\\KEYTEST.COM"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(codes_on(r.screen), "99\n");
  EXPECT_NE(r.err.find("waits for a key"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--keys"), std::string::npos) << r.err;
}

TEST(Keytest, BadKeysNotationIsAUsageError) {
  const struct {
    const char* keys;
    const char* says;
  } cases[] = {
      {"ab\\", "at character 3: a backslash ends the keys"},
      {"\\q", "at character 1: unknown escape \\q"},
      {"\\x4", "\\x needs two hex digits"},
      {"\\xg0", "\\x needs two hex digits"},
      {"x{F1", "at character 2: { without }"},
      {"{F13}", "unknown key {F13}"},
      {"{F0}", "unknown key {F0}"},
      {"{}", "unknown key {}"},
      {"{Pause}", "unknown key {Pause}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto r = run_dospc({"--keys", c.keys, "A:\\KEYTEST.COM"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("dospc: --keys: at character "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Without --keys, a standard input that is a file or a pipe gives the keys: its bytes as typed,
// a line's end as Enter.
TEST(Keytest, KeysComeFromStandardInputWhenItIsNotATerminal) {
  const struct {
    std::string input;
    int status;
    const char* codes;
  } cases[] = {
      {"c\nq", 0, "99\n13\n"},
      {"a\r\nb\rq", 0, "97\n13\n98\n13\n"},
      {"\n\n\r\r\nq", 0, "13\n13\n13\n13\n"},
      // No escape sequences: ESC is the Esc key and what follows it is typed, as in "\x1bexit".
      {"\x1b[A\x1bxq", 0, "27\n91\n65\n27\n120\n"},
      {"\x1b" "exit\rq", 0, "27\n101\n120\n105\n116\n13\n"},
      {"c\x1b", 3, "99\n27\n"},
      // Bytes of 80h-FFh are the code page 437 characters of those bytes; 00h is Ctrl-2.
      {std::string("\x82\xc3\xa9\xff\x00q", 6), 0, "130\n195\n169\n255\n768\n"},
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = run_dospc({"A:\\KEYTEST.COM"}, &c.input);
    SCOPED_TRACE(r.screen);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.codes) {
      EXPECT_EQ(codes_on(r.screen), c.codes);
    }
    EXPECT_EQ(r.screen.substr(0, r.screen.find('\n')), "keytest: q ends");
    if (c.status == 3) {
      EXPECT_NE(r.err.find("standard input has ended"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("--keys"), std::string::npos) << r.err;
    }
  }
}

// Guest bytes never reach the host raw: a directory named with byte 9Bh (a terminal's CSI)
// and "2J" (clear the screen) comes out as its glyphs in --where and in messages.
TEST(GuestBytes, ReachTheHostAsGlyphs) {
  keys_test::TempDir dir;
  const std::string name = "\x9b" "2J", glyphs = "\u00a2" "2J";
  fs::create_directories(dir.path() / "c" / name);
  const std::string c = (dir.path() / "c").string(), where = (dir.path() / "where").string();
  auto r = run_dospc({"--drive", "C=" + c, "--cwd", "C:\\" + name, "--where", where, "--keys", "q", "A:\\KEYTEST.COM"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(keys_test::slurp(where), "C:\\" + glyphs + "\t" + c + "/" + glyphs + "\n");

  r = run_dospc({"--drive", "C=" + c, "C:\\" + name + "\\NOPE.COM"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "dospc: cannot load C:\\" + glyphs + "\\NOPE.COM: file not found\n");
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using tv4test::ProcessOptions;
using tv4test::ProcessResult;
using tv4test::TempDir;

// The machine's own COMMAND.COM, headless, with these options before it and this command line.
ProcessResult run_command(const std::vector<std::string>& options, const std::string& drive, const std::string& line) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {drive + ":\\COMMAND.COM", "/C", line});
  return tv4test::run_dospc(args);
}

// Headless, what the programs print comes out on standard output as text, unless the screen or
// the transcript goes to a file, or another output takes standard output.
TEST(HeadlessOutput, WhatTheProgramsPrintGoesToStandardOutput) {
  TempDir dir;
  const std::string file = (dir.path() / "out").string(), png = (dir.path() / "shot.png").string();
  const struct {
    std::vector<std::string> options;
    const char* out;  // "": nothing; "*": not checked
  } cases[] = {
      {{}, "\nTV4 DOS Version 5.00\n"},
      {{"--headless"}, "\nTV4 DOS Version 5.00\n"},
      {{"--screen", file}, ""},
      {{"--transcript", file}, ""},
      {{"--screenshot", png}, ""},
      {{"--where", file}, "\nTV4 DOS Version 5.00\n"},
      {{"--where", "-"}, "*"},
      {{"--trace", "-"}, "*"},
      // The transcript on standard output has its lines of clears and ends.
      {{"--transcript", "-"}, "\nTV4 DOS Version 5.00\n----- Z:\\COMMAND.COM ended, status 0 -----\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    ProcessResult r = run_command(c.options, "Z", "VER");
    EXPECT_EQ(r.status, 0) << r.err;
    if (std::string(c.out) != "*") {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_EQ(r.out.find("TV4 DOS Version"), std::string::npos) << r.out;
    }
  }
}

// A run whose output could not be written says which and why, and ends with status 4 whatever
// the program's own status.
TEST(OutputFiles, AFailedWriteNamesTheFileAndTheReason) {
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--transcript", "/dev/full"}, "dospc: --transcript /dev/full: cannot write: No space left on device\n"},
      {{"--trace", "/dev/full"}, "dospc: --trace /dev/full: cannot write: No space left on device\n"},
      {{"--screen", "/dev/full"}, "dospc: --screen /dev/full: cannot write: No space left on device\n"},
      {{"--where", "/dev/full", "--screen", "/dev/null"}, "dospc: --where /dev/full: cannot write: No space left on device\n"},
      {{"--screenshot", "/dev/full"}, "dospc: --screenshot /dev/full: cannot write: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    for (const char* line : {"VER", "NOSUCH"}) {  // status 0, and status 1 from COMMAND.COM
      ProcessResult r = run_command(c.options, "Z", line);
      EXPECT_EQ(r.status, dospc::kOutputFailedStatus);
      EXPECT_EQ(r.err, c.message);
    }
  }
  // Standard output itself, where the programs' text goes.
  ProcessResult r = tv4test::shell(tv4test::shell_quote(DOSPC_PATH) + " 'Z:\\COMMAND.COM' /C VER </dev/null >/dev/full");
  EXPECT_EQ(r.status, dospc::kOutputFailedStatus);
  EXPECT_EQ(r.err, "dospc: standard output: cannot write: No space left on device\n");
}

// A Z: of the user's own is Z: to the programs: the installer's "z" installs there, and the
// machine's own drive, with COMSPEC and PATH, moves to Y:.
TEST(UsersDriveZ, WinsAndTheMachinesDriveMovesToTheHighestFreeLetter) {
  TempDir dir;
  const fs::path z = dir.dir("z");
  ProcessResult r = tv4test::run_dospc({"--drive", "A=" + std::string(TV4_FLOPPY_IMAGE) + ",ro", "--drive",
                                        "Z=" + z.string(), "--keys", "z", "A:\\INSTALL.COM"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(z / "TV4DEMO" / "README.TXT"));

  r = run_command({"--drive", "Z=" + z.string()}, "Y", "SET");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("COMSPEC=Y:\\COMMAND.COM\nPATH=Y:\\\n"), std::string::npos) << r.out;
  r = run_command({"--drive", "Z=" + z.string()}, "Z", "VER");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "dospc: cannot load Z:\\COMMAND.COM: file not found\n");
}

}  // namespace
