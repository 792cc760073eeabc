// Screen texts written readably in the source, turned into code page 437 bytes at compile time:
//   constexpr auto kCorner = cp437("┌──┐");   print_text(kCorner.text);
#pragma once
#include <stddef.h>

#include "platform/cp437_glyphs.h"

namespace cp437_detail {

template <size_t N>
struct Text {
  char text[N];
};

// Not constexpr: reaching it during the compile-time conversion is a compile error.
unsigned char character_not_in_code_page_437();

consteval unsigned char byte_for(char32_t cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  for (int i = 0; i < 128; ++i)
    if (kCp437Glyphs[0x80 + i] == cp) return static_cast<unsigned char>(0x80 + i);
  return character_not_in_code_page_437();
}

}  // namespace cp437_detail

template <size_t N>
consteval cp437_detail::Text<N> cp437(const char (&utf8)[N]) {
  cp437_detail::Text<N> out{};
  size_t o = 0;
  for (size_t i = 0; i < N && utf8[i];) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = char32_t(c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      i += 2;
    } else {
      cp = char32_t(c & 0x0F) << 12 | char32_t(static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6 |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
      i += 3;
    }
    out.text[o++] = static_cast<char>(cp437_detail::byte_for(cp));
  }
  return out;
}
