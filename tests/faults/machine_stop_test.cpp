// The machine stopping a guest: every CPU exception stops it at once while a software INT of the
// same number stays a service call; whatever stops it (a fault, the time limit, no keys left, a
// stop signal), no file it created and still had open stays behind; a program with its own Ctrl-C
// handler gets any stop but a fault as a break, and a bounded grace to end; and a host file with
// another hard link, possibly outside the mount, is read-only to the guest.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "faults_support.h"
#include "support/trace.h"
#include "dos/machine.h"
#include "hosted/hosted.h"
#include "platform/platform.h"

namespace faults {
namespace {

using tv4test::TempDir;
using Code = std::vector<uint8_t>;

// A .COM image: code at 100h, then each piece of data at its offset (from 100h), zero-filled
// between.
std::string com(const Code& code, const std::map<uint16_t, std::string>& data = {}) {
  std::string image(code.begin(), code.end());
  for (const auto& [at, bytes] : data) {
    if (image.size() < at) image.resize(at, '\0');
    image.replace(at, std::min(bytes.size(), image.size() - at), bytes);
    if (image.size() < at + bytes.size()) image.append(bytes.substr(image.size() - at));
  }
  return image;
}

struct GuestRun {
  dospc::RunResult result;
  std::vector<std::string> trace;
};

// Runs C:\T.COM from dir on a fresh machine, with a trace. The time limit is far beyond what
// the programs need; it only ends a guest that a fault did not stop.
// `prepare` sees the machine before the run, `after` after it, before the machine goes.
GuestRun run_guest(const fs::path& dir, const std::string& image, double time_limit = 60,
                   const std::function<void(dospc::Machine&)>& prepare = {},
                   const std::function<void()>& after = {}) {
  write_file(dir / "T.COM", image);
  dospc::MachineConfig cfg;
  cfg.drives['C'].host_dir = dir.string();
  cfg.cwd = "C:\\";
  cfg.time_limit = time_limit;
  const fs::path trace = dir.parent_path() / (dir.filename().string() + ".trace");
  cfg.trace_file = trace.string();
  GuestRun r;
  {
    dospc::Machine m(cfg);
    if (prepare) prepare(m);
    r.result = m.run("C:\\T.COM");
    if (after) after();
  }
  r.trace = tv4test::trace_lines(trace);
  fs::remove(trace);
  fs::remove(dir / "T.COM");
  return r;
}

// --- every CPU exception stops the guest ---

struct FaultCase {
  const char* name;
  Code code;
  std::map<uint16_t, std::string> data;
  const char* message;
};

TEST(GuestFaults, EveryCpuExceptionStopsTheGuestAtOnce) {
  const std::string bounds("\x00\x00\x04\x00", 4);  // BOUND's limits: 0 to 4
  const FaultCase cases[] = {
      {"divide error", {0x31, 0xC9, 0xF7, 0xF1}, {}, "guest fault at ####:0102: divide error"},  // xor cx,cx; div cx
      // mov ax,16; bound ax,[140h]
      {"out-of-range BOUND", {0xB8, 0x10, 0x00, 0x62, 0x06, 0x40, 0x01}, {{0x40, bounds}}, "guest fault at ####:0103: bound range exceeded"},
      // lgdt [140h] (an empty table); protected mode on; mov ax,8; mov ds,ax: no such descriptor
      {"general protection",
       {0x0F, 0x01, 0x16, 0x40, 0x01, 0x0F, 0x20, 0xC0, 0x0C, 0x01, 0x0F, 0x22, 0xC0, 0xB8, 0x08, 0x00, 0x8E, 0xD8},
       {{0x40, std::string(6, '\0')}},
       "guest fault at ####:0110: general protection fault"},
      // mov eax,80000000h; mov cr0,eax: paging on, with no page tables
      {"page fault", {0x66, 0xB8, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x22, 0xC0, 0x90}, {}, "guest fault at ####:0109: page fault"},
      // CR0.TS set, then fld1
      {"coprocessor not available",
       {0x0F, 0x20, 0xC0, 0x0C, 0x08, 0x0F, 0x22, 0xC0, 0xD9, 0xE8},
       {},
       "guest fault at ####:0108: coprocessor not available"},
      {"invalid opcode", {0x0F, 0x0B}, {}, "guest fault at ####:0100: invalid opcode"},  // ud2
      // No debugger is attached: breakpoints and traps stop the guest too.
      {"breakpoint", {0xCC, 0x90}, {}, "guest fault at ####:0101: breakpoint"},
      {"INTO on overflow", {0xB0, 0x7F, 0x04, 0x01, 0xCE, 0x90}, {}, "guest fault at ####:0105: overflow"},  // mov al,7Fh; add al,1; into
      // pushf; pop ax; or ax,100h; push ax; popf: the trap flag set, nop
      {"single step", {0x9C, 0x58, 0x0D, 0x00, 0x01, 0x50, 0x9D, 0x90, 0x90}, {}, "guest fault at ####:0108: single step"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestRun r = run_guest(tmp.dir("c"), com(c.code, c.data));
    EXPECT_EQ(r.result.status, 3);
    EXPECT_TRUE(r.result.halted);
    EXPECT_TRUE(matches(r.result.message, c.message)) << r.result.message;
    // At once: not one service call was made (a fault taken for one would be called again and
    // again until the time limit).
    EXPECT_TRUE(r.trace.empty()) << r.trace.size() << " trace lines, the first " << r.trace.front();
  }
}

TEST(GuestFaults, ASoftwareIntOfAnExceptionNumberStaysAServiceCall) {
  TempDir tmp;
  // int 0..7 each (int 6 too, which the engine first reports as an invalid opcode), int 0Dh,
  // int 0Eh, then a DIV that does not fault right after an int 0; mov ax,4C07h; int 21h
  Code code;
  const uint8_t numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x0D, 0x0E};
  for (uint8_t n : numbers) code.insert(code.end(), {0xCD, n});
  code.insert(code.end(), {0xB9, 0x02, 0x00, 0xCD, 0x00, 0xF7, 0xF1});  // mov cx,2; int 0; div cx
  code.insert(code.end(), {0xB8, 0x07, 0x4C, 0xCD, 0x21});
  GuestRun r = run_guest(tmp.dir("c"), com(code));
  EXPECT_EQ(r.result.status, 7) << r.result.message;
  EXPECT_FALSE(r.result.halted);
  ASSERT_EQ(r.trace.size(), std::size(numbers) + 2);
  for (size_t i = 0; i <= std::size(numbers); ++i) {
    const uint8_t n = i < std::size(numbers) ? numbers[i] : 0;
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"int\":\"%02X\"", n);
    SCOPED_TRACE(expected);
    EXPECT_NE(r.trace[i].find(expected), std::string::npos) << r.trace[i];
    EXPECT_NE(r.trace[i].find("\"unsupported\":true"), std::string::npos) << r.trace[i];
  }
}

// A fault right after a software INT of its number: the INT is one service call, and the fault
// stops the guest at the instruction after it (not another call, not a double fault).
TEST(GuestFaults, AFaultRightAfterAnIntOfItsNumberStopsTheGuestOnce) {
  const std::string bounds("\x00\x00\x04\x00", 4);  // BOUND's limits: 0 to 4
  const FaultCase cases[] = {
      // xor cx,cx; int 0; div cx
      {"int 0, then a division by zero", {0x31, 0xC9, 0xCD, 0x00, 0xF7, 0xF1}, {}, "guest fault at ####:0104: divide error"},
      // mov ax,1000h; mov dx,10h; mov cl,1; int 0; div cl: the quotient does not fit AL
      {"int 0, then a quotient too large",
       {0xB8, 0x00, 0x10, 0xBA, 0x10, 0x00, 0xB1, 0x01, 0xCD, 0x00, 0xF6, 0xF1}, {},
       "guest fault at ####:010A: divide error"},
      // int 0; aam 0
      {"int 0, then AAM 0", {0xCD, 0x00, 0xD4, 0x00}, {}, "guest fault at ####:0102: divide error"},
      // mov ax,16; int 5; bound ax,[140h]
      {"int 5, then an out-of-range BOUND",
       {0xB8, 0x10, 0x00, 0xCD, 0x05, 0x62, 0x06, 0x40, 0x01}, {{0x40, bounds}},
       "guest fault at ####:0105: bound range exceeded"},
      // CR0.EM set; int 7; fld1
      {"int 7, then an FPU instruction with CR0.EM",
       {0x0F, 0x20, 0xC0, 0x0C, 0x04, 0x0F, 0x22, 0xC0, 0xCD, 0x07, 0xD9, 0xE8}, {},
       "guest fault at ####:010A: coprocessor not available"},
      {"ICEBP", {0x90, 0xF1, 0x90}, {}, "guest fault at ####:0102: debug exception (ICEBP)"},
  };
  TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestRun r = run_guest(tmp.dir("c"), com(c.code, c.data));
    EXPECT_EQ(r.result.status, 3);
    EXPECT_TRUE(matches(r.result.message, c.message)) << r.result.message;
    const size_t calls = c.code[0] == 0x90 ? 0 : 1;
    EXPECT_EQ(r.trace.size(), calls) << (r.trace.empty() ? "" : r.trace.back());
  }
}

