// Code page 437 glyphs as Unicode, for the screen dump, the terminal and the trace.
#pragma once
#include <cstdint>
#include <string>

namespace dospc {

// The glyph of a byte as UTF-8 (00h as a space, FFh as a no-break space).
const char* cp437_glyph(uint8_t c);
// A byte string as UTF-8: printable ASCII as itself, every other byte as its glyph.
std::string cp437_to_utf8(const std::string& bytes);
// The Unicode code point shown for a byte.
char32_t cp437_codepoint(uint8_t c);
// A printable ASCII stand-in for a byte's glyph, for terminals without UTF-8: box drawing as
// + - = |, blocks and shades as #, accented letters as their base letter.
char cp437_ascii(uint8_t c);
// A byte string as printable ASCII stand-ins.
std::string cp437_to_ascii(const std::string& bytes);

}  // namespace dospc
