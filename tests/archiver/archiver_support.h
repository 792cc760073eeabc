// Helpers shared by the archiver's tests.
#pragma once
#include <cstdint>
#include <cstring>

// A small deterministic generator for test data.
inline uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
