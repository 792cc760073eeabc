// DOS's clock (2Ah Get Date, 2Bh Set Date, 2Ch Get Time, 2Dh Set Time): the PC's clock (pc/clock.h),
// whose time of day is the BIOS's tick count, as DOS keeps it on a PC; setting them sets that
// clock. The host's own clock is never changed.
#include "dos/machine.h"

namespace dospc {
namespace {

uint16_t get_date(Machine& m, Call& c) {  // 2Ah: CX year, DH month, DL day, AL day of the week
  const DateTime t = m.clock.now();
  c.r.set_cx(uint16_t(t.year));
  c.r.set_dx(uint16_t(t.month << 8 | t.day));
  c.r.set_al(uint8_t(Clock::weekday(t.year, t.month, t.day)));
  return 0;
}

uint16_t set_date(Machine& m, Call& c) {  // 2Bh: AL 0 when taken, FFh when no valid date
  const int year = c.r.cx(), month = c.r.dh(), day = c.r.dl();
  const bool valid = Clock::valid_date(year, month, day);
  if (valid) m.clock.set_date(year, month, day);
  c.r.set_al(valid ? 0x00 : 0xFF);
  return 0;
}

uint16_t get_time(Machine& m, Call& c) {  // 2Ch: CH hour, CL minute, DH second, DL hundredths
  const DateTime t = m.clock.now();
  c.r.set_cx(uint16_t(t.hour << 8 | t.minute));
  c.r.set_dx(uint16_t(t.second << 8 | t.hundredths));
  return 0;
}

uint16_t set_time(Machine& m, Call& c) {  // 2Dh: AL 0 when taken, FFh when no valid time
  const unsigned hour = c.r.ch(), minute = c.r.cl(), second = c.r.dh(), hundredths = c.r.dl();
  const bool valid = hour < 24 && minute < 60 && second < 60 && hundredths < 100;
  if (valid) m.clock.set_time(int(hour), int(minute), int(second), int(hundredths));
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
