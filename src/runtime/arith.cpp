// Decimal arithmetic and comparisons on texts: target op source, both parsed on every call.
// Everything wraps in 32 bits; unsigned arithmetic keeps the wrap well defined.
#include "runtime.h"

namespace {

constexpr uint32_t kSignBit = 0x80000000u;

struct Division {
  uint32_t quotient;
  uint32_t remainder;
};

// Restoring shift-and-subtract division of magnitudes. A zero divisor yields a quotient with
// every bit set and a remainder of 0.
Division divide_magnitudes(uint32_t dividend, uint32_t divisor) {
  if (divisor == 0) return Division{0xFFFFFFFFu, 0};
  // Shift the divisor up until its top bit is set, counting the quotient bits to produce.
  uint8_t steps = 1;
  if ((divisor >> 16) == 0) {
    divisor <<= 16;
    steps = uint8_t(steps + 16);
  }
  while ((divisor & kSignBit) == 0) {
    divisor <<= 1;
    ++steps;
  }
  uint32_t quotient = 0;
  uint32_t remainder = dividend;
  for (; steps != 0; --steps) {
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    divisor >>= 1;
  }
  return Division{quotient, remainder};
}

bool negative(uint32_t v) { return (v & kSignBit) != 0; }
uint32_t magnitude(uint32_t v) { return negative(v) ? 0u - v : v; }

// The quotient is truncated toward zero and negated when exactly one operand is negative; the
// remainder takes the sign of the dividend. The most negative value divided by -1 stays itself.
Division divide(const char* target, const char* source) {
  uint32_t dividend = uint32_t(num_parse(target));
  uint32_t divisor = uint32_t(num_parse(source));
  Division d = divide_magnitudes(magnitude(dividend), magnitude(divisor));
  if (negative(dividend) != negative(divisor)) d.quotient = 0u - d.quotient;
  if (negative(dividend)) d.remainder = 0u - d.remainder;
  return d;
}

void store(char* target, uint32_t value) { num_format(int32_t(value), target); }

// target - source modulo 2^32: the comparisons decide from this alone, so a difference beyond
// the signed 32-bit range follows the wrap (3 x 2^29 counts as less than -3 x 2^29).
uint32_t difference(const char* target, const char* source) {
  return uint32_t(num_parse(target)) - uint32_t(num_parse(source));
}

void set_result(bool outcome) { result_code = outcome ? 1 : 0; }

}  // namespace

void num_add(char* target, const char* source) {
  store(target, uint32_t(num_parse(target)) + uint32_t(num_parse(source)));
}

void num_sub(char* target, const char* source) {
  store(target, uint32_t(num_parse(target)) - uint32_t(num_parse(source)));
}

void num_mul(char* target, const char* source) {
  store(target, uint32_t(num_parse(target)) * uint32_t(num_parse(source)));
}

void num_div(char* target, const char* source) { store(target, divide(target, source).quotient); }

void num_mod(char* target, const char* source) { store(target, divide(target, source).remainder); }

void num_eq(const char* target, const char* source) { set_result(difference(target, source) == 0); }

void num_gt(const char* target, const char* source) {
  uint32_t d = difference(target, source);
  set_result(!negative(d) && d != 0);
}

void num_lt(const char* target, const char* source) { set_result(negative(difference(target, source))); }

void num_ge(const char* target, const char* source) { set_result(!negative(difference(target, source))); }

void num_le(const char* target, const char* source) {
  uint32_t d = difference(target, source);
  set_result(negative(d) || d == 0);
}
