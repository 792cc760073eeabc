// The emulated PC: memory, CPU, video, keyboard and our DOS, tied together. Programs run as
// processes: guest programs on the CPU, native programs (the hosted build) in-process.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/arena.h"
#include "dos/clock.h"
#include "dos/console_device.h"
#include "dos/deadline.h"
#include "dos/dos_data.h"
#include "dos/file_system.h"
#include "dos/machine_config.h"
#include "dos/services.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "platform/dos_records.h"

namespace dospc {

struct Process {
  uint16_t psp = 0;
  bool native = false;
  std::string path;            // the program's DOS path
  Regs start;                  // initial registers of a guest program
  Regs resume;                 // the parent's registers, when the parent is a guest
  uint32_t parent_dta = 0;
};

struct RunResult {
  int status = 0;              // dospc's exit status
  uint8_t exit_code = 0;
  TerminationType termination = TerminationType::Normal;
  bool halted = false;         // the machine had to stop the guest
  std::string message;         // why it stopped
};

using NativeEntry = void (*)();

// How a stop treats a program that set its own INT 23h handler. A catchable stop (the time limit,
// a stop signal, the host key, no keys left) comes to such a program as a Ctrl-C would, and it
// has a grace to put right what it was doing and end; a CPU fault stops it at once.
enum class StopKind : uint8_t { Catchable, AtOnce };

// The machine's public surface is what runs programs (run, run_native, a hosted program's
// interrupts), what stops them (halt, request_stop, the stop signals), and what DOS's and the
// BIOS's services need, since each service is a free function of the service table (services.h)
// given the machine: the process stack, the trace, the state a call leaves for a later one
// (return_word, break_pending, dta), and the parts. The parts (config, mem, video, keyboard,
// arena, fs, cpu, services, bios, console, clock) stay public fields: the services reach into
// them, and front ends, tests and fuzzers read them after a run or stand in for a service. The
// run loop, the dispatcher and the machine's own environment are private.
class Machine {
 public:
  explicit Machine(MachineConfig cfg);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a guest program given by DOS path (such as "A:\INSTALL.COM") with a command tail.
  RunResult run(const std::string& dos_path, const std::string& tail = "");
  // Runs native code as a process of the machine, as if loaded from dos_path.
  RunResult run_native(NativeEntry entry, const std::string& dos_path);

  // A native program's interrupt. Returns false when the program must stop at once: it has
  // ended (terminate, Ctrl-C) or the machine halted. It goes to DOS's and the BIOS's own services
  // whatever the vector table holds: a native program has no guest code to run a handler on, and
  // a guest handler would have to run in the middle of native code. (INT 23h is the exception:
  // a native program's own break handler, set with 25h, is told of a break.)
  bool native_interrupt(uint8_t intno, Regs& r);
  // After native_interrupt returned true: whether the native program's own break handler is due
  // instead of the call's results (a Ctrl-C, or a stop turned into a break). Asking clears it.
  bool take_native_break();
  // The hosted program's scratch segment: 64 KiB inside its own memory block.
  uint16_t native_scratch_segment() const;

