// Can a run of unicorn stopped from another thread (uc_emu_stop) go on from where it stopped? A
// guest counts a word in memory and a register together, three million times:
//   L: inc word [es:0]; inc edx; dec ecx; jnz L
// while a thread stops the engine every 50 microseconds and each stopped run is started again at
// the CS:IP it left. When a stop lands between instructions the two counts agree at the end; on
// unicorn 2.1.1 the memory count comes out ahead: the engine leaves the block at a memory access
// with IP still at the block's start, and the next run does the block's first instructions
// again. This is why the machine never resumes a run it stopped, and why its clock moves the
// BIOS's tick count from the watchdog thread instead of stopping the engine at each tick
// (src/pc/cpu.cpp, src/pc/clock.h).
//
// Built with the benchmarks; run it as
//   build/bench/unicorn_resume
#include <unicorn/unicorn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

uint8_t memory[1 << 20];

}  // namespace

int main() {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return 1;
  uc_mem_map_ptr(uc, 0, sizeof memory, UC_PROT_ALL, memory);
  // mov ax,5000h; mov es,ax; mov ecx,3000000; xor edx,edx;
  // L: inc word [es:0]; inc edx; dec ecx; jnz L; hlt
  const uint8_t code[] = {0xB8, 0x00, 0x50, 0x8E, 0xC0, 0x66, 0xB9, 0xC0, 0xC6, 0x2D, 0x00, 0x66, 0x31, 0xD2,
                          0x26, 0xFF, 0x06, 0x00, 0x00, 0x66, 0x42, 0x66, 0x49, 0x75, 0xF5, 0xF4};
  const uint32_t start = 0x10100;
  std::memcpy(memory + start, code, sizeof code);
  uint64_t cs = 0x1000, ip = 0x100;
  uc_reg_write(uc, UC_X86_REG_CS, &cs);
  uc_reg_write(uc, UC_X86_REG_EIP, &ip);

  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done) {
      uc_emu_stop(uc);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  int runs = 0;
  for (;;) {
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    uc_reg_read(uc, UC_X86_REG_EIP, &ip);
    uc_emu_start(uc, cs * 16 + ip, 0xFFFFFFFF, 0, 0);
    ++runs;
    uc_reg_read(uc, UC_X86_REG_EIP, &ip);
    if (memory[cs * 16 + ip - 1] == 0xF4) break;  // the HLT at the end
  }
  done = true;
  stopper.join();
  uint64_t edx = 0;
  uc_reg_read(uc, UC_X86_REG_EDX, &edx);
  const unsigned word = memory[0x50000] | memory[0x50001] << 8;
  std::printf("%d runs: the register counted %llu (%u as a word), the memory %u: %s\n", runs,
              (unsigned long long)edx, unsigned(edx & 0xFFFF), word,
              word == (edx & 0xFFFF) ? "a stopped run goes on exactly" : "a stopped run repeated instructions");
  uc_close(uc);
  return 0;
}
