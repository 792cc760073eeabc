// DOS console services: character output through standard output, key input with break checks.
#include "machine.h"

namespace dospc {
namespace {

uint16_t display_output(Machine& m, Call& c) {  // 02h
  uint8_t ch = c.r.dl();
  c.text("char", std::string(1, char(ch)));
  uint16_t written = 0;
  m.fs.write(1, &ch, 1, written);
  c.r.set_al(ch);
  return 0;
}

uint16_t console_input_no_echo(Machine& m, Call& c) {  // 08h
  if (m.keyboard.pending_scan) {
    c.r.set_al(*m.keyboard.pending_scan);
    m.keyboard.pending_scan.reset();
    return 0;
  }
  if (m.keyboard.empty() && !(m.keyboard.wait_for_key && m.keyboard.wait_for_key())) {
    m.halt("the program waits for a key and no keys are left");
    return 0;
  }
  Key k = *m.keyboard.pop();
  c.number("key", k.ascii ? k.ascii : k.scan * 256);
  if (k.ascii == 0) m.keyboard.pending_scan = k.scan;
  c.r.set_al(k.ascii);
  return 0;
}

}  // namespace

bool console_break(Machine&) { return false; }

void register_console_services(ServiceTable& t) {
  t.dos(0x02, display_output, false);
  t.dos(0x08, console_input_no_echo, false);
}

}  // namespace dospc