// --- a stopped guest leaves no half-written file ---

// Creates NEW.TXT and writes to it; creates DONE.TXT, writes and closes it; creates REPL.TXT over
// the file of that name and writes to it; opens OLD.TXT for writing; asks for the DOS version
// (the mark that all this is done); then runs `stopper`.
std::string writer(const Code& stopper) {
  auto create_and_write = [](uint16_t name, Code& c) {
    Code part = {0xBA, uint8_t(name), uint8_t(name >> 8),  // mov dx,name
                 0xB4, 0x3C, 0x31, 0xC9, 0xCD, 0x21,        // mov ah,3Ch; xor cx,cx; int 21h
                 0x89, 0xC3,                                // mov bx,ax
                 0xB4, 0x40, 0xB9, 0x05, 0x00,              // mov ah,40h; mov cx,5
                 0xBA, 0xC0, 0x01, 0xCD, 0x21};             // mov dx,1C0h; int 21h
    c.insert(c.end(), part.begin(), part.end());
  };
  Code c;
  create_and_write(0x180, c);
  create_and_write(0x190, c);
  c.insert(c.end(), {0xB4, 0x3E, 0xCD, 0x21});  // close
  create_and_write(0x1A0, c);
  c.insert(c.end(), {0xBA, 0xB0, 0x01, 0xB8, 0x01, 0x3D, 0xCD, 0x21});  // open OLD.TXT for writing
  c.insert(c.end(), {0xB4, 0x30, 0xCD, 0x21});                          // Get DOS Version
  c.insert(c.end(), stopper.begin(), stopper.end());
  return com(c, {{0x80, std::string("NEW.TXT", 8)},
                 {0x90, std::string("DONE.TXT", 9)},
                 {0xA0, std::string("REPL.TXT", 9)},
                 {0xB0, std::string("OLD.TXT", 8)},
                 {0xC0, "HELLO"}});
}

