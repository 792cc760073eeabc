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

// JSON string literal (with quotes) of a code page 437 byte string.
std::string json_text(const std::string& cp437);

struct Call {
  Call(Regs& regs, uint8_t n, uint16_t function = 0, uint8_t digits = 2)
      : r(regs), intno(n), fn(function), fn_digits(digits) {}

  Regs& r;
  uint8_t intno;
  uint16_t fn = 0;         // the function, as the trace names it in fn_digits hex digits
  uint8_t fn_digits = 2;   // 2 ("3B"; "00" for an interrupt of one function) or 4 ("4B00")
  bool traced = false;     // the trace is written: the fields are kept
  std::vector<std::pair<std::string, std::string>> fields;  // key, JSON value
  bool carry_result = true;  // false for services that report no success flag

  std::string fn_name() const;  // "3B", "4B00", ...
  // Trace fields, kept only for a traced call: text values are byte strings in code page 437.
  void text(const char* key, const std::string& cp437) {
    if (traced) fields.emplace_back(key, json_text(cp437));
  }
  void number(const char* key, long long v) {
    if (traced) fields.emplace_back(key, std::to_string(v));
  }
  void boolean(const char* key, bool v) {
    if (traced) fields.emplace_back(key, v ? "true" : "false");
  }
};


}  // namespace dospc
