#include "keyboard.h"

#include <cctype>
#include <cstdlib>

namespace dospc {

uint8_t scan_code_for(uint8_t ascii) {
  static const char* const kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* const kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static const uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  switch (ascii) {
    case 13: return 0x1C;
    case 27: return 0x01;
    case 8: return 0x0E;
    case 9: return 0x0F;
    case ' ': return 0x39;
    default: break;
  }
  if (ascii >= 1 && ascii <= 26) {  // Ctrl+letter
    return scan_code_for(uint8_t('a' + ascii - 1));
  }
  for (int row = 0; row < 4; ++row)
    for (int i = 0; kRows[row][i]; ++i)
      if (kRows[row][i] == ascii || kShifted[row][i] == ascii) return uint8_t(kFirst[row] + i);
  return 0;
}

bool parse_keys(const std::string& text, std::vector<Key>& out, std::string& error) {
  struct Named {
    const char* name;
    uint8_t scan;
  };
  static const Named kNamed[] = {
      {"F1", 0x3B},  {"F2", 0x3C},   {"F3", 0x3D},   {"F4", 0x3E},  {"F5", 0x3F},    {"F6", 0x40},
      {"F7", 0x41},  {"F8", 0x42},   {"F9", 0x43},   {"F10", 0x44}, {"F11", 0x85},   {"F12", 0x86},
      {"Up", 0x48},  {"Down", 0x50}, {"Left", 0x4B}, {"Right", 0x4D}, {"Home", 0x47}, {"End", 0x4F},
      {"PgUp", 0x49}, {"PgDn", 0x51}, {"Ins", 0x52}, {"Del", 0x53},
  };
  auto ascii = [&](uint8_t c) { out.push_back(Key{c, scan_code_for(c)}); };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) {
        error = "a backslash ends the keys";
        return false;
      }
      char e = text[++i];
      switch (e) {
        case 'r': ascii(13); break;
        case 'n': ascii(13); break;
        case 'e': ascii(27); break;
        case 't': ascii(9); break;
        case 'b': ascii(8); break;
        case '\\': ascii('\\'); break;
        case '^': ascii('^'); break;
        case '{': ascii('{'); break;
        case 'x': {
          if (i + 2 >= text.size() + 0 || !std::isxdigit(uint8_t(text[i + 1])) || !std::isxdigit(uint8_t(text[i + 2]))) {
            error = "\\x needs two hex digits";
            return false;
          }
          uint8_t v = uint8_t(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
          ascii(v);
          break;
        }
        default:
          error = std::string("unknown escape \\") + e;
          return false;
      }
    } else if (c == '^' && i + 1 < text.size() && (text[i + 1] == 'C' || text[i + 1] == 'c')) {
      out.push_back(Key{kCtrlC, 0x2E});
      ++i;
    } else if (c == '{') {
      size_t end = text.find('}', i);
      if (end == std::string::npos) {
        error = "unclosed {";
        return false;
      }
      std::string name = text.substr(i + 1, end - i - 1);
      bool found = false;
      for (const auto& n : kNamed)
        if (name == n.name) {
          out.push_back(Key{0, n.scan});
          found = true;
        }
      if (!found) {
        error = "unknown key {" + name + "}";
        return false;
      }
      i = end;
    } else {
      ascii(uint8_t(c));
    }
  }
  return true;
}

}  // namespace dospc
