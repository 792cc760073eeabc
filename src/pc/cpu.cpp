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

#include "pc/exceptions.h"

namespace dospc {
namespace {

const int kRegIds[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                       UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                       UC_X86_REG_CS,  UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,
                       UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EIP, UC_X86_REG_EFLAGS};
constexpr int kRegCount = sizeof kRegIds / sizeof kRegIds[0];

constexpr uint32_t kTrapFlag = 1u << 8;
constexpr uint32_t kPageSize = 1u << kPageBits;
// A translated block never reaches further than this past its start (the engine ends a block
// before it grows to a page).
constexpr uint32_t kLongestBlock = kPageSize + 16;

std::atomic<int> stop_signal{0};

// What wakes the running watchdog: the end of its run, a new tick time, or a stop request
// (sem_post is safe in a signal handler), so that it never looks for one on a short timer. It is
// never destroyed, for a signal may post to it at any time; should a post ever go to another
// watchdog, each looks again every second.
sem_t& watchdog_wake() {
  static sem_t* wake = [] {
    static sem_t s;
    sem_init(&s, 0, 0);
    return &s;
  }();
  return *wake;
}

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec timespec_of(int64_t ns) { return timespec{time_t(ns / 1000000000), long(ns % 1000000000)}; }

constexpr int64_t kNever = INT64_MAX;

// Ends a run of the CPU from its own thread: when the time is up, a stop is requested from
// outside (request_stop(), Cpu::ask_stop()) or the CPU is told to stop, it asks unicorn to stop,
// and again every millisecond until the run has ended, for a stop asked for just before the
// emulation gets going can be dropped (unicorn's own timeout can lose its stop that way on a busy
// host: bench/unicorn_timeout.cpp). A stop to be caught (Cpu::catch_stops) it only marks, and the
// run ends when the grace has passed without the machine taking it. At each time the timer asks
// for, it calls the timer, on this thread: the engine goes on meanwhile.
class Watchdog {
 public:
  Watchdog(uc_engine* uc, uint64_t timeout_us, const std::function<uint64_t()>& timer, uint64_t timer_us,
           const std::atomic<bool>& stopping, StopCatch& c) {
    while (sem_trywait(&watchdog_wake()) == 0) {
    }
    const int64_t now = monotonic_ns();
    const int64_t deadline = timeout_us ? now + int64_t(std::min<uint64_t>(timeout_us, 1ull << 52)) * 1000 : kNever;
    thread_ = std::thread([this, uc, deadline, &timer, timer_us, &stopping, &c] {
      int64_t timer_at = timer && timer_us ? monotonic_ns() + int64_t(timer_us) * 1000 : kNever;
      int64_t end = deadline;  // the run's time, or a caught stop's grace
      while (!ended_) {
        const int64_t now = monotonic_ns();
        if (stopping) break;
        if (c.caught) {
          if (now >= end) {
            c.missed = true;
            expired_ = true;
            break;
          }
        } else if (stop_requested() != 0 || c.asked || now >= end) {
          const uint64_t grace = c.grace_us;
          if (grace == 0) {
            expired_ = true;
            break;
          }
          c.caught = true;  // the guest runs on to its next interrupt
          end = now + int64_t(std::min<uint64_t>(grace, 1ull << 52)) * 1000;
          continue;
        }
        if (now >= timer_at) {
          const uint64_t next = timer();
          timer_at = next ? now + int64_t(next) * 1000 : kNever;
          continue;
        }
        const timespec until = timespec_of(std::min({end, timer_at, now + 1000000000}));
        sem_clockwait(&watchdog_wake(), CLOCK_MONOTONIC, &until);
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

  bool expired() const { return expired_; }

 private:
  std::atomic<bool> ended_{false}, expired_{false};
  std::thread thread_;
};

void interrupt_hook(uc_engine*, uint32_t intno, void* user) { static_cast<Cpu*>(user)->interrupt(uint8_t(intno)); }

bool fetch_prot_hook(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user) {
  return static_cast<Cpu*>(user)->fetch_fault(address);
}

bool write_prot_hook(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
  return static_cast<Cpu*>(user)->write_fault(address, size, value);
}

void translated_hook(uc_engine*, uc_tb* tb, uc_tb*, void* user) { static_cast<Cpu*>(user)->translated(*tb); }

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

Cpu::Cpu(Memory& mem) : mem_(mem), code_bits_(kMemorySize / 64) {
  watchdog_wake();  // made here, never first in a signal handler
  open_engine();
}

// Code the guest rewrites must not run from an old translation. The engine's own check of writes
// over translated code is not enough (in unicorn 2.1.1, once a write to a page with code misses
// every block, later writes to that page go unchecked), and a hook on every write costs six times
// over. So a page holds code or takes writes, never both at full speed: memory is mapped readable
// and writable but not executable; the first fetch from a page makes it read and execute only
// (the run stops and goes on), and from then on each guest write to it is trapped, done here, and
// drops the translations of the bytes it changes. The machine's own writes (services, the loader)
// bypass the engine: they are dropped from the translations after each service and before each
// run. Which bytes were translated is known from the engine's reports of blocks, which miss some
// (the first block of a run, a block entered by a far jump or after an interrupt): a run marks
// the longest block it could start. A page whose marked bytes have all been written over takes
// writes at full speed again, its translations dropped whole, the unreported ones with them.
//
// A write into the block being executed is seen from the next block on, as on a 386 or 486, whose
// prefetch queue makes a program jump after changing the code it is about to run.
void Cpu::open_engine() {
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) throw std::runtime_error("cannot start the CPU engine");
  uint8_t* ram = mem_.data();
  // The ROM a region of its own, mapped writable and then protected: a store the write hook took
  // is then never made by the engine too (as it is into a region mapped read-only).
  if (uc_mem_map_ptr(uc_, 0, kRomBase, UC_PROT_READ | UC_PROT_WRITE, ram) != UC_ERR_OK ||
      uc_mem_map_ptr(uc_, kRomBase, kMemorySize - kRomBase, UC_PROT_READ | UC_PROT_WRITE, ram + kRomBase) != UC_ERR_OK ||
      uc_mem_protect(uc_, kRomBase, kMemorySize - kRomBase, UC_PROT_READ | UC_PROT_EXEC) != UC_ERR_OK)
    throw std::runtime_error("cannot map guest memory");
  for (uint32_t page = kRomBase >> kPageBits; page < kPages; ++page) executable_.set(page);
  uc_hook h;
  if (uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt_hook), this, 1, 0) != UC_ERR_OK ||
      uc_hook_add(uc_, &h, UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(fetch_prot_hook), this, 1, 0) != UC_ERR_OK ||
      uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(write_prot_hook), this, 1, 0) != UC_ERR_OK ||
      uc_hook_add(uc_, &h, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(translated_hook), this, 1, 0) != UC_ERR_OK)
    throw std::runtime_error("cannot hook the CPU engine");
  if (uc_context_alloc(uc_, &power_on_) != UC_ERR_OK || uc_context_save(uc_, power_on_) != UC_ERR_OK)
    throw std::runtime_error("cannot keep the CPU's power-on state");
  model_hook_ = 0;  // a new engine carries no hook yet
  hook_model();
}

Cpu::~Cpu() {
  if (power_on_) uc_context_free(power_on_);
  if (uc_) uc_close(uc_);
}

// The engine keeps an exception it reported but never delivered as under way, and would make the
// next one of a later run a double fault: a run starts from the power-on state.
void Cpu::reset() {
  uc_context_restore(uc_, power_on_);
  forget_regs();
}

Regs Cpu::get() const {
  if (regs_known_) return regs_;
  uint64_t v[kRegCount] = {};
  void* ptrs[kRegCount];
  for (int i = 0; i < kRegCount; ++i) ptrs[i] = &v[i];
  uc_reg_read_batch(uc_, const_cast<int*>(kRegIds), ptrs, kRegCount);
  Regs r;
  r.eax = uint32_t(v[0]); r.ebx = uint32_t(v[1]); r.ecx = uint32_t(v[2]); r.edx = uint32_t(v[3]);
  r.esi = uint32_t(v[4]); r.edi = uint32_t(v[5]); r.ebp = uint32_t(v[6]); r.esp = uint32_t(v[7]);
  r.cs = uint16_t(v[8]); r.ds = uint16_t(v[9]); r.es = uint16_t(v[10]); r.ss = uint16_t(v[11]);
  r.fs = uint16_t(v[12]); r.gs = uint16_t(v[13]); r.eip = uint32_t(v[14]); r.eflags = uint32_t(v[15]);
  regs_ = r;
  regs_known_ = true;
  return r;
}

void Cpu::set(const Regs& r) {
  const uint64_t v[kRegCount] = {r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp, r.esp,
                                 r.cs,  r.ds,  r.es,  r.ss,  r.fs,  r.gs,  r.eip, r.eflags};
  int ids[kRegCount];
  void* ptrs[kRegCount];
  int n = 0;
  if (regs_known_) {
    const Regs& o = regs_;
    const uint64_t was[kRegCount] = {o.eax, o.ebx, o.ecx, o.edx, o.esi, o.edi, o.ebp, o.esp,
                                     o.cs,  o.ds,  o.es,  o.ss,  o.fs,  o.gs,  o.eip, o.eflags};
    for (int i = 0; i < kRegCount; ++i)
      if (v[i] != was[i]) ids[n] = kRegIds[i], ptrs[n++] = const_cast<uint64_t*>(&v[i]);
  } else {
    for (int i = 0; i < kRegCount; ++i) ids[n] = kRegIds[i], ptrs[n++] = const_cast<uint64_t*>(&v[i]);
  }
  if (n) uc_reg_write_batch(uc_, ids, ptrs, n);
  forget_regs();  // the engine may keep a flag or a segment otherwise than written
}

std::string Cpu::run(uint64_t timeout_us) {
  // A stop that came between runs: the machine takes it where the last run ended, exactly.
  if (stop_requested() != 0 || catch_.asked.exchange(false) || stopping_.exchange(false)) return "";
  catch_.caught = catch_.missed = false;
  release_pages();
  std::string fault = run_engine(timeout_us);
  stopping_ = false;  // taken
  return fault;
}

std::string Cpu::run_engine(uint64_t timeout_us) {
  Watchdog watchdog(uc_, timeout_us, on_tick, on_tick ? on_tick() : 0, stopping_, catch_);
  std::string fault;
  for (;;) {
    const Regs r = get();
    const uint32_t start = linear(r.cs, uint16_t(r.eip));
    last_int_ = -1;
    drop_rewritten_code();
    mark_code(start, start + kLongestBlock);  // the engine reports every block but the first
    fetch_pending_ = false;
    forget_regs();
    const uc_err err = uc_emu_start(uc_, start, 0xFFFFFFFFull, 0, 0);
    forget_regs();
    if (stopping_ || watchdog.expired()) break;
    if (err == UC_ERR_FETCH_PROT && fetch_pending_) {
      if (!make_executable(fetch_page_)) return fault_at("cannot run code at this address");
      continue;
    }
    if (err == UC_ERR_INSN_INVALID) {
      if (invalid_opcode(fault) && !stopping_) continue;
      break;
    }
    if (err != UC_ERR_OK) {
      const char* reason = err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_FETCH_UNMAPPED
                               ? "access beyond memory"
                               : uc_strerror(err);
      fault = fault_at(reason);
      break;
    }
    // The engine also ends a run at HLT, CS:IP past it: the CPU waits for an interrupt.
    const Regs now = get();
    if (mem_.rd8(linear(now.cs, uint16_t(now.eip - 1))) != 0xF4 || !on_halt || !on_halt() || stopping_) break;
  }
  drop_rewritten_code();
  return fault;
}

std::string Cpu::fault_at(const std::string& reason) const {
  Regs now = get();
  char where[32];
  std::snprintf(where, sizeof where, "%04X:%04X", now.cs, unsigned(now.eip & 0xFFFF));
  return std::string("guest fault at ") + where + ": " + reason;
}

// unicorn reports a software INT n and the CPU's exception n alike, by number only. After INT n
// (CD n) the instruction pointer is past it; after a fault it is at the faulting instruction, and
// after a trap past the instruction that trapped. Numbers from 32 are never exceptions. The traps
// tell themselves apart by the instruction that raised them: INT3 (CC) and INTO (CE) are one byte,
// a single-step trap comes with TF set. A fault with INT n right before it is the INT n, unless
// that INT was served last, returning here, and the instruction here, decoded, raises n now.
int Cpu::exception_of(uint8_t intno) const {
  if (intno >= 32) return -1;
  const Regs r = get();
  const uint16_t cs = r.cs, ip = uint16_t(r.eip);
  const bool int_n_before = mem_.rd8(linear(cs, uint16_t(ip - 2))) == 0xCD &&
                            mem_.rd8(linear(cs, uint16_t(ip - 1))) == intno;
  switch (intno) {
    case 1: return (r.eflags & kTrapFlag) || !int_n_before ? 1 : -1;
    case 3:
    case 4: return int_n_before ? -1 : intno;
    default: break;
  }
  if (!int_n_before) return intno;
  if (!(last_int_ == intno && last_return_ == linear(cs, ip)) || !may_raise(intno, cs, ip, mem_))
    return -1;
  ControlState s;
  uint64_t cr0 = 0, fsw = 0;
  uc_reg_read(uc_, UC_X86_REG_CR0, &cr0);
  uc_reg_read(uc_, UC_X86_REG_FPSW, &fsw);
  s.cr0 = uint32_t(cr0);
  s.fpu_status = uint16_t(fsw);
  return raises_now(intno, r, s, mem_) ? intno : -1;
}

void Cpu::interrupt(uint8_t intno) {
  forget_regs();  // the guest ran up to here
  const int exception = exception_of(intno);
  last_int_ = -1;
  if (exception < 0) {
    const Regs r = get();
    last_int_ = intno;
    last_return_ = linear(r.cs, uint16_t(r.eip));
    if (on_interrupt) on_interrupt(intno);
    drop_rewritten_code();  // what the service wrote runs as written
    return;
  }
  if (on_exception) on_exception(uint8_t(exception), exception_name(uint8_t(exception)));
  stop();  // an exception is never resumed
}

// The engine stops at an invalid opcode before the hook sees it, with CS:IP on the instruction,
// and so it does for a software INT 6 (CD 6), which is served, and for ICEBP (F1), the one-byte
// debug trap, reported as the debug exception it raises, past the instruction as traps are.
bool Cpu::invalid_opcode(std::string& fault) {
  Regs r = get();
  uint16_t ip = uint16_t(r.eip);
  auto byte = [&](uint16_t at) { return mem_.rd8(linear(r.cs, at)); };
  for (int i = 0; i < 14; ++i) {
    const uint8_t b = byte(ip);
    if (b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x64 && b != 0x65 && b != 0x66 && b != 0x67 &&
        b != 0xF0 && b != 0xF2 && b != 0xF3)
      break;
    ++ip;
  }
  if (byte(ip) == 0xCD && byte(uint16_t(ip + 1)) == 0x06) {
    r.eip = uint16_t(ip + 2);
    set(r);
    if (on_interrupt) on_interrupt(0x06);
    drop_rewritten_code();
    return true;
  }
  if (byte(ip) == 0xF1) {
    r.eip = uint16_t(ip + 1);
    set(r);
    fault = fault_at("debug exception (ICEBP)");
    return false;
  }
  fault = fault_at(exception_name(6));
  return false;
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

void Cpu::stop() {
  stopping_ = true;
  uc_emu_stop(uc_);
  sem_post(&watchdog_wake());  // which repeats it should this one come before the engine starts
}

void Cpu::ask_stop() {
  if (catch_.grace_us == 0) {
    stop();
    return;
  }
  catch_.asked = true;
  sem_post(&watchdog_wake());
}

void Cpu::clear_catch() {
  catch_.asked = false;
  catch_.caught = false;
  catch_.missed = false;
}

// --- code and the memory it was translated from ---

namespace {

// The bits of [begin, end) in the words they fall in, a word at a time, until f says done.
template <class F>
void each_word(uint32_t begin, uint32_t end, F&& f) {
  end = std::min(end, kMemorySize);
  while (begin < end) {
    const uint32_t word = begin >> 6, first = begin & 63, last = std::min<uint32_t>(64, first + (end - begin));
    const uint64_t mask = (last == 64 ? ~0ull : (1ull << last) - 1) & ~((1ull << first) - 1);
    if (f(word, mask)) return;
    begin += last - first;
  }
}

}  // namespace

void Cpu::mark_code(uint32_t begin, uint32_t end) {
  each_word(begin, end, [this](uint32_t w, uint64_t mask) {
    code_bits_[w] |= mask;
    return false;
  });
}

void Cpu::clear_code(uint32_t begin, uint32_t end) {
  each_word(begin, end, [this](uint32_t w, uint64_t mask) {
    code_bits_[w] &= ~mask;
    return false;
  });
}

void Cpu::translated(const uc_tb& tb) { mark_code(uint32_t(tb.pc), uint32_t(tb.pc + tb.size)); }

bool Cpu::fetch_fault(uint64_t address) {
  fetch_page_ = uint32_t(address >> kPageBits);
  fetch_pending_ = fetch_page_ < kPages;
  return false;  // the run stops, makes the page executable and goes on
}

bool Cpu::make_executable(uint32_t page) {
  if (executable_.test(page)) return false;  // it is already: the fetch failed for another reason
  if (uc_mem_protect(uc_, uint64_t(page) << kPageBits, kPageSize, UC_PROT_READ | UC_PROT_EXEC) != UC_ERR_OK)
    return false;
  executable_.set(page);
  return true;
}

bool Cpu::write_fault(uint64_t address, int size, int64_t value) {
  const uint32_t begin = uint32_t(address), end = uint32_t(address + uint64_t(size));
  uint8_t* ram = mem_.data();
  for (uint32_t a = begin; a < end && a < kMemorySize; ++a, value >>= 8)
    if (a < kRomBase) ram[a] = uint8_t(value);  // the ROM keeps its bytes
  drop_translations(begin, end);
  return true;  // done: the engine does not store it again
}

// Only a page the CPU executes from can hold translations, and the engine finds a translation
// through the page's mapping for execution, which fails for any other page: [begin, end) is
// dropped a page at a time, on the executable pages only.
void Cpu::drop_translations(uint32_t begin, uint32_t end) {
  end = std::min(end, kMemorySize);
  while (begin < end) {
    const uint32_t page = begin >> kPageBits, stop = std::min(end, (page + 1) << kPageBits);
    if (executable_.test(page)) {
      uc_ctl_remove_cache(uc_, begin, stop);
      clear_code(begin, stop);
    }
    begin = stop;
  }
}

void Cpu::drop_rewritten_code() {
  if (!mem_.has_written()) return;
  mem_.drain_written([this](uint32_t begin, uint32_t end) { drop_translations(begin, end); });
}

void Cpu::release_pages() {
  for (uint32_t page = 0; page < (kRomBase >> kPageBits); ++page) {
    if (!executable_.test(page)) continue;
    const uint32_t first = page << (kPageBits - 6), words = kPageSize / 64;
    if (std::any_of(&code_bits_[first], &code_bits_[first + words], [](uint64_t w) { return w != 0; })) continue;
    // The engine may hold a block it never reported, which it would still run from the
    // page without execute permission: its lookups of blocks do not check the mapping.
    uc_ctl_remove_cache(uc_, uint64_t(page) << kPageBits, uint64_t(page + 1) << kPageBits);
    if (uc_mem_protect(uc_, uint64_t(page) << kPageBits, kPageSize, UC_PROT_READ | UC_PROT_WRITE) != UC_ERR_OK) continue;
    executable_.reset(page);
  }
}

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
