// Decimal text conversion between NUL-terminated text and signed 32-bit values.
#include "runtime.h"

int32_t num_parse(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;  // spaces only; a tab is not skipped
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  uint32_t value = 0;  // unsigned, so that overflow wraps silently
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + uint32_t(*p - '0');
    ++p;
  }
  if (negative) value = 0u - value;
  return int32_t(value);
}

char* num_format(int32_t value, char* dest) {
  uint32_t magnitude = uint32_t(value);
  if (magnitude & 0x80000000u) {
    *dest++ = '-';
    magnitude = 0u - magnitude;  // -2^31 stays 2^31 as an unsigned magnitude
  }
  // Digits by repeated subtraction, never by a 32-bit division.
  static constexpr uint32_t kPowers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                         10000u,      1000u,      100u,      10u};
  bool started = false;
  for (uint32_t power : kPowers) {
    char digit = '0';
    while (magnitude >= power) {
      magnitude -= power;
      ++digit;
    }
    if (digit != '0' || started) {
      *dest++ = digit;
      started = true;
    }
  }
  *dest++ = char('0' + magnitude);
  *dest = 0;
  return dest;
}
