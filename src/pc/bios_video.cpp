// The video BIOS (INT 10h).
#include "pc/bios.h"

namespace dospc {
namespace {

uint16_t set_video_mode(Bios& m, Call& c) {  // 00h
  c.number("mode", c.r.al());
  m.video.set_mode(c.r.al());
  return 0;
}

uint16_t set_cursor_position(Bios& m, Call& c) {  // 02h
  c.number("row", c.r.dh());
  c.number("col", c.r.dl());
  if (c.r.bh() == 0) m.video.set_cursor(c.r.dh(), c.r.dl());
  return 0;
}

uint16_t get_cursor_position(Bios& m, Call& c) {  // 03h
  c.r.set_dh(m.video.cursor_row());
  c.r.set_dl(m.video.cursor_col());
  c.r.set_cx(0x0607);
  return 0;
}

uint16_t teletype_output(Bios& m, Call& c) {  // 0Eh
  c.text("char", std::string(1, char(c.r.al())));
  m.video.teletype(c.r.al());
  if (m.keyboard.poll) m.keyboard.poll();
  return 0;
}

uint16_t get_video_mode(Bios& m, Call& c) {  // 0Fh
  c.r.set_al(m.video.mode());
  c.r.set_ah(Video::kColumns);
  c.r.set_bh(0);
  return 0;
}

}  // namespace

void register_video_services(BiosTable& t) {
  t.video[0x00] = set_video_mode;
  t.video[0x02] = set_cursor_position;
  t.video[0x03] = get_cursor_position;
  t.video[0x0E] = teletype_output;
  t.video[0x0F] = get_video_mode;
}

}  // namespace dospc
