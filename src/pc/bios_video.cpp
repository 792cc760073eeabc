// The video BIOS (INT 10h), as a VGA's answers it in its 80x25 colour text mode.
#include "pc/bios.h"

namespace dospc {
namespace {

uint16_t set_video_mode(Bios& m, Call& c) {  // 00h
  c.number("mode", c.r.al());
  m.video.set_mode(c.r.al());
  return 0;
}

uint16_t set_cursor_shape(Bios& m, Call& c) {  // 01h: CH start line (bit 5 hides it), CL end line
  m.video.set_cursor_shape(c.r.cx());
  return 0;
}

uint16_t set_cursor_position(Bios& m, Call& c) {  // 02h: BH page, DH row, DL column
  c.number("row", c.r.dh());
  c.number("col", c.r.dl());
  m.video.set_cursor(c.r.bh(), c.r.dh(), c.r.dl());
  return 0;
}

uint16_t get_cursor_position(Bios& m, Call& c) {  // 03h: DH, DL of page BH; CX the shape
  c.r.set_dh(m.video.cursor_row(c.r.bh()));
  c.r.set_dl(m.video.cursor_col(c.r.bh()));
  c.r.set_cx(m.video.cursor_shape());
  return 0;
}

uint16_t select_page(Bios& m, Call& c) {  // 05h: AL the page to show
  if (c.r.al() < Video::kPages) m.video.set_active_page(c.r.al());
  return 0;
}

// 06h up, 07h down: AL lines (0 blanks the window), BH the blank lines' attribute, CH, CL the
// window's top left, DH, DL its bottom right.
uint16_t scroll_up(Bios& m, Call& c) {
  m.video.scroll(true, c.r.al(), c.r.bh(), c.r.ch(), c.r.cl(), c.r.dh(), c.r.dl());
  return 0;
}
uint16_t scroll_down(Bios& m, Call& c) {
  m.video.scroll(false, c.r.al(), c.r.bh(), c.r.ch(), c.r.cl(), c.r.dh(), c.r.dl());
  return 0;
}

uint16_t read_char_attr(Bios& m, Call& c) {  // 08h: AH attribute, AL character at page BH's cursor
  const uint8_t page = c.r.bh();
  const int row = m.video.cursor_row(page), col = m.video.cursor_col(page);
  if (row >= Video::kRows || col >= Video::kColumns) return 0;
  c.r.set_al(m.video.char_at(page, row, col));
  c.r.set_ah(m.video.attr_at(page, row, col));
  return 0;
}

uint16_t write_char_attr(Bios& m, Call& c) {  // 09h: AL, BL attribute, CX times, page BH
  c.text("char", std::string(1, char(c.r.al())));
  m.video.write_chars(c.r.bh(), c.r.al(), c.r.bl(), c.r.cx(), false);
  return 0;
}

uint16_t write_char(Bios& m, Call& c) {  // 0Ah: AL, CX times, page BH, the attributes kept
  c.text("char", std::string(1, char(c.r.al())));
  m.video.write_chars(c.r.bh(), c.r.al(), 0, c.r.cx(), true);
  return 0;
}

uint16_t teletype_output(Bios& m, Call& c) {  // 0Eh
  c.text("char", std::string(1, char(c.r.al())));
  m.video.teletype(c.r.al());
  if (m.keyboard.poll) m.keyboard.poll();
  return 0;
}

uint16_t get_video_mode(Bios& m, Call& c) {  // 0Fh: AL mode, AH columns, BH active page
  c.r.set_al(m.video.mode());
  c.r.set_ah(Video::kColumns);
  c.r.set_bh(m.video.active_page());
  return 0;
}

uint16_t character_generator(Bios& m, Call& c) {  // 11h: only 30h, the font's information
  if (c.r.al() != 0x30) {
    c.boolean("unsupported", true);
    return 0;
  }
  // CX bytes a character, DL rows less one; ES:BP the font, which this machine does not keep.
  c.r.set_cx(16);
  c.r.set_dl(uint8_t(m.mem.rd8(0x484)));
  c.r.es = 0;
  c.r.ebp = c.r.ebp & 0xFFFF0000u;
  return 0;
}

uint16_t alternate_select(Bios& m, Call& c) {  // 12h: only BL 10h, the adapter's information
  if (c.r.bl() != 0x10) {
    c.boolean("unsupported", true);
    return 0;
  }
  // BH 0 a colour mode, BL 3 256 KiB of video memory, CH no feature bits, CL the switches.
  c.r.set_bh(0);
  c.r.set_bl(3);
  c.r.set_ch(0);
  c.r.set_cl(m.mem.rd8(0x488) & 0x0F);
  return 0;
}

// 13h: CX characters from ES:BP at row DH, column DL of page BH; AL bit 1: the string holds
// attributes (character, attribute pairs), else each gets BL; bit 0: the cursor moves with them,
// else it stays. Bell, backspace, line feed and carriage return act as in teletype output.
uint16_t write_string(Bios& m, Call& c) {
  const uint8_t page = c.r.bh(), mode = c.r.al();
  const bool attrs = mode & 2;
  const uint8_t row = m.video.cursor_row(page), col = m.video.cursor_col(page);
  std::string text;
  m.video.set_cursor(page, c.r.dh(), c.r.dl());
  const uint32_t at = linear(c.r.es, uint16_t(c.r.ebp));
  for (uint32_t i = 0; i < c.r.cx(); ++i) {
    const uint8_t ch = m.mem.rd8(at + (attrs ? 2 * i : i));
    const uint8_t attr = attrs ? m.mem.rd8(at + 2 * i + 1) : c.r.bl();
    text += char(ch);
    if (page == m.video.active_page() && m.video.on_teletype) m.video.on_teletype(ch);
    m.video.teletype(page, ch, attr);
  }
  c.text("text", text);
  if (!(mode & 1)) m.video.set_cursor(page, row, col);
  return 0;
}

uint16_t display_combination(Bios&, Call& c) {  // 1Ah: AL 00h read, 01h write; AL 1Ah when done
  if (c.r.al() > 1) {
    c.boolean("unsupported", true);
    return 0;
  }
  if (c.r.al() == 0) c.r.set_bx(0x0008);  // a VGA with a colour display; no second one
  c.r.set_al(0x1A);
  return 0;
}

}  // namespace

void register_video_services(BiosTable& t) {
  t.video[0x00] = set_video_mode;
  t.video[0x01] = set_cursor_shape;
  t.video[0x02] = set_cursor_position;
  t.video[0x03] = get_cursor_position;
  t.video[0x05] = select_page;
  t.video[0x06] = scroll_up;
  t.video[0x07] = scroll_down;
  t.video[0x08] = read_char_attr;
  t.video[0x09] = write_char_attr;
  t.video[0x0A] = write_char;
  t.video[0x0E] = teletype_output;
  t.video[0x0F] = get_video_mode;
  t.video[0x11] = character_generator;
  t.video[0x12] = alternate_select;
  t.video[0x13] = write_string;
  t.video[0x1A] = display_combination;
}

}  // namespace dospc
