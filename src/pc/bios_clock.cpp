// The BIOS's clock: the timer's tick (INT 08h, the interrupt of IRQ 0) and the time-of-day and
// real-time clock services (INT 1Ah), all over the one clock (pc/clock.h): setting the real-time
// clock sets the time DOS and the tick count give, and the other way round.
#include "pc/bios.h"

namespace dospc {
namespace {

uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }
// A BCD byte's value, or -1 when it is not one.
int from_bcd(uint8_t b) { return (b >> 4) > 9 || (b & 15) > 9 ? -1 : (b >> 4) * 10 + (b & 15); }

uint16_t timer_tick(Bios& m, Call&) {  // 08h
  m.clock.tick();
  return 0;
}

uint16_t get_tick_count(Bios& m, Call& c) {  // 00h: CX:DX ticks since midnight, AL midnight passed
  const uint32_t t = m.clock.ticks();
  c.r.set_cx(uint16_t(t >> 16));
  c.r.set_dx(uint16_t(t));
  c.r.set_al(m.clock.take_midnight() ? 1 : 0);
  return 0;
}

uint16_t set_tick_count(Bios& m, Call& c) {  // 01h: CX:DX; the midnight flag cleared
  m.clock.set_ticks(uint32_t(c.r.cx()) << 16 | c.r.dx());
  m.clock.take_midnight();
  return 0;
}

uint16_t get_rtc_time(Bios& m, Call& c) {  // 02h: CH hours, CL minutes, DH seconds (BCD), DL 0
  const DateTime t = m.clock.now();
  c.r.set_ch(bcd(t.hour));
  c.r.set_cl(bcd(t.minute));
  c.r.set_dh(bcd(t.second));
  c.r.set_dl(0);
  c.r.set_carry(false);
  return 0;
}

uint16_t set_rtc_time(Bios& m, Call& c) {  // 03h: CH, CL, DH in BCD
  const int h = from_bcd(c.r.ch()), mi = from_bcd(c.r.cl()), s = from_bcd(c.r.dh());
  if (h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60) m.clock.set_time(h, mi, s, 0);
  c.r.set_carry(false);
  return 0;
}

uint16_t get_rtc_date(Bios& m, Call& c) {  // 04h: CH century, CL year, DH month, DL day (BCD)
  const DateTime t = m.clock.now();
  c.r.set_ch(bcd(t.year / 100));
  c.r.set_cl(bcd(t.year % 100));
  c.r.set_dh(bcd(t.month));
  c.r.set_dl(bcd(t.day));
  c.r.set_carry(false);
  return 0;
}

uint16_t set_rtc_date(Bios& m, Call& c) {  // 05h: CH century, CL year, DH month, DL day (BCD)
  const int century = from_bcd(c.r.ch()), year = from_bcd(c.r.cl()), month = from_bcd(c.r.dh()),
            day = from_bcd(c.r.dl());
  if (century >= 0 && year >= 0 && Clock::valid_date(century * 100 + year, month, day))
    m.clock.set_date(century * 100 + year, month, day);
  c.r.set_carry(false);
  return 0;
}

}  // namespace

void register_time_services(BiosTable& t) {
  t.timer_tick = timer_tick;
  t.clock[0x00] = get_tick_count;
  t.clock[0x01] = set_tick_count;
  t.clock[0x02] = get_rtc_time;
  t.clock[0x03] = set_rtc_time;
  t.clock[0x04] = get_rtc_date;
  t.clock[0x05] = set_rtc_date;
}

}  // namespace dospc
