// A character device's driver, as the file system's handles reach it (CON, CLOCK$): bytes in and
// out, no position, no failure.
#pragma once
#include <cstdint>

namespace dospc {

class CharDevice {
 public:
  virtual ~CharDevice() = default;
  // Up to n bytes into data: how many (0: the end of the file).
  virtual uint16_t read(uint8_t* data, uint16_t n) = 0;
  // n bytes from data: how many the device took.
  virtual uint16_t write(const uint8_t* data, uint16_t n) = 0;
};

}  // namespace dospc
