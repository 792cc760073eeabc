#include "dos/machine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "dos/loader.h"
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
  register_video_services(bios_services);
  register_keyboard_services(bios_services);
  register_console_services(services);
  register_memory_services(services);
  register_process_services(services);
  register_file_services(services);
  register_clock_services(services);
  register_vector_services(services);
  register_fcb_services(services);
  register_ioctl_services(services);
  register_system_services(services);
  register_open_create_services(services);
  register_truename_services(services);
  fs.attach(Device::Con, &console);
  fs.attach(Device::Clock, &clock);
  fs.on_critical_error = [this](uint8_t drive, CriticalError what) { return critical_error_prompt(*this, drive, what); };
  fs.should_stop = [this] { return stop_pending() || dospc::stop_requested() != 0 || deadline_.passed(); };
  console.on_break = [this] { return break_program(*this); };
  cpu.on_interrupt = [this](uint8_t intno) { on_cpu_interrupt(intno); };
  cpu.set_model(config.cpu);
  cpu.on_exception = [this](uint8_t intno) { halt(cpu.fault_at(Cpu::exception_name(intno)), StopKind::AtOnce); };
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
  if (!grace_ && kind == StopKind::Catchable && has_process() && current().break_handler) {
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
  cpu.stop();
}

bool Machine::stop_if_requested() {
  // The host key is seen both by the key reader, which asks here, and by the keyboard's hooks:
  // the stop under way asked for again changes nothing.
  if (const char* why = stop_request_.exchange(nullptr))
    if (!grace_ || halt_message_ != why) halt(why);
  const int sig = dospc::stop_requested();
  if (sig != 0) {
    if (!halted_ && !grace_) stopped_by_signal_ = sig;
    const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : sig == SIGINT ? "SIGINT"
                       : sig == SIGQUIT ? "SIGQUIT" : "a signal";
    halt(std::string("stopped by ") + name);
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

namespace {

DosResult<> end_normally(Machine& m, Call& c) {  // INT 20h
  if (!end_loaded_program(m, c, 0, TerminationType::Normal)) m.end_process(0, TerminationType::Normal);
  return {};
}

DosResult<> end_by_break(Machine& m, Call&) {  // INT 23h, DOS's own handler
  m.end_process(0, TerminationType::CtrlC);
  return {};
}

}  // namespace

Machine::Handler Machine::handler_for(Call& c) const {
  Handler h;
  const Regs& r = c.r;
  switch (c.intno) {
    case 0x21:
      if ((config.dos_major >= 2 || r.ah() <= kLastDos1Function) && config.dos_major >= services.int21[r.ah()].flags.since)
        h.dos = services.int21[r.ah()];
      c.fn = h.dos.flags.subfunction ? hex(r.ax(), 4) : hex(r.ah(), 2);
      break;
    case 0x10:
    case 0x16:
      h.bios = (c.intno == 0x10 ? bios_services.video : bios_services.keyboard)[r.ah()];
      c.fn = hex(r.ah(), 2);
      break;
    case 0x20:
      c.fn = "00";
      h.dos = {end_normally, {.carry = false}};
      break;
    case 0x23:
      c.fn = "00";
      h.dos = {end_by_break, {.carry = false}};
      break;
    case 0x28:
      c.fn = "00";
      h.dos = services.interrupts[c.intno - 0x20];
      break;
    default:
      c.fn = hex(r.ah(), 2);
      break;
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
  return {false, kErrorInvalidFunction};
}

void Machine::trace_call(const Call& c, Outcome o) {
  std::string line = "{\"int\":\"" + hex(c.intno, 2) + "\",\"fn\":\"" + c.fn + "\",\"ok\":" + (o.ok ? "true" : "false");
  if (!o.ok) line += ",\"error\":" + std::to_string(o.error);
  for (const auto& [k, v] : c.fields) line += ",\"" + k + "\":" + v;
  trace_line(line + "}");
}

void Machine::dispatch(uint8_t intno, Regs& r) {
  if (grace_ && ++grace_calls_ > kStopGraceCalls) {
    halt("");  // the grace after its break is used up
    return;
  }
  Call c{r, intno, "", {}};
  fs.new_call();
  Outcome o;
  try {
    o = serve(handler_for(c), c);
  } catch (const std::bad_alloc&) {
    // The host has no memory for what the call needs: the guest stops, as for any other cause.
    in_service_ = false;
    halt("the host ran out of memory in a service call (INT " + hex(intno, 2) + "h, function " + c.fn + ")",
         StopKind::AtOnce);
    return;
  }
  if (trace_.is_open()) trace_call(c, o);
  if (config.stop_at.call && ++calls_ == config.stop_at.call) stop_here();
}

void Machine::on_cpu_interrupt(uint8_t intno) {
  Regs r = cpu.get();
  const Regs entry = r;
  if (stop_break_due_) {  // a stop came while the program computed: this call is not made
    stop_break_due_ = false;
    enter_break_handler(entry);
    return;
  }
  dispatch(intno, r);
  if (halted_) return;
  if (break_pending) {
    break_pending = false;
    enter_break_handler(entry);
    return;
  }
  if (pending_ == Pending::Exec) {
    procs_.back().resume = r;  // the parent resumes after its EXEC with these registers
    cpu.stop();
    return;
  }
  if (pending_ == Pending::Exit) return;  // the process is gone; its registers do not matter
  cpu.set(r);
}

void Machine::enter_break_handler(Regs r) {
  const uint16_t handler_cs = uint16_t(procs_.back().break_handler >> 16);
  const uint16_t handler_ip = uint16_t(procs_.back().break_handler);
  const uint16_t sp = uint16_t(r.sp() - 6);
  mem.wr16(linear(r.ss, sp), uint16_t(r.eip - 2));  // back to the INT instruction
  mem.wr16(linear(r.ss, uint16_t(sp + 2)), r.cs);
  mem.wr16(linear(r.ss, uint16_t(sp + 4)), uint16_t(r.eflags));
  r.set_sp(sp);
  r.cs = handler_cs;
  r.eip = handler_ip;
  r.eflags &= ~uint32_t(0x0300);  // interrupts and single-stepping off, as INT leaves them
  cpu.set(r);
}

void Machine::run_guest(size_t depth) {
  cpu.set(procs_.back().start);
  while (procs_.size() > depth && !halted_) {
    pending_ = Pending::None;
    in_cpu_ = true;
    std::string fault = cpu.run(remaining_us());
    in_cpu_ = false;
    stop_if_requested();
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
        if (deadline_.passed()) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "time limit of %g seconds reached", config.time_limit);
          Regs r = cpu.get();
          char where[16];
          std::snprintf(where, sizeof where, "%04X:%04X", r.cs, unsigned(r.eip & 0xFFFF));
          halt(std::string("guest stopped at ") + where + ": " + buf);
        }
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
  install_dos_data(m.mem);
  m.arena.reset();
  m.video.reset();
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
  last_exit_ = RunResult{};
  return_word = 0;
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
