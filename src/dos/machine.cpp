#include "dos/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "dos/dos_data.h"
#include "dos/loader.h"
#include "dos/vectors.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr uint8_t kLastDos1Function = 0x2E;

std::string hex(unsigned v, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// What a DOS error code of a failed load means.
std::string load_error_text(DosError err) {
  switch (err) {
    case kErrorFileNotFound: return "file not found";
    case kErrorPathNotFound: return "path not found";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied";
    case kErrorInsufficientMemory: return "not enough memory";
    case kErrorInvalidEnvironment: return "the environment is too large";
    case kErrorInvalidFormat: return "not a valid program (bad format)";
    case kErrorInvalidDrive: return "invalid drive";
    case kErrorDriveNotReady: return "drive not ready";
    default: return "DOS error " + std::to_string(err);
  }
}

}  // namespace

Machine::Machine(MachineConfig cfg) : config(std::move(cfg)) {
  register_bios_services(bios_services);
  register_console_services(services);
  register_memory_services(services);
  register_process_services(services);
  register_file_services(services);
  register_clock_services(services);
  register_vector_services(services);
  register_break_services(services);
  register_critical_error_services(services);
  register_fcb_services(services);
  register_ioctl_services(services);
  register_system_services(services);
  register_open_create_services(services);
  register_truename_services(services);
  fs.attach(Device::Con, &console);
  fs.attach(Device::Clock, &clock);
  fs.on_critical_error = [this](uint8_t drive, CriticalError what) { return critical_error_handler(*this, drive, what); };
  fs.should_stop = [this] { return stop_pending() || dospc::stop_requested() != 0 || deadline_.passed(); };
  fs.clock_now = [this] {
    const DateTime t = clock.now();
    return FileSystem::Stamp{uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2),
                             uint16_t((t.year - 1980) << 9 | t.month << 5 | t.day)};
  };
  console.on_break = [this] { return break_program(*this); };
  cpu.on_interrupt = [this](uint8_t intno) {
    on_cpu_interrupt(intno);
    cpu.catch_stops(catch_grace_us());  // the call may have set INT 23h
  };
  cpu.on_tick = [this] {
    advance_clock();
    return pc_clock.microseconds_to_next();
  };
  cpu.on_halt = [this] { return on_cpu_halt(); };
  cpu.set_model(config.cpu);
  cpu.on_exception = [this](uint8_t, const char* name) { halt(cpu.fault_at(name), StopKind::AtOnce); };
  if (!config.trace_file.empty()) {
    errno = 0;
    trace_.open(config.trace_file == "-" ? "/dev/stdout" : config.trace_file);
    if (!trace_.is_open()) trace_error_ = std::strerror(errno ? errno : EIO);
  }
  build_boot_environment();
}

Machine::~Machine() = default;

void Machine::build_boot_environment() {
  std::vector<std::string> vars;
  std::string shell_drive = "Z";
  for (auto& [letter, d] : config.drives)
    if (d.system) shell_drive = std::string(1, letter);
  vars.push_back("COMSPEC=" + shell_drive + ":\\COMMAND.COM");
  vars.push_back("PATH=" + shell_drive + ":\\");
  auto name_of = [](const std::string& v) { return v.substr(0, v.find('=')); };
  for (const auto& name : config.env_unset)
    std::erase_if(vars, [&](const std::string& v) { return name_of(v) == name; });
  for (const auto& [name, value] : config.env_set) {
    // An empty name carries an entry without "=", kept exactly as given.
    bool raw = name.empty();
    std::string entry = raw ? value : name + "=" + value;
    bool replaced = false;
    if (!raw)
      for (auto& v : vars)
        if (v.find('=') != std::string::npos && name_of(v) == name) {
          v = entry;
          replaced = true;
        }
    if (!replaced) vars.push_back(entry);
  }
  boot_env_.clear();
  for (const auto& v : vars) {
    boot_env_.insert(boot_env_.end(), v.begin(), v.end());
    boot_env_.push_back(0);
  }
  boot_env_.push_back(0);
}

