// KEYTEST.COM, built with g++ -m16, on the emulated CPU through the real dospc binary: --keys
// typed into read_key, Ctrl-C, keys running out, and bad --keys notation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keys_support.h"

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
      {"\x1b[A\x1bxq", 0, "18432\n11520\n"},
      {"c\x1b", 3, "99\n27\n"},  // a lone Esc at the end is the Esc key
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = run_dospc({"A:\\KEYTEST.COM"}, &c.input);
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
