// KEYTEST.COM, built with g++ -m16, on the emulated CPU through the real dospc binary: --keys
// typed into read_key, Ctrl-C, keys running out, and bad --keys notation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys_support.h"

namespace {

using keys_test::run_dospc;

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

}  // namespace
