#include "pc/cpu.h"

#include <unicorn/unicorn.h>

#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace dospc {
namespace {

const int kRegIds[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                       UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                       UC_X86_REG_CS,  UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,
                       UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EIP, UC_X86_REG_EFLAGS};
constexpr int kRegCount = sizeof kRegIds / sizeof kRegIds[0];

std::atomic<int> stop_signal{0};

// What wakes the running watchdog: the end of its run, or a stop request (sem_post is safe in a
// signal handler), so that it never looks for one on a short timer. It is never destroyed, for a
// signal may post to it at any time; should a post ever go to another watchdog, each looks again
// every second.
sem_t& watchdog_wake() {
  static sem_t* wake = [] {
    static sem_t s;
    sem_init(&s, 0, 0);
    return &s;
  }();
  return *wake;
}

timespec monotonic_after(uint64_t us) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const uint64_t ns = uint64_t(t.tv_nsec) + (us % 1000000) * 1000;
  t.tv_sec += time_t(us / 1000000 + ns / 1000000000);
  t.tv_nsec = long(ns % 1000000000);
  return t;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Ends a run of the CPU from its own thread: when the time is up or a stop is requested from
// outside (request_stop()), it asks unicorn to stop, and again every millisecond until the run
// has ended, for a stop asked for just before the emulation gets going can be dropped (unicorn's
// own timeout can lose its stop that way on a busy host: bench/unicorn_timeout.cpp).
class Watchdog {
 public:
  Watchdog(uc_engine* uc, uint64_t timeout_us) {
    while (sem_trywait(&watchdog_wake()) == 0) {
    }
    const timespec deadline = monotonic_after(timeout_us);
    thread_ = std::thread([this, uc, timeout_us, deadline] {
      while (!ended_ && stop_requested() == 0) {
        timespec until = monotonic_after(1000000);
        if (timeout_us && before(deadline, until)) until = deadline;
        if (sem_clockwait(&watchdog_wake(), CLOCK_MONOTONIC, &until) != 0 && errno == ETIMEDOUT && timeout_us &&
            !before(monotonic_after(0), deadline))
          break;
      }
      while (!ended_) {
        uc_emu_stop(uc);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Watchdog() {
    ended_ = true;
    sem_post(&watchdog_wake());
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

void interrupt_hook(uc_engine*, uint32_t intno, void* user) { static_cast<Cpu*>(user)->interrupt(intno); }

// Only POPF and IRET load FLAGS bits 12-15, and the engine ends a translation block after each:
// setting the bits at every block's start is what the older processor's FLAGS would hold.
void fixed_flags_hook(uc_engine* uc, uint64_t, uint32_t, void* user) {
  const uint32_t fixed = *static_cast<uint32_t*>(user);
  uint32_t flags = 0;
  uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
  if ((flags & 0xF000) == fixed) return;
  flags = (flags & ~0xF000u) | fixed;
  uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

void count_hook(uc_engine*, uint64_t, uint32_t, void* user) { ++*static_cast<uint64_t*>(user); }

}  // namespace

Cpu::Cpu(Memory& mem) : mem_(mem) {
  watchdog_wake();  // made here, never first in a signal handler
  open_engine();
}

void Cpu::open_engine() {
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) throw std::runtime_error("cannot start the CPU engine");
  if (uc_mem_map_ptr(uc_, 0, kMemorySize, UC_PROT_ALL, mem_.data()) != UC_ERR_OK)
    throw std::runtime_error("cannot map guest memory");
  uc_hook h;
  uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt_hook), this, 1, 0);
  model_hook_ = 0;  // a new engine carries no hook yet
  hook_model();
}

Cpu::~Cpu() {
  if (uc_) uc_close(uc_);
}

Regs Cpu::get() const {
  uint64_t v[kRegCount] = {};
  void* ptrs[kRegCount];
  for (int i = 0; i < kRegCount; ++i) ptrs[i] = &v[i];
  uc_reg_read_batch(uc_, const_cast<int*>(kRegIds), ptrs, kRegCount);
  Regs r;
  r.eax = uint32_t(v[0]); r.ebx = uint32_t(v[1]); r.ecx = uint32_t(v[2]); r.edx = uint32_t(v[3]);
  r.esi = uint32_t(v[4]); r.edi = uint32_t(v[5]); r.ebp = uint32_t(v[6]); r.esp = uint32_t(v[7]);
  r.cs = uint16_t(v[8]); r.ds = uint16_t(v[9]); r.es = uint16_t(v[10]); r.ss = uint16_t(v[11]);
  r.fs = uint16_t(v[12]); r.gs = uint16_t(v[13]); r.eip = uint32_t(v[14]); r.eflags = uint32_t(v[15]);
  return r;
}

void Cpu::set(const Regs& r) {
  uint64_t v[kRegCount] = {r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp, r.esp,
                           r.cs,  r.ds,  r.es,  r.ss,  r.fs,  r.gs,  r.eip, r.eflags};
  void* ptrs[kRegCount];
  for (int i = 0; i < kRegCount; ++i) ptrs[i] = &v[i];
  uc_reg_write_batch(uc_, const_cast<int*>(kRegIds), ptrs, kRegCount);
}

std::string Cpu::run(uint64_t timeout_us) {
  if (stop_requested() != 0) return "";
  Regs r = get();
  const uint64_t start = linear(r.cs, uint16_t(r.eip));
  // The machine writes programs (and whatever its services return) straight into the mapped
  // memory, past unicorn's eyes: code translated from what was there before must not run again.
  for (const auto& [stale_begin, stale_end] : mem_.take_written())
    uc_ctl_remove_cache(uc_, uint64_t(stale_begin), uint64_t(stale_end));
  uc_err err = UC_ERR_OK;
  {
    Watchdog watchdog(uc_, timeout_us);
    err = uc_emu_start(uc_, start, 0xFFFFFFFFull, 0, 0);
  }
  if (err == UC_ERR_OK) return "";
  std::string reason;
  switch (err) {
    case UC_ERR_INSN_INVALID: reason = "invalid opcode"; break;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED: reason = "access beyond memory"; break;
    default: reason = uc_strerror(err); break;
  }
  return fault_at(reason);
}

std::string Cpu::fault_at(const std::string& reason) const {
  Regs now = get();
  char where[32];
  std::snprintf(where, sizeof where, "%04X:%04X", now.cs, unsigned(now.eip & 0xFFFF));
  return std::string("guest fault at ") + where + ": " + reason;
}

// unicorn reports a software INT n and the CPU's exception n alike, by number only. After INT n
// (CD n) the instruction pointer is past it; after a fault it is at the faulting instruction, and
// after a trap past the instruction that trapped. Numbers from 32 are never exceptions. Below 32,
// a service call is an INT n whose two bytes lie right before CS:IP.
bool Cpu::software_interrupt(uint8_t intno) const {
  if (intno >= 32) return true;
  // No debugger is attached to this machine: a breakpoint (INT 3), an overflow trap (INTO) or
  // a single-step trap stops the guest, however it was raised.
  if (intno == 1 || intno == 3 || intno == 4) return false;
  uint64_t cs = 0, eip = 0;
  uc_reg_read(uc_, UC_X86_REG_CS, &cs);
  uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
  const uint16_t ip = uint16_t(eip);
  return mem_.rd8(linear(uint16_t(cs), uint16_t(ip - 2))) == 0xCD &&
         mem_.rd8(linear(uint16_t(cs), uint16_t(ip - 1))) == intno;
}

void Cpu::interrupt(uint8_t intno) {
  if (software_interrupt(intno)) {
    if (on_interrupt) on_interrupt(intno);
  } else {
    if (on_exception) on_exception(intno);
  }
}

const char* Cpu::exception_name(uint8_t intno) {
  static const char* const names[] = {"divide error",
                                      "single step",
                                      "non-maskable interrupt",
                                      "breakpoint",
                                      "overflow",
                                      "bound range exceeded",
                                      "invalid opcode",
                                      "coprocessor not available",
                                      "double fault",
                                      "coprocessor segment overrun",
                                      "invalid task state segment",
                                      "segment not present",
                                      "stack fault",
                                      "general protection fault",
                                      "page fault",
                                      "exception 15",
                                      "floating-point error",
                                      "alignment check",
                                      "machine check",
                                      "SIMD floating-point error"};
  return intno < std::size(names) ? names[intno] : "reserved exception";
}

void Cpu::stop() { uc_emu_stop(uc_); }

void request_stop(int signal) {
  int none = 0;
  stop_signal.compare_exchange_strong(none, signal);
  sem_post(&watchdog_wake());
}

int stop_requested() { return stop_signal.load(); }

void clear_stop_request() { stop_signal.store(0); }

void Cpu::count_instructions() {
  if (counting_) return;
  uc_hook h;
  if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(count_hook), &instructions_, 1, 0) == UC_ERR_OK)
    counting_ = true;
}

void Cpu::set_model(Model model) {
  model_ = model;
  fixed_flags_ = model == Model::i8086 ? 0xF000 : 0;
  hook_model();
}

void Cpu::hook_model() {
  if (model_hook_) uc_hook_del(uc_, model_hook_);
  model_hook_ = 0;
  if (model_ == Model::i386) return;
  uc_hook h;
  if (uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(fixed_flags_hook), &fixed_flags_, 1, 0) != UC_ERR_OK)
    throw std::runtime_error("cannot play the older processor");
  model_hook_ = h;
}

}  // namespace dospc
