// The interactive front end: the emulated screen drawn in the terminal, keys read from it.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keyboard.h"
#include "machine.h"
#include "video.h"

namespace dospc {

// Whether stdin and stdout are a terminal.
bool terminal_available();
// Runs the program with the screen in the terminal; restores the terminal on every way out and
// leaves the program's last screen on it.
RunResult run_interactive(Machine& m, const std::string& program, const std::string& tail);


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

// Brings a terminal from what it last showed to the screen of the machine, as escape sequences:
// only rows that changed are written (cells as UTF-8 glyphs with SGR colours), then the cursor
// is placed, or hidden when it is beyond the screen.
class ScreenPainter {
 public:
  // utf8: glyphs as UTF-8; otherwise as printable ASCII stand-ins.
  explicit ScreenPainter(bool utf8 = true) : utf8_(utf8) {}
  // The bytes to write; empty when neither the screen nor the cursor changed.
  std::string update(const Video& v);
  // The terminal was cleared: the next update writes every row.
  void invalidate();

 private:
  bool utf8_;
  std::vector<uint16_t> shown_;  // attribute << 8 | character, per cell; empty: nothing shown
  uint64_t generation_ = 0;
  int cursor_row_ = -1, cursor_col_ = -1;
  bool cursor_shown_ = false;
};

// What a terminal can show: cursor, colour and alternate-screen sequences (not with TERM unset,
// empty or "dumb"), and UTF-8 (the locale's character set: the first of LC_ALL, LC_CTYPE and
// LANG that is set names UTF-8).
struct TerminalKind {
  bool sequences = true;
  bool utf8 = true;
};
TerminalKind terminal_kind_of(const char* term, const char* lc_all, const char* lc_ctype, const char* lang);
TerminalKind terminal_kind();

// Guest bytes as a terminal of that kind shows them: glyphs as UTF-8 or ASCII stand-ins, never
// a control character.
std::string terminal_text(const std::string& cp437, bool utf8);

// The screen's rows as plain text, trailing spaces and empty rows at the bottom left out (down
// to the cursor's row when it is visible below them).
std::vector<std::string> screen_rows(const Video& v, bool utf8);

// Keys from standard input when it is a file or a pipe: its bytes as typed keys (a line's end is
// Enter), read as the program waits for them. When the input has ended and the program waits
// for a key, the machine stops and says so.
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
  TerminalKeys keys_;
  bool ended_ = false;
  bool after_cr_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  bool has_deadline_ = false;
};

// The SGR sequence for a text attribute: the 16 CGA colours as foreground, the 8 darker ones as
// background; the blink bit is ignored.
std::string sgr_for_attribute(uint8_t attr);

}  // namespace dospc
