// Text variables: equality, copy, append, in-place substring, length.
#include "runtime.h"

namespace {

// A StringVar holds at most this many characters before its NUL.
constexpr uint16_t kMaxText = 127;

}  // namespace

bool str_equal(const char* a, const char* b) {
  // Byte by byte up to and including the NUL of a: exact, case and spaces count.
  for (uint16_t i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
}

// Copies and appends stop at 127 characters: the destination keeps 127 characters and its NUL
// rather than running past its 128 bytes.
void str_copy(char* dest, const char* src) {
  uint16_t i = 0;
  while (i < kMaxText && src[i] != 0) {
    dest[i] = src[i];
    ++i;
  }
  dest[i] = 0;
}

void str_append(char* dest, const char* src) {
  uint16_t end = 0;
  while (end < kMaxText && dest[end] != 0) ++end;
  uint16_t i = 0;
  while (end < kMaxText && src[i] != 0) dest[end++] = src[i++];
  dest[end] = 0;
}

void str_mid(char* var, const char* start, const char* length) {
  // The start is held in 8 bits: 0 and 256 skip 255 characters, 257 acts as 1.
  uint8_t skip = uint8_t(uint8_t(num_parse(start)) - 1);
  uint16_t count = uint16_t(num_parse(length));  // -1 is 65535: the whole text
  uint16_t from = 0;
  for (; skip != 0; --skip) {
    if (var[from] == 0) {
      var[0] = 0;
      return;
    }
    ++from;
  }
  uint16_t to = 0;
  while (to < count && var[from] != 0) var[to++] = var[from++];
  var[to] = 0;
}

uint16_t text_length(const char* text) {
  uint16_t n = 0;
  while (text[n] != 0 && text[n] != '\r') ++n;
  return n;
}
