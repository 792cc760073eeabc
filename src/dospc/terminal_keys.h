// Keys from the bytes a terminal sends.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace dospc {

// Turns the bytes a terminal sends in raw mode into PC keys: control characters, UTF-8 text as
// code page 437, and the escape sequences of function, cursor and editing keys. A lone ESC may
// still be the start of a sequence, so it is held until more bytes come or the caller decides
// that the terminal has sent all (timeout()).
class TerminalKeys {
 public:
  void feed(const char* data, size_t n, std::vector<Key>& out);
  // Bytes are held that may still become a longer sequence.
  bool holding() const { return !held_.empty(); }
  // Nothing more came in time: what is held is taken as typed (an ESC is the Esc key).
  void timeout(std::vector<Key>& out);

 private:
  // Decodes one key at the front of held_; false when more bytes are needed and !final.
  bool take(bool final, std::vector<Key>& out);
  std::string held_;
};

}  // namespace dospc