const Code kLoop = {0xEB, 0xFE};

// The files before the run.
void prepare_files(const fs::path& dir) {
  write_file(dir / "OLD.TXT", "old contents");
  write_file(dir / "REPL.TXT", "replaced contents");
}

// What the stopped guest leaves: the file it finished; the file it only opened, as it was. The
// files it created and still held are gone, REPL.TXT too: its old contents went when the guest
// created it anew, and what stands in its place is unfinished.
void check_files(const fs::path& dir) {
  std::map<std::string, std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found[e.path().filename().string()] = read_file(e.path());
  const std::map<std::string, std::string> expected = {{"DONE.TXT", "HELLO"}, {"OLD.TXT", "old contents"}};
  EXPECT_EQ(found, expected);
}

TEST(StoppedGuest, LeavesNoFileItCreatedAndStillHeld) {
  struct Cause {
    const char* name;
    Code stopper;
    double time_limit;
    const char* message;
  };
  const Cause causes[] = {
      // The time limit is far beyond what the few calls before the loop take.
      {"time limit", kLoop, 3, "guest stopped at ####:####: time limit of 3 seconds reached"},
      {"no keys left", {0xB4, 0x08, 0xCD, 0x21}, 600, dospc::kNoKeysLeft},
      {"CPU fault", {0x31, 0xC9, 0xF7, 0xF1}, 600, "guest fault at ####:####: divide error"},
  };
  for (const auto& c : causes) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp.dir("c");
    prepare_files(dir);
    GuestRun r = run_guest(dir, writer(c.stopper), c.time_limit);
    EXPECT_EQ(r.result.status, 3);
    EXPECT_TRUE(matches(r.result.message, c.message)) << r.result.message;
    bool done = false;
    for (const auto& line : r.trace) done = done || line.find("\"fn\":\"30\"") != std::string::npos;
    EXPECT_TRUE(done) << "stopped before its calls were done";
    check_files(dir);
  }
}

