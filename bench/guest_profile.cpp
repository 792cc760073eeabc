// guest_profile: dospc itself (its own sources, linked again) with a profile of the guest's code.
// The CPU engine is taken where dospc opens it (the link wraps uc_open) and hooked on every
// instruction, every translated block entered and every data access: for each CS:IP, how often it
// ran, how often a block began there and how many reads and writes it made. The engine pays for
// each block entered (a jump between translated blocks) about what it pays for a memory access.
// The profile goes to the file named by GUEST_PROFILE when the program ends, one line per CS:IP:
// "CS IP instructions blocks reads writes" (hexadecimal CS and IP).
// The hooks make the run slow; bench/guest_profile.py runs it and sums the lines per function.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" uc_err __real_uc_open(uc_arch arch, uc_mode mode, uc_engine** uc);

namespace {

struct Counts {
  uint64_t instructions = 0, blocks = 0, reads = 0, writes = 0;
  uint16_t cs = 0;
};

// One slot per linear address of the first megabyte and the high memory above it.
std::vector<Counts>* counts;
uint32_t current = 0;  // the linear address of the instruction that runs

void on_code(uc_engine* uc, uint64_t address, uint32_t, void*) {
  current = uint32_t(address) % counts->size();
  Counts& c = (*counts)[current];
  ++c.instructions;
  if (c.instructions == 1) {
    uint16_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    c.cs = cs;
  }
}

void on_block(uc_engine*, uint64_t address, uint32_t, void*) { ++(*counts)[uint32_t(address) % counts->size()].blocks; }

void on_memory(uc_engine*, uc_mem_type type, uint64_t, int, int64_t, void*) {
  Counts& c = (*counts)[current];
  if (type == UC_MEM_WRITE)
    ++c.writes;
  else
    ++c.reads;
}

void write_profile() {
  const char* path = std::getenv("GUEST_PROFILE");
  if (!path || !counts) return;
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  for (uint32_t a = 0; a < counts->size(); ++a) {
    const Counts& c = (*counts)[a];
    if (c.instructions)
      std::fprintf(f, "%04X %04X %llu %llu %llu %llu\n", c.cs, unsigned(a - c.cs * 16u) & 0xFFFF,
                   (unsigned long long)c.instructions, (unsigned long long)c.blocks, (unsigned long long)c.reads,
                   (unsigned long long)c.writes);
  }
  std::fclose(f);
}

}  // namespace

extern "C" uc_err __wrap_uc_open(uc_arch arch, uc_mode mode, uc_engine** uc) {
  uc_err err = __real_uc_open(arch, mode, uc);
  if (err != UC_ERR_OK || !std::getenv("GUEST_PROFILE")) return err;
  if (!counts) {
    counts = new std::vector<Counts>(0x110000);
    std::atexit(write_profile);
  }
  uc_hook code, block, memory;
  uc_hook_add(*uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), nullptr, 1, 0);
  uc_hook_add(*uc, &block, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), nullptr, 1, 0);
  uc_hook_add(*uc, &memory, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_memory), nullptr, 1, 0);
  return err;
}
