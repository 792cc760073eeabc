// Interrupt vectors a program may set (25h) and read (35h). Only INT 23h, the Ctrl-C handler,
// has a meaning here: a program that sets its own is entered there when DOS finds a Ctrl-C while
// it runs (see break_program); its children start with DOS's default handler again.
#include "dos/machine.h"

namespace dospc {
namespace {

constexpr uint8_t kBreakVector = 0x23;

DosResult<> set_vector(Machine& m, Call& c) {  // 25h
  c.number("vector", c.r.al());
  if (c.r.al() == kBreakVector && m.has_process()) m.current().break_handler = uint32_t(c.r.ds) << 16 | c.r.dx();
  return {};
}

DosResult<> get_vector(Machine& m, Call& c) {  // 35h
  c.number("vector", c.r.al());
  uint32_t v = c.r.al() == kBreakVector && m.has_process() ? m.current().break_handler : 0;
  c.r.es = uint16_t(v >> 16);
  c.r.set_bx(uint16_t(v));
  return {};
}

}  // namespace

void register_vector_services(ServiceTable& t) {
  t.dos(0x25, set_vector, {.carry = false});
  t.dos(0x35, get_vector, {.carry = false});
}

}  // namespace dospc
