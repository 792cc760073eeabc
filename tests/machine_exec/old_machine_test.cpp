// The DOS programs on a processor older than the 386 and on DOS 1: each says so and ends before
// anything else happens. dospc plays the older machine (--cpu, --dos-version 1.0).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "exec_support.h"
#include "support/trace.h"

namespace exec_test {
namespace {

// The calls of a trace file as "INT/FN" words ("21/09", "20/00"), in order.
std::vector<std::string> calls_of(const fs::path& trace) {
  std::vector<std::string> out;
  auto value = [](const std::string& line, const std::string& key) {
    std::string v = tv4test::field(line, key);
    return v.empty() ? std::string("?") : v;
  };
  for (const auto& line : tv4test::trace_lines(trace)) out.push_back(value(line, "int") + "/" + value(line, "fn"));
  return out;
}

// Every file of a directory with its bytes and time of last change.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    files[e.path().string()] = {e.is_regular_file() ? slurp(e.path()) : "", e.last_write_time()};
  return files;
}

const char kOldProcessor[] = "This program requires an 80386 or later processor.";
const char kOldDos[] = "Incorrect DOS version";

struct Program {
  const char* dir;
  const char* name;
  // What would make it write files or start a child: dospc's options, the command tail.
  std::vector<std::string> options, tail;
};
const Program kPrograms[] = {
    {TV4_FLOPPY_DIR, "INSTALL.COM", {"--keys", "\\r"}, {}},
    {TV4_FLOPPY_DIR, "TV4DEMLZ.EXE", {}, {"/eC:\\OUT"}},
    {TV4_SYSTEM_DIR, "COMMAND.COM", {}, {"/C", "CHILD.COM"}},
};

// A drive C: holding the program, a child program and a text file.
fs::path drive_with(const TempDir& tmp, const Program& p) {
  const fs::path c = tmp.dir("c");
  fs::copy_file(fs::path(p.dir) / p.name, c / p.name);
  install(c, "CHILD.COM");
  tmp.file("c/NOTES.TXT", "notes\r\n");
  return c;
}

// dospc's arguments: the machine, the trace, the program's own options and tail.
std::vector<std::string> arguments(const fs::path& c, const fs::path& trace, const char* cpu, const char* dos,
                                   const Program& p) {
  std::vector<std::string> args = {"--drive", "C=" + c.string(), "--cpu", cpu, "--dos-version", dos,
                                   "--trace", trace.string(), "--time-limit", "600"};
  args.insert(args.end(), p.options.begin(), p.options.end());
  args.push_back(std::string("C:\\") + p.name);
  args.insert(args.end(), p.tail.begin(), p.tail.end());
  return args;
}

TEST(OldMachine, EachProgramSaysWhatItNeedsAndEnds) {
  const struct {
    const char* what;
    const char* cpu;
    const char* dos;
    const char* message;
    int status;
    std::vector<std::string> calls;
  } machines[] = {
      {"8086", "8086", "5.0", kOldProcessor, 1, {"21/09", "21/4C"}},
      {"286", "286", "5.0", kOldProcessor, 1, {"21/09", "21/4C"}},
      {"286 under DOS 2", "286", "2.0", kOldProcessor, 1, {"21/09", "21/4C"}},
      // DOS 1 does not know 4Ch: the program goes on to INT 20h, which ends it with code 0.
      {"DOS 1 on a 386", "386", "1.0", kOldDos, 0, {"21/30", "21/09", "20/00"}},
      {"DOS 1 on an 8086: the processor is named", "8086", "1.0", kOldProcessor, 0, {"21/09", "21/4C", "20/00"}},
  };
  for (const auto& p : kPrograms) {
    for (const auto& mc : machines) {
      SCOPED_TRACE(std::string(p.name) + " on " + mc.what);
      TempDir tmp;
      const fs::path c = drive_with(tmp, p);
      const auto before = snapshot(c);
      const fs::path trace = tmp.path() / "trace";
      DospcRun r = dospc(arguments(c, trace, mc.cpu, mc.dos, p));
      EXPECT_EQ(r.status, mc.status);
      EXPECT_EQ(r.lines, std::vector<std::string>{mc.message});
      EXPECT_EQ(calls_of(trace), mc.calls);
      EXPECT_EQ(snapshot(c), before);
    }
  }
}

// The same programs and arguments on a 386 with DOS 2 or later go past the checks: the version
// is asked first, and the program does its work.
TEST(OldMachine, A386WithDos2GoesOn) {
  for (const auto& p : kPrograms) {
    for (const char* dos : {"2.0", "5.0"}) {
      SCOPED_TRACE(std::string(p.name) + " under DOS " + dos);
      TempDir tmp;
      const fs::path c = drive_with(tmp, p);
      const auto before = snapshot(c);
      const fs::path trace = tmp.path() / "trace";
      dospc(arguments(c, trace, "386", dos, p));
      std::vector<std::string> calls = calls_of(trace);
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[0], "21/30");
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "21/09"), 0);
      // Each writes files or starts CHILD.COM.
      EXPECT_TRUE(snapshot(c) != before || std::count(calls.begin(), calls.end(), "21/4B00") == 1);
    }
  }
}

// FLAGS bits 12-15 as a program sees them through PUSHF: after POPF of a word with them clear
// (the low nibble of the exit code), and after POPF of one with them set and a DOS call (the
// high nibble).
TEST(OldMachine, PushfShowsTheProcessorsFlags) {
  const std::vector<uint8_t> probe = {
      0x9C, 0x58, 0x25, 0xFF, 0x0F, 0x50, 0x9D,  // pushf; pop ax; and ax,0FFFh; push ax; popf
      0x9C, 0x5A,                                // pushf; pop dx
      0x0D, 0x00, 0xF0, 0x50, 0x9D,              // or ax,0F000h; push ax; popf
      0xB4, 0x30, 0xCD, 0x21,                    // mov ah,30h; int 21h
      0x9C, 0x59,                                // pushf; pop cx
      0x88, 0xF0, 0xC0, 0xE8, 0x04,              // mov al,dh; shr al,4
      0x80, 0xE5, 0xF0, 0x08, 0xE8,              // and ch,0F0h; or al,ch
      0xB4, 0x4C, 0xCD, 0x21,                    // mov ah,4Ch; int 21h
  };
  const struct {
    dospc::Cpu::Model model;
    uint8_t code;
  } cases[] = {
      {dospc::Cpu::Model::i8086, 0xFF},  // always set
      {dospc::Cpu::Model::i286, 0x00},   // always clear in real mode
      {dospc::Cpu::Model::i386, 0x70},   // IOPL and NT settable, bit 15 not
  };
  TempDir tmp;
  const fs::path c = tmp.dir("c");
  write_file(c / "PROBE.COM", probe);
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.model));
    dospc::MachineConfig cfg = config({{'C', c}});
    cfg.cpu = k.model;
    Output r = run(cfg, "C:\\PROBE.COM", "");
    EXPECT_FALSE(r.result.halted) << r.result.message;
    EXPECT_EQ(r.result.exit_code, k.code);
  }
}

}  // namespace
}  // namespace exec_test
