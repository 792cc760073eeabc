// Takes every free handle of the running program but `spare`: opens NUL until DOS has no handle
// left, then closes the last `spare` of those again. HOARD.COM does this before it runs a program
// on the CPU; the installer scenarios do the same natively before the installer starts.
#pragma once
#include "platform/platform.h"

namespace hoard {

inline void take_handles(uint8_t spare) {
  uint16_t taken[32];
  uint8_t n = 0;
  while (n < sizeof taken / sizeof taken[0] && dos_open_file("NUL", 0, &taken[n]).ok) ++n;
  for (; spare > 0 && n > 0; --spare) dos_close_file(taken[--n]);
}

}  // namespace hoard
