// Screen texts written readably in the source, turned into code page 437 bytes at compile time:
//   constexpr auto kCorner = cp437<"┌──┐">;   print_text(kCorner.text);
// The bytes take exactly their characters and a NUL (a box-drawing character is three bytes of
// UTF-8 in the source, one here).
#pragma once
#include <stddef.h>

#include "platform/cp437_glyphs.h"

namespace cp437_detail {

template <size_t N>
struct Text {
  char text[N];
};

// A UTF-8 string literal as a template argument.
template <size_t N>
struct Utf8 {
  char bytes[N];
  consteval Utf8(const char (&utf8)[N]) {
    for (size_t i = 0; i < N; ++i) bytes[i] = utf8[i];
  }
};

// Not constexpr: reaching it during the compile-time conversion is a compile error.
unsigned char character_not_in_code_page_437();

consteval unsigned char byte_for(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  for (int i = 0; i < 128; ++i)
    if (kCp437Glyphs[0x80 + i] == cp) return static_cast<unsigned char>(0x80 + i);
  return character_not_in_code_page_437();
}

// Characters before the NUL: every byte but UTF-8's continuation bytes (10xxxxxx) begins one.
template <size_t N>
consteval size_t characters(const Utf8<N>& utf8) {
  size_t n = 0;
  for (size_t i = 0; i < N && utf8.bytes[i]; ++i)
    if ((static_cast<unsigned char>(utf8.bytes[i]) & 0xC0) != 0x80) ++n;
  return n;
}

template <size_t M, size_t N>
consteval Text<M> convert(const Utf8<N>& utf8) {
  Text<M> out{};
  size_t o = 0;
  for (size_t i = 0; i < N && utf8.bytes[i];) {
    unsigned char c = static_cast<unsigned char>(utf8.bytes[i]);
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = char32_t(c & 0x1F) << 6 | (static_cast<unsigned char>(utf8.bytes[i + 1]) & 0x3F);
      i += 2;
    } else {
      cp = char32_t(c & 0x0F) << 12 | char32_t(static_cast<unsigned char>(utf8.bytes[i + 1]) & 0x3F) << 6 |
           (static_cast<unsigned char>(utf8.bytes[i + 2]) & 0x3F);
      i += 3;
    }
    out.text[o++] = static_cast<char>(byte_for(cp));
  }
  return out;
}

}  // namespace cp437_detail

template <cp437_detail::Utf8 utf8>
constexpr auto cp437 = cp437_detail::convert<cp437_detail::characters(utf8) + 1>(utf8);
