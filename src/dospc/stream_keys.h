// Keys typed from standard input when it is a file or a pipe.
#pragma once
#include <chrono>

#include "dos/deadline.h"
#include "dos/machine.h"
#include "pc/keyboard.h"

namespace dospc {

// The key a byte of a file or a pipe is: the byte as typed, as \xNN in --keys (ESC the Esc key,
// 00h Ctrl-2, 80h-FFh the code page 437 character), never part of an escape sequence.
Key stream_key(uint8_t byte);

// Keys from standard input when it is a file or a pipe: each byte one key (a line's end, LF, CR
// or CR LF, is Enter), read as the program waits for them. When the input has ended and the
// program waits for a key, the machine stops and says so.
class StreamKeys {
 public:
  StreamKeys(Machine& m, int fd) : m_(m), fd_(fd) {}
  // Hooks the keyboard up to the stream. A wait for input ends with the machine's time limit
  // (counted from now), so that an input kept open but silent cannot hold a headless run.
  void attach();

 private:
  // Reads what is there (blocking: waits for at least one byte or the end); false at the end.
  bool read_some(bool block);
  Machine& m_;
  int fd_;
  bool ended_ = false;
  bool after_cr_ = false;
  Deadline deadline_;
};

}  // namespace dospc
