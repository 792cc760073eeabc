#include "dospc/terminal_keys.h"

#include <cstring>
#include <optional>
#include <string>

#include "pc/cp437.h"

namespace dospc {

namespace {

constexpr char kEsc = 27;
constexpr Key kEscKey{27, 0x01};
constexpr size_t kLongestSequence = 32;

// The code page 437 byte (80h-FFh) shown as a Unicode code point, or 0.
uint8_t cp437_byte_for(char32_t cp) {
  for (int b = 0x80; b <= 0xFF; ++b)
    if (cp437_codepoint(uint8_t(b)) == cp) return uint8_t(b);
  return 0;
}

// ESC [ ... ~ : the key of the first parameter.
std::optional<Key> tilde_key(int n) {
  switch (n) {
    case 1: case 7: return Key{0, scan::kHome};
    case 2: return Key{0, scan::kIns};
    case 3: return Key{0, scan::kDel};
    case 4: case 8: return Key{0, scan::kEnd};
    case 5: return Key{0, scan::kPgUp};
    case 6: return Key{0, scan::kPgDn};
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
    case 23: case 24: return function_key(n - 12);
    default: return std::nullopt;
  }
}

// The key of a final character of ESC [ or ESC O (cursor keys, Home, End, F1-F4).
std::optional<Key> final_key(char f) {
  switch (f) {
    case 'A': return Key{0, scan::kUp};
    case 'B': return Key{0, scan::kDown};
    case 'C': return Key{0, scan::kRight};
    case 'D': return Key{0, scan::kLeft};
    case 'H': return Key{0, scan::kHome};
    case 'F': return Key{0, scan::kEnd};
    case 'P': case 'Q': case 'R': case 'S': return function_key(f - 'P' + 1);
    case 'Z': return Key{0, scan::kShiftTab};
    default: return std::nullopt;
  }
}

// Alt with a character: letters give their key's scan code, the top row 78h-83h.
std::optional<Key> alt_key(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Key{0, scan_code_for(uint8_t(c | 0x20))};
  if (c >= '1' && c <= '9') return Key{0, uint8_t(0x78 + (c - '1'))};
  if (c == '0') return Key{0, 0x81};
  if (c == '-') return Key{0, 0x82};
  if (c == '=') return Key{0, 0x83};
  return std::nullopt;
}

}  // namespace

void TerminalKeys::feed(const char* data, size_t n, std::vector<Key>& out) {
  held_.append(data, n);
  while (!held_.empty() && take(false, out)) {
  }
}

void TerminalKeys::timeout(std::vector<Key>& out) {
  while (!held_.empty()) take(true, out);
}

bool TerminalKeys::take(bool final, std::vector<Key>& out) {
  const std::string& h = held_;
  auto consume = [&](size_t n, std::optional<Key> k) {
    if (k) out.push_back(*k);
    held_.erase(0, n);
    return true;
  };
  // A sequence cut short: wait for the rest, or, when nothing more comes, the ESC was the key.
  auto unfinished = [&]() { return final ? consume(1, kEscKey) : false; };

  uint8_t b = uint8_t(h[0]);
  if (b == uint8_t(kEsc)) {
    if (h.size() == 1) return unfinished();
    if (h[1] == '[') {
      if (h.size() > 2 && h[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (h.size() == 3) return unfinished();
        char f = h[3];
        return consume(4, f >= 'A' && f <= 'E' ? std::optional<Key>(function_key(f - 'A' + 1)) : std::nullopt);
      }
      size_t i = 2;
      while (i < h.size() && h[i] >= 0x30 && h[i] <= 0x3F) ++i;  // parameters
      while (i < h.size() && h[i] >= 0x20 && h[i] <= 0x2F) ++i;  // intermediates
      if (i >= h.size()) return i > kLongestSequence ? consume(1, kEscKey) : unfinished();
      char f = h[i];
      if (f < 0x40 || f > 0x7E) return consume(1, kEscKey);  // not a sequence after all
      int first = 0;
      for (size_t j = 2; j < i && h[j] >= '0' && h[j] <= '9' && first < 1000; ++j) first = first * 10 + (h[j] - '0');
      // Modifiers (ESC [ 1 ; 5 A) are dropped; unknown sequences (mouse, focus) give no key.
      return consume(i + 1, f == '~' ? tilde_key(first) : final_key(f));
    }
    if (h[1] == 'O') {
      if (h.size() == 2) return unfinished();
      if (h[2] == 'M') return consume(3, Key{13, 0x1C});  // keypad Enter
      return consume(3, final_key(h[2]));
    }
    // A terminal sends Alt with a letter or digit as ESC and the character: the PC's Alt key
    // gives the key's scan code and ASCII 0.
    if (std::optional<Key> alt = alt_key(uint8_t(h[1]))) return consume(2, alt);
    return consume(1, kEscKey);  // Esc, then whatever follows as typed
  }
  if (b < 0x80) {
    switch (b) {
      case 0x7F: return consume(1, Key{8, 0x0E});   // the terminal's Backspace
      case 0x00: return consume(1, Key{0, 0x03});   // Ctrl-2 (Ctrl-Space) as the PC gives it
      default: return consume(1, Key{b, scan_code_for(b)});
    }
  }
  // UTF-8: a code page 437 character, or nothing when the page has no such glyph.
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1 || b >= 0xF8) return consume(1, std::nullopt);  // not a lead byte
  for (size_t i = 1; i < len && i < h.size(); ++i)
    if ((uint8_t(h[i]) & 0xC0) != 0x80) return consume(i, std::nullopt);
  if (h.size() < len) return final ? consume(h.size(), std::nullopt) : false;
  char32_t cp = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (uint8_t(h[i]) & 0x3F);
  uint8_t c = cp437_byte_for(cp);
  return consume(len, c ? std::optional<Key>(Key{c, 0}) : std::nullopt);
}

}  // namespace dospc