  // --- used by services ---
  Process& current() { return procs_.back(); }
  bool has_process() const { return !procs_.empty(); }
  const std::vector<Process>& processes() const { return procs_; }
  // Ends the current process with an exit code and termination type.
  void end_process(uint8_t code, TerminationType type);
  // Starts a child: it is pushed and runs once the service returns.
  void start_child(Process child);
  // The machine stops the guest: every cause (a CPU fault, a time limit, no keys left, a stop
  // signal, the terminal's end, the host key) comes here. The guest runs no further; when the
  // run ends, the files it created and still had open for writing are removed (see finish()).
  //
  // A catchable stop of a program that set its own INT 23h handler is a break instead: the
  // handler is entered as for a Ctrl-C (at once when the stop comes during a service call,
  // otherwise at the program's next one), and the program has kStopGraceCalls service calls
  // and kStopGraceSeconds to end. When it has ended, the run ends, its parents going no further.
  // One that does not end in time, waits for a key, meets another stop or a fault, is stopped
  // at once. Either way the run ends as a stopped one, with `why` as its message.
  void halt(const std::string& why, StopKind kind = StopKind::Catchable);
  static constexpr uint32_t kStopGraceCalls = 1000;
  static constexpr double kStopGraceSeconds = 5;
  // SIGTERM, SIGHUP, SIGINT and SIGQUIT request a stop of the guest, which then ends as a stopped
  // run does (status 128 + the signal). A second signal while the first is pending kills the
  // process by that signal.
  static void catch_stop_signals();
  bool halted() const { return halted_; }
  // The guest is being stopped: halted, or its grace after a stop turned into a break.
  bool stopping() const { return halted_ || grace_; }
  // Asks for the guest to be stopped, from any thread (a front end's key reader): the machine
  // halts with `why` (a text that outlives the run) as soon as the CPU comes back to it; asked
  // while the CPU is not running, it ends the CPU's next run before it starts.
  void request_stop(const char* why);
  bool stop_pending() const { return stop_request_.load() != nullptr; }
  // Halts (or, for a program with its own handler, begins a break) when a stop was requested
  // from outside: by a stop signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) or by request_stop().
  // True when the guest is now being stopped. A front end that blocks for input calls it as its
  // wait is interrupted. AtOnce: no break for the program's handler.
  bool stop_if_requested(StopKind kind = StopKind::Catchable);
  // The environment block for a new process: the parent's variables, then the program path.
  std::vector<uint8_t> default_environment() const;
  // Writes a trace line directly (services that trace more than one event).
  void trace_line(const std::string& json);
  bool tracing() const { return trace_.is_open(); }
  // Why the trace file could not be opened or written (the system's reason); empty while it
  // could. The trace stops at its first failed write.
  const std::string& trace_error() const { return trace_error_; }
  uint8_t dos_major() const { return config.dos_major; }
  // Where vector n points when no program changed it: DOS's entry for its vectors (20h to 2Fh),
  // the BIOS's for the rest.
  static FarAddress own_entry(uint8_t n);
  // Whether vector n points at a handler of a program's, not at DOS's or the BIOS's own entry.
  bool hooked(uint8_t n) const { return vector(mem, n).linear() != own_entry(n).linear(); }
  // The program has a Ctrl-C handler of its own: the INT 23h vector points at it.
  bool own_break_handler() const { return hooked(0x23); }
  // The critical-error prompt of a guest program whose INT 24h vector points at a handler of
  // its own: the call under way ends unmade, the handler runs with these registers (AH the
  // error's kind and the answers allowed, AL the drive, DI the error code), and the call is made
  // again with its answer (take_critical_answer).
  bool program_answers_critical_errors() const;
  void ask_program(uint8_t ah, uint8_t drive, uint16_t error_code);
  std::optional<uint8_t> take_critical_answer();

  MachineConfig config;
  Memory mem;
  Video video{mem};
  Keyboard keyboard{mem};
  Arena arena{mem};
  FileSystem fs{mem, config, [this] { return procs_.empty() ? uint16_t(0) : procs_.back().psp; }};
  Cpu cpu{mem};
  ServiceTable services;
  BiosTable bios_services;
  Clock pc_clock{mem};          // the PC's clock: the timer's tick, the BIOS's count, the date
  Bios bios{mem, video, keyboard, pc_clock, [this](const std::string& why) { halt(why); }, 1, std::nullopt};
  ConsoleDevice console{bios};  // CON
  DosClock clock{pc_clock};     // DOS's clock, also the CLOCK$ device
  uint16_t return_word = 0;    // for Get Return Code of Subprocess
  bool break_pending = false;  // a Ctrl-C for the program's own handler, entered after this call
  uint32_t dta = 0;            // current disk transfer address (linear)
  DosState dos;                // DOS's flags and settings, the last error, programs loaded by 4B01h
  // Called as each program ends (children and the outermost one), before its parent resumes:
  // its DOS path and its status as dospc would give it for the whole run.
  std::function<void(const std::string& path, int status)> on_program_end;