std::vector<uint8_t> Machine::default_environment() const {
  if (procs_.empty()) return boot_env_;
  return read_environment(mem, mem.get<Psp>(linear(procs_.back().psp, 0)).environment);
}

namespace {
void on_stop_signal(int sig) {
  if (stop_requested() != 0) {  // asked before and still running: the machine cannot stop
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  request_stop(sig);
}
}  // namespace

void Machine::catch_stop_signals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_stop_signal;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

void Machine::trace_line(const std::string& json) {
  if (trace_.is_open()) {
    errno = 0;
    trace_ << json << '\n';
    trace_.flush();
    if (!trace_) {
      trace_error_ = std::strerror(errno ? errno : EIO);
      trace_.close();
    }
  }
}

void Machine::halt(const std::string& why, StopKind kind) {
  if (halted_) return;
  if (!grace_ && kind == StopKind::Catchable && has_process() && own_break_handler()) {
    grace_ = true;
    grace_depth_ = procs_.size();
    grace_calls_ = 0;
    halt_message_ = why;
    // The grace is the run's deadline now, whatever was left of its time limit.
    deadline_ = Deadline::after(kStopGraceSeconds);
    if (in_service_)
      break_pending = true;  // the call under way ends, and the handler runs
    else
      stop_break_due_ = true;
    if (tracing()) trace_line("{\"int\":\"23\",\"fn\":\"handler\",\"ok\":true,\"stop\":" + json_text(why) + "}");
    cpu.catch_stops(0);  // the next stop ends it at once
    cpu.clear_catch();
    if (in_cpu_) cpu.stop();  // it goes on under the new deadline
    return;
  }
  if (!grace_) halt_message_ = why;  // after a break, the stop that began it is the message
  halted_ = true;
  if (in_cpu_) cpu.stop();
}

void Machine::request_stop(const char* why) {
  const char* none = nullptr;
  stop_request_.compare_exchange_strong(none, why);
  cpu.ask_stop();
}

bool Machine::stop_if_requested(StopKind kind) {
  // The host key is seen both by the key reader, which asks here, and by the keyboard's hooks:
  // the stop under way asked for again changes nothing.
  if (const char* why = stop_request_.exchange(nullptr))
    if (!grace_ || halt_message_ != why) halt(why, kind);
  const int sig = dospc::stop_requested();
  if (sig != 0) {
    if (!halted_ && !grace_) stopped_by_signal_ = sig;
    const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : sig == SIGINT ? "SIGINT"
                       : sig == SIGQUIT ? "SIGQUIT" : "a signal";
    halt(std::string("stopped by ") + name, kind);
    // Taken as a break by the program's own handler: another signal is a new request, which
    // then stops the guest at once.
    if (!halted_) clear_stop_request();
  }
  return stopping();
}

void Machine::stop_here() {
  const StopAt& at = config.stop_at;
  switch (at.how) {
    case StopAt::How::TimeLimit:
      halt("guest stopped after service call " + std::to_string(at.call) + " (--stop-at)");
      break;
    case StopAt::How::Signal:
      // Through this process's own handlers, as a signal from outside comes; the machine takes
      // it at once rather than when the CPU next looks.
      std::raise(at.signal);
      stop_if_requested();
      break;
    case StopAt::How::CtrlC:
      keyboard.push(kCtrlCKey);
      break;
  }
}

void Machine::start_child(Process child) {
  child.parent_dta = dta;
  procs_.push_back(std::move(child));
  dta = linear(procs_.back().psp, kDefaultDtaOffset);
  pending_ = Pending::Exec;
}

namespace {

// A program's end as an exit status. Ctrl-C, or Abort at the critical-error prompt: DOS ends the
// program through INT 23h for both, and neither run succeeded whatever exit code it carries.
int exit_status(uint8_t code, TerminationType type) {
  return type == TerminationType::CtrlC || type == TerminationType::CriticalError ? 130 : code;
}

}  // namespace

namespace {

// DOS 2 returns from EXEC with every register but CS:IP lost, the stack and the data segment
// included: here they point into the ended child's prefix.
void lose_registers_as_dos2(Regs& r, uint16_t child_psp) {
  r.eax = r.ebx = r.ecx = r.edx = r.esi = r.edi = r.ebp = child_psp;
  r.ss = r.ds = r.es = child_psp;
  r.set_sp(0x0100);
}

}  // namespace

void Machine::end_process(uint8_t code, TerminationType type) {
  if (procs_.empty()) return;
  Process p = procs_.back();
  restore_vectors(mem, p.psp);  // 22h, 23h and 24h as they were when it started
  critical_ = CriticalCall{};
  if (type != TerminationType::Resident) {  // a resident program keeps its memory and its files
    fs.process_ended(p.psp);
    arena.release_owned(p.psp);
  }
  return_word = ::return_word(type, code);
  if (on_program_end) on_program_end(p.path, exit_status(code, type));
  dta = p.parent_dta;
  procs_.pop_back();
  if (procs_.empty()) {
    last_exit_.exit_code = code;
    last_exit_.termination = type;
  } else {
    Regs& r = p.resume;
    if (config.dos_major < 3) lose_registers_as_dos2(r, p.psp);
    procs_.back().start = r;  // where a guest parent resumes
  }
  pending_ = Pending::Exit;
  if (grace_ && procs_.size() < grace_depth_) halted_ = true;  // it had the break: its parents go no further
  if (in_cpu_) cpu.stop();
}

uint64_t Machine::remaining_us() const {
  if (!deadline_.set()) return 0;
  return std::max<uint64_t>(uint64_t(deadline_.left().count()), 1);
}

FarAddress Machine::own_entry(uint8_t n) { return dos_vector(n) ? dos_entry(n) : bios_entry(n); }

namespace {

// The timer's interrupts (08h, and the BIOS's 1Ch after it) are no program's calls: never traced.
bool timer_interrupt(uint8_t intno) { return intno == 0x08 || intno == 0x1C; }

}  // namespace

Machine::Handler Machine::handler_for(Call& c) const {
  Handler h;
  const Regs& r = c.r;
  if (c.intno == 0x21) {
    if ((config.dos_major >= 2 || r.ah() <= kLastDos1Function) && config.dos_major >= services.int21[r.ah()].flags.since)
      h.dos = services.int21[r.ah()];
    c.fn = h.dos.flags.subfunction ? r.ax() : r.ah();
    c.fn_digits = h.dos.flags.subfunction ? 4 : 2;
  } else if (dos_vector(c.intno)) {
    h.dos = services.interrupts[c.intno - 0x20];
  } else {
    h.bios = bios_services.find(c.intno, r.ah());
    c.fn = BiosTable::by_function(c.intno) ? r.ah() : 0;
  }
  return h;
}

Machine::Outcome Machine::serve(const Handler& h, Call& c) {
  Regs& r = c.r;
  if (h.bios) {
    (void)h.bios(bios, c);  // the BIOS's services report no success flag
    return {};
  }
  if (h.dos.fn) {
    // With BREAK ON, a Ctrl-C waiting is taken at any call: the program ends, or its own handler
    // runs and the call is made again.
    if (c.intno == 0x21 && dos.break_check && checks_break(r.ah()) && console.check_break()) {
      c.boolean("break", true);
      return {};
    }
    in_service_ = true;
    const DosResult<> result = h.dos.fn(*this, c);
    in_service_ = false;
    if (!result.ok()) dos.last_error = result.error();  // for Get Extended Error
    // A service without the carry flag reports a failure in its own registers (AL = FFh, say).
    if (h.dos.flags.carry) {
      r.set_carry(!result.ok());
      if (!result.ok()) r.set_ax(result.error());
    }
    return {result.ok(), result.error()};
  }
  // DOS returns from a function it does not know with AL = 0 and nothing else done (under DOS 1,
  // 30h reads as version 0 and 4Ch does not end the program); DOS's other interrupts and the
  // BIOS's leave every register as it was for what they lack: INT 2Fh's installation checks
  // find nothing installed (no Windows), INT 33h no mouse driver.
  if (c.intno == 0x21) r.set_al(0);
  c.boolean("unsupported", true);
  return {};
}

void Machine::trace_call(const Call& c, Outcome o) {
  std::string line = "{\"int\":\"" + hex(c.intno, 2) + "\",\"fn\":\"" + c.fn_name() + "\",\"ok\":" + (o.ok ? "true" : "false");
  if (!o.ok) line += ",\"error\":" + std::to_string(o.error);
  for (const auto& [k, v] : c.fields) line += ",\"" + k + "\":" + v;
  trace_line(line + "}");
}

void Machine::dispatch(uint8_t intno, Regs& r) {
  // A timer's interrupt is no call of the program's: neither traced nor counted.
  const bool timer = timer_interrupt(intno);
  if (!timer && grace_ && ++grace_calls_ > kStopGraceCalls) {
    halt("");  // the grace after its break is used up
    return;
  }
  pc_clock.service_call();
  advance_clock();
  const Regs given = r;
  Call c{r, intno};
  c.traced = trace_.is_open();
  fs.new_call();
  Outcome o;
  try {
    o = serve(handler_for(c), c);
  } catch (const std::bad_alloc&) {
    // The host has no memory for what the call needs: the guest stops, as for any other cause.
    in_service_ = false;
    halt("the host ran out of memory in a service call (INT " + hex(intno, 2) + "h, function " + c.fn_name() + ")",
         StopKind::AtOnce);
    return;
  }
  if (critical_.asked) {  // the call ends unmade: the program's handler answers first
    r = given;
    return;
  }
  if (timer) return;
  if (trace_.is_open()) trace_call(c, o);
  if (config.stop_at.call && ++calls_ == config.stop_at.call) stop_here();
}

uint64_t Machine::catch_grace_us() const {
  const bool catches = !grace_ && !halted_ && has_process() && !procs_.back().native && own_break_handler();
  return catches ? uint64_t(kStopGraceSeconds * 1e6) : 0;
}

void Machine::stop_at_time_limit(StopKind kind) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "time limit of %g seconds reached", config.time_limit);
  Regs r = cpu.get();
  char where[16];
  std::snprintf(where, sizeof where, "%04X:%04X", r.cs, unsigned(r.eip & 0xFFFF));
  halt(std::string("guest stopped at ") + where + ": " + buf, kind);
}

