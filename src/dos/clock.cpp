// DOS's clock (2Ah Get Date, 2Bh Set Date, 2Ch Get Time, 2Dh Set Time, and the CLOCK$ device).
#include "dos/clock.h"

#include <algorithm>
#include <cstring>

#include "dos/machine.h"

namespace dospc {

namespace {

bool leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// The days from 1 January 1980 to a date, and back.
int days_since_1980(int year, int month, int day) {
  int days = day - 1;
  for (int y = 1980; y < year; ++y) days += leap(y) ? 366 : 365;
  for (int mo = 1; mo < month; ++mo) days += days_in(year, mo);
  return days;
}

void date_of(int days, int& year, int& month, int& day) {
  year = 1980;
  while (days >= (leap(year) ? 366 : 365)) days -= leap(year++) ? 366 : 365;
  month = 1;
  while (days >= days_in(year, month)) days -= days_in(year, month++);
  day = days + 1;
}

}  // namespace

uint16_t DosClock::read(uint8_t* data, uint16_t n) {
  const DateTime t = now();
  ClockRecord r{};
  r.days = uint16_t(days_since_1980(t.year, t.month, t.day));
  r.minutes = uint8_t(t.minute);
  r.hours = uint8_t(t.hour);
  r.hundredths = uint8_t(t.hundredths);
  r.seconds = uint8_t(t.second);
  const uint16_t got = std::min<uint16_t>(n, sizeof r);
  std::memcpy(data, &r, got);
  return got;
}

uint16_t DosClock::write(const uint8_t* data, uint16_t n) {
  ClockRecord r;
  if (n < sizeof r) return n;
  std::memcpy(&r, data, sizeof r);
  if (r.hours > 23 || r.minutes > 59 || r.seconds > 59) return n;  // no time of day: nothing is set
  int year = 0, month = 0, day = 0;
  date_of(r.days, year, month, day);
  if (!Clock::valid_date(year, month, day)) return n;
  set_date(year, month, day);
  set_time(r.hours, r.minutes, r.seconds, std::min<int>(r.hundredths, 99));
  return n;
}

namespace {

DosResult<> get_date(Machine& m, Call& c) {  // 2Ah: CX year, DH month, DL day, AL day of the week
  const DateTime t = m.clock.now();
  c.r.set_cx(uint16_t(t.year));
  c.r.set_dx(uint16_t(t.month << 8 | t.day));
  c.r.set_al(uint8_t(Clock::weekday(t.year, t.month, t.day)));
  return {};
}

DosResult<> set_date(Machine& m, Call& c) {  // 2Bh: AL 0 when taken, FFh when no valid date
  const int year = c.r.cx(), month = c.r.dh(), day = c.r.dl();
  const bool valid = Clock::valid_date(year, month, day);
  if (valid) m.clock.set_date(year, month, day);
  c.r.set_al(valid ? 0x00 : 0xFF);
  return {};
}

DosResult<> get_time(Machine& m, Call& c) {  // 2Ch: CH hour, CL minute, DH second, DL hundredths
  const DateTime t = m.clock.now();
  c.r.set_cx(uint16_t(t.hour << 8 | t.minute));
  c.r.set_dx(uint16_t(t.second << 8 | t.hundredths));
  return {};
}

DosResult<> set_time(Machine& m, Call& c) {  // 2Dh: AL 0 when taken, FFh when no valid time
  const unsigned hour = c.r.ch(), minute = c.r.cl(), second = c.r.dh(), hundredths = c.r.dl();
  const bool valid = hour < 24 && minute < 60 && second < 60 && hundredths < 100;
  if (valid) m.clock.set_time(int(hour), int(minute), int(second), int(hundredths));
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
