#include "pc/cp437.h"

#include "platform/cp437_glyphs.h"

namespace dospc {
namespace {

// The ASCII stand-ins: control-code glyphs (00h-1Fh) and 80h-FFh, sixteen to a string.
const char kAsciiLow[] = " oo*****#o#mfdd*><|!PS_|^v><L-^v";
const char kAsciiHigh[] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--24!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBgpSsutPTOd8pen" "=+><()/~o..vn2# ";
static_assert(sizeof kAsciiLow == 33 && sizeof kAsciiHigh == 129);

std::string encode(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(char(cp));
  } else if (cp < 0x800) {
    s.push_back(char(0xC0 | (cp >> 6)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(char(0xE0 | (cp >> 12)));
    s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(char(0x80 | (cp & 0x3F)));
  }
  return s;
}

struct Glyphs {
  std::string utf8[256];
  Glyphs() {
    for (int i = 0; i < 256; ++i) utf8[i] = encode(kCp437Glyphs[i]);
  }
};

const Glyphs& glyphs() {
  static const Glyphs g;
  return g;
}

}  // namespace

char32_t cp437_codepoint(uint8_t c) { return kCp437Glyphs[c]; }

const char* cp437_glyph(uint8_t c) { return glyphs().utf8[c].c_str(); }

char cp437_ascii(uint8_t c) {
  if (c < 0x20) return kAsciiLow[c];
  if (c < 0x7F) return char(c);
  if (c == 0x7F) return '^';
  return kAsciiHigh[c - 0x80];
}

std::string cp437_to_ascii(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out.push_back(cp437_ascii(c));
  return out;
}

std::string cp437_to_utf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F)
      out.push_back(char(c));
    else
      out += cp437_glyph(c);
  }
  return out;
}

}  // namespace dospc
