// The keyboard BIOS (INT 16h): keys as scan code and ASCII code, without DOS's break checking.
#include "pc/bios.h"

namespace dospc {
namespace {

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

uint16_t shift_flags(Bios&, Call& c) {  // 02h, 12h: no shift key is ever held
  c.r.set_ax(0);
  return 0;
}

uint16_t store_keystroke(Bios& m, Call& c) {  // 05h: CH scan code, CL ASCII code
  m.keyboard.push(Key{c.r.cl(), c.r.ch()});
  c.r.set_al(0);
  return 0;
}

}  // namespace

void register_keyboard_services(BiosTable& t) {
  t.keyboard[0x00] = read_keystroke;
  t.keyboard[0x01] = check_keystroke;
  t.keyboard[0x02] = shift_flags;
  t.keyboard[0x05] = store_keystroke;
  t.keyboard[0x10] = read_keystroke;
  t.keyboard[0x11] = check_keystroke;
  t.keyboard[0x12] = shift_flags;
}

}  // namespace dospc
