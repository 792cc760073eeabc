// Decimal arithmetic and comparisons: target op source, wrapping in 32 bits.
#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"

namespace {

using Operation = void (*)(char*, const char*);

TEST(Arith, Operations) {
  const struct {
    const char* name;
    Operation op;
    const char* target;
    const char* source;
    const char* result;
  } cases[] = {
      {"sub", num_sub, "99", "32", "67"},
      {"sub", num_sub, "67", "66", "1"},
      {"sub", num_sub, "-2147483648", "1", "2147483647"},  // wraps
      {"add", num_add, " 067abc", "0", "67"},               // rewritten in normal form
      {"add", num_add, "2147483647", "1", "-2147483648"},
      {"add", num_add, "-5", "+3", "-2"},
      {"mul", num_mul, "6", "-7", "-42"},
      {"mul", num_mul, "65536", "65536", "0"},              // low 32 bits of the product
      {"mul", num_mul, "100000", "100000", "1410065408"},
      {"div", num_div, "7", "2", "3"},
      {"div", num_div, "7", "-2", "-3"},
      {"div", num_div, "-7", "2", "-3"},
      {"div", num_div, "-7", "-2", "3"},
      {"div", num_div, "1", "-2", "0"},
      {"div", num_div, "7", "0", "-1"},
      {"div", num_div, "0", "0", "-1"},
      {"div", num_div, "-7", "0", "1"},
      {"div", num_div, "-2147483648", "-1", "-2147483648"},
      {"div", num_div, "-2147483648", "1", "-2147483648"},
      {"div", num_div, "2147483647", "2147483647", "1"},
      {"div", num_div, "2147483647", "-2147483648", "0"},
      {"div", num_div, "-2147483648", "-2147483648", "1"},
      {"div", num_div, "4000000000", "3", "-98322432"},     // -294967296 / 3
      {"div", num_div, "10240000", "65536", "156"},         // a divisor with a high half
      {"div", num_div, "2200000", "7", "314285"},
      {"div", num_div, "2147483647", "65535", "32768"},
      {"mod", num_mod, "7", "2", "1"},
      {"mod", num_mod, "7", "-2", "1"},
      {"mod", num_mod, "-7", "2", "-1"},
      {"mod", num_mod, "-7", "-2", "-1"},
      {"mod", num_mod, "7", "0", "0"},
      {"mod", num_mod, "-7", "0", "0"},
      {"mod", num_mod, "-2147483648", "-1", "0"},
      {"mod", num_mod, "2147483647", "65535", "32767"},
      {"mod", num_mod, "10240000", "65536", "16384"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.target + " by " + c.source);
    StringVar target;
    str_copy(target, c.target);
    c.op(target, c.source);
    EXPECT_STREQ(target, c.result);
  }
}

// Division against the machine's own arithmetic over a spread of magnitudes.
TEST(Arith, DivisionMatchesTruncatedDivision) {
  const int32_t values[] = {1, 2, 3, 7, 10, 255, 256, 65535, 65536, 65537, 1000003, 0x7FFF0000, INT32_MAX,
                            -1, -2, -3, -7, -10, -65536, -65537, -1000003, INT32_MIN + 1};
  for (int32_t a : values) {
    for (int32_t b : values) {
      SCOPED_TRACE(std::to_string(a) + " by " + std::to_string(b));
      StringVar target, source, expected;
      num_format(a, target);
      num_format(b, source);
      StringVar remainder;
      str_copy(remainder, target);
      num_div(target, source);
      num_mod(remainder, source);
      num_format(a / b, expected);
      EXPECT_STREQ(target, expected);
      num_format(a % b, expected);
      EXPECT_STREQ(remainder, expected);
    }
  }
}

TEST(Arith, Comparisons) {
  const struct {
    const char* target;
    const char* source;
    uint16_t eq, gt, lt, ge, le;
  } cases[] = {
      {"2200000", "2200000", 1, 0, 0, 1, 1},
      {"2200001", "2200000", 0, 1, 0, 1, 0},
      {"2199999", "2200000", 0, 0, 1, 0, 1},
      {"067", "67", 1, 0, 0, 1, 1},
      {" +67abc", "67", 1, 0, 0, 1, 1},
      {"-1", "0", 0, 0, 1, 0, 1},
      {"123", "122", 0, 1, 0, 1, 0},
      {"15104", "122", 0, 1, 0, 1, 0},              // F1 is above every letter
      {"", "0", 1, 0, 0, 1, 1},
      // 3 x 2^29 against -3 x 2^29: the wrapped difference has bit 31 set, so "less".
      {"1610612736", "-1610612736", 0, 0, 1, 0, 1},
      {"-2147483648", "2147483647", 0, 1, 0, 1, 0},  // difference 1 after the wrap
  };
  const struct {
    const char* name;
    void (*op)(const char*, const char*);
  } ops[] = {{"eq", num_eq}, {"gt", num_gt}, {"lt", num_lt}, {"ge", num_ge}, {"le", num_le}};
  for (const auto& c : cases) {
    const uint16_t expected[] = {c.eq, c.gt, c.lt, c.ge, c.le};
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(std::string(c.target) + " " + ops[i].name + " " + c.source);
      StringVar target, source;
      str_copy(target, c.target);
      str_copy(source, c.source);
      result_code = 7;
      ops[i].op(target, source);
      EXPECT_EQ(result_code, expected[i]);
      EXPECT_STREQ(target, c.target);  // comparisons leave both texts unchanged
      EXPECT_STREQ(source, c.source);
    }
  }
}

}  // namespace