void Machine::on_cpu_interrupt(uint8_t intno) {
  if (cpu.caught()) {  // a stop from outside, or the time limit, kept for this exact point
    cpu.clear_catch();
    stop_if_requested();
    if (!stopping() && deadline_.passed()) stop_at_time_limit(StopKind::Catchable);
    if (halted_) return;
  }
  Regs r = cpu.get();
  const uint32_t at = linear(r.cs, uint16_t(r.eip - 2));  // the INT instruction
  if (at == critical_error_answer_entry().linear()) {
    critical_error_answered(r);
    return;
  }
  if (at == timer_acknowledged_entry().linear()) {  // the BIOS's INT 08h sends its EOI
    timer_in_service_ = false;
    return;
  }
  const bool through_entry = (at >= kRomBase ? bios_entry_at(at) : dos_entry_at(at)) == intno;
  if (!through_entry && hooked(intno)) {
    enter_vector(mem, r, intno);
    cpu.set(r);
    return;
  }
  take_interrupt(intno, r, through_entry);
}

void Machine::take_interrupt(uint8_t intno, Regs r, bool through_entry) {
  const Regs entry = r;
  if (stop_break_due_) {  // a stop came while the program computed: this call is not made
    stop_break_due_ = false;
    enter_break_handler(entry);
    return;
  }
  dispatch(intno, r);
  if (halted_) return;
  if (critical_.asked) {  // the program's critical-error handler first, the call after it
    critical_.asked = false;
    critical_.waiting = true;
    critical_.intno = intno;
    critical_.through_entry = through_entry;
    critical_.regs = entry;
    // On the program's stack as DOS leaves it for the handler: the frame of its call, its
    // registers (AX BX CX DX SI DI BP DS ES from the top), the frame back to DOS.
    uint16_t sp = r.sp();
    auto push = [&](uint16_t v) {
      sp = uint16_t(sp - 2);
      mem.wr16(linear(r.ss, sp), v);
    };
    for (uint16_t v : {uint16_t(r.eflags), r.cs, uint16_t(r.eip), r.es, r.ds, uint16_t(r.ebp), r.di(), r.si(), r.dx(),
                       r.cx(), r.bx(), r.ax()})
      push(v);
    r.set_sp(sp);
    enter_handler(mem, r, vector(mem, 0x24), critical_error_answer_entry());
    r.set_ah(critical_.ah);
    r.set_al(critical_.drive);
    r.set_di(critical_.code);
    r.ebp = (r.ebp & 0xFFFF0000u) | kDosDataSegment;  // BP:SI, the block device's header
    r.set_si(kBlockHeader);
    cpu.set(r);
    return;
  }
  if (break_pending) {
    break_pending = false;
    enter_break_handler(entry);
    return;
  }
  if (pending_ == Pending::Exit) return;  // the process is gone; its registers do not matter
  if (through_entry) {
    // The entry's IRET pops the caller's flags: those the service changed go into them.
    const uint32_t changed = (entry.eflags ^ r.eflags) & kStatusFlags;
    const uint32_t at = frame_flags_address(r);
    mem.wr16(at, uint16_t((mem.rd16(at) & ~changed) | (r.eflags & changed)));
  }
  if (pending_ == Pending::Exec) {
    // The parent resumes after its EXEC with these registers (the child's terminate address,
    // INT 22h, is that return: the loader keeps it in its prefix).
    procs_.back().resume = r;
    cpu.stop();
    return;
  }
  if (timer_pending_) deliver_timer(r);
  cpu.set(r);
}

