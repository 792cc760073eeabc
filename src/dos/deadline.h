// A run's time limit as a point in time: the machine stops a guest that passes it, and a front end
// that waits for keys waits no longer.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace dospc {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline() = default;  // none
  // `seconds` from now; none for 0, less or NaN. A huge or infinite limit is held at a billion
  // seconds, so that nothing overflows.
  static Deadline after(double seconds) {
    Deadline d;
    d.set_ = seconds > 0;  // also false for NaN
    if (d.set_) d.at_ = Clock::now() + std::chrono::microseconds(uint64_t(std::min(seconds, 1e9) * 1e6));
    return d;
  }
  bool set() const { return set_; }
  bool passed() const { return set_ && Clock::now() >= at_; }
  // The time left (0 once passed); only of a deadline that is set.
  std::chrono::microseconds left() const {
    return std::max(std::chrono::duration_cast<std::chrono::microseconds>(at_ - Clock::now()),
                    std::chrono::microseconds(0));
  }

 private:
  bool set_ = false;
  Clock::time_point at_{};
};

}  // namespace dospc
