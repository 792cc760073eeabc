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

void Call::text(const std::string& key, const std::string& cp437) { fields.emplace_back(key, json_text(cp437)); }
void Call::number(const std::string& key, long long v) { fields.emplace_back(key, std::to_string(v)); }
void Call::boolean(const std::string& key, bool v) { fields.emplace_back(key, v ? "true" : "false"); }

}  // namespace dospc
