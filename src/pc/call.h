// A service call as the PC's BIOS and our DOS see it: the registers, the interrupt, and the
// fields it adds to its trace line. One small function per interrupt function serves a call (a
// DOS service answers success or DOS's error) and the dispatcher writes the trace line in one
// place.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/memory.h"

namespace dospc {

struct Call {
  Regs& r;
  uint8_t intno;
  std::string fn;  // function as the trace names it: "3B", "4B00", ...
  std::vector<std::pair<std::string, std::string>> fields;  // key, JSON value
  bool carry_result = true;  // false for services that report no success flag

  // Trace fields: text values are byte strings in code page 437.
  void text(const std::string& key, const std::string& cp437);
  void number(const std::string& key, long long v);
  void boolean(const std::string& key, bool v);
};

// JSON string literal (with quotes) of a code page 437 byte string.
std::string json_text(const std::string& cp437);

}  // namespace dospc