bool Machine::program_answers_critical_errors() const {
  return has_process() && !procs_.back().native && in_cpu_ && hooked(0x24);
}

void Machine::ask_program(uint8_t ah, uint8_t drive, uint16_t error_code) {
  critical_.asked = true;
  critical_.ah = ah;
  critical_.drive = drive;
  critical_.code = error_code;
}

std::optional<uint8_t> Machine::take_critical_answer() {
  std::optional<uint8_t> a = critical_.answer;
  critical_.answer.reset();
  return a;
}

void Machine::critical_error_answered(const Regs& handler_regs) {
  if (!critical_.waiting) {  // no prompt is under way: the CPU came here on its own
    halt(cpu.fault_at("a return to DOS's critical-error handler that no error called"));
    return;
  }
  critical_.waiting = false;
  critical_.answer = handler_regs.al();
  if (tracing())
    trace_line("{\"int\":\"24\",\"fn\":\"handler\",\"ok\":true,\"drive\":\"" + std::string(1, char('A' + critical_.drive)) +
               "\",\"answer\":" + std::to_string(handler_regs.al()) + "}");
  take_interrupt(critical_.intno, critical_.regs, critical_.through_entry);
}

void Machine::enter_break_handler(Regs r) {
  // The handler's IRET goes back to the INT instruction, which makes the call again.
  enter_handler(mem, r, vector(mem, 0x23), FarAddress{r.cs, uint16_t(r.eip - 2)});
  cpu.set(r);
}

