// --screenshot: the screen as a PNG in the PC's text-mode look. The pictures are decoded here
// with zlib and looked at pixel by pixel against the console font's glyphs and CGA's colours.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "keys_support.h"
#include "dospc/screenshot.h"
#include "pc/cp437.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using dospc::ConsoleFont;

uint32_t be32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint8_t(d[at + 3]);
}

// A decoded 8-bit palette PNG: its size, its palette as 0xRRGGBB, each pixel's palette index.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;
  uint32_t rgb(int x, int y) const { return palette.at(pixels.at(size_t(y) * width + size_t(x))); }
};

::testing::AssertionResult decode_png(const std::string& png, Picture& p) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return ::testing::AssertionFailure() << "no PNG signature";
  std::string idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, len);
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4));
    if (crc != be32(png, at + 8 + len)) return ::testing::AssertionFailure() << type << ": wrong CRC";
    if (type == "IHDR") {
      p.width = be32(data, 0);
      p.height = be32(data, 4);
      if (data.substr(8) != std::string("\x08\x03\x00\x00\x00", 5)) return ::testing::AssertionFailure() << "not 8-bit palette";
    } else if (type == "PLTE") {
      for (size_t i = 0; i + 3 <= data.size(); i += 3)
        p.palette.push_back(uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]));
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + len;
  }
  std::vector<uint8_t> raw(size_t(p.height) * (p.width + 1));
  uLongf size = uLongf(raw.size());
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())) != Z_OK ||
      size != raw.size())
    return ::testing::AssertionFailure() << "IDAT does not inflate to the picture's rows";
  for (uint32_t y = 0; y < p.height; ++y) {
    if (raw[y * (p.width + 1)] != 0) return ::testing::AssertionFailure() << "row " << y << " is filtered";
    p.pixels.insert(p.pixels.end(), raw.begin() + y * (p.width + 1) + 1, raw.begin() + (y + 1) * (p.width + 1));
  }
  return ::testing::AssertionSuccess();
}

// Whether a cell shows the glyph's rows in fg on bg.
::testing::AssertionResult cell_shows(const Picture& p, int row, int col, const uint8_t* glyph, uint32_t fg, uint32_t bg) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t want = glyph[y] & (0x80 >> x) ? fg : bg, got = p.rgb(col * 8 + x, row * 16 + y);
      if (got != want)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " of cell " << row << "," << col << " is "
                                             << std::hex << got << ", not " << want;
    }
  return ::testing::AssertionSuccess();
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!dospc::load_console_font(font_, error)) GTEST_SKIP() << error;
    video_.reset();
  }
  void put(int row, int col, uint8_t ch, uint8_t attr) {
    mem_.wr8(dospc::linear(dospc::kVideoSegment, uint16_t((row * 80 + col) * 2)), ch);
    mem_.wr8(dospc::linear(dospc::kVideoSegment, uint16_t((row * 80 + col) * 2 + 1)), attr);
  }
  Picture shot() {
    Picture p;
    EXPECT_TRUE(decode_png(dospc::screenshot_png(video_, font_), p));
    return p;
  }
  ConsoleFont font_;
  dospc::Memory mem_;
  dospc::Video video_{mem_};
};

TEST_F(ScreenshotTest, AttributesAreCgaColoursAndTheBlinkBitIsIgnored) {
  const struct {
    uint8_t attr;
    uint32_t fg, bg;
  } cases[] = {
      {0x07, 0xAAAAAA, 0x000000}, {0x1F, 0xFFFFFF, 0x0000AA}, {0x4E, 0xFFFF55, 0xAA0000},
      {0x06, 0xAA5500, 0x000000},  // brown, not dark yellow
      {0x78, 0x555555, 0xAAAAAA}, {0x9E, 0xFFFF55, 0x0000AA},  // blinking: shown steady on its background
      {0xF0, 0x000000, 0xAAAAAA}, {0x2D, 0xFF55FF, 0x00AA00}, {0x3B, 0x55FFFF, 0x00AAAA},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    put(1, int(i), 'A', cases[i].attr);
    put(2, int(i), 0xDB, cases[i].attr);  // the full block: foreground only
  }
  video_.set_cursor(0xFF, 0xFF);
  Picture p = shot();
  ASSERT_EQ(p.width, 640u);
  ASSERT_EQ(p.height, 400u);
  EXPECT_EQ(p.palette, std::vector<uint32_t>(std::begin(dospc::kCgaPalette), std::end(dospc::kCgaPalette)));
  const uint8_t full[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(int(cases[i].attr));
    EXPECT_TRUE(cell_shows(p, 1, int(i), font_.glyphs['A'], cases[i].fg, cases[i].bg));
    EXPECT_TRUE(cell_shows(p, 2, int(i), full, cases[i].fg, cases[i].bg));
  }
  // The cleared screen around them: spaces, grey on black.
  EXPECT_TRUE(cell_shows(p, 24, 79, font_.glyphs[' '], 0xAAAAAA, 0x000000));
}

