// --screenshot: the emulated screen as a PNG picture in the PC's own text-mode look, 8x16 cells
// of a console font's code page 437 glyphs in the 16 colours of the attribute bytes.
#pragma once
#include <cstdint>
#include <string>

#include "pc/video.h"

namespace dospc {

// Where the font is read from, at run time: Debian's console-data package ships it.
constexpr const char* kConsoleFontPath = "/usr/share/consolefonts/default8x16.psf.gz";
constexpr const char* kConsoleFontPackage = "console-data";

// 256 glyphs of 8x16 pixels in code page 437 order; a row's leftmost pixel is its top bit.
struct ConsoleFont {
  uint8_t glyphs[256][16] = {};
};

// Reads an 8x16 PSF font (version 1 or 2, gzip-compressed or not). Its Unicode table, when it
// has one, places each glyph at the code page 437 byte whose glyph it draws; a byte the table
// does not cover keeps the glyph at its own position. False, with the reason, when the file
// cannot be read or is no 8x16 PSF font.
bool load_console_font(const std::string& path, ConsoleFont& font, std::string& error);
inline bool load_console_font(ConsoleFont& font, std::string& error) {
  return load_console_font(kConsoleFontPath, font, error);
}

// The 16 colours of an attribute's nibble (CGA's, brown included) as 0xRRGGBB.
extern const uint32_t kCgaPalette[16];

// The screen as a 640x400 PNG: each cell's glyph in the attribute's foreground colour (low
// nibble) on its background (bits 4-6; the blink bit is ignored, as in the terminal), and the
// cursor, while it is on the screen, as an underline (the cell's pixel rows 13 and 14) in the
// cell's foreground colour.
std::string screenshot_png(const Video& v, const ConsoleFont& font);

}  // namespace dospc
