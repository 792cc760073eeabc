// The video BIOS's screen: 80x25 colour text in guest memory at B800:0000, eight pages of 4 KiB,
// the state in the BIOS data area (mode, columns, page size and offset, a cursor for each page,
// the cursor's shape, the active page, the CRT controller's port, rows), and teletype output with
// the BIOS's control characters. What shows is the active page.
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
  static constexpr int kPages = 8;
  static constexpr uint16_t kPageSize = 0x1000;
  static constexpr uint8_t kAttribute = 0x07;

  explicit Video(Memory& mem) : mem_(mem) {}

  // Power-on: mode 3, a clear screen, the cursor at the top left of page 0.
  void reset();

  // Set Video Mode: the data area as the mode sets it, page 0 active, every cursor at the top
  // left, the pages cleared unless bit 7 of the mode asks to keep them.
  void set_mode(uint8_t mode);
  uint8_t mode() const;
  uint8_t active_page() const;
  void set_active_page(uint8_t page);
  // The active page's cursor.
  void set_cursor(uint8_t row, uint8_t col) { set_cursor(active_page(), row, col); }
  uint8_t cursor_row() const { return cursor_row(active_page()); }
  uint8_t cursor_col() const { return cursor_col(active_page()); }
  void set_cursor(uint8_t page, uint8_t row, uint8_t col);
  uint8_t cursor_row(uint8_t page) const;
  uint8_t cursor_col(uint8_t page) const;
  // Start line in the high byte (bit 5 hides the cursor), end line in the low byte.
  uint16_t cursor_shape() const;
  void set_cursor_shape(uint16_t shape);
  // The cursor shows only while it is on the screen and its shape does not hide it.
  bool cursor_visible() const {
    return cursor_row() < kRows && cursor_col() < kColumns && !(cursor_shape() & 0x2000);
  }
  // Teletype output at the active page's cursor: bell, backspace, line feed and carriage return
  // act as controls; other characters are written and the cursor advances, wrapping at column
  // 80 and scrolling at the bottom.
  void teletype(uint8_t c);
  // The same on a page, a character other than a control written with attr (or keeping the
  // cell's attribute when attr is below 0), as Write String does.
  void teletype(uint8_t page, uint8_t c, int attr);
  // The window from (top, left) to (bottom, right) of the active page moved up (or down) by
  // lines, the rows it leaves blank in attr; 0 lines, or more than the window has, blanks it.
  void scroll(bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    scroll(active_page(), up, lines, attr, top, left, bottom, right);
  }
  void scroll(uint8_t page, bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right);
  // A character (and its attribute, unless keep_attr) count times from a page's cursor on,
  // the cursor staying, as far as the page goes.
  void write_chars(uint8_t page, uint8_t c, uint8_t attr, uint16_t count, bool keep_attr);

  // The active page's cells; a page's cells.
  uint8_t char_at(int row, int col) const { return char_at(active_page(), row, col); }
  uint8_t attr_at(int row, int col) const { return attr_at(active_page(), row, col); }
  uint8_t char_at(uint8_t page, int row, int col) const;
  uint8_t attr_at(uint8_t page, int row, int col) const;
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
  void place(uint8_t page, uint8_t row, uint8_t col);
  uint32_t cell(uint8_t page, int row, int col) const {
    return linear(kVideoSegment, uint16_t((page & (kPages - 1)) * kPageSize + (row * kColumns + col) * 2));
  }
  void clear(uint8_t page);

  Memory& mem_;
  uint64_t generation_ = 0;
  int bells_ = 0;
};

}  // namespace dospc