TEST_F(ScreenshotTest, TheCursorIsAnUnderlineInTheCellsForegroundWhileOnTheScreen) {
  put(5, 10, ' ', 0x1E);
  uint8_t underlined[16] = {};
  underlined[13] = underlined[14] = 0xFF;
  video_.set_cursor(5, 10);
  EXPECT_TRUE(cell_shows(shot(), 5, 10, underlined, 0xFFFF55, 0x0000AA));
  video_.set_cursor(25, 0);  // parked below the screen, as the installer does
  EXPECT_TRUE(cell_shows(shot(), 5, 10, font_.glyphs[' '], 0xFFFF55, 0x0000AA));
}

// The font of console-data is in code page 437 order: its Unicode table keeps every glyph in
// place, the control-code pictures (01h smiley, 0Eh notes) and the box drawing included.
TEST_F(ScreenshotTest, TheConsoleFontGivesEveryCodePage437Glyph) {
  tv4test::ProcessResult r = tv4test::shell(std::string("zcat ") + dospc::kConsoleFontPath + " | od -An -v -tx1");
  std::vector<uint8_t> file;
  for (size_t at = 0; at + 2 <= r.out.size(); ++at)
    if (std::isxdigit(uint8_t(r.out[at])) && std::isxdigit(uint8_t(r.out[at + 1]))) {
      file.push_back(uint8_t(std::stoi(r.out.substr(at, 2), nullptr, 16)));
      ++at;
    }
  ASSERT_GE(file.size(), 4u + 256 * 16);
  ASSERT_EQ(file[0], 0x36);  // PSF1, 16 pixel rows
  ASSERT_EQ(file[3], 16);
  for (int b = 1; b < 256; ++b) {
    if (b == 0x20 || b == 0xFF) continue;  // blanks; more than one glyph may draw a space
    SCOPED_TRACE(b);
    EXPECT_EQ(std::memcmp(font_.glyphs[b], &file[4 + size_t(b) * 16], 16), 0);
  }
  const uint8_t blank[16] = {};
  EXPECT_EQ(std::memcmp(font_.glyphs[0], blank, 16), 0);
}

// A PSF2 font whose glyphs are not in code page 437 order: its Unicode table puts each where it
// belongs. Glyph i draws the character of byte 255 - i; glyph 256 is a combining sequence only.
TEST(ConsoleFont, AUnicodeTablePlacesTheGlyphs) {
  keys_test::TempDir dir;
  std::string f;
  auto le32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(char(v >> (8 * i)));
  };
  le32(0x864AB572), le32(0), le32(32), le32(1), le32(257), le32(16), le32(16), le32(8);
  for (int g = 0; g < 257; ++g)
    for (int y = 0; y < 16; ++y) f.push_back(char(g == 256 ? 0xAA : y == 0 ? 255 - g : y));
  for (int g = 0; g < 256; ++g) f += dospc::cp437_glyph(uint8_t(255 - g)) + std::string("\xFF");
  f += "\xFE" "e\xCC\x81\xFF";
  const fs::path path = dir.path() / "font.psf";
  tv4test::write_file(path, f);
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(dospc::load_console_font(path.string(), font, error)) << error;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(font.glyphs[b][0], b == 0 ? 0x20 : b);  // 00h is shown as a space: 20h's glyph
    EXPECT_EQ(font.glyphs[b][1], 1);
  }
}

TEST(ConsoleFont, WhatCannotBeReadSaysWhy) {
  keys_test::TempDir dir;
  tv4test::write_file(dir.path() / "text.psf", std::string(5000, 'x'));
  tv4test::write_file(dir.path() / "short.psf", std::string("\x36\x04\x00\x10", 4) + std::string(100, '\0'));
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir.path() / "nosuch.psf.gz").string(),
       "cannot read the console font " + (dir.path() / "nosuch.psf.gz").string() +
           " (Debian's console-data package): No such file or directory"},
      {(dir.path() / "text.psf").string(), (dir.path() / "text.psf").string() + " is no 8x16 PSF console font of 256 glyphs or more"},
      {(dir.path() / "short.psf").string(), (dir.path() / "short.psf").string() + " is no 8x16 PSF console font of 256 glyphs or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ConsoleFont font;
    std::string error;
    EXPECT_FALSE(dospc::load_console_font(c.path, font, error));
    EXPECT_EQ(error, c.error);
  }
}

// The real dospc: the installer's menu as a picture, its title in grey on black.
TEST(Screenshot, DospcWritesTheFinalScreen) {
  ConsoleFont font;
  std::string error;
  if (!dospc::load_console_font(font, error)) GTEST_SKIP() << error;
  keys_test::TempDir dir;
  const fs::path png = dir.path() / "menu.png";
  tv4test::ProcessResult r = tv4test::run_dospc({"--drive", "A=" + std::string(TV4_FLOPPY_IMAGE) + ",ro", "--keys", "",
                                                 "--screenshot", png.string(), "A:\\INSTALL.COM"});
  EXPECT_EQ(r.status, 3) << r.err;  // it waits for a key
  EXPECT_EQ(r.out, "");
  Picture p;
  ASSERT_TRUE(decode_png(tv4test::slurp(png), p));
  const std::string title = "Tarnvelle 4 Windows Demo";
  for (size_t i = 0; i < title.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(cell_shows(p, 2, 19 + int(i), font.glyphs[uint8_t(title[i])], 0xAAAAAA, 0x000000));
  }
}

}  // namespace
