// DOS's clock: the PC's clock (pc/clock.h), whose time of day is the BIOS's tick count, as DOS
// keeps it on a PC; what the programs set (Set Date, Set Time, a write to CLOCK$) sets that
// clock, and the host's own clock is never changed. As the CLOCK$ device, a read gives the date
// and time as a ClockRecord (its first n bytes when fewer are asked for), and a write of a whole
// record sets them; a shorter write, or one that holds no time of day, is taken and sets nothing.
#pragma once
#include <cstdint>

#include "dos/char_device.h"
#include "pc/clock.h"

namespace dospc {

class DosClock final : public CharDevice {
 public:
  explicit DosClock(Clock& clock) : clock_(clock) {}

  DateTime now() const { return clock_.now(); }
  void set_date(int year, int month, int day) { clock_.set_date(year, month, day); }
  void set_time(int hour, int minute, int second, int hundredths) { clock_.set_time(hour, minute, second, hundredths); }

  uint16_t read(uint8_t* data, uint16_t n) override;
  uint16_t write(const uint8_t* data, uint16_t n) override;

 private:
  Clock& clock_;
};

}  // namespace dospc
