#include "drives/names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/cp437_glyphs.h"

namespace dospc {

bool dos_name_char(uint8_t c) { return c >= 0x80 || (c > 0x20 && !std::strchr("\"*+,./:;<=>?[\\]|", c)); }

std::string upper_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return s;
}

bool dos_name(const std::string& text, std::string& canonical) {
  size_t dot = text.find('.');
  std::string name = text.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (name.empty() || name.size() > 8 || ext.size() > 3) return false;
  for (char ch : name + ext)
    if (!dos_name_char(uint8_t(ch))) return false;
  canonical = ext.empty() ? name : name + "." + ext;
  return true;
}

std::string fcb_name(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return base + ext;
}

std::string device_base(const std::string& last) {
  std::string base = last.substr(0, last.find('.'));
  static const char* const kDevices[] = {"NUL",  "AUX",  "PRN",  "CON",  "CLOCK$", "COM1",
                                         "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};
  for (const char* d : kDevices)
    if (base == d) return base;
  return "";
}

// --- host names ---

namespace {

// The byte of code page 437 whose glyph is c, for the glyphs of 80h-FFh; 0 for none.
uint8_t cp437_byte(char32_t c) {
  static const auto table = [] {
    std::array<std::pair<char32_t, uint8_t>, 128> t{};
    for (int b = 0x80; b <= 0xFF; ++b) t[size_t(b - 0x80)] = {kCp437Glyphs[b], uint8_t(b)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, uint8_t>{c, 0});
  return it != table.end() && it->first == c ? it->second : 0;
}

// The next character of UTF-8 text at i (i moves past it): false for a byte sequence that is no
// UTF-8 (i then moves one byte).
bool next_utf8(const std::string& s, size_t& i, char32_t& out) {
  const uint8_t b = uint8_t(s[i]);
  if (b < 0x80) {
    out = b;
    ++i;
    return true;
  }
  const size_t n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
  if (n == 0 || i + n >= s.size()) {
    ++i;
    return false;
  }
  char32_t c = b & (0x3F >> n);
  for (size_t k = 1; k <= n; ++k) {
    const uint8_t cont = uint8_t(s[i + k]);
    if ((cont & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    c = c << 6 | (cont & 0x3F);
  }
  static const char32_t least[4] = {0, 0x80, 0x800, 0x10000};  // shorter forms are no UTF-8
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += n + 1;
  out = c;
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The host name in code page 437 with "_" for what it cannot spell.
std::string cp437_or_underscores(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size();) {
    char32_t c = 0;
    const bool valid = next_utf8(host, i, c);
    const uint8_t b = !valid ? 0 : c < 0x80 ? uint8_t(c) : cp437_byte(c);
    out += b ? char(b) : '_';
  }
  return out;
}

}  // namespace

std::optional<std::string> cp437_of_host(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size();) {
    char32_t c = 0;
    if (!next_utf8(host, i, c)) return std::nullopt;
    const uint8_t b = c < 0x80 ? uint8_t(c) : cp437_byte(c);
    if (b == 0) return std::nullopt;
    out += char(b);
  }
  return out;
}

std::string host_of_dos(const std::string& dos) {
  std::string out;
  for (char ch : dos) append_utf8(out, uint8_t(ch) < 0x80 ? char32_t(uint8_t(ch)) : kCp437Glyphs[uint8_t(ch)]);
  return out;
}

std::string fitting_name(const std::string& host) {
  const std::optional<std::string> spelt = cp437_of_host(host);
  if (!spelt) return "";
  const std::string up = upper_ascii(*spelt);
  std::string name;
  if (!dos_name(up, name) || name != up || !device_base(name).empty()) return "";
  return name;
}

AliasStem alias_stem(const std::string& host) {
  std::string s = upper_ascii(cp437_or_underscores(host));
  std::erase(s, ' ');
  s.erase(0, s.find_first_not_of('.'));
  const size_t dot = s.rfind('.');
  AliasStem stem;
  stem.base = s.substr(0, dot);
  if (dot != std::string::npos) stem.ext = s.substr(dot + 1, 3);
  std::erase(stem.base, '.');
  for (std::string* part : {&stem.base, &stem.ext})
    for (char& ch : *part)
      if (!dos_name_char(uint8_t(ch))) ch = '_';
  if (stem.base.empty()) stem.base = "_";
  return stem;
}

std::string alias_name(const AliasStem& stem, uint32_t n) {
  const std::string tail = "~" + std::to_string(n);
  if (tail.size() > 8) return "";
  std::string name = stem.base.substr(0, 8 - tail.size()) + tail;
  return stem.ext.empty() ? name : name + "." + stem.ext;
}

// --- dates and times ---

void dos_time_of(int64_t host_seconds, uint16_t& time, uint16_t& date) {
  std::time_t t = std::time_t(host_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (year > 2107) {
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    return;
  }
  date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t host_time_of(uint16_t time, uint16_t date) {
  std::tm tm{};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  // The local time's offset from UTC at that moment, found with localtime_r (mktime would look
  // at the zone's file again on every call): once from the time read as UTC, once more from the
  // result, for a moment just across a change of offset.
  const int64_t as_utc = int64_t(timegm(&tm));
  auto offset_at = [](int64_t t) {
    std::time_t tt = std::time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    return int64_t(local.tm_gmtoff);
  };
  int64_t t = as_utc - offset_at(as_utc);
  return as_utc - offset_at(t);
}

}  // namespace dospc
