// The text writer, natively: each text is written on a fresh machine and the screen read back.
#include <gtest/gtest.h>

#include "console/console.h"
#include "hosted/hosted.h"

namespace {

struct Screen {
  std::string top;  // row 0 as UTF-8, trailing spaces trimmed
  int row, col;
};

Screen write_bios(const char* text) {
  dospc::Machine m({});
  m.video.reset();
  hosted::run(m, [text] {
    output_mode = 1;
    print_text("x");  // something to clear
    print_text(text);
  });
  std::string dump = m.video.dump();
  return Screen{dump.substr(0, dump.find('\n')), m.video.cursor_row(), m.video.cursor_col()};
}

struct Case {
  const char* text;
  const char* top;
  int row, col;
};

TEST(Writer, BiosPathSequences) {
  const Case cases[] = {
      {"\x1b[2J", "", 0, 0},
      {"\x1b[2Jab", "ab", 0, 2},
      {"\x1b[2J\x1b[J", "J", 0, 1},
      {"\x1b[2J\x1b[3J", "J", 0, 1},
      {"\x1b[2J\x1b[12;1H", "", 11, 0},
      {"\x1b[2J\x1b[0;0H", "", 255, 255},
      {"\x1b[2J\x1b[5H", "", 4, 0},
      {"\x1b[2J\x1b[12;H", "", 11, 0},
      {"\x1b[2J\x1b[;5H", ";5H", 0, 3},
      {"\x1b[2J\x1b[7m", "m", 0, 1},
      {"\x1b[2J\x1bX", "\u2190X", 0, 2},
      {"\x1b[2J\\#x", "\\#x", 0, 3},
      {"\\#[2J", "", 0, 0},
      {"\x1b[2J\\\\65", "A", 0, 1},
      {"\x1b[2J\\\\321", "A", 0, 1},
      {"\x1b[2Jend\\", "end\\", 0, 4},
      {"\x1b[\x1b[2J", "", 0, 0},
      {"\x1b[2J\x1b[12;\x1b[5H", "", 4, 0},
      {"\x1b[2Jab\x1b[", "ab", 0, 2},
      {"\x1b[2Jab\x1b[12", "ab", 0, 2},
      {"\x1b[2Jab\x1b[12;", "ab", 0, 2},
      {"\x1b[2J\x1b[H", "", 0, 0},
      {"\x1b[2;5J", "", 0, 0},
      {"\x1b[02J", "", 0, 0},
      {"\x1b[65538J", "", 0, 0},
      {"\x1b[2J\x1b[257;1H", "", 0, 0},
      {"\x1b[2J\x1b[12;1;H", "", 11, 0},
      {"\x1b[2J\x1b[1;2;3H", "", 0, 1},
      {"\x1b[2J\x1b[2j", "j", 0, 1},
      {"\x1b[2J\\\\27[2J", "\u2190[2J", 0, 4},
      {"\x1b[2J\\\\0x", " x", 0, 2},
      {"\x1b[2J\\\\\\65", "\\A", 0, 2},
      {"\x1b[2J\\\\x", "\\\\x", 0, 3},
      {"\x1b[2J\x1b[-1;5H", "-1;5H", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Screen s = write_bios(c.text);
    EXPECT_EQ(s.top, c.top);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.col, c.col);
  }
}

}  // namespace
