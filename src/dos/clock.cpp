// DOS's clock (2Ah Get Date, 2Bh Set Date, 2Ch Get Time, 2Dh Set Time): the host's local time,
// moved by what the programs set; the host's own clock is never changed.
#include <sys/time.h>

#include <ctime>

#include "dos/machine.h"

namespace dospc {
namespace {

// DOS's local time now, and the hundredths of its second.
std::tm now(const Machine& m, int& hundredths) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t t = time_t(tv.tv_sec + m.clock_offset);
  hundredths = int(tv.tv_usec / 10000);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) tm = std::tm{0, 0, 0, 1, 0, 80, 2, 0, 0, 0, nullptr};  // 1-1-1980
  return tm;
}

// Moves the clock so that it reads tm now. False when tm is no time at all.
bool move_clock_to(Machine& m, std::tm tm) {
  tm.tm_isdst = -1;
  const time_t target = std::mktime(&tm);
  if (target == time_t(-1)) return false;
  m.clock_offset = int64_t(target) - int64_t(std::time(nullptr));
  return true;
}

uint16_t get_date(Machine& m, Call& c) {  // 2Ah
  int cs = 0;
  std::tm tm = now(m, cs);
  c.r.set_cx(uint16_t(tm.tm_year + 1900));
  c.r.set_dx(uint16_t((tm.tm_mon + 1) << 8 | tm.tm_mday));
  c.r.set_al(uint8_t(tm.tm_wday));
  return 0;
}

uint16_t set_date(Machine& m, Call& c) {  // 2Bh: AL 0 when taken, FFh when no valid date
  static const uint8_t days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned year = c.r.cx(), month = c.r.dh(), day = c.r.dl();
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  bool valid = year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1] &&
               (month != 2 || day <= 28 || leap);
  int cs = 0;
  std::tm tm = now(m, cs);
  tm.tm_year = int(year) - 1900;
  tm.tm_mon = int(month) - 1;
  tm.tm_mday = int(day);
  valid = valid && move_clock_to(m, tm);
  c.r.set_al(valid ? 0x00 : 0xFF);
  return 0;
}

uint16_t get_time(Machine& m, Call& c) {  // 2Ch
  int cs = 0;
  std::tm tm = now(m, cs);
  c.r.set_cx(uint16_t(tm.tm_hour << 8 | tm.tm_min));
  c.r.set_dx(uint16_t(std::min(tm.tm_sec, 59) << 8 | cs));
  return 0;
}

uint16_t set_time(Machine& m, Call& c) {  // 2Dh: AL 0 when taken, FFh when no valid time
  const unsigned hour = c.r.ch(), minute = c.r.cl(), second = c.r.dh(), hundredths = c.r.dl();
  bool valid = hour < 24 && minute < 60 && second < 60 && hundredths < 100;
  int cs = 0;
  std::tm tm = now(m, cs);
  tm.tm_hour = int(hour);
  tm.tm_min = int(minute);
  tm.tm_sec = int(second);
  valid = valid && move_clock_to(m, tm);
  c.r.set_al(valid ? 0x00 : 0xFF);
  return 0;
}

}  // namespace

void register_clock_services(ServiceTable& t) {
  t.dos(0x2A, get_date, false);
  t.dos(0x2B, set_date, false);
  t.dos(0x2C, get_time, false);
  t.dos(0x2D, set_time, false);
}

}  // namespace dospc