TEST(StoppedGuest, AStopSignalEndsDospcWithoutHalfWrittenFiles) {
  const struct {
    int sig;
    const char* name;
  } signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
  for (const auto& [sig, name] : signals) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const fs::path dir = tmp.dir("c"), trace = tmp.path() / "trace";
    prepare_files(dir);
    write_file(dir / "T.COM", writer(kLoop));
    tv4test::Process dospc(tv4test::dospc_argv({"--headless", "--time-limit", "600", "--trace", trace.string(),
                                                "--drive", "C=" + dir.string(), "C:\\T.COM"}),
                           tv4test::dospc_options());
    ASSERT_TRUE(dospc.started());
    // The signal comes once the guest has done its calls and loops; the wait allows for any
    // slow start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool looping = false;
    while (!looping && std::chrono::steady_clock::now() < until) {
      auto lines = tv4test::trace_lines(trace);
      looping = !lines.empty() && lines.back().find("\"fn\":\"30\"") != std::string::npos;
      if (!looping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!looping) dospc.signal(SIGKILL);
    ASSERT_TRUE(looping) << dospc.wait().err;
    dospc.signal(sig);
    tv4test::ProcessResult r = dospc.wait();
    ASSERT_EQ(r.signal, 0) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.err, std::string("dospc: stopped by ") + name + "\n");
    fs::remove(dir / "T.COM");
    check_files(dir);
  }
}

// A stop signal ends a headless run while its program waits for a key from standard input, a pipe
// that stays open and silent: the wait does not hold the machine.
TEST(StoppedGuest, AStopSignalEndsAWaitForKeysFromASilentPipe) {
  TempDir tmp;
  const fs::path dir = tmp.dir("c"), trace = tmp.path() / "trace";
  // Get DOS Version, then Console Input Without Echo, then the end.
  write_file(dir / "T.COM", std::string("\xB4\x30\xCD\x21\xB4\x08\xCD\x21\xB4\x4C\xCD\x21", 12));
  tv4test::ProcessOptions options;
  options.silent_input = true;
  tv4test::Process dospc(tv4test::dospc_argv({"--headless", "--time-limit", "600", "--trace", trace.string(),
                                              "--drive", "C=" + dir.string(), "C:\\T.COM"}),
                         tv4test::dospc_options(options));
  ASSERT_TRUE(dospc.started());
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < until) {
    auto lines = tv4test::trace_lines(trace);
    waiting = !lines.empty() && lines.back().find("\"fn\":\"30\"") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!waiting) dospc.signal(SIGKILL);
  ASSERT_TRUE(waiting) << dospc.wait().err;
  dospc.signal(SIGTERM);
  tv4test::ProcessResult r = dospc.wait();
  ASSERT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "dospc: stopped by SIGTERM\n");
}

