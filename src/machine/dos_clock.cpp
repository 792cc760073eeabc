// DOS's clock (2Ah Get Date, 2Ch Get Time): the host's local time.
#include <sys/time.h>

#include <ctime>

#include "machine.h"

namespace dospc {
namespace {

bool now(std::tm& tm, long& usec) {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) return false;
  time_t t = tv.tv_sec;
  usec = long(tv.tv_usec);
  return localtime_r(&t, &tm) != nullptr;
}

uint16_t get_date(Machine&, Call& c) {  // 2Ah
  std::tm tm{};
  long usec = 0;
  if (!now(tm, usec)) tm = std::tm{0, 0, 0, 1, 0, 80, 2, 0, 0, 0, nullptr};  // 1-1-1980, a Tuesday
  c.r.set_cx(uint16_t(tm.tm_year + 1900));
  c.r.set_dx(uint16_t((tm.tm_mon + 1) << 8 | tm.tm_mday));
  c.r.set_al(uint8_t(tm.tm_wday));
  return 0;
}

uint16_t get_time(Machine&, Call& c) {  // 2Ch
  std::tm tm{};
  long usec = 0;
  if (!now(tm, usec)) tm = std::tm{};
  c.r.set_cx(uint16_t(tm.tm_hour << 8 | tm.tm_min));
  c.r.set_dx(uint16_t(std::min(tm.tm_sec, 59) << 8 | int(usec / 10000)));
  return 0;
}

}  // namespace

void register_clock_services(ServiceTable& t) {
  t.dos(0x2A, get_date, false);
  t.dos(0x2C, get_time, false);
}

}  // namespace dospc
