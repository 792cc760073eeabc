#include "pc/call.h"

#include <cstdio>

#include "pc/cp437.h"

namespace dospc {

std::string json_text(const std::string& cp437) {
  std::string out = "\"";
  for (unsigned char c : cp437) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", c);
      out += esc;
    } else if (c < 0x7F) {
      out += char(c);
    } else {
      out += cp437_glyph(c);
    }
  }
  return out + "\"";
}

std::string Call::fn_name() const {
  std::string name(fn_digits, '0');
  unsigned v = fn;
  for (size_t i = name.size(); i-- > 0; v >>= 4) name[i] = "0123456789ABCDEF"[v & 15];
  return name;
}

}  // namespace dospc