// The time limit stops the real archive program while it extracts a deflated file of 400 MB of
// zeros (a Deflate bomb), after a small file. Whatever point the limit finds it at, no part of a
// file stays behind: the small file is whole or absent, the big one absent, nothing else made,
// and the file that was in the target before is as it was.
TEST(StoppedGuest, TheTimeLimitDuringAnExtractionLeavesOnlyWholeFiles) {
  TempDir tmp;
  const fs::path a = tmp.dir("A"), c = tmp.dir("C"), out = tmp.dir("C/OUT");
  write_file(out / "KEEP.TXT", "here before");
  // The archive program up to the end of its load image (from its MZ header), then an archive
  // made by Python's zipfile, its offsets adjusted by zip -A.
  std::string exe = read_file(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE");
  ASSERT_GE(exe.size(), 32u);
  const uint32_t last = uint8_t(exe[2]) | uint8_t(exe[3]) << 8, pages = uint8_t(exe[4]) | uint8_t(exe[5]) << 8;
  exe.resize((pages - 1) * 512 + (last ? last : 512));
  const fs::path zip = tmp.path() / "bomb.zip";
  const std::string make = "python3 -c \"import zipfile,sys\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9)\n"
                           "z.writestr('SMALL.TXT', 'small and whole')\n"
                           "with z.open('BOMB.BIN', 'w', force_zip64=False) as f:\n"
                           "    for i in range(400): f.write(bytes(1 << 20))\n"
                           "z.close()\" " +
                           zip.string();
  ASSERT_EQ(tv4test::shell(make).status, 0);
  write_file(a / "TV4DEMLZ.EXE", exe + read_file(zip));
  ASSERT_EQ(tv4test::shell("zip -qA " + tv4test::shell_quote((a / "TV4DEMLZ.EXE").string())).status, 0);

  dospc::MachineConfig cfg;
  cfg.drives['A'].host_dir = a.string();
  cfg.drives['C'].host_dir = c.string();
  cfg.cwd = "A:\\";
  cfg.time_limit = 3;
  dospc::RunResult r;
  {
    dospc::Machine m(cfg);
    r = m.run("A:\\TV4DEMLZ.EXE", " /eC:\\OUT");
  }
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(matches(r.message, "guest stopped at ####:####: time limit of 3 seconds reached")) << r.message;
  std::map<std::string, std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(c))
    found[fs::relative(e.path(), c).string()] = !e.is_regular_file()     ? "(directory)"
                                                : e.file_size() > 100 ? std::to_string(e.file_size()) + " bytes"
                                                                      : read_file(e.path());
  found.erase("OUT");
  if (found.count("OUT/SMALL.TXT")) {
    EXPECT_EQ(found["OUT/SMALL.TXT"], "small and whole");
  }
  found.erase("OUT/SMALL.TXT");
  const std::map<std::string, std::string> expected = {{"OUT/KEEP.TXT", "here before"}};
  EXPECT_EQ(found, expected);
}

// --- a program with its own Ctrl-C handler gets a stop as a break ---

// Sets INT 23h to its handler at 140h (25h), then runs `body`; the handler at 140h is `handler`.
// BROKE.TXT at 180h is the name the ending handler creates.
std::string breaker(const Code& body, const Code& handler) {
  Code c = {0xB8, 0x23, 0x25, 0xBA, 0x40, 0x01, 0xCD, 0x21};  // mov ax,2523h; mov dx,140h; int 21h
  c.insert(c.end(), body.begin(), body.end());
  return com(c, {{0x40, std::string(handler.begin(), handler.end())}, {0x80, std::string("BROKE.TXT", 10)}});
}

const Code kCallLoop = {0xB4, 0x30, 0xCD, 0x21, 0xEB, 0xFA};                // mov ah,30h; int 21h; jmp back
// The same with 65,535 turns of LOOP between the calls, so that a trace of it grows slowly
// enough to be read while it runs.
const Code kSlowCallLoop = {0xB4, 0x30, 0xCD, 0x21, 0xB9, 0xFF, 0xFF, 0xE2, 0xFE, 0xEB, 0xF5};
const Code kKeyWait = {0xB4, 0x08, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};  // read a key; exit 1
// Creates BROKE.TXT, closes it and ends with exit code 2.
const Code kEndingHandler = {0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x80, 0x01, 0xCD, 0x21, 0x89, 0xC3,
                             0xB4, 0x3E, 0xCD, 0x21, 0xB8, 0x02, 0x4C, 0xCD, 0x21};

