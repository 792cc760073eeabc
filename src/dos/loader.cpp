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

Psp make_psp(uint16_t psp, uint16_t block_end, uint16_t parent_psp, uint16_t env_seg, const std::string& tail,
             const FcbHead& fcb1, const FcbHead& fcb2, FarPtr terminate) {
  Psp p{};
  p.int20[0] = 0xCD;
  p.int20[1] = 0x20;
  p.memory_top = block_end;
  // CALL FAR to DOS's CP/M-style entry. DOS's own call there is F01D:FEF0, which reaches its
  // entry only where addresses wrap at 1 MiB, so that the word at 06h reads as CP/M's memory
  // size FEF0h; this PC does not wrap, and the entry is called at 0000:0800 + its offset, the
  // largest offset that reaches it.
  constexpr uint16_t kCpmOffset = uint16_t(kDosDataSegment * 16 + kCpmEntry);
  const uint8_t far_call[] = {0x9A, uint8_t(kCpmOffset), uint8_t(kCpmOffset >> 8), 0x00, 0x00};
  std::copy(std::begin(far_call), std::end(far_call), p.dos_far_call);
  p.terminate_address = terminate;
  p.parent = parent_psp;
  std::fill(std::begin(p.jft), std::end(p.jft), 0xFF);
  p.environment = env_seg;
  p.jft_size = sizeof p.jft;
  p.jft_address = FarPtr{offsetof(Psp, jft), psp};
  p.dos_call[0] = 0xCD;  // INT 21h; RETF
  p.dos_call[1] = 0x21;
  p.dos_call[2] = 0xCB;
  p.fcb1 = fcb1;
  p.fcb2 = fcb2;
  const size_t n = std::min<size_t>(tail.size(), kCommandTailMax);
  p.command_tail.count = uint8_t(n);
  std::copy_n(tail.begin(), n, p.command_tail.text);
  p.command_tail.text[n] = '\r';
  return p;
}

namespace {

// The base name of a DOS path, for the memory block's name.
std::string base_name(const std::string& full) {
  size_t slash = full.find_last_of("\\:");
  std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  size_t dot = name.find('.');
  return name.substr(0, std::min<size_t>(dot, 8));
}

// The environment block of a new process: the variables, then (DOS 3 and later) a count word and
// the program's path.
std::vector<uint8_t> environment_block(const std::vector<uint8_t>& vars, const std::string& full, uint8_t dos_major) {
  std::vector<uint8_t> env = vars;
  if (env.empty() || env.back() != 0) env.push_back(0);
  if (env.size() >= 2 && env[env.size() - 2] != 0) env.push_back(0);  // close the block
  if (dos_major >= 3) {
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), full.begin(), full.end());
    env.push_back(0);
  }
  return env;
}

// Loads a .COM image (or, for a native program, none) into the largest free block: it needs its
// image, the prefix and a little stack within one segment.
DosResult<LoadedImage> load_com(Machine& m, const std::vector<uint8_t>& image, bool native) {
  if (!native && image.size() > 0xFF00) return kErrorInvalidFormat;
  const uint32_t need = native ? 1 : (uint32_t(image.size()) + 0x100 + 0x100 + 15) / 16;
  DosResult<Arena::Block> block = m.arena.allocate_program(uint16_t(need), 0xFFFF, 0xFFFF);
  if (!block) return block.error();
  const uint16_t psp = block->segment, size = block->size;
  m.mem.write(linear(psp, 0x100), image.data(), image.size());
  const uint16_t sp = size >= 0x1000 ? 0xFFFE : uint16_t(size * 16 - 2);
  m.mem.wr16(linear(psp, sp), 0);  // a RET at the top level goes to PSP:0000 (INT 20h)
  LoadedImage loaded;
  loaded.psp = psp;
  loaded.block_size = size;
  loaded.start.cs = loaded.start.ds = loaded.start.es = loaded.start.ss = psp;
  loaded.start.eip = 0x100;
  loaded.start.esp = sp;
  return loaded;
}

}  // namespace

DosResult<Process> load_program(Machine& m, const LoadRequest& req) {
  std::vector<uint8_t> image;
  std::string full = req.path;
  if (!req.native) {
    DosResult<FileSystem::ProgramFile> file = m.fs.load_file(req.path);
    if (!file) return file.error();
    image = std::move(file->data);
    full = std::move(file->full);
  } else if (DosResult<std::string> path = m.fs.full_path(req.path)) {
    full = *path;
  }

  const std::vector<uint8_t> env = environment_block(req.env_vars, full, m.dos_major());
  if (env.size() > 0x8000) return kErrorInvalidEnvironment;
  DosResult<uint16_t> env_block = m.arena.allocate(uint16_t((env.size() + 15) / 16), 0xFFFF);
  if (!env_block) return env_block.error();
  const uint16_t env_seg = *env_block;
  m.mem.write(linear(env_seg, 0), env.data(), env.size());

  DosResult<LoadedImage> loaded = is_mz(image) ? load_exe(m, image, 0xFFFF) : load_com(m, image, req.native);
  if (!loaded) {
    (void)m.arena.release(env_seg);
    return loaded.error();
  }
  const uint16_t psp = loaded->psp;
  Regs start = loaded->start;
  // AL and AH tell the program whether the drives of its two FCBs exist (FFh: they do not).
  auto drive_flag = [&](uint8_t fcb_drive) -> uint8_t {
    return fcb_drive == 0 || m.fs.drive_valid(uint8_t(fcb_drive - 1)) ? 0x00 : 0xFF;
  };
  start.set_al(drive_flag(req.fcb1.drive));
  start.set_ah(drive_flag(req.fcb2.drive));
  m.arena.set_owner(env_seg, psp);
  m.arena.set_owner(psp, psp);
  m.arena.set_name(psp, base_name(full));
  m.mem.put(linear(psp, 0), make_psp(psp, uint16_t(psp + loaded->block_size), req.parent_psp, env_seg, req.tail,
                                     req.fcb1, req.fcb2, req.terminate));
  // As DOS does: the terminate address becomes INT 22h, and the prefix keeps it with the Ctrl-C
  // and critical-error handlers of now, which the program's end puts back.
  set_vector(m.mem, 0x22, FarAddress{req.terminate.segment, req.terminate.offset});
  keep_vectors(m.mem, psp);

  Process out;
  out.psp = psp;
  out.native = req.native;
  out.path = full;
  out.start = start;
  return out;
}

}  // namespace dospc