uint32_t Machine::advance_clock() {
  const bool program_timer = hooked(0x08);
  const uint32_t due = pc_clock.catch_up(!program_timer);
  if (due == 0 || !(program_timer || hooked(0x1C))) return due;
  // The program's handler has the interrupt once, however many ticks are due, as the interrupt
  // controller keeps one request; the BIOS counts those before it.
  if (program_timer && due > 1) pc_clock.advance(due - 1);
  timer_pending_ = true;
  return due;
}

bool Machine::deliver_timer(Regs& r) {
  if (!timer_pending_ || timer_in_service_ || !(r.eflags & kInterruptFlag)) return false;
  timer_pending_ = false;
  timer_in_service_ = true;
  // The program's INT 08h handler, or the BIOS's, which calls the program's 1Ch.
  enter_handler(mem, r, hooked(0x08) ? vector(mem, 0x08) : bios_entry(0x08), FarAddress{r.cs, uint16_t(r.eip)});
  return true;
}

bool Machine::on_cpu_halt() {
  const uint64_t before = pc_clock.taken();
  for (;;) {
    if (cpu.stop_asked() || cpu.caught() || dospc::stop_requested() != 0 || stop_pending() || deadline_.passed())
      return false;
    advance_clock();
    if (pc_clock.taken() != before || timer_pending_) break;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<uint64_t>(pc_clock.microseconds_to_next(), 10000)));
  }
  Regs r = cpu.get();
  if (deliver_timer(r)) cpu.set(r);
  return true;
}

