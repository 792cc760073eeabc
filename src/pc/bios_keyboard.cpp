// The keyboard BIOS (INT 16h): keys as scan code and ASCII code from the BIOS's buffer, without
// DOS's break checking.
#include "pc/bios.h"

namespace dospc {
namespace {

constexpr uint32_t kShiftFlags = 0x417;  // 0040:0017, and 0018 after it

uint16_t key_word(Key k) { return uint16_t(k.scan << 8 | k.ascii); }

uint16_t read_keystroke(Bios& m, Call& c) {  // 00h, 10h
  if (!m.wait_for_key()) return 0;
  Key k = *m.keyboard.pop();
  c.number("key", key_word(k));
  c.r.set_ax(key_word(k));
  return 0;
}

uint16_t check_keystroke(Bios& m, Call& c) {  // 01h, 11h: ZF clear and AX when a key waits
  if (m.keyboard.poll) m.keyboard.poll();
  auto k = m.keyboard.peek();
  c.r.set_zero(!k);
  if (k) c.r.set_ax(key_word(*k));
  return 0;
}

uint16_t shift_flags(Bios& m, Call& c) {  // 02h: AL the shift flags of the data area
  c.r.set_al(m.mem.rd8(kShiftFlags));
  return 0;
}

uint16_t extended_shift_flags(Bios& m, Call& c) {  // 12h: AH which of the shift keys is held (none)
  c.r.set_al(m.mem.rd8(kShiftFlags));
  c.r.set_ah(0);
  return 0;
}

uint16_t set_typematic_rate(Bios&, Call&) { return 0; }  // 03h: the rate is the host's

uint16_t store_keystroke(Bios& m, Call& c) {  // 05h: CH scan code, CL ASCII code; AL 1 when full
  c.r.set_al(m.keyboard.store(Key{c.r.cl(), c.r.ch()}) ? 0 : 1);
  return 0;
}

}  // namespace

void register_keyboard_services(BiosTable& t) {
  t.keyboard[0x00] = read_keystroke;
  t.keyboard[0x01] = check_keystroke;
  t.keyboard[0x02] = shift_flags;
  t.keyboard[0x03] = set_typematic_rate;
  t.keyboard[0x05] = store_keystroke;
  t.keyboard[0x10] = read_keystroke;
  t.keyboard[0x11] = check_keystroke;
  t.keyboard[0x12] = extended_shift_flags;
}

}  // namespace dospc