bool has_line(const std::vector<std::string>& trace, const std::string& part) {
  for (const auto& line : trace)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Service calls after the handler was entered for a stop.
size_t calls_after_the_break(const std::vector<std::string>& trace) {
  size_t at = 0;
  while (at < trace.size() && trace[at].find("\"fn\":\"handler\"") == std::string::npos) ++at;
  return at < trace.size() ? trace.size() - at - 1 : 0;
}

// Asks the machine to stop from another thread (as the terminal's key reader does for the host
// key) once the guest has set its handler: the trace shows the call. It asks again while the
// request is pending, until the run has ended (join), as the key reader does.
struct StopFromOutside {
  std::thread asker;
  std::atomic<bool> ended{false};
  void join() {
    ended = true;
    if (asker.joinable()) asker.join();
  }
  void start(dospc::Machine& m, const fs::path& trace) {
    asker = std::thread([this, &m, trace] {
      while (!ended && !has_line(tv4test::trace_lines(trace), "\"fn\":\"25\""))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      m.request_stop("stopped from outside");
      while (m.stop_pending() && !ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m.request_stop("stopped from outside");
      }
    });
  }
};

TEST(BreakHandler, EveryStopButAFaultEntersItAndTheRunEndsAsAStop) {
  struct Cause {
    const char* name;
    Code body;
    double time_limit;
    bool from_outside;
    dospc::StopAt at;
    const char* message;
    bool handled;  // the handler ran and ended the program
  };
  using How = dospc::StopAt::How;
  const Cause causes[] = {
      // The program calls DOS again and again, where the break comes; the limit is far beyond
      // what the call before the loop takes.
      {"time limit", kSlowCallLoop, 3, false, {}, "guest stopped at ####:####: time limit of 3 seconds reached", true},
      {"no keys left", kKeyWait, 600, false, {}, dospc::kNoKeysLeft, true},
      {"a stop asked for from outside", kSlowCallLoop, 600, true, {}, "stopped from outside", true},
      {"a stop at the second call", kCallLoop, 600, false, {2, How::TimeLimit}, "guest stopped after service call 2 (--stop-at)", true},
      {"a CPU fault", {0x31, 0xC9, 0xF7, 0xF1}, 600, false, {}, "guest fault at ####:####: divide error", false},
  };
  for (const auto& c : causes) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp.dir("c");
    StopFromOutside outside;
    GuestRun r = run_guest(
        dir, breaker(c.body, kEndingHandler), c.time_limit,
        [&](dospc::Machine& m) {
          m.config.stop_at = c.at;
          if (c.from_outside) outside.start(m, dir.parent_path() / "c.trace");
        },
        [&] { outside.join(); });
    EXPECT_EQ(r.result.status, 3);
    EXPECT_TRUE(r.result.halted);
    EXPECT_TRUE(matches(r.result.message, c.message)) << r.result.message;
    EXPECT_EQ(fs::exists(dir / "BROKE.TXT"), c.handled);
    EXPECT_EQ(has_line(r.trace, "\"fn\":\"handler\""), c.handled);
    if (c.handled) {
      EXPECT_EQ(r.result.exit_code, 2);
    }
  }
}

TEST(BreakHandler, AProgramThatDoesNotEndInItsGraceIsStoppedAtOnce) {
  const struct {
    const char* name;
    Code handler;
  } handlers[] = {
      {"loops without a call (5 seconds of grace)", {0xEB, 0xFE}},
      {"goes on calling DOS", kCallLoop},
      {"returns to go on", {0xCF}},
      {"waits for a key", kKeyWait},
  };
  for (const auto& h : handlers) {
    SCOPED_TRACE(h.name);
    TempDir tmp;
    const fs::path dir = tmp.dir("c");
    const auto start = std::chrono::steady_clock::now();
    GuestRun r = run_guest(dir, breaker(kCallLoop, h.handler), 600,
                           [](dospc::Machine& m) { m.config.stop_at = {2, dospc::StopAt::How::TimeLimit, 0}; });
    // Long before the time limit: the grace is a few seconds of wall time at most.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
    EXPECT_EQ(r.result.status, 3);
    EXPECT_TRUE(r.result.halted);
    EXPECT_EQ(r.result.message, "guest stopped after service call 2 (--stop-at)");
    EXPECT_TRUE(has_line(r.trace, "\"fn\":\"handler\""));
    EXPECT_LE(calls_after_the_break(r.trace), dospc::Machine::kStopGraceCalls);
  }
}

