// Does unicorn's own time limit (uc_emu_start's timeout) always stop a guest in a tight loop?
// Many short runs of "jmp $" with timeouts of 1 to 200 microseconds; a run still going after
// 5 seconds has lost its stop and is ended from outside with uc_emu_stop. This is why the CPU
// keeps its own watchdog (src/pc/cpu.cpp).
//
// Built with the benchmarks; run it as
//   build/bench/unicorn_timeout 20000
#include <unicorn/unicorn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
uint8_t memory[1 << 20];

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return 1;
  uc_mem_map_ptr(uc, 0, sizeof memory, UC_PROT_ALL, memory);
  const uint64_t start = 0x10100;
  memory[start] = 0xEB;  // jmp $
  memory[start + 1] = 0xFE;

  std::atomic<long long> running_since{-1};  // -1 between runs, -2 at the end
  std::atomic<int> lost{0};
  std::thread guard([&] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const long long since = running_since;
      if (since == -2) return;
      if (since >= 0 && now_ms() - since > 5000) {
        ++lost;
        uc_emu_stop(uc);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  });
  double worst_ms = 0;
  for (int i = 0; i < runs; ++i) {
    uint64_t cs = 0x1000, ip = 0x100;
    uc_reg_write(uc, UC_X86_REG_CS, &cs);
    uc_reg_write(uc, UC_X86_REG_EIP, &ip);
    const uint64_t timeout_us = i % 3 == 0 ? 1 + i % 50 : 200;
    const auto t0 = Clock::now();
    running_since = now_ms();
    uc_emu_start(uc, start, 0xFFFFFFFF, timeout_us, 0);
    running_since = -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (ms > worst_ms) worst_ms = ms;
    if ((i + 1) % 2000 == 0) std::fprintf(stderr, "%d runs, %d lost\n", i + 1, lost.load());
  }
  running_since = -2;
  guard.join();
  uc_close(uc);
  std::printf("%d runs: %d lost their stop (ran > 5 s until stopped from outside); longest run %.0f ms\n", runs,
              lost.load(), worst_ms);
  return lost.load() == 0 ? 0 : 2;
}
