// Text variables: equality, copy and append (with the 127-character cap), str_mid, text_length.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"

namespace {

TEST(Text, Equal) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"13", "13", true},     {"13", "13 ", false}, {"13 ", "13", false}, {"", "", true},
      {"c", "C", false},      {" 13", "13", false}, {"", "x", false},     {"x", "", false},
      {"\xFF", "\xFF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + c.b);
    EXPECT_EQ(str_equal(c.a, c.b), c.equal);
  }
}

TEST(Text, EqualStopsAtTheNulOfA) {
  // Bytes after the NUL of a are never compared.
  const char a[] = "ab\0X";
  const char b[] = "ab\0Y";
  EXPECT_TRUE(str_equal(a, b));
}

TEST(Text, CopyAndAppend) {
  StringVar v;
  memset(v, 'x', sizeof v);
  str_copy(v, "abc");
  EXPECT_STREQ(v, "abc");
  str_append(v, "");
  EXPECT_STREQ(v, "abc");
  str_append(v, "de");
  EXPECT_STREQ(v, "abcde");
  str_copy(v, "");
  EXPECT_STREQ(v, "");

  StringVar w;
  str_copy(w, "");
  str_append(w, "D:\\TV4DEMO");  // onto an empty variable it equals a copy
  EXPECT_STREQ(w, "D:\\TV4DEMO");
}

// A guard byte directly after the variable shows any write past its 128 bytes.
struct Guarded {
  StringVar var;
  char guard;
};

TEST(Text, CopyAndAppendStopAt127Characters) {
  const std::string long_text(200, 'a');
  const std::string full(127, 'a');
  Guarded g;
  g.guard = 'G';

  str_copy(g.var, long_text.c_str());
  EXPECT_EQ(std::string(g.var), full);

  str_copy(g.var, std::string(120, 'b').c_str());
  str_append(g.var, "0123456789");
  EXPECT_EQ(std::string(g.var), std::string(120, 'b') + "0123456");

  str_append(g.var, "more");  // already full: unchanged
  EXPECT_EQ(std::string(g.var), std::string(120, 'b') + "0123456");

  str_copy(g.var, full.c_str());  // exactly 127 fits
  EXPECT_EQ(std::string(g.var), full);
  EXPECT_EQ(g.guard, 'G');
}

TEST(Text, AppendToItselfStopsAtTheCap) {
  Guarded g;
  g.guard = 'G';
  str_copy(g.var, "ab");
  str_append(g.var, g.var);
  EXPECT_EQ(strlen(g.var), 127u);
  EXPECT_EQ(std::string(g.var, 4), "abab");
  EXPECT_EQ(g.guard, 'G');
}

TEST(Text, Mid) {
  const char* letters = "CDEFGHIJKLMNOPQRSTUVWXYZ";
  const struct {
    const char* text;
    const char* start;
    const char* length;
    const char* piece;
  } cases[] = {
      {letters, "1", "1", "C"},
      {letters, "24", "1", "Z"},
      {letters, "25", "1", ""},
      {letters, "2", "0", ""},
      {letters, "3", "100", "EFGHIJKLMNOPQRSTUVWXYZ"},
      {letters, "0", "1", ""},
      {letters, "256", "1", ""},
      {letters, "257", "1", "C"},
      {letters, "1", "-1", letters},      // 65535 in 16 bits
      {letters, "1", "65536", ""},        // 0 in 16 bits
      {letters, "2", "65539", "DEF"},     // 3 in 16 bits
      {letters, " 05", "2x", "GH"},       // both parsed
      {letters, "23", "5", "YZ"},
      {"", "1", "5", ""},
      {"ab\rcd", "2", "3", "b\rc"},       // a CR is an ordinary character here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " start " + c.start + " length " + c.length);
    StringVar v;
    str_copy(v, c.text);
    str_mid(v, c.start, c.length);
    EXPECT_STREQ(v, c.piece);
  }
}

TEST(Text, MidSkipsAtMost255) {
  // A start of 0 skips 255 characters: on a full 127-character variable that meets the NUL.
  StringVar v;
  str_copy(v, std::string(127, 'q').c_str());
  str_mid(v, "0", "5");
  EXPECT_STREQ(v, "");
  str_copy(v, std::string(127, 'q').c_str());
  str_mid(v, "127", "5");
  EXPECT_STREQ(v, "q");
}

TEST(Text, Length) {
  const struct {
    const char* text;
    uint16_t length;
  } cases[] = {{"", 0}, {"abc", 3}, {" /eC:\\TV4DEMO\r", 13}, {"ab\rcd", 2}, {"\r", 0}, {"a b ", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_length(c.text), c.length);
  }
}

}  // namespace