void Machine::run_guest(size_t depth) {
  cpu.set(procs_.back().start);
  while (procs_.size() > depth && !halted_) {
    pending_ = Pending::None;
    in_cpu_ = true;
    if (timer_pending_) {
      Regs r = cpu.get();
      if (deliver_timer(r)) cpu.set(r);
    }
    cpu.catch_stops(catch_grace_us());
    std::string fault = cpu.run(remaining_us());
    cpu.catch_stops(0);  // between runs a stop needs no catching: it is taken where the run ended
    in_cpu_ = false;
    // A stop the program's handler was to have but that its next call did not come to in time
    // ends the run at once.
    const StopKind kind = cpu.catch_missed() ? StopKind::AtOnce : StopKind::Catchable;
    stop_if_requested(kind);
    if (halted_) break;
    if (!fault.empty()) {
      halt(fault, StopKind::AtOnce);
      break;
    }
    switch (pending_) {
      case Pending::Exec:
        cpu.set(procs_.back().start);
        break;
      case Pending::Exit:
        if (procs_.size() > depth) cpu.set(procs_.back().start);
        break;
      case Pending::None:
        if (deadline_.passed()) stop_at_time_limit(kind);
        break;
    }
  }
  pending_ = Pending::None;
}

bool Machine::native_interrupt(uint8_t intno, Regs& r) {
  native_break_ = false;
  if (halted_ || procs_.empty() || !procs_.back().native) return false;
  stop_if_requested();
  if (grace_ && deadline_.passed()) halt("");  // its grace is over
  if (halted_) return false;
  if (stop_break_due_) {  // its handler instead of this call
    stop_break_due_ = false;
    native_break_ = true;
    return true;
  }
  size_t depth = procs_.size();
  pending_ = Pending::None;
  dispatch(intno, r);
  // The break for the program's own handler (set with 25h through the hosted door).
  native_break_ = break_pending && !halted_ && procs_.size() == depth;
  break_pending = false;
  if (pending_ == Pending::Exec) {
    run_guest(depth);
    if (config.dos_major < 3) {
      r.ss = 0;  // nothing a native caller relies on, but as lost as under DOS 2
      r.ds = 0;
    }
  }
  pending_ = Pending::None;
  return !halted_ && procs_.size() == depth;
}

bool Machine::take_native_break() {
  const bool due = native_break_;
  native_break_ = false;
  return due;
}

uint16_t Machine::native_scratch_segment() const {
  for (auto it = procs_.rbegin(); it != procs_.rend(); ++it)
    if (it->native) return uint16_t(it->psp + 0x10);
  return 0;
}

