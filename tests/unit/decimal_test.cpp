// Decimal text conversion: parsing, formatting, and the normal form they give together.
#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace {

TEST(Decimal, Parse) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"  42", 42},
      {"42abc", 42},
      {"42\r", 42},
      {"-7", -7},
      {"+7", 7},
      {"--7", 0},
      {"+-7", 0},
      {"- 5", 0},
      {"\t5", 0},                  // only the space is skipped
      {"4294967296", 0},           // 2^32 wraps to 0
      {"2147483648", INT32_MIN},   // 2^31 wraps to -2^31
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"4294967295", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(num_parse(c.text), c.value);
  }
}

TEST(Decimal, FormatReturnsTheNul) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-1, "-1"},
      {7, "7"},
      {10, "10"},
      {1000000000, "1000000000"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[16];
    memset(buf, 'x', sizeof buf);
    char* end = num_format(c.value, buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(end, buf + strlen(c.text));
    EXPECT_EQ(end[1], 'x');  // nothing written past the NUL
  }
}

TEST(Decimal, ParseThenFormatNormalises) {
  const struct {
    const char* text;
    const char* normal;
  } cases[] = {{"007", "7"}, {" +12", "12"}, {"-0", "0"}, {" 067abc", "67"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[16];
    num_format(num_parse(c.text), buf);
    EXPECT_STREQ(buf, c.normal);
  }
}

}  // namespace
