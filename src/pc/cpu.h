// The CPU: unicorn in 16-bit real mode over guest memory. Software interrupts stop in our
// handler instead of going through the interrupt vector table; a CPU exception goes to another.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/memory.h"

struct uc_struct;

namespace dospc {

class Cpu {
 public:
  explicit Cpu(Memory& mem);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Regs get() const;
  void set(const Regs& r);
  // Runs from CS:IP until stop() or a fault; returns an empty text, or the fault's description.
  std::string run(uint64_t timeout_us);
  void stop();
  // Counts every instruction from now on, through a hook on each one: slow, for benchmarks only.
  // Without it the CPU carries no such hook.
  void count_instructions();
  // Plays an older processor where programs tell them apart: FLAGS bits 12-15 as PUSHF sees
  // them (8086: always set; 286 in real mode: always clear). Costs only when asked for.
  enum class Model { i8086, i286, i386 };
  void set_model(Model model);
  // Instructions executed so far (counted only when counting is on; costs speed).
  uint64_t instructions() const { return instructions_; }
  // A software INT n: a service call.
  std::function<void(uint8_t)> on_interrupt;
  // A CPU exception (a fault or trap, such as a divide error or an out-of-range BOUND).
  std::function<void(uint8_t)> on_exception;
  static const char* exception_name(uint8_t intno);
  // "guest fault at CS:IP: reason", at the current CS:IP.
  std::string fault_at(const std::string& reason) const;
  // Called by unicorn's interrupt hook.
  void interrupt(uint8_t intno);

 private:
  void open_engine();
  void hook_model();  // (re)installs the older model's hook on the engine
  bool software_interrupt(uint8_t intno) const;

  uc_struct* uc_ = nullptr;
  Memory& mem_;
  bool counting_ = false;
  Model model_ = Model::i386;
  uint32_t fixed_flags_ = 0;  // FLAGS bits 12-15 under an older model
  size_t model_hook_ = 0;     // its hook, 0 for the 386
  uint64_t instructions_ = 0;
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
