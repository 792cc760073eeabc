// DOS's clock: the host's local time, moved by what the programs set (Set Date, Set Time, a write
// to CLOCK$); the host's own clock is never changed. As the CLOCK$ device, a read gives the
// date and time as a ClockRecord (its first n bytes when fewer are asked for), and a write of a
// whole record sets them; a shorter write, or one that holds no time of day, is taken and sets
// nothing.
#pragma once
#include <cstdint>
#include <ctime>

#include "dos/char_device.h"

namespace dospc {

class DosClock final : public CharDevice {
 public:
  // DOS's local time now, and the hundredths of its second.
  std::tm now(int& hundredths) const;
  // Moves the clock so that it reads tm now. False when tm is no time at all.
  bool move_to(std::tm tm);

  uint16_t read(uint8_t* data, uint16_t n) override;
  uint16_t write(const uint8_t* data, uint16_t n) override;

 private:
  int64_t offset_ = 0;  // seconds by which the programs moved DOS's clock from the host's
};

}  // namespace dospc
