// DOS process services: the disk transfer address, version, EXEC (load and execute, load only,
// load an overlay), termination, return codes and the current program segment prefix.
//
// A program that Load Program (4B01h) loaded runs when its loader jumps to it, as a debugger
// does: it is no process of the machine's own, only a prefix made current. When the current
// prefix is such a program's and it ends, DOS ends it as it ends any (its files closed, its
// memory given back) and goes on at its prefix's terminate address, on the stack its parent had
// at its last EXEC or Set PSP, with the parent's prefix current again.
#include <algorithm>

#include "dos/loader.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {
namespace {

using dospc::linear;
uint32_t linear(FarPtr p) { return linear(p.segment, p.offset); }

// An FCB's drive and name as the trace shows them.
std::string fcb_trace(const FcbHead& f) {
  return "{\"drive\":" + std::to_string(f.drive) + ",\"name\":" + json_text(std::string(f.name, 8) + std::string(f.ext, 3)) +
         "}";
}

DosResult<> set_dta(Machine& m, Call& c) {  // 1Ah
  m.dta = c.r.ds_dx();
  m.dos.dta = FarPtr{c.r.dx(), c.r.ds};
  return {};
}

DosResult<> get_dta(Machine& m, Call& c) {  // 2Fh
  const FarPtr dta = dta_address(m);
  c.r.es = dta.segment;
  c.r.set_bx(dta.offset);
  return {};
}

// Where a guest caller goes on after its call; DOS's own INT 20h for a native caller, which has
// no guest code to return to.
FarPtr return_address(const Call& c) {
  if (c.r.cs == 0 && c.r.eip == 0) return FarPtr{kTerminateEntry, kDosDataSegment};
  return FarPtr{uint16_t(c.r.eip), c.r.cs};
}

// The caller's stack, kept in its prefix (2Eh) as DOS keeps it at a call.
void save_stack(Machine& m, const Call& c, uint16_t psp) {
  m.mem.put(linear(psp, offsetof(Psp, saved_stack)), FarPtr{c.r.sp(), c.r.ss});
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
  if (c.traced) {
    c.fields.emplace_back("fcb1", fcb_trace(req.fcb1));
    c.fields.emplace_back("fcb2", fcb_trace(req.fcb2));
  }
  req.env_vars = epb.env_segment ? read_environment(m.mem, epb.env_segment) : m.default_environment();
  req.parent_psp = m.current().psp;
  return req;
}

// The program at path loaded as a child of the current one, which returns to where it called.
DosResult<Process> load_child(Machine& m, Call& c, const std::string& path) {
  LoadRequest req = exec_request(m, c, path);
  req.terminate = return_address(c);
  save_stack(m, c, req.parent_psp);
  DosResult<Process> child = load_program(m, req);
  if (child) m.fs.process_started(child->psp, req.parent_psp);
  return child;
}

DosResult<> exec_program(Machine& m, Call& c, const std::string& path) {  // 4B00h
  DosResult<Process> child = load_child(m, c, path);
  if (!child) return child.error();
  m.start_child(*child);
  return {};
}

// 4B01h: the program loaded with its prefix, made current, and not run: the block at ES:BX gets
// its SS:SP (the AX it would start with on the top of that stack) and its CS:IP.
DosResult<> load_only(Machine& m, Call& c, const std::string& path) {
  DosResult<Process> child = load_child(m, c, path);
  if (!child) return child.error();
  const Regs& start = child->start;
  const uint16_t sp = uint16_t(start.sp() - 2);
  m.mem.wr16(linear(start.ss, sp), start.ax());
  ExecLoadBlock block = m.mem.get<ExecLoadBlock>(c.r.es_bx());
  block.stack = FarPtr{sp, start.ss};
  block.entry = FarPtr{uint16_t(start.eip), start.cs};
  m.mem.put(c.r.es_bx(), block);
  m.dos.loaded.push_back(child->psp);
  m.current().psp = child->psp;
  m.dta = linear(child->psp, kDefaultDtaOffset);
  m.dos.dta = FarPtr{kDefaultDtaOffset, child->psp};
  c.number("psp", child->psp);
  return {};
}

// 4B03h: a program file's image at the segment ES:BX names, relocated by the factor after it.
DosResult<> load_overlay_file(Machine& m, Call& c, const std::string& path) {
  const OverlayBlock block = m.mem.get<OverlayBlock>(c.r.es_bx());
  c.number("segment", block.segment);
  c.number("relocation", block.relocation);
  DosResult<FileSystem::ProgramFile> file = m.fs.load_file(path);
  if (!file) return file.error();
  return load_overlay(m, file->data, block.segment, block.relocation);
}

DosResult<> exec(Machine& m, Call& c) {  // 4Bh
  const std::string path = m.mem.read_text(c.r.ds_dx(), 128);
  c.text("path", path);
  switch (c.r.al()) {
    case 0x00: return exec_program(m, c, path);
    case 0x01: return load_only(m, c, path);
    case 0x03: return load_overlay_file(m, c, path);
    default: return kErrorInvalidFunction;
  }
}

DosResult<> terminate(Machine& m, Call& c) {  // 4Ch
  c.number("code", c.r.al());
  if (!end_loaded_program(m, c, c.r.al(), TerminationType::Normal)) m.end_process(c.r.al(), TerminationType::Normal);
  return {};
}

DosResult<> terminate_program(Machine& m, Call& c) {  // 00h
  if (!end_loaded_program(m, c, 0, TerminationType::Normal)) m.end_process(0, TerminationType::Normal);
  return {};
}

DosResult<> keep_resident(Machine& m, Call& c) {  // 31h
  // The block shrinks to DX paragraphs (never below the prefix) and stays allocated, with
  // every other block the program owns.
  uint16_t keep = c.r.dx() < 6 ? 6 : c.r.dx(), largest = 0;
  c.number("code", c.r.al());
  c.number("paragraphs", keep);
  (void)m.arena.resize(m.current().psp, keep, largest);  // a block never grows here
  if (!end_loaded_program(m, c, c.r.al(), TerminationType::Resident)) m.end_process(c.r.al(), TerminationType::Resident);
  return {};
}

DosResult<> terminate_interrupt(Machine& m, Call& c) {  // INT 20h; INT 22h, the terminate address
  if (!end_loaded_program(m, c, 0, TerminationType::Normal)) m.end_process(0, TerminationType::Normal);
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
  save_stack(m, c, m.current().psp);
  m.current().psp = c.r.bx();
  return {};
}

DosResult<> get_psp(Machine& m, Call& c) {  // 51h, 62h
  c.r.set_bx(m.current().psp);
  return {};
}

}  // namespace

