// DOS's clock (2Ah Get Date, 2Bh Set Date, 2Ch Get Time, 2Dh Set Time, and the CLOCK$ device).
#include "dos/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "dos/machine.h"

namespace dospc {

namespace {

constexpr int64_t kDaySeconds = 86400;

// The days from 1 January 1980 to the date of tm (its time of day not counted).
int64_t days_since_1980(const std::tm& tm) {
  std::tm date{};
  date.tm_year = tm.tm_year;
  date.tm_mon = tm.tm_mon;
  date.tm_mday = tm.tm_mday;
  std::tm epoch{};
  epoch.tm_year = 80;
  epoch.tm_mday = 1;
  return (int64_t(timegm(&date)) - int64_t(timegm(&epoch))) / kDaySeconds;
}

}  // namespace

std::tm DosClock::now(int& hundredths) const {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t t = time_t(tv.tv_sec + offset_);
  hundredths = int(tv.tv_usec / 10000);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) tm = std::tm{0, 0, 0, 1, 0, 80, 2, 0, 0, 0, nullptr};  // 1-1-1980
  return tm;
}

bool DosClock::move_to(std::tm tm) {
  tm.tm_isdst = -1;
  const time_t target = std::mktime(&tm);
  if (target == time_t(-1)) return false;
  offset_ = int64_t(target) - int64_t(std::time(nullptr));
  return true;
}

uint16_t DosClock::read(uint8_t* data, uint16_t n) {
  int hundredths = 0;
  const std::tm tm = now(hundredths);
  ClockRecord r{};
  r.days = uint16_t(std::clamp<int64_t>(days_since_1980(tm), 0, 0xFFFF));
  r.minutes = uint8_t(tm.tm_min);
  r.hours = uint8_t(tm.tm_hour);
  r.hundredths = uint8_t(hundredths);
  r.seconds = uint8_t(std::min(tm.tm_sec, 59));
  const uint16_t got = std::min<uint16_t>(n, sizeof r);
  std::memcpy(data, &r, got);
  return got;
}

uint16_t DosClock::write(const uint8_t* data, uint16_t n) {
  ClockRecord r;
  if (n < sizeof r) return n;
  std::memcpy(&r, data, sizeof r);
  if (r.hours > 23 || r.minutes > 59 || r.seconds > 59) return n;  // no time of day: nothing is set
  std::tm date{};
  const time_t day = time_t((int64_t(3652) + r.days) * kDaySeconds);  // 1970 to 1980: 3,652 days
  if (!gmtime_r(&day, &date)) return n;
  std::tm tm{};
  tm.tm_year = date.tm_year;
  tm.tm_mon = date.tm_mon;
  tm.tm_mday = date.tm_mday;
  tm.tm_hour = r.hours;
  tm.tm_min = r.minutes;
  tm.tm_sec = r.seconds;
  move_to(tm);
  return n;
}

namespace {

DosResult<> get_date(Machine& m, Call& c) {  // 2Ah
  int cs = 0;
  std::tm tm = m.clock.now(cs);
  c.r.set_cx(uint16_t(tm.tm_year + 1900));
  c.r.set_dx(uint16_t((tm.tm_mon + 1) << 8 | tm.tm_mday));
  c.r.set_al(uint8_t(tm.tm_wday));
  return {};
}

DosResult<> set_date(Machine& m, Call& c) {  // 2Bh: AL 0 when taken, FFh when no valid date
  static const uint8_t days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned year = c.r.cx(), month = c.r.dh(), day = c.r.dl();
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  bool valid = year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] &&
               (month != 2 || day <= 28 || leap);
  int cs = 0;
  std::tm tm = m.clock.now(cs);
  tm.tm_year = int(year) - 1900;
  tm.tm_mon = int(month) - 1;
  tm.tm_mday = int(day);
  valid = valid && m.clock.move_to(tm);
  c.r.set_al(valid ? 0x00 : 0xFF);
  return {};
}

DosResult<> get_time(Machine& m, Call& c) {  // 2Ch
  int cs = 0;
  std::tm tm = m.clock.now(cs);
  c.r.set_cx(uint16_t(tm.tm_hour << 8 | tm.tm_min));
  c.r.set_dx(uint16_t(std::min(tm.tm_sec, 59) << 8 | cs));
  return {};
}

DosResult<> set_time(Machine& m, Call& c) {  // 2Dh: AL 0 when taken, FFh when no valid time
  const unsigned hour = c.r.ch(), minute = c.r.cl(), second = c.r.dh(), hundredths = c.r.dl();
  bool valid = hour < 24 && minute < 60 && second < 60 && hundredths < 100;
  int cs = 0;
  std::tm tm = m.clock.now(cs);
  tm.tm_hour = int(hour);
  tm.tm_min = int(minute);
  tm.tm_sec = int(second);
  valid = valid && m.clock.move_to(tm);
  c.r.set_al(valid ? 0x00 : 0xFF);
  return {};
}

}  // namespace

void register_clock_services(ServiceTable& t) {
  t.dos(0x2A, get_date, {.carry = false});
  t.dos(0x2B, set_date, {.carry = false});
  t.dos(0x2C, get_time, {.carry = false});
  t.dos(0x2D, set_time, {.carry = false});
}

}  // namespace dospc
