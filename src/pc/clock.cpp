#include "pc/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <ctime>

namespace dospc {
namespace {

constexpr uint64_t kHundredthsPerDay = 24ull * 3600 * 100;

int days_in(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : days[month - 1];
}

// Hundredths of a second since midnight and ticks, as the timer's rate converts them: a time set
// is the first tick at or after it, so that it reads back as itself.
uint32_t ticks_of(uint64_t hundredths) { return uint32_t((hundredths * 1193182 + 6553599) / 6553600); }
uint64_t hundredths_of(uint32_t ticks) { return uint64_t(ticks) * 6553600 / 1193182; }

}  // namespace

bool Clock::valid_date(int year, int month, int day) {
  return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= days_in(year, month);
}

int Clock::weekday(int year, int month, int day) {
  // Zeller's congruence, from Saturday; then counted from Sunday.
  if (month < 3) {
    month += 12;
    --year;
  }
  const int h = (day + 13 * (month + 1) / 5 + year + year / 4 - year / 100 + year / 400) % 7;
  return (h + 6) % 7;
}

void Clock::reset(const std::optional<DateTime>& fixed_start) {
  DateTime start;
  fixed_ = fixed_start.has_value();
  if (fixed_) {
    start = *fixed_start;
  } else {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const time_t t = tv.tv_sec;
    std::tm tm{};
    if (localtime_r(&t, &tm)) {
      start = DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       std::min(tm.tm_sec, 59), int(tv.tv_usec / 10000)};
    }
    if (!valid_date(start.year, start.month, start.day)) start = DateTime{};  // DOS knows 1980 to 2099 only
  }
  set_date(start.year, start.month, start.day);
  set_time(start.hour, start.minute, start.second, start.hundredths);
  take_midnight();
  started_ = Steady::now();
  taken_ = calls_ = calls_seen_ = quiet_ticks_ = 0;
  quiet_since_ = started_.time_since_epoch().count();
}

std::atomic_ref<uint32_t> Clock::count_word() const {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(mem_.data() + kTicksAt));
}

uint32_t Clock::ticks() const { return count_word().load(); }

DateTime Clock::now() const {
  DateTime d{year_, month_, day_};
  for (uint32_t n = days_.load(); n > 0; --n) {
    if (++d.day > days_in(d.year, d.month)) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        if (d.year < 2099) ++d.year;
      }
    }
  }
  uint64_t h = std::min(hundredths_of(ticks()), kHundredthsPerDay - 1);
  d.hundredths = int(h % 100);
  h /= 100;
  d.second = int(h % 60);
  d.minute = int(h / 60 % 60);
  d.hour = int(h / 3600);
  return d;
}

void Clock::set_date(int year, int month, int day) {
  year_ = year;
  month_ = month;
  day_ = day;
  days_ = 0;
}

void Clock::set_time(int hour, int minute, int second, int hundredths) {
  set_ticks(ticks_of(((uint64_t(hour) * 60 + uint64_t(minute)) * 60 + uint64_t(second)) * 100 + uint64_t(hundredths)));
}

void Clock::set_ticks(uint32_t ticks) { count_word().store(std::min(ticks, kTicksPerDay - 1)); }

bool Clock::take_midnight() {
  return std::atomic_ref<uint8_t>(*(mem_.data() + kMidnightAt)).exchange(0) != 0;
}

void Clock::advance(uint32_t n) {
  std::atomic_ref<uint32_t> word = count_word();
  uint32_t old = word.load(), next = 0, days = 0;
  do {
    uint64_t t = uint64_t(old) + n;
    days = uint32_t(t / kTicksPerDay);
    next = uint32_t(t % kTicksPerDay);
  } while (!word.compare_exchange_weak(old, next));
  if (days) {
    std::atomic_ref<uint8_t>(*(mem_.data() + kMidnightAt)).store(1);
    days_ += days;
  }
}

uint64_t Clock::due(Steady::time_point now) {
  if (!fixed_) return uint64_t(std::chrono::duration<double>(now - started_).count() * kTicksPerSecond);
  const int64_t ns = now.time_since_epoch().count();
  const uint64_t calls = calls_.load();
  uint64_t seen = calls_seen_.load();
  int64_t quiet = quiet_since_.load();
  if (calls != seen) {
    if (calls_seen_.compare_exchange_strong(seen, calls)) quiet_since_ = ns;
  } else if (ns - quiet >= 1000000000 && quiet_since_.compare_exchange_strong(quiet, ns)) {
    ++quiet_ticks_;
  }
  return calls / kCallsPerTick + quiet_ticks_.load();
}

uint32_t Clock::catch_up(bool bios_counts) {
  const uint64_t d = due(Steady::now());
  uint64_t t = taken_.load();
  while (d > t) {
    if (taken_.compare_exchange_weak(t, d)) {
      const uint32_t n = uint32_t(std::min<uint64_t>(d - t, kTicksPerDay));
      if (bios_counts) advance(n);
      return n;
    }
  }
  return 0;
}

uint64_t Clock::microseconds_to_next() const {
  const Steady::time_point now = Steady::now();
  int64_t us = 0;
  if (fixed_) {
    us = (quiet_since_.load() + 1000000000 - now.time_since_epoch().count()) / 1000;
  } else {
    const auto next = started_ + std::chrono::duration_cast<Steady::duration>(
                                     std::chrono::duration<double>(double(taken_.load() + 1) / kTicksPerSecond));
    us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
  }
  return us > 1 ? uint64_t(us) : 1;
}

}  // namespace dospc
