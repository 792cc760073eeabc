// The CPU: unicorn in 16-bit real mode over guest memory. A software INT n and a CPU exception
// each come to a handler of their own; code the guest rewrites is never run from an old
// translation.
#pragma once
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/memory.h"

struct uc_struct;
struct uc_context;
struct uc_tb;

namespace dospc {

// A stop that is to be caught (Cpu::catch_stops), as the CPU's thread and the watchdog share it.
struct StopCatch {
  std::atomic<uint64_t> grace_us{0};  // 0: stops end a run at once
  std::atomic<bool> asked{false};     // ask_stop() came
  std::atomic<bool> caught{false};    // a stop waits for the guest's next interrupt
  std::atomic<bool> missed{false};    // the grace passed first: the run ended
};

class Cpu {
 public:
  explicit Cpu(Memory& mem);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // The processor as at power-on: registers, control registers and the FPU. What it translated
  // stays (it is of memory, which reset does not touch).
  void reset();
  // The registers. Within one of the engine's hooks (a service call) they are read from the
  // engine once, and set() writes back only those that differ from what was read: a write of
  // the instruction pointer, even of its own value, makes the engine leave its translated code.
  Regs get() const;
  void set(const Regs& r);
  // Runs from CS:IP until stop(), the time is up or a fault; returns an empty text, or the fault's
  // description.
  std::string run(uint64_t timeout_us);
  // Ends the run under way within milliseconds, from any thread; asked for between two runs, it
  // ends the next one before it starts. Never lost: the run that ends takes it.
  void stop();
  // Stops a program may take as a break, with its own Ctrl-C handler. A run stopped from another
  // thread cannot go on exactly (the engine may leave a block halfway with IP at its start:
  // bench/unicorn_resume.cpp), so while catch_stops has a grace, a stop asked for from another
  // thread (ask_stop(), a stop signal) or the end of the run's time does not end the run: it is
  // caught, and the guest runs on to its next interrupt, where caught() tells the machine, which
  // then stops the run there, exactly. A caught stop the guest does not reach within the grace
  // ends the run (catch_missed()). The machine clears a stop it took with clear_catch().
  void catch_stops(uint64_t grace_us) { catch_.grace_us = grace_us; }
  void ask_stop();  // from any thread: caught as above, or stop()
  bool caught() const { return catch_.caught; }
  bool catch_missed() const { return catch_.missed; }
  void clear_catch();
  // Counts every instruction from now on, through a hook on each one: slow, for benchmarks only.
  // Without it the CPU carries no such hook.
  void count_instructions();
  // Plays an older processor where programs tell them apart: FLAGS bits 12-15 as PUSHF sees
  // them (8086: always set; 286 in real mode: always clear). Costs only when asked for.
  enum class Model { i8086, i286, i386 };
  void set_model(Model model);
  // Instructions executed so far (counted only when counting is on; costs speed).
  uint64_t instructions() const { return instructions_; }
  // A software INT n: a service call, with CS:IP past the instruction.
  std::function<void(uint8_t)> on_interrupt;
  // A CPU exception (a fault or trap, such as a divide error or an out-of-range BOUND), with its
  // name.
  std::function<void(uint8_t, const char*)> on_exception;
  // The timer: called on the watchdog's thread while a run goes on, the engine running, at the
  // start of the run and then when the time it asked for has come; returns the microseconds
  // until it is due again, 0 for never. It must touch nothing the CPU's thread changes but
  // through atomic operations.
  std::function<uint64_t()> on_tick;
  // The guest executed HLT (CS:IP past it): called on the CPU's thread, between instructions;
  // true when the CPU goes on (an interrupt came), false when the run ends.
  std::function<bool()> on_halt;
  // Whether a stop was asked for and is not taken yet (from any thread).
  bool stop_asked() const { return stopping_; }
  static const char* exception_name(uint8_t intno);
  // "guest fault at CS:IP: reason", at the current CS:IP.
  std::string fault_at(const std::string& reason) const;

  // Called by unicorn's hooks.
  void interrupt(uint8_t intno);
  bool fetch_fault(uint64_t address);
  bool write_fault(uint64_t address, int size, int64_t value);
  void translated(const uc_tb& tb);

 private:
  void open_engine();
  std::string run_engine(uint64_t timeout_us);
  void hook_model();  // (re)installs the older model's hook on the engine
  // Which exception intno is, or -1 for a software INT (the CPU reports both by number only).
  int exception_of(uint8_t intno) const;
  // An invalid opcode as uc_emu_start reports it: a software INT 6 is served (true: the run goes
  // on), anything else is the exception it raises.
  bool invalid_opcode(std::string& fault);
  // Code and the memory it was translated from: see cpu.cpp.
  void mark_code(uint32_t begin, uint32_t end);
  void clear_code(uint32_t begin, uint32_t end);
  void drop_translations(uint32_t begin, uint32_t end);  // whatever the engine translated from there
  void drop_rewritten_code();  // what the machine wrote over translated code
  bool make_executable(uint32_t page);
  void release_pages();  // pages whose code is all gone take writes at full speed again

  void forget_regs() { regs_known_ = false; }  // the guest ran, or the engine was reset

  uc_struct* uc_ = nullptr;
  mutable Regs regs_;               // as the engine last gave them, while regs_known_
  mutable bool regs_known_ = false;
  uc_context* power_on_ = nullptr;
  Memory& mem_;
  bool counting_ = false;
  Model model_ = Model::i386;
  uint32_t fixed_flags_ = 0;  // FLAGS bits 12-15 under an older model
  size_t model_hook_ = 0;     // its hook, 0 for the 386
  uint64_t instructions_ = 0;
  std::atomic<bool> stopping_{false};  // stop() was asked for and no run has taken it yet
  StopCatch catch_;
  // The software INT served last and where it returned to, while nothing else came between.
  int last_int_ = -1;
  uint32_t last_return_ = 0;

  static constexpr uint32_t kPages = kMemorySize >> kPageBits;
  std::vector<uint64_t> code_bits_;  // a bit a byte: may be part of a translated block
  std::bitset<kPages> executable_;   // mapped read and execute only: writes to it are trapped
  uint32_t fetch_page_ = 0;          // the page a fetch found not executable
  bool fetch_pending_ = false;
};

// A stop of the guest asked for from outside the machine, such as by a signal handler (both are
// async-signal-safe): a running CPU leaves its run within milliseconds, Cpu::run does not start
// one, and the machine then stops the guest. The first request's signal is kept.
void request_stop(int signal);
int stop_requested();  // the signal of the request, 0 when none
// The machine has taken the request (as a break for the program's own handler): the next
// request counts as a new one.
void clear_stop_request();

}  // namespace dospc