RunResult Machine::finish() {
  RunResult res = last_exit_;
  if (halted_) {
    // The guest cannot finish what it was writing: the files it created and still holds open
    // go, so that no half-written file stands under its name.
    fs.abandon_open_files();
    res.halted = true;
    res.status = stopped_by_signal_ ? 128 + stopped_by_signal_ : 3;
    res.message = halt_message_;
  } else {
    res.status = exit_status(res.exit_code, res.termination);
  }
  return res;
}

namespace {

void prepare(Machine& m) {
  m.dos = DosState{};
  // Power-on and DOS's boot: the BIOS (its ROM, vectors and data area, the screen and keyboard,
  // the clock), then DOS's own code and vectors.
  m.bios.floppies = uint8_t(m.config.drives.count('A') + m.config.drives.count('B'));
  m.bios.clock_start = m.config.clock_start;
  reset_bios(m.bios);
  install_dos(m.mem);
  install_dos_data(m.mem);
  m.arena.reset();
  m.console.reset();
  m.fs.reset();
  const std::string& cwd = m.config.cwd;
  if (cwd.size() >= 2 && cwd[1] == ':') {
    m.fs.set_current_drive(uint8_t(std::toupper(uint8_t(cwd[0])) - 'A'));
    (void)m.fs.change_dir(cwd);  // the front end checked it
  }
}

}  // namespace

void Machine::begin_run() {
  cpu.reset();
  procs_.clear();
  pending_ = Pending::None;
  halted_ = false;
  stopped_by_signal_ = 0;
  halt_message_.clear();
  in_service_ = false;
  grace_ = false;
  grace_depth_ = 0;
  grace_calls_ = 0;
  stop_break_due_ = false;
  native_break_ = false;
  break_pending = false;
  calls_ = 0;
  cpu.catch_stops(0);
  cpu.clear_catch();
  last_exit_ = RunResult{};
  return_word = 0;
  timer_pending_ = timer_in_service_ = false;
  critical_ = CriticalCall{};
  // The time limit holds for the whole run, guest children of a native program included.
  deadline_ = Deadline::after(config.time_limit);
  prepare(*this);
}

std::optional<RunResult> Machine::start_first_process(const std::string& dos_path, const std::string& tail,
                                                      bool native) {
  begin_run();
  LoadRequest req;
  req.path = dos_path;
  req.tail = tail;
  req.env_vars = boot_env_;
  req.native = native;
  for (FcbHead* f : {&req.fcb1, &req.fcb2}) {
    std::fill(std::begin(f->name), std::end(f->name), ' ');
    std::fill(std::begin(f->ext), std::end(f->ext), ' ');
  }
  DosResult<Process> loaded = load_program(*this, req);
  if (!loaded) {
    // A stop that came while the program was being read (the time limit, a signal) cut the
    // reading short: the run ends by that stop, not as a program that is not there.
    stop_if_requested(StopKind::AtOnce);
    if (!halted_ && deadline_.passed()) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "time limit of %g seconds reached while loading ", config.time_limit);
      halt(buf + dos_path, StopKind::AtOnce);
    }
    if (halted_) return finish();
    RunResult failure;
    failure.status = 2;
    failure.message = "cannot load " + dos_path + ": " + load_error_text(loaded.error());
    return failure;
  }
  const Process& p = *loaded;
  fs.process_started(p.psp, 0);
  dta = linear(p.psp, kDefaultDtaOffset);
  procs_.push_back(p);
  return std::nullopt;
}

RunResult Machine::run(const std::string& dos_path, const std::string& tail) {
  if (std::optional<RunResult> failure = start_first_process(dos_path, tail, false)) return *failure;
  run_guest(0);
  return finish();
}

RunResult Machine::run_native(NativeEntry entry, const std::string& dos_path) {
  if (std::optional<RunResult> failure = start_first_process(dos_path, "", true)) return *failure;
  entry();
  if (!procs_.empty() && !halted_) end_process(0, TerminationType::Normal);  // the entry returned without terminating
  while (procs_.size() > 0 && halted_) procs_.pop_back();
  return finish();
}

}  // namespace dospc
