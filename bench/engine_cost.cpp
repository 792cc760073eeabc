// engine_cost: what the CPU engine pays for a guest's copies and jumps, on the bare engine. Runs
// one guest routine, chosen by its argument, 10,000 times over (the jumps 65,535 x 20 times):
//   rep-movsd    copy 256 bytes with REP MOVSD (64 repetitions)
//   rep-movsb    the same with REP MOVSB (256 repetitions)
//   loop         the same with a loop of one four-byte load and store a turn
//   loop4        the same with four loads and stores a turn
//   none         the frame of the copies alone
//   jump-near    a block that jumps to one in the same 4 KiB page and back
//   jump-across  the same with the second block spanning two pages
//   jump-away    the same with the second block in another page
// bench/engine_cost.sh counts each under callgrind: host instructions per four bytes copied, and
// per round trip of the jumps beyond jump-near's.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Code = std::vector<uint8_t>;

void put(Code& c, std::initializer_list<uint8_t> bytes) { c.insert(c.end(), bytes); }

// A short backward jump to `target`.
void jump_back(Code& c, uint8_t opcode, size_t target) { put(c, {opcode, uint8_t(target - (c.size() + 2))}); }

// A near jump at `at` to `target`.
void jump_near(Code& c, size_t at, size_t target) {
  const uint16_t rel = uint16_t(target - (at + 3));
  c[at] = 0xE9;
  c[at + 1] = uint8_t(rel);
  c[at + 2] = uint8_t(rel >> 8);
}

Code copies(const std::string& kind) {
  Code c;
  put(c, {0xBD, 0x10, 0x27});  // mov bp, 10000
  const size_t outer = c.size();
  put(c, {0xBE, 0x00, 0x10});  // mov si, 1000h
  put(c, {0xBF, 0x00, 0x30});  // mov di, 3000h
  if (kind == "rep-movsd") {
    put(c, {0xB9, 0x40, 0x00});  // mov cx, 64
    put(c, {0xF3, 0x66, 0xA5});  // rep movsd
  } else if (kind == "rep-movsb") {
    put(c, {0xB9, 0x00, 0x01});  // mov cx, 256
    put(c, {0xF3, 0xA4});        // rep movsb
  } else if (kind == "loop" || kind == "loop4") {
    const int per_turn = kind == "loop" ? 1 : 4;
    put(c, {0xB9, uint8_t(64 / per_turn), 0x00});  // mov cx, turns
    const size_t top = c.size();
    for (int i = 0; i < per_turn; ++i) {
      put(c, {0x66, 0x8B, 0x44, uint8_t(4 * i)});  // mov eax, [si + 4i]
      put(c, {0x66, 0x89, 0x45, uint8_t(4 * i)});  // mov [di + 4i], eax
    }
    put(c, {0x83, 0xC6, uint8_t(4 * per_turn)});  // add si, 4 per copy
    put(c, {0x83, 0xC7, uint8_t(4 * per_turn)});  // add di, 4 per copy
    put(c, {0x49});                               // dec cx
    jump_back(c, 0x75, top);                      // jnz top
  } else if (kind != "none") {
    return {};
  }
  put(c, {0x4D});             // dec bp
  jump_back(c, 0x75, outer);  // jnz outer
  put(c, {0xF4});             // hlt
  return c;
}

// Block A at 400h counts down and jumps to block B, sixteen NOPs and a jump back to A; B lies at
// 600h (A's page), at FF8h (across the page's end) or at 1400h (the next page).
Code jumps(const std::string& kind) {
  const size_t a = 0x400, b = kind == "jump-near" ? 0x600 : kind == "jump-across" ? 0xFF8 : 0x1400, done = 0x2800;
  if (kind != "jump-near" && kind != "jump-across" && kind != "jump-away") return {};
  Code c(0x2810, 0x90);
  size_t p = 0;
  for (uint8_t byte : {0xBA, 20, 0}) c[p++] = byte;  // mov dx, 20
  const size_t outer = p;
  for (uint8_t byte : {0xB9, 0xFF, 0xFF}) c[p++] = byte;  // mov cx, 0FFFFh
  jump_near(c, p, a);
  c[a] = 0x49;                                                           // dec cx
  const uint16_t to_done = uint16_t(done - (a + 5));
  c[a + 1] = 0x0F;  // jz done
  c[a + 2] = 0x84;
  c[a + 3] = uint8_t(to_done);
  c[a + 4] = uint8_t(to_done >> 8);
  jump_near(c, a + 5, b);
  jump_near(c, b + 16, a);  // after sixteen NOPs
  c[done] = 0x4A;           // dec dx
  const uint16_t to_outer = uint16_t(outer - (done + 5));
  c[done + 1] = 0x0F;  // jnz outer
  c[done + 2] = 0x85;
  c[done + 3] = uint8_t(to_outer);
  c[done + 4] = uint8_t(to_outer >> 8);
  c[done + 5] = 0xF4;  // hlt
  c.resize(done + 6);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 2 ? argv[1] : "";
  Code code = copies(kind);
  if (code.empty()) code = jumps(kind);
  if (code.empty()) {
    std::fprintf(stderr, "usage: engine_cost rep-movsd|rep-movsb|loop|loop4|none|jump-near|jump-across|jump-away\n");
    return 2;
  }
  uc_engine* uc;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return 1;
  const uint64_t base = 0x10000;  // a page boundary: the code's offsets are its places in the pages
  uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL);
  uc_mem_write(uc, base, code.data(), code.size());
  const int segment = int(base >> 4);
  for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) uc_reg_write(uc, reg, &segment);
  const uc_err err = uc_emu_start(uc, base, base + code.size() - 1, 0, 0);
  uc_close(uc);
  if (err != UC_ERR_OK) {
    std::fprintf(stderr, "engine_cost: %s\n", uc_strerror(err));
    return 1;
  }
  return 0;
}
