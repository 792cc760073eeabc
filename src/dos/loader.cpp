#include "dos/loader.h"
#include "dos/vectors.h"
#include "platform/dos_errors.h"

#include <algorithm>

namespace dospc {

std::vector<uint8_t> read_environment(const Memory& mem, uint16_t env_seg) {
  std::vector<uint8_t> vars;
  const uint32_t base = linear(env_seg, 0);
  for (uint32_t i = 0; i < 0x8000; ++i) {
    uint8_t c = mem.rd8(base + i);
    if (c == 0 && (vars.empty() || vars.back() == 0)) {
      vars.push_back(0);
      return vars;
    }
    vars.push_back(c);
  }
  // No closing empty text within 32 KiB: end the last variable and close the block.
  if (vars.empty() || vars.back() != 0) vars.push_back(0);
  vars.push_back(0);
  return vars;
}

void make_psp(Machine& m, uint16_t psp, uint16_t block_end, uint16_t parent_psp, uint16_t env_seg,
              const std::string& tail, const uint8_t fcb1[16], const uint8_t fcb2[16]) {
  const uint32_t p = linear(psp, 0);
  m.mem.fill(p, 0, 0x100);
  m.mem.wr8(p + 0x00, 0xCD);  // INT 20h
  m.mem.wr8(p + 0x01, 0x20);
  m.mem.wr16(p + 0x02, block_end);
  keep_vectors(m.mem, psp);  // 0Ah, 0Eh, 12h: the terminate address, Ctrl-C and critical-error handlers
  m.mem.wr16(p + 0x16, parent_psp);
  m.mem.fill(p + 0x18, 0xFF, 20);  // job file table, filled by the file system
  m.mem.wr16(p + 0x2C, env_seg);
  m.mem.wr16(p + 0x32, 20);
  m.mem.wr16(p + 0x34, 0x18);
  m.mem.wr16(p + 0x36, psp);
  m.mem.wr8(p + 0x50, 0xCD);  // INT 21h; RETF
  m.mem.wr8(p + 0x51, 0x21);
  m.mem.wr8(p + 0x52, 0xCB);
  m.mem.write(p + 0x5C, fcb1, 16);
  m.mem.write(p + 0x6C, fcb2, 16);
  size_t n = std::min<size_t>(tail.size(), 126);
  m.mem.wr8(p + 0x80, uint8_t(n));
  m.mem.write(p + 0x81, tail.data(), n);
  m.mem.wr8(p + 0x81 + uint32_t(n), 13);
}

namespace {

// The base name of a DOS path, for the memory block's name.
std::string base_name(const std::string& full) {
  size_t slash = full.find_last_of("\\:");
  std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  size_t dot = name.find('.');
  return name.substr(0, std::min<size_t>(dot, 8));
}

}  // namespace

uint16_t load_program(Machine& m, const LoadRequest& req, Process& out) {
  std::vector<uint8_t> image;
  std::string full;
  if (!req.native) {
    if (uint16_t err = m.fs.load_file(req.path, image, full)) return err;
  } else {
    if (m.fs.full_path(req.path, full) != 0) full = req.path;
  }

  // Environment block: the variables, then (DOS 3 and later) a count word and the program path.
  std::vector<uint8_t> env = req.env_vars;
  if (env.empty() || env.back() != 0) env.push_back(0);
  if (env.size() >= 2 && env[env.size() - 2] != 0) env.push_back(0);  // close the block
  if (m.dos_major() >= 3) {
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), full.begin(), full.end());
    env.push_back(0);
  }
  if (env.size() > 0x8000) return kErrorInvalidEnvironment;
  uint16_t env_seg = 0, largest = 0;
  uint16_t env_paras = uint16_t((env.size() + 15) / 16);
  if (uint16_t err = m.arena.allocate(env_paras, 0xFFFF, env_seg, largest)) return err;
  m.mem.write(linear(env_seg, 0), env.data(), env.size());

  uint16_t psp = 0, size = 0;
  Regs start;
  const bool exe = is_mz(image);
  if (exe) {
    if (uint16_t err = load_exe(m, image, 0xFFFF, psp, size, start)) {
      m.arena.release(env_seg);
      return err;
    }
  } else {
    if (uint16_t err = m.arena.allocate_largest(0xFFFF, psp, size)) {
      m.arena.release(env_seg);
      return err;
    }
    // A .COM program needs its image, the prefix and a little stack within one segment.
    uint32_t need = (uint32_t(image.size()) + 0x100 + 0x100 + 15) / 16;
    if (!req.native && (size < need || image.size() > 0xFF00)) {
      m.arena.release(psp);
      m.arena.release(env_seg);
      return image.size() > 0xFF00 ? kErrorInvalidFormat : kErrorInsufficientMemory;
    }
    m.mem.write(linear(psp, 0x100), image.data(), image.size());
    uint16_t sp = size >= 0x1000 ? 0xFFFE : uint16_t(size * 16 - 2);
    m.mem.wr16(linear(psp, sp), 0);  // a RET at the top level goes to PSP:0000 (INT 20h)
    start = Regs{};
    start.cs = start.ds = start.es = start.ss = psp;
    start.eip = 0x100;
    start.esp = sp;
  }
  // AL and AH tell the program whether the drives of its two FCBs exist (FFh: they do not).
  auto drive_flag = [&](uint8_t fcb_drive) -> uint8_t {
    return fcb_drive == 0 || m.fs.drive_valid(uint8_t(fcb_drive - 1)) ? 0x00 : 0xFF;
  };
  start.set_al(drive_flag(req.fcb1[0]));
  start.set_ah(drive_flag(req.fcb2[0]));
  m.arena.set_owner(env_seg, psp);
  m.arena.set_owner(psp, psp);
  m.arena.set_name(psp, base_name(full));
  make_psp(m, psp, uint16_t(psp + size), req.parent_psp, env_seg, req.tail, req.fcb1, req.fcb2);

  out = Process{};
  out.psp = psp;
  out.native = req.native;
  out.path = full;
  out.start = start;
  return 0;
}

}  // namespace dospc
