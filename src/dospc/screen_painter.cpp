#include "dospc/screen_painter.h"

#include <cstdio>
#include <string>

#include "pc/cp437.h"

namespace dospc {

std::string sgr_for_attribute(uint8_t attr) {
  // CGA's colour order (blue, green, red bits) in ANSI's (red, green, blue).
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  int fg_code = fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8];
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(40 + kAnsi[bg]) + "m";
}

void ScreenPainter::invalidate() {
  shown_.clear();
  cursor_row_ = cursor_col_ = -1;
  cursor_shown_ = false;
}

std::string ScreenPainter::update(const Video& v) {
  constexpr int kCells = Video::kRows * Video::kColumns;
  bool first = shown_.empty();
  if (!first && v.generation() == generation_) return "";
  generation_ = v.generation();
  if (first) shown_.assign(kCells, 0xFFFF);  // matches no cell: every row is written

  std::string out;
  for (int r = 0; r < Video::kRows; ++r) {
    bool changed = false;
    for (int c = 0; c < Video::kColumns && !changed; ++c)
      changed = shown_[r * Video::kColumns + c] != uint16_t(v.attr_at(r, c) << 8 | v.char_at(r, c));
    if (!changed) continue;
    if (out.empty()) out += "\x1b[?25l";  // no cursor flying over the rows being written
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    int attr_now = -1;  // each row sets its own colours
    for (int c = 0; c < Video::kColumns; ++c) {
      uint8_t ch = v.char_at(r, c), attr = v.attr_at(r, c);
      shown_[r * Video::kColumns + c] = uint16_t(attr << 8 | ch);
      if (attr != attr_now) {
        out += sgr_for_attribute(attr);
        attr_now = attr;
      }
      if (utf8_)
        out += cp437_glyph(ch);
      else
        out += cp437_ascii(ch);
    }
  }
  if (!out.empty()) out += "\x1b[0m";

  bool visible = v.cursor_visible();
  bool rows_written = !out.empty();
  if (visible && (rows_written || v.cursor_row() != cursor_row_ || v.cursor_col() != cursor_col_ || !cursor_shown_)) {
    out += "\x1b[" + std::to_string(v.cursor_row() + 1) + ";" + std::to_string(v.cursor_col() + 1) + "H\x1b[?25h";
  } else if (!visible && (cursor_shown_ || first)) {
    out += "\x1b[?25l";
  }
  cursor_row_ = v.cursor_row();
  cursor_col_ = v.cursor_col();
  cursor_shown_ = visible;
  return out;
}

std::string terminal_text(const std::string& cp437, bool utf8) {
  return utf8 ? cp437_to_utf8(cp437) : cp437_to_ascii(cp437);
}

std::vector<std::string> screen_rows(const Video& v, bool utf8) {
  std::vector<std::string> rows;
  int last = -1;
  for (int r = 0; r < Video::kRows; ++r) {
    std::string bytes;
    for (int c = 0; c < Video::kColumns; ++c) bytes.push_back(char(v.char_at(r, c)));
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == 0)) bytes.pop_back();
    if (!bytes.empty()) last = r;
    rows.push_back(terminal_text(bytes, utf8));
  }
  if (v.cursor_visible() && v.cursor_row() > last && last >= 0) last = v.cursor_row();
  rows.resize(size_t(last + 1));
  return rows;
}

}  // namespace dospc
