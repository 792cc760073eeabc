// The video BIOS: an 80x25 colour text screen in guest memory at B800:0000, the cursor and the
// mode in the BIOS data area, and teletype output with the BIOS's control characters.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "pc/memory.h"

namespace dospc {

class Video {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr uint8_t kAttribute = 0x07;

  explicit Video(Memory& mem) : mem_(mem) {}

  // Power-on state: mode 3, a clear screen, the cursor at the top left.
  void reset();

  void set_mode(uint8_t mode);
  uint8_t mode() const;
  void set_cursor(uint8_t row, uint8_t col);
  uint8_t cursor_row() const;
  uint8_t cursor_col() const;
  // The cursor shows only while it is on the screen.
  bool cursor_visible() const { return cursor_row() < kRows && cursor_col() < kColumns; }
  // Teletype output at the cursor: bell, backspace, line feed and carriage return act as
  // controls; other characters are written and the cursor advances, wrapping at column 80 and
  // scrolling at the bottom.
  void teletype(uint8_t c);

  uint8_t char_at(int row, int col) const;
  uint8_t attr_at(int row, int col) const;
  // Bumped whenever the screen or the cursor changes, so a front end can redraw lazily.
  uint64_t generation() const { return generation_; }
  int bells() const { return bells_; }

  // The screen as the --screen file shows it: 25 UTF-8 lines without trailing spaces, then
  // "cursor ROW COL".
  std::string dump() const;

  // Told of each character given to teletype (before it acts), of the program placing the
  // cursor (set_cursor), and of each clear of the whole screen (a mode set).
  std::function<void(uint8_t)> on_teletype;
  std::function<void(uint8_t row, uint8_t col)> on_cursor_set;
  std::function<void()> on_clear;

 private:
  void place(uint8_t row, uint8_t col);
  uint32_t cell(int row, int col) const { return linear(kVideoSegment, uint16_t((row * kColumns + col) * 2)); }
  void scroll_up();
  void clear();

  Memory& mem_;
  uint64_t generation_ = 0;
  int bells_ = 0;
};

}  // namespace dospc