// A stop that comes while the program computes waits for its next call, the run going on
// untouched: the handler then finds the program exactly where the call left it. The body counts
// to 100 million in memory (a double word 64 KiB above it) and in EDX together, then calls DOS
// (30h) again and again; the handler ends with exit code 2 when the counts agree, 5 when not. Without a call
// after the stop, the run ends when the grace has passed, the handler never entered.
TEST(BreakHandler, AStopWhileTheProgramComputesWaitsForItsNextCall) {
  const Code kCountThenCall = {
      0x8C, 0xC8, 0x05, 0x00, 0x10, 0x8E, 0xC0,  // ES = CS + 1000h, away from the code's page
      0x66, 0x31, 0xD2,                          // xor edx, edx
      0x26, 0x66, 0x89, 0x16, 0x00, 0x00,        // mov es:[0], edx
      0x66, 0xB9, 0x00, 0xE1, 0xF5, 0x05,        // mov ecx, 100000000
      0x26, 0x66, 0xFF, 0x06, 0x00, 0x00,        // L: inc dword es:[0]
      0x66, 0x42,                                // inc edx
      0x66, 0x49,                                // dec ecx
      0x75, 0xF4,                                // jnz L
      0xB4, 0x30, 0xCD, 0x21, 0xEB, 0xFA};       // C: mov ah, 30h; int 21h; jmp C
  const Code kCountsAgree = {0x26, 0x66, 0x3B, 0x16, 0x00, 0x00,  // cmp edx, es:[0]
                             0x75, 0x05,                          // jne +5
                             0xB8, 0x02, 0x4C, 0xCD, 0x21,        // exit 2
                             0xB8, 0x05, 0x4C, 0xCD, 0x21};       // exit 5
  const struct {
    const char* name;
    Code body;
    bool handled;
  } cases[] = {
      {"a call after the counting", kCountThenCall, true},
      {"no call at all (5 seconds of grace)", {0xEB, 0xFE}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp.dir("c");
    StopFromOutside outside;
    Code body = {0xB8, 0x23, 0x25, 0xBA, 0x40, 0x01, 0xCD, 0x21};  // INT 23h: the handler at 140h
    body.insert(body.end(), c.body.begin(), c.body.end());
    const std::string image = com(body, {{0x40, std::string(kCountsAgree.begin(), kCountsAgree.end())}});
    GuestRun r = run_guest(
        dir, image, 600, [&](dospc::Machine& m) { outside.start(m, dir.parent_path() / "c.trace"); },
        [&] { outside.join(); });
    EXPECT_EQ(r.result.status, 3);
    EXPECT_TRUE(r.result.halted);
    EXPECT_EQ(r.result.message, "stopped from outside");
    EXPECT_EQ(has_line(r.trace, "\"fn\":\"handler\""), c.handled);
    if (c.handled) {
      EXPECT_EQ(r.result.exit_code, 2);
    }
  }
}

TEST(BreakHandler, WithoutOneAStopIsAtOnce) {
  TempDir tmp;
  GuestRun r = run_guest(tmp.dir("c"), com(kCallLoop), 600,
                         [](dospc::Machine& m) { m.config.stop_at = {3, dospc::StopAt::How::TimeLimit, 0}; });
  EXPECT_EQ(r.result.status, 3);
  EXPECT_EQ(r.trace.size(), 3u);
}

TEST(BreakHandler, AStopSignalComesToItThroughDospc) {
  TempDir tmp;
  const fs::path dir = tmp.dir("c"), trace = tmp.path() / "trace";
  write_file(dir / "T.COM", breaker(kSlowCallLoop, kEndingHandler));
  tv4test::Process dospc(tv4test::dospc_argv({"--headless", "--time-limit", "600", "--trace", trace.string(),
                                              "--drive", "C=" + dir.string(), "C:\\T.COM"}),
                         tv4test::dospc_options());
  ASSERT_TRUE(dospc.started());
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!has_line(tv4test::trace_lines(trace), "\"fn\":\"30\"") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dospc.signal(SIGTERM);
  tv4test::ProcessResult r = dospc.wait();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "dospc: stopped by SIGTERM\n");
  EXPECT_TRUE(fs::exists(dir / "BROKE.TXT"));
}

