// The PC's clock: the timer's tick (channel 0 of the 8253 as the BIOS sets it, 1,193,182 / 65,536
// = 18.2 Hz), the BIOS's count of ticks since midnight in its data area (0040:006C, 1,573,040 a
// day, with the midnight flag at 0040:0070), and the date. Time of day is the tick count, as on a
// PC: DOS and the BIOS read it from there, and a program that sets it sets the time.
//
// The count moves on by itself, as the timer's interrupt moves it on a PC: the CPU's watchdog
// thread brings it up to date at each tick while the guest runs (so a program that waits for it
// to change sees it change), and the machine does before each service; a wait that blocks
// catches up when it returns. The count lives in guest memory: both threads change it with
// atomic operations, as the BIOS does with interrupts off.
//
// The clock starts at the host's local time and runs with the host's monotonic clock. Started at
// a time given instead (a fixed start), it runs by the machine's own work, so that a run can be
// repeated exactly: one tick for every kCallsPerTick service calls, and one for each second of
// the host's time in which the guest made no call at all (a program waiting on the tick count
// without calling anyone still sees it move).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/memory.h"

namespace dospc {

struct DateTime {
  int year = 1980, month = 1, day = 1;            // 1980-2099
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  static constexpr uint32_t kTicksPerDay = 0x1800B0;
  static constexpr uint32_t kCallsPerTick = 16;
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

  explicit Clock(Memory& mem) : mem_(mem) {}

  // Power-on: the date and the tick count from the start (the host's local time without one).
  void reset(const std::optional<DateTime>& fixed_start);
  bool fixed() const { return fixed_; }

  // The date and the time of day as DOS and the real-time clock give them.
  DateTime now() const;
  void set_date(int year, int month, int day);
  void set_time(int hour, int minute, int second, int hundredths);
  uint32_t ticks() const;
  void set_ticks(uint32_t ticks);
  // The midnight flag, cleared by reading it (INT 1Ah 00h).
  bool take_midnight();

  // What the timer's interrupt does in the BIOS (INT 08h): the count moves on; past midnight it
  // starts again from 0, the flag is set and the date is the next day's.
  void tick() { advance(1); }
  void advance(uint32_t ticks);
  // The ticks due by now that no one took yet, taken; from any thread. With bios_counts the
  // count moves on by them here (no program's INT 08h handler stands in front of the BIOS's).
  uint32_t catch_up(bool bios_counts);
  // A service call: in a fixed start, the clock's time moves on by calls.
  void service_call() { calls_.fetch_add(1, std::memory_order_relaxed); }
  // Ticks taken since the start (they change when a tick comes).
  uint64_t taken() const { return taken_.load(); }
  // Microseconds of the host's time until the next tick is due.
  uint64_t microseconds_to_next() const;
  static bool valid_date(int year, int month, int day);
  static int weekday(int year, int month, int day);  // 0 Sunday

 private:
  static constexpr uint32_t kTicksAt = 0x46C;
  static constexpr uint32_t kMidnightAt = 0x470;
  using Steady = std::chrono::steady_clock;

  std::atomic_ref<uint32_t> count_word() const;
  uint64_t due(Steady::time_point now);

  Memory& mem_;
  bool fixed_ = false;
  int year_ = 1980, month_ = 1, day_ = 1;  // the date at the start; days_ more have passed
  std::atomic<uint32_t> days_{0};
  Steady::time_point started_{};         // real time: when tick 0 of the run was due
  std::atomic<uint64_t> taken_{0};       // ticks taken since the start
  std::atomic<uint64_t> calls_{0};       // service calls since the start (a fixed start)
  std::atomic<uint64_t> quiet_ticks_{0};  // ticks for seconds without a call (a fixed start)
  std::atomic<uint64_t> calls_seen_{0};
  std::atomic<int64_t> quiet_since_{0};   // when the last second without a call began (ns)
};

}  // namespace dospc
