/*
 * Carries out screen services directly on guest memory, keeping no host copy of the cells or the
 * cursor. Mode, page and cursor are read back from the BIOS data area when needed, so values a
 * program stores there itself take effect; as they may be out of range, pages are masked and
 * positions checked before cells are written. Teletype output starts at the stored cursor, scrolls
 * if it must and stores the new position through place(). Changes raise generation_, which tells a
 * front end to redraw.
 */
#include "pc/video.h"

#include "pc/cp437.h"

namespace dospc {
namespace {
// BIOS data area fields used by the video BIOS.
constexpr uint32_t kBdaMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;
constexpr uint32_t kBdaPageSize = 0x44C;
constexpr uint32_t kBdaPageOffset = 0x44E;
constexpr uint32_t kBdaCursors = 0x450;  // eight pages: column, then row
constexpr uint32_t kBdaCursorShape = 0x460;
constexpr uint32_t kBdaPage = 0x462;
constexpr uint32_t kBdaCrtcPort = 0x463;
constexpr uint32_t kBdaModeSelect = 0x465;
constexpr uint32_t kBdaPalette = 0x466;
constexpr uint32_t kBdaRows = 0x484;
constexpr uint32_t kBdaCharHeight = 0x485;
constexpr uint32_t kBdaEgaMisc = 0x487;
constexpr uint32_t kBdaEgaSwitches = 0x488;
constexpr uint32_t kBdaVgaFlags = 0x489;
}  // namespace

void Video::reset() { set_mode(3); }

// As a VGA's BIOS leaves an 80x25 colour text mode: the colour CRT controller at 3D4h, the mode
// select register's text value, 16 scan lines a character, the cursor on lines 6 and 7.
void Video::set_mode(uint8_t mode) {
  // Bit 7 is a request, not part of the mode number: 0x83 stores mode 3 and leaves 0xE0 in the EGA
  // byte instead of 0x60.
  const bool keep = mode & 0x80;
  mem_.wr8(kBdaMode, mode & 0x7F);
  mem_.wr16(kBdaColumns, kColumns);
  mem_.wr16(kBdaPageSize, kPageSize);
  mem_.wr16(kBdaPageOffset, 0);
  mem_.wr16(kBdaCursorShape, 0x0607);
  mem_.wr8(kBdaPage, 0);
  mem_.wr16(kBdaCrtcPort, 0x3D4);
  mem_.wr8(kBdaModeSelect, 0x29);
  mem_.wr8(kBdaPalette, 0x30);
  // The data area holds the number of the last row, 24, not the count.
  mem_.wr8(kBdaRows, kRows - 1);
  mem_.wr16(kBdaCharHeight, 16);
  mem_.wr8(kBdaEgaMisc, uint8_t(0x60 | (keep ? 0x80 : 0)));
  mem_.wr8(kBdaEgaSwitches, 0x09);
  mem_.wr8(kBdaVgaFlags, 0x11);
  if (!keep)
    for (uint8_t p = 0; p < kPages; ++p) clear(p);
  // place() rather than set_cursor(), so that on_cursor_set does not take the reset for the
  // program moving the cursor.
  for (uint8_t p = 0; p < kPages; ++p) place(p, 0, 0);
  ++generation_;
  if (on_clear) on_clear();
}

uint8_t Video::mode() const { return mem_.rd8(kBdaMode); }

// A program may have stored any byte here; the mask keeps the page in 0..7, so 9 reads as page 1.
uint8_t Video::active_page() const { return mem_.rd8(kBdaPage) & (kPages - 1); }

void Video::set_active_page(uint8_t page) {
  page &= kPages - 1;
  mem_.wr8(kBdaPage, page);
  mem_.wr16(kBdaPageOffset, uint16_t(page * kPageSize));
  ++generation_;
}

void Video::set_cursor(uint8_t page, uint8_t row, uint8_t col) {
  // Told before the new position is stored, so the callback still finds the old one in the data
  // area. Moves on hidden pages are not reported.
  if (on_cursor_set && (page & (kPages - 1)) == active_page()) on_cursor_set(row, col);
  place(page, row, col);
}

void Video::place(uint8_t page, uint8_t row, uint8_t col) {
  // Two bytes a page, column first: page 3 has its column at 0x456 and its row at 0x457.
  const uint32_t at = kBdaCursors + 2 * (page & (kPages - 1));
  mem_.wr8(at, col);
  mem_.wr8(at + 1, row);
  ++generation_;
}

uint8_t Video::cursor_row(uint8_t page) const { return mem_.rd8(kBdaCursors + 2 * (page & (kPages - 1)) + 1); }
uint8_t Video::cursor_col(uint8_t page) const { return mem_.rd8(kBdaCursors + 2 * (page & (kPages - 1))); }

uint16_t Video::cursor_shape() const { return mem_.rd16(kBdaCursorShape); }

void Video::set_cursor_shape(uint16_t shape) {
  mem_.wr16(kBdaCursorShape, shape);
  ++generation_;
}

uint8_t Video::char_at(uint8_t page, int row, int col) const { return mem_.rd8(cell(page, row, col)); }
uint8_t Video::attr_at(uint8_t page, int row, int col) const { return mem_.rd8(cell(page, row, col) + 1); }

void Video::clear(uint8_t page) {
  // The word 0x0720 puts the space in the low byte, at the even address, and the attribute after
  // it.
  mem_.fill16(cell(page, 0, 0), uint16_t(kAttribute << 8 | ' '), kRows * kColumns);
  ++generation_;
}

void Video::scroll(uint8_t page, bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) {
  if (right >= kColumns) right = kColumns - 1;
  if (bottom >= kRows) bottom = kRows - 1;
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // With lines equal to the height no row is left to copy, so the whole window is blanked.
  if (lines == 0 || lines > height) lines = uint8_t(height);
  const size_t width = size_t(right - left + 1);
  auto copy_row = [&](int to, int from) { mem_.move(cell(page, to, left), cell(page, from, left), 2 * width); };
  auto blank_row = [&](int row) { mem_.fill16(cell(page, row, left), uint16_t(attr << 8 | ' '), width); };
  if (up) {
    // Copies run from the edge the text moves towards, so each row is read before it is
    // overwritten. Scrolling rows 0..24 up by 1 copies 1 to 0 first and 24 to 23 last, then blanks
    // 24; scrolling down needs the opposite order.
    for (int r = top; r + lines <= bottom; ++r) copy_row(r, r + lines);
    for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(r);
  } else {
    for (int r = bottom; r - lines >= top; --r) copy_row(r, r - lines);
    for (int r = top; r < top + lines; ++r) blank_row(r);
  }
  ++generation_;
}

void Video::write_chars(uint8_t page, uint8_t c, uint8_t attr, uint16_t count, bool keep_attr) {
  int row = cursor_row(page), col = cursor_col(page);
  if (row >= kRows || col >= kColumns) return;
  // Counts cells through the page, so a run goes on in the next row. From row 24, column 78, a
  // count of 5 writes cells 1998 and 1999 and stops without scrolling.
  for (uint32_t at = uint32_t(row * kColumns + col); count > 0 && at < uint32_t(kRows * kColumns); ++at, --count) {
    const uint32_t cell_at = cell(page, int(at / kColumns), int(at % kColumns));
    mem_.wr8(cell_at, c);
    if (!keep_attr) mem_.wr8(cell_at + 1, attr);
  }
  ++generation_;
}

void Video::teletype(uint8_t c) {
  // Only this overload reports to on_teletype; output given a page and attribute goes unreported.
  if (on_teletype) on_teletype(c);
  teletype(active_page(), c, -1);
}

void Video::teletype(uint8_t page, uint8_t c, int attr) {
  int row = cursor_row(page);
  int col = cursor_col(page);
  // A parked cursor (beyond the screen) comes back onto its last line before anything is
  // written, so output never lands outside the text buffer.
  if (col >= kColumns) col = kColumns - 1;
  if (row >= kRows) row = kRows - 1;
  auto next_line = [&] {
    if (++row == kRows) {
      // The new line takes the attribute of the cell at the cursor, as the BIOS scrolls.
      scroll(page, true, 1, attr_at(page, kRows - 1, col), 0, 0, kRows - 1, kColumns - 1);
      row = kRows - 1;
    }
  };
  switch (c) {
    case 7:
      ++bells_;
      break;
    case 8:
      // Moves back without erasing the character, and stays in column 0 rather than going up a
      // row.
      if (col > 0) --col;
      break;
    case 10:
      // Line feed keeps the column; only carriage return goes back to column 0.
      next_line();
      break;
    case 13:
      col = 0;
      break;
    default:
      mem_.wr8(cell(page, row, col), c);
      if (attr >= 0) mem_.wr8(cell(page, row, col) + 1, uint8_t(attr));
      if (++col == kColumns) {
        // Set before next_line(), so a scroll caused by wrapping takes its attribute from the
        // first cell of the last row.
        col = 0;
        next_line();
      }
  }
  place(page, uint8_t(row), uint8_t(col));
}

std::string Video::dump() const {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int c = 0; c < kColumns; ++c) line += cp437_glyph(char_at(r, c));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  // The position as stored, not clamped: a cursor parked on row 25 is shown as 25.
  out += "cursor " + std::to_string(cursor_row()) + " " + std::to_string(cursor_col()) + "\n";
  return out;
}

}  // namespace dospc
