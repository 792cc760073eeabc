// DOS process services: the disk transfer address, version, EXEC, termination, return codes and
// the current program segment prefix.
#include "dos/loader.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {
namespace {

uint16_t set_dta(Machine& m, Call& c) {  // 1Ah
  m.dta = c.r.ds_dx();
  return 0;
}

uint16_t get_dta(Machine& m, Call& c) {  // 2Fh
  c.r.es = uint16_t(m.dta >> 4);
  c.r.set_bx(uint16_t(m.dta & 0xF));
  return 0;
}

uint16_t get_version(Machine& m, Call& c) {  // 30h
  c.r.set_al(m.config.dos_major);
  c.r.set_ah(m.config.dos_minor);
  c.r.set_bx(0xFF00);
  c.r.set_cx(0);
  return 0;
}

uint16_t exec(Machine& m, Call& c) {  // 4Bh
  std::string path = m.mem.read_text(c.r.ds_dx(), 128);
  c.text("path", path);
  if (c.r.al() != 0) return kErrorInvalidFunction;
  const uint32_t epb = c.r.es_bx();
  uint16_t env_seg = m.mem.rd16(epb);
  uint32_t tail_at = linear(m.mem.rd16(epb + 4), m.mem.rd16(epb + 2));
  uint32_t fcb1_at = linear(m.mem.rd16(epb + 8), m.mem.rd16(epb + 6));
  uint32_t fcb2_at = linear(m.mem.rd16(epb + 12), m.mem.rd16(epb + 10));

  LoadRequest req;
  req.path = path;
  uint8_t count = m.mem.rd8(tail_at);
  for (uint8_t i = 0; i < count && i < 126; ++i) req.tail.push_back(char(m.mem.rd8(tail_at + 1 + i)));
  m.mem.read(fcb1_at, req.fcb1, 16);
  m.mem.read(fcb2_at, req.fcb2, 16);
  c.text("tail", req.tail);
  auto fcb_field = [&](const uint8_t* f) {
    return "{\"drive\":" + std::to_string(f[0]) + ",\"name\":" + json_text(std::string(reinterpret_cast<const char*>(f + 1), 11)) + "}";
  };
  c.fields.emplace_back("fcb1", fcb_field(req.fcb1));
  c.fields.emplace_back("fcb2", fcb_field(req.fcb2));
  req.env_vars = env_seg ? read_environment(m.mem, env_seg) : m.default_environment();
  req.parent_psp = m.current().psp;

  Process child;
  if (uint16_t err = load_program(m, req, child)) return err;
  m.fs.process_started(child.psp, req.parent_psp);
  m.start_child(child);
  return 0;
}

uint16_t terminate(Machine& m, Call& c) {  // 4Ch
  c.number("code", c.r.al());
  m.end_process(c.r.al(), 0);
  return 0;
}

uint16_t terminate_program(Machine& m, Call&) {  // 00h
  m.end_process(0, 0);
  return 0;
}

uint16_t keep_resident(Machine& m, Call& c) {  // 31h
  // The block shrinks to DX paragraphs (never below the prefix) and stays allocated, with
  // every other block the program owns.
  uint16_t keep = c.r.dx() < 6 ? 6 : c.r.dx(), largest = 0;
  c.number("code", c.r.al());
  c.number("paragraphs", keep);
  m.arena.resize(m.current().psp, keep, largest);
  m.end_process(c.r.al(), 3);
  return 0;
}

uint16_t terminate_interrupt(Machine& m, Call&) {  // INT 20h; INT 22h, the terminate address
  m.end_process(0, 0);
  return 0;
}

uint16_t stay_resident(Machine& m, Call& c) {  // INT 27h: DX the bytes kept, from the prefix on
  uint16_t keep = uint16_t((uint32_t(c.r.dx()) + 15) >> 4), largest = 0;
  if (keep < 6) keep = 6;
  c.number("paragraphs", keep);
  m.arena.resize(m.current().psp, keep, largest);
  m.end_process(0, 3);
  return 0;
}

uint16_t get_return_code(Machine& m, Call& c) {  // 4Dh
  c.r.set_ax(m.return_word);
  c.number("word", m.return_word);
  m.return_word = 0;  // DOS hands the code out once
  return 0;
}

uint16_t set_psp(Machine& m, Call& c) {  // 50h
  c.number("psp", c.r.bx());
  m.current().psp = c.r.bx();
  return 0;
}

uint16_t get_psp(Machine& m, Call& c) {  // 51h, 62h
  c.r.set_bx(m.current().psp);
  return 0;
}

}  // namespace

void register_process_services(ServiceTable& t) {
  t.interrupt(0x20, terminate_interrupt);
  t.interrupt(0x22, terminate_interrupt);
  t.interrupt(0x27, stay_resident);
  t.dos(0x00, terminate_program, false);
  t.dos(0x1A, set_dta, false);
  t.dos(0x2F, get_dta, false);
  t.dos(0x30, get_version, false);
  t.dos(0x31, keep_resident, false);
  t.dos(0x4B, exec, true, true);
  t.dos(0x4C, terminate, false);
  t.dos(0x4D, get_return_code, false);
  t.dos(0x50, set_psp, false);
  t.dos(0x51, get_psp, false);
  t.dos(0x62, get_psp, false);
}

}  // namespace dospc