// A native program (the hosted build) with its own handler: the door calls it when the machine
// stops the program or finds a Ctrl-C, and the program ends with its answer.
bool native_broke = false;
uint8_t native_handler() {
  native_broke = true;
  return 2;
}

TEST(BreakHandler, ANativeProgramsHandlerRunsWhenTheMachineStopsItOrOnCtrlC) {
  using How = dospc::StopAt::How;
  const struct {
    const char* name;
    How how;
    bool halted;
  } cases[] = {{"a stop", How::TimeLimit, true}, {"Ctrl-C", How::CtrlC, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dospc::MachineConfig cfg;
    cfg.time_limit = 600;
    cfg.stop_at = {3, c.how, 0};
    dospc::Machine m(cfg);
    native_broke = false;
    dospc::RunResult r = hosted::run(m, [] {
      dos_set_break_handler(native_handler);
      // Writes to standard output (where DOS looks for Ctrl-C) until something ends it.
      for (int i = 0; i < 100000; ++i) {
        uint16_t put;
        dos_write_file(1, "x", 1, &put);
      }
    });
    EXPECT_TRUE(native_broke);
    EXPECT_EQ(r.halted, c.halted) << r.message;
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.termination, TerminationType::Normal);
    EXPECT_EQ(r.status, c.halted ? 3 : 2);
  }
}

// --- hard links ---

TEST(HardLinks, AHostFileWithAnotherLinkIsReadOnlyToTheGuest) {
  struct Op {
    const char* name;
    Code call;  // with DS:DX at the name
    int status;
  };
  const Op ops[] = {
      {"open for writing", {0xB8, 0x01, 0x3D}, 5},
      {"open for reading and writing", {0xB8, 0x02, 0x3D}, 5},
      {"create (truncating)", {0xB4, 0x3C, 0x31, 0xC9}, 5},
      {"set attributes: none", {0xB8, 0x01, 0x43, 0x31, 0xC9}, 5},
      {"set attributes: read-only", {0xB8, 0x01, 0x43, 0xB9, 0x01, 0x00}, 5},
      {"delete", {0xB4, 0x41}, 5},
      {"open for reading", {0xB8, 0x00, 0x3D}, 0},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    TempDir tmp;
    const fs::path dir = tmp.dir("c"), outside = tmp.file("outside/SECRET.TXT", "outside the mount");
    fs::permissions(outside, fs::perms(0644));
    fs::create_hard_link(outside, dir / "LINK.TXT");
    // mov dx,140h; the call; int 21h; jc +2; xor ax,ax; mov ah,4Ch; int 21h: the error is the exit code
    Code c = {0xBA, 0x40, 0x01};
    c.insert(c.end(), op.call.begin(), op.call.end());
    c.insert(c.end(), {0xCD, 0x21, 0x72, 0x02, 0x31, 0xC0, 0xB4, 0x4C, 0xCD, 0x21});
    GuestRun r = run_guest(dir, com(c, {{0x40, std::string("LINK.TXT", 9)}}));
    EXPECT_EQ(r.result.status, op.status) << r.result.message;
    EXPECT_EQ(read_file(outside), "outside the mount");
    struct stat st;
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_nlink, 2u);
  }
}

TEST(HardLinks, TheGuestSeesSuchAFileAsReadOnly) {
  TempDir tmp;
  const fs::path dir = tmp.dir("c"), outside = tmp.file("outside/SECRET.TXT", "x");
  fs::create_hard_link(outside, dir / "LINK.TXT");
  // mov dx,140h; mov ax,4300h; int 21h; mov al,cl; mov ah,4Ch; int 21h: the attributes are the exit code
  GuestRun r = run_guest(dir, com({0xBA, 0x40, 0x01, 0xB8, 0x00, 0x43, 0xCD, 0x21, 0x88, 0xC8, 0xB4, 0x4C, 0xCD, 0x21},
                                  {{0x40, std::string("LINK.TXT", 9)}}));
  EXPECT_EQ(r.result.status, kAttrReadOnly | kAttrArchive);
}

}  // namespace
}  // namespace faults
