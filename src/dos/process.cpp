// DOS process services: the disk transfer address, version, EXEC, termination, return codes and
// the current program segment prefix.
#include "dos/loader.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {
namespace {

uint32_t linear(FarPtr p) { return dospc::linear(p.segment, p.offset); }

// An FCB's drive and name as the trace shows them.
std::string fcb_trace(const FcbHead& f) {
  return "{\"drive\":" + std::to_string(f.drive) + ",\"name\":" + json_text(std::string(f.name, 8) + std::string(f.ext, 3)) +
         "}";
}

DosResult<> set_dta(Machine& m, Call& c) {  // 1Ah
  m.dta = c.r.ds_dx();
  return {};
}

DosResult<> get_dta(Machine& m, Call& c) {  // 2Fh
  c.r.es = uint16_t(m.dta >> 4);
  c.r.set_bx(uint16_t(m.dta & 0xF));
  return {};
}

DosResult<> get_version(Machine& m, Call& c) {  // 30h
  c.r.set_al(m.config.dos_major);
  c.r.set_ah(m.config.dos_minor);
  c.r.set_bx(0xFF00);
  c.r.set_cx(0);
  return {};
}

// What EXEC is asked to load: the program at path, with what the parameter block at ES:BX points
// at (traced: the tail and the two FCBs).
LoadRequest exec_request(Machine& m, Call& c, const std::string& path) {
  const ExecParamBlock epb = m.mem.get<ExecParamBlock>(c.r.es_bx());
  LoadRequest req;
  req.path = path;
  const PspCommandTail tail = m.mem.get<PspCommandTail>(linear(epb.command_tail));
  req.tail.assign(tail.text, std::min(tail.count, kCommandTailMax));
  req.fcb1 = m.mem.get<FcbHead>(linear(epb.fcb1));
  req.fcb2 = m.mem.get<FcbHead>(linear(epb.fcb2));
  c.text("tail", req.tail);
  c.fields.emplace_back("fcb1", fcb_trace(req.fcb1));
  c.fields.emplace_back("fcb2", fcb_trace(req.fcb2));
  req.env_vars = epb.env_segment ? read_environment(m.mem, epb.env_segment) : m.default_environment();
  req.parent_psp = m.current().psp;
  return req;
}

DosResult<> exec(Machine& m, Call& c) {  // 4Bh
  const std::string path = m.mem.read_text(c.r.ds_dx(), 128);
  c.text("path", path);
  if (c.r.al() != 0) return kErrorInvalidFunction;
  const LoadRequest req = exec_request(m, c, path);
  DosResult<Process> child = load_program(m, req);
  if (!child) return child.error();
  m.fs.process_started(child->psp, req.parent_psp);
  m.start_child(*child);
  return {};
}

DosResult<> terminate(Machine& m, Call& c) {  // 4Ch
  c.number("code", c.r.al());
  m.end_process(c.r.al(), TerminationType::Normal);
  return {};
}

DosResult<> terminate_program(Machine& m, Call&) {  // 00h
  m.end_process(0, TerminationType::Normal);
  return {};
}

DosResult<> keep_resident(Machine& m, Call& c) {  // 31h
  // The block shrinks to DX paragraphs (never below the prefix) and stays allocated, with
  // every other block the program owns.
  uint16_t keep = c.r.dx() < 6 ? 6 : c.r.dx(), largest = 0;
  c.number("code", c.r.al());
  c.number("paragraphs", keep);
  (void)m.arena.resize(m.current().psp, keep, largest);  // a block never grows here
  m.end_process(c.r.al(), TerminationType::Resident);
  return {};
}

DosResult<> terminate_interrupt(Machine& m, Call&) {  // INT 20h; INT 22h, the terminate address
  m.end_process(0, TerminationType::Normal);
  return {};
}

DosResult<> stay_resident(Machine& m, Call& c) {  // INT 27h: DX the bytes kept, from the prefix on
  uint16_t keep = uint16_t((uint32_t(c.r.dx()) + 15) >> 4), largest = 0;
  if (keep < 6) keep = 6;
  c.number("paragraphs", keep);
  (void)m.arena.resize(m.current().psp, keep, largest);  // a block never grows here
  m.end_process(0, TerminationType::Resident);
  return {};
}

DosResult<> get_return_code(Machine& m, Call& c) {  // 4Dh
  c.r.set_ax(m.return_word);
  c.number("word", m.return_word);
  m.return_word = 0;  // DOS hands the code out once
  return {};
}

DosResult<> set_psp(Machine& m, Call& c) {  // 50h
  c.number("psp", c.r.bx());
  m.current().psp = c.r.bx();
  return {};
}

DosResult<> get_psp(Machine& m, Call& c) {  // 51h, 62h
  c.r.set_bx(m.current().psp);
  return {};
}

}  // namespace

void register_process_services(ServiceTable& t) {
  t.interrupt(0x20, terminate_interrupt);
  t.interrupt(0x22, terminate_interrupt);
  t.interrupt(0x27, stay_resident);
  t.dos(0x00, terminate_program, {.carry = false});
  t.dos(0x1A, set_dta, {.carry = false});
  t.dos(0x2F, get_dta, {.carry = false});
  t.dos(0x30, get_version, {.carry = false});
  t.dos(0x31, keep_resident, {.carry = false});
  t.dos(0x4B, exec, {.subfunction = true});
  t.dos(0x4C, terminate, {.carry = false});
  t.dos(0x4D, get_return_code, {.carry = false});
  t.dos(0x50, set_psp, {.carry = false});
  t.dos(0x51, get_psp, {.carry = false});
  t.dos(0x62, get_psp, {.carry = false});
}

}  // namespace dospc
