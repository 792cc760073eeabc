#include "dospc/screenshot.h"

#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>

#include "pc/cp437.h"

namespace dospc {

const uint32_t kCgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                  0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

constexpr int kCellWidth = 8, kCellHeight = 16;
constexpr int kCursorFirstRow = 13, kCursorLastRow = 14;

uint32_t le32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
         uint32_t(uint8_t(d[at + 3])) << 24;
}

// The whole file, gunzipped when it is gzip data (gzread passes other files through).
bool read_font_file(const std::string& path, std::string& data, std::string& error) {
  errno = 0;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno ? errno : ENOMEM);
    return false;
  }
  char buf[8192];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0 && data.size() < (1u << 22)) data.append(buf, size_t(n));
  int code = 0;
  const char* why = n < 0 ? gzerror(f, &code) : nullptr;
  if (n < 0 && code == Z_ERRNO) why = std::strerror(errno);
  gzclose(f);
  if (why) error = why;
  return !why;
}

// One UTF-8 character of a PSF2 table: its code point, or -1 for a malformed one.
long next_utf8(const std::string& d, size_t& at, size_t end) {
  uint8_t b = uint8_t(d[at++]);
  int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0) return -1;
  long cp = len == 1 ? b : b & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if (at >= end || (uint8_t(d[at]) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (uint8_t(d[at++]) & 0x3F);
  }
  return cp;
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

bool load_console_font(const std::string& path, ConsoleFont& font, std::string& error) {
  std::string d;
  if (!read_font_file(path, d, error)) {
    error = "cannot read the console font " + path + " (Debian's " + kConsoleFontPackage + " package): " + error;
    return false;
  }
  // PSF1: magic 36h 04h, mode (bit 0: 512 glyphs; bits 1-2: a Unicode table), glyph height.
  // PSF2: magic, version, header size, flags (bit 0: a Unicode table), glyph count, bytes per
  // glyph, height, width; 32-bit little-endian words.
  size_t glyph_at = 0, count = 0;
  bool psf2 = false, has_table = false;
  if (d.size() >= 4 && uint8_t(d[0]) == 0x36 && uint8_t(d[1]) == 0x04 && uint8_t(d[3]) == kCellHeight) {
    glyph_at = 4;
    count = (d[2] & 1) ? 512 : 256;
    has_table = (d[2] & 6) != 0;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572 && le32(d, 20) == kCellHeight && le32(d, 24) == kCellHeight &&
             le32(d, 28) == kCellWidth) {
    psf2 = true;
    glyph_at = le32(d, 8);
    count = le32(d, 16);
    has_table = (le32(d, 12) & 1) != 0;
  }
  if (count < 256 || count > 65536 || glyph_at > d.size() || (d.size() - glyph_at) / kCellHeight < count) {
    error = path + " is no 8x16 PSF console font of 256 glyphs or more";
    return false;
  }
  // Which glyph draws each code point: the first glyph whose table entry names it alone.
  std::map<char32_t, size_t> glyph_of;
  if (has_table) {
    size_t at = glyph_at + count * kCellHeight;
    for (size_t g = 0; g < count && at < d.size(); ++g) {
      bool sequence = false;  // combining sequences (after FFFEh or FEh) draw no single code point
      for (;;) {
        if (psf2) {
          if (at >= d.size()) break;
          uint8_t b = uint8_t(d[at]);
          if (b == 0xFF) {
            ++at;
            break;
          }
          if (b == 0xFE) {
            ++at;
            sequence = true;
            continue;
          }
          long cp = next_utf8(d, at, d.size());
          if (cp >= 0 && !sequence) glyph_of.emplace(char32_t(cp), g);
        } else {
          if (at + 2 > d.size()) {
            at = d.size();
            break;
          }
          unsigned u = uint8_t(d[at]) | unsigned(uint8_t(d[at + 1])) << 8;
          at += 2;
          if (u == 0xFFFF) break;
          if (u == 0xFFFE) sequence = true;
          else if (!sequence) glyph_of.emplace(char32_t(u), g);
        }
      }
    }
  }
  for (int b = 0; b < 256; ++b) {
    auto it = glyph_of.find(cp437_codepoint(uint8_t(b)));
    size_t g = it != glyph_of.end() ? it->second : size_t(b);
    std::memcpy(font.glyphs[b], &d[glyph_at + g * kCellHeight], kCellHeight);
  }
  return true;
}

std::string screenshot_png(const Video& v, const ConsoleFont& font) {
  constexpr int kWidth = Video::kColumns * kCellWidth, kHeight = Video::kRows * kCellHeight;
  // Rows of palette indices, each after its filter byte (0: none).
  std::string raw(size_t(kHeight) * (kWidth + 1), '\0');
  for (int r = 0; r < Video::kRows; ++r)
    for (int c = 0; c < Video::kColumns; ++c) {
      const uint8_t attr = v.attr_at(r, c), fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      const uint8_t* glyph = font.glyphs[v.char_at(r, c)];
      const bool cursor = v.cursor_visible() && v.cursor_row() == r && v.cursor_col() == c;
      for (int y = 0; y < kCellHeight; ++y) {
        uint8_t bits = glyph[y];
        if (cursor && y >= kCursorFirstRow && y <= kCursorLastRow) bits = 0xFF;
        char* px = &raw[size_t(r * kCellHeight + y) * (kWidth + 1) + 1 + size_t(c * kCellWidth)];
        for (int x = 0; x < kCellWidth; ++x) px[x] = char(bits & (0x80 >> x) ? fg : bg);
      }
    }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, kWidth);
  put_be32(ihdr, kHeight);
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette colour, deflate, no filter, no interlace
  put_chunk(png, "IHDR", ihdr);
  std::string plte;
  for (uint32_t rgb : kCgaPalette) plte += {char(rgb >> 16), char(rgb >> 8), char(rgb)};
  put_chunk(png, "PLTE", plte);
  uLongf size = compressBound(uLong(raw.size()));
  std::string idat(size, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  idat.resize(size);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace dospc
