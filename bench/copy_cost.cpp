// copy_cost: what the CPU engine pays to copy memory in 16-bit code, by way of copying. Runs one
// guest routine that copies 256 bytes 10,000 times, chosen by its argument:
//   rep-movsd   REP MOVSD, 64 repetitions
//   rep-movsb   REP MOVSB, 256 repetitions
//   loop        a loop of one four-byte load and store a turn
//   loop4       the same loop with four loads and stores a turn
//   none        the frame alone (its cost is taken off the others)
// bench/copy_cost.sh counts each under callgrind: host instructions per four bytes copied.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Code = std::vector<uint8_t>;

void put(Code& c, std::initializer_list<uint8_t> bytes) { c.insert(c.end(), bytes); }

// A backward jump to `target` (a short jump, the routines are small).
void jump_back(Code& c, uint8_t opcode, size_t target) { put(c, {opcode, uint8_t(target - (c.size() + 2))}); }

Code routine(const std::string& kind) {
  Code c;
  put(c, {0xBD, 0x10, 0x27});  // mov bp, 10000
  const size_t outer = c.size();
  put(c, {0xBE, 0x00, 0x10});  // mov si, 1000h
  put(c, {0xBF, 0x00, 0x30});  // mov di, 3000h
  if (kind == "rep-movsd") {
    put(c, {0xB9, 0x40, 0x00});        // mov cx, 64
    put(c, {0xF3, 0x66, 0xA5});        // rep movsd
  } else if (kind == "rep-movsb") {
    put(c, {0xB9, 0x00, 0x01});        // mov cx, 256
    put(c, {0xF3, 0xA4});              // rep movsb
  } else if (kind == "loop" || kind == "loop4") {
    const int per_turn = kind == "loop" ? 1 : 4;
    put(c, {0xB9, uint8_t(64 / per_turn), 0x00});  // mov cx, turns
    const size_t top = c.size();
    for (int i = 0; i < per_turn; ++i) {
      put(c, {0x66, 0x8B, 0x44, uint8_t(4 * i)});  // mov eax, [si + 4i]
      put(c, {0x66, 0x89, 0x45, uint8_t(4 * i)});  // mov [di + 4i], eax
    }
    put(c, {0x83, 0xC6, uint8_t(4 * per_turn)});   // add si, 4 per copy
    put(c, {0x83, 0xC7, uint8_t(4 * per_turn)});   // add di, 4 per copy
    put(c, {0x49});                                // dec cx
    jump_back(c, 0x75, top);                       // jnz top
  } else if (kind != "none") {
    return {};
  }
  put(c, {0x4D});           // dec bp
  jump_back(c, 0x75, outer);  // jnz outer
  put(c, {0xF4});           // hlt
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const Code code = routine(argc == 2 ? argv[1] : "");
  if (code.empty()) {
    std::fprintf(stderr, "usage: copy_cost rep-movsd|rep-movsb|loop|loop4|none\n");
    return 2;
  }
  uc_engine* uc;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return 1;
  const uint64_t base = 0x10000;
  uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL);
  uc_mem_write(uc, base, code.data(), code.size());
  const int segment = int(base >> 4);
  for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) uc_reg_write(uc, reg, &segment);
  const uc_err err = uc_emu_start(uc, base, base + code.size() - 1, 0, 0);
  uc_close(uc);
  if (err != UC_ERR_OK) {
    std::fprintf(stderr, "copy_cost: %s\n", uc_strerror(err));
    return 1;
  }
  return 0;
}
