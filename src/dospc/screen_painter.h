// The emulated screen as a terminal shows it: escape sequences that repaint what changed, the
// glyphs of guest bytes, plain rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/video.h"

namespace dospc {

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

// Guest bytes as a terminal of that kind shows them: glyphs as UTF-8 or ASCII stand-ins, never
// a control character.
std::string terminal_text(const std::string& cp437, bool utf8);

// The screen's rows as plain text, trailing spaces and empty rows at the bottom left out (down
// to the cursor's row when it is visible below them).
std::vector<std::string> screen_rows(const Video& v, bool utf8);

// The SGR sequence for a text attribute: the 16 CGA colours as foreground, the 8 darker ones as
// background; the blink bit is ignored.
std::string sgr_for_attribute(uint8_t attr);

}  // namespace dospc
