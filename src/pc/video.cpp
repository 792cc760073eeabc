#include "pc/video.h"

#include "pc/cp437.h"

namespace dospc {
namespace {
// BIOS data area fields used by the video BIOS.
constexpr uint32_t kBdaMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;
constexpr uint32_t kBdaCursor = 0x450;  // page 0: column, then row
constexpr uint32_t kBdaPage = 0x462;
constexpr uint32_t kBdaRows = 0x484;
}  // namespace

void Video::reset() { set_mode(3); }

void Video::set_mode(uint8_t mode) {
  mem_.wr8(kBdaMode, mode & 0x7F);
  mem_.wr16(kBdaColumns, kColumns);
  mem_.wr8(kBdaPage, 0);
  mem_.wr8(kBdaRows, kRows - 1);
  clear();
  place(0, 0);
  if (on_clear) on_clear();
}

uint8_t Video::mode() const { return mem_.rd8(kBdaMode); }

void Video::set_cursor(uint8_t row, uint8_t col) {
  if (on_cursor_set) on_cursor_set(row, col);
  place(row, col);
}

void Video::place(uint8_t row, uint8_t col) {
  mem_.wr8(kBdaCursor, col);
  mem_.wr8(kBdaCursor + 1, row);
  ++generation_;
}

uint8_t Video::cursor_row() const { return mem_.rd8(kBdaCursor + 1); }
uint8_t Video::cursor_col() const { return mem_.rd8(kBdaCursor); }

uint8_t Video::char_at(int row, int col) const { return mem_.rd8(cell(row, col)); }
uint8_t Video::attr_at(int row, int col) const { return mem_.rd8(cell(row, col) + 1); }

void Video::clear() {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      mem_.wr8(cell(r, c), ' ');
      mem_.wr8(cell(r, c) + 1, kAttribute);
    }
  ++generation_;
}

void Video::scroll_up() {
  for (int r = 1; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      mem_.wr8(cell(r - 1, c), mem_.rd8(cell(r, c)));
      mem_.wr8(cell(r - 1, c) + 1, mem_.rd8(cell(r, c) + 1));
    }
  for (int c = 0; c < kColumns; ++c) {
    mem_.wr8(cell(kRows - 1, c), ' ');
    mem_.wr8(cell(kRows - 1, c) + 1, kAttribute);
  }
}

void Video::teletype(uint8_t c) {
  if (on_teletype) on_teletype(c);
  int row = cursor_row();
  int col = cursor_col();
  // A parked cursor (beyond the screen) comes back onto its last line before anything is
  // written, so output never lands outside the text buffer.
  if (col >= kColumns) col = kColumns - 1;
  if (row >= kRows) row = kRows - 1;
  switch (c) {
    case 7:
      ++bells_;
      break;
    case 8:
      if (col > 0) --col;
      break;
    case 10:
      if (++row == kRows) {
        scroll_up();
        row = kRows - 1;
      }
      break;
    case 13:
      col = 0;
      break;
    default:
      mem_.wr8(cell(row, col), c);
      if (++col == kColumns) {
        col = 0;
        if (++row == kRows) {
          scroll_up();
          row = kRows - 1;
        }
      }
  }
  place(uint8_t(row), uint8_t(col));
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
  out += "cursor " + std::to_string(cursor_row()) + " " + std::to_string(cursor_col()) + "\n";
  return out;
}

}  // namespace dospc