 private:
  enum class Pending { None, Exec, Exit };
  // What serves a call: a DOS service, or a BIOS one.
  struct Handler {
    ServiceEntry dos;
    BiosService bios = nullptr;
  };
  // What a call came to, as its trace line tells it.
  struct Outcome {
    bool ok = true;
    DosError error = kErrorNone;
  };
  // Serves an interrupt of the guest or of a native program: the handler, the call, its trace line.
  void dispatch(uint8_t intno, Regs& r);
  // The handler of a call, and its function as the trace names it (c.fn).
  Handler handler_for(Call& c) const;
  // Runs the handler; a DOS service that reports through the carry flag gets carry and AX set.
  Outcome serve(const Handler& h, Call& c);
  void trace_call(const Call& c, Outcome o);
  // The CPU met INT n in the program's code or in DOS's or the BIOS's own: the program's handler
  // in the vector is entered as the CPU's INT does, DOS's or the BIOS's own served at once.
  // A stop that comes while the program computes is kept for its next call (Cpu::catch_stops)
  // while it has its own Ctrl-C handler and no break yet: the grace for that call, else 0.
  uint64_t catch_grace_us() const;
  void stop_at_time_limit(StopKind kind);
  void on_cpu_interrupt(uint8_t intno);
  // A service called by INT n, from the program or reached through the vector at DOS's or the
  // BIOS's own entry (then the service's flags go into the frame the entry's IRET pops).
  void take_interrupt(uint8_t intno, Regs r, bool through_entry);
  // The program's critical-error handler has answered (AL): the call is made again.
  void critical_error_answered(const Regs& handler_regs);
  // The timer: the ticks due are counted in the BIOS's clock (from the CPU's watchdog thread too:
  // it touches the clock and timer_pending_ only), and a program's own handler of the timer's
  // interrupt (INT 08h, or 1Ch, which the BIOS's INT 08h calls) has IRQ 0 where the CPU can take
  // it exactly: after a service call, at HLT, when a run starts; with interrupts on and the one
  // before acknowledged (EOI). Returns how many ticks came.
  uint32_t advance_clock();
  bool deliver_timer(Regs& r);
  // HLT: the CPU waits for the next tick (using no CPU), which it then takes.
  bool on_cpu_halt();
  // Enters the program's INT 23h handler as DOS does: with the registers the interrupted call
  // was given, and a return address that repeats the call.
  void enter_break_handler(Regs r);
  // Runs guest code until the process stack is back to `depth` entries or the machine halts.
  void run_guest(size_t depth);
  uint64_t remaining_us() const;
  RunResult finish();
  // Loads the outermost program (or a native one's process) after a fresh start of the machine:
  // none, or the run's result when it cannot be loaded.
  std::optional<RunResult> start_first_process(const std::string& dos_path, const std::string& tail, bool native);
  void begin_run();  // a fresh start: no processes, no halt, no exit recorded
  void build_boot_environment();
  // The run's stop_at point was reached: the stop it asks for.
  void stop_here();

  std::vector<uint8_t> boot_env_;  // the machine's own environment (the root of inheritance)
  std::vector<Process> procs_;
  Pending pending_ = Pending::None;
  bool halted_ = false;
  int stopped_by_signal_ = 0;
  bool in_cpu_ = false;
  bool in_service_ = false;     // a service call is under way (dispatch)
  // A stop turned into a break: the process at grace_depth_ (from the bottom) has its grace.
  bool grace_ = false;
  size_t grace_depth_ = 0;
  uint32_t grace_calls_ = 0;
  bool stop_break_due_ = false;  // its handler is entered at its next service call
  bool native_break_ = false;    // a native program's handler is due (take_native_break)
  uint64_t calls_ = 0;           // service calls of the run, for config.stop_at
  std::atomic<const char*> stop_request_{nullptr};
  std::string halt_message_;
  RunResult last_exit_;
  std::ofstream trace_;
  std::string trace_error_;
  Deadline deadline_;  // the run's time limit
  std::atomic<bool> timer_pending_{false};  // IRQ 0 is due for a program's handler
  bool timer_in_service_ = false;           // and the one before has not been acknowledged (EOI)
  struct CriticalCall {
    bool asked = false;    // the prompt is due for the call under way
    bool waiting = false;  // the program's handler runs
    uint8_t ah = 0, drive = 0;
    uint16_t code = 0;
    uint8_t intno = 0;
    bool through_entry = false;
    Regs regs;  // the call's registers, as it was made
    std::optional<uint8_t> answer;
  } critical_;
};

}  // namespace dospc
