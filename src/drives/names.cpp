#include "drives/names.h"

#include <cstring>
#include <ctime>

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
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm));
}

std::string device_base(const std::string& last) {
  std::string base = last.substr(0, last.find('.'));
  if (base == "NUL" || base == "AUX" || base == "PRN" || base == "CON" || base == "CLOCK$") return base;
  return "";
}

}  // namespace dospc