FarPtr dta_address(const Machine& m) {
  if (linear(m.dos.dta.segment, m.dos.dta.offset) == m.dta) return m.dos.dta;
  if (m.has_process() && m.dta == linear(m.processes().back().psp, kDefaultDtaOffset))
    return FarPtr{kDefaultDtaOffset, m.processes().back().psp};
  return FarPtr{uint16_t(m.dta & 0xF), uint16_t(m.dta >> 4)};
}

bool end_loaded_program(Machine& m, Call& c, uint8_t code, TerminationType type) {
  if (!m.has_process()) return false;
  const uint16_t psp = m.current().psp;
  auto it = std::find(m.dos.loaded.begin(), m.dos.loaded.end(), psp);
  if (it == m.dos.loaded.end()) return false;
  m.dos.loaded.erase(it);
  const Psp p = m.mem.get<Psp>(linear(psp, 0));
  if (type != TerminationType::Resident) {
    m.fs.process_ended(psp);
    m.arena.release_owned(psp);
  }
  m.return_word = ::return_word(type, code);
  m.current().psp = p.parent;
  m.dta = linear(p.parent, kDefaultDtaOffset);
  m.dos.dta = FarPtr{kDefaultDtaOffset, p.parent};
  c.number("psp", psp);
  if (!m.current().native) {
    const FarPtr stack = m.mem.get<Psp>(linear(p.parent, 0)).saved_stack;
    c.r.cs = p.terminate_address.segment;
    c.r.eip = p.terminate_address.offset;
    if (stack.segment || stack.offset) {
      c.r.ss = stack.segment;
      c.r.set_sp(stack.offset);
    }
  }
  return true;
}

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
