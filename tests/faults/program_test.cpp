// The whole installation when what it runs fails it: an archive program that never stops, one
// truncated or corrupt, a hostile environment. Each row runs natively and as INSTALL.COM; in each
// the run ends as the row says, nothing outside the target's TV4DEMO changes, and every file left
// in TV4DEMO is a whole payload file.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>

#include "faults_support.h"

namespace faults {
namespace {

const char kArchive[] = "TV4demlz.exe";  // the name the installer runs
// A program that cannot be loaded sends the launcher along PATH (Z:\) and then to the
// interpreter, which tries the name once more itself.
const std::vector<std::string> kNotLoaded = {kArchive, "Z:\\TV4demlz.exe", "Z:\\COMMAND.COM", kArchive};
const char kNotLoadedRow[] = "Error in EXE file";  // the interpreter's report

// A .COM that jumps to itself for ever.
const std::string kEndlessLoop = "\xEB\xFE";

// Replaces TV4DEMLZ.EXE on the distribution disk with what `change` makes of it.
std::function<void(dospc::MachineConfig&)> archive(std::function<void(std::string&)> change) {
  return [change](dospc::MachineConfig& cfg) {
    const fs::path exe = fs::path(cfg.drives['A'].host_dir) / "TV4DEMLZ.EXE";
    std::string bytes = read_file(exe);
    change(bytes);
    write_file(exe, bytes);
  };
}

// Where the archive's central directory lies: right before its end record, by the size recorded.
size_t directory_offset(const std::string& exe) {
  const size_t end = exe.rfind(std::string("PK\x05\x06", 4));
  auto get32 = [&](size_t at) {
    return uint32_t(uint8_t(exe[at])) | uint32_t(uint8_t(exe[at + 1])) << 8 | uint32_t(uint8_t(exe[at + 2])) << 16 |
           uint32_t(uint8_t(exe[at + 3])) << 24;
  };
  return end - get32(end + 12);
}

// A .COM that asks once whether a key waits (Check Input Status), then jumps to itself for ever.
// The call tells the test that the program's loop has begun.
const std::string kAskThenLoop = "\xB4\x0B\xCD\x21\xEB\xFE";
constexpr const char kStoppedFromOutside[] = "stopped from outside while the archive program loops";

// When the looping program makes its call, the machine is asked to stop, as the host key or a
// signal asks it: the request comes from outside the guest, which then loops until the machine
// takes it.
dospc::Service check_input = nullptr;

DosResult<> stop_when_looping(dospc::Machine& m, dospc::Call& c) {
  m.request_stop(kStoppedFromOutside);
  return check_input(m, c);
}

TEST(NeverStops, AStopFromOutsideEndsTheRunWhileTheArchiveProgramLoops) {
  Fault f{{.keys = "\\r"}};
  f.setup.configure = [](dospc::MachineConfig& cfg) {
    write_file(fs::path(cfg.drives['A'].host_dir) / "TV4DEMLZ.EXE", kAskThenLoop);
  };
  f.setup.watch = [](dospc::Machine& m) {
    check_input = m.services.int21[0x0B].fn;
    m.services.int21[0x0B].fn = stop_when_looping;
  };
  // The copying screen stays, the cursor where the archive program would write; TV4DEMO was
  // made and stays empty.
  run_rows({{"archive program loops",
             f,
             {3,
              {"        Copying demo files to C:\\TV4DEMO.  This", "        will take several minutes to complete.",
               "        Please wait...", "", "        Press Ctrl-C to stop the installation."},
              {kArchive},
              "",
              Installed::None,
              "A:\\",
              kStoppedFromOutside}}});
}

TEST(NeverStops, DospcEndsWithStatus3AndTheStoppedCsIp) {
  tv4test::TempDir tmp;
  const fs::path dir = tmp.path();
  write_file(dir / "LOOP.COM", kEndlessLoop);
  ProcessResult r = run_dospc({"--headless", "--drive", "C=" + dir.string(), "--time-limit", "1", "C:\\LOOP.COM"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(matches(r.err, "dospc: guest stopped at ####:0100: time limit of 1 seconds reached (--time-limit)\n")) << r.err;
}

TEST(BrokenArchiveProgram, NothingHalfWrittenStays) {
  run_rows({
      // Cut in half: the program loads, but the archive's end is gone; nothing is written.
      {"truncated", {{.keys = "\\r", .archive = "truncated"}},
       {1, {}, {kArchive}, "A:\\TV4DEMLZ.EXE: Not a valid archive", Installed::None, "C:\\TV4DEMO"}},
      // Cut inside the program itself: it cannot be loaded at all.
      {"truncated in its load image",
       {{.keys = "\\r", .configure = archive([](std::string& b) { b.resize(600); })}},
       {1, {}, kNotLoaded, kNotLoadedRow, Installed::None, "C:\\TV4DEMO"}},
      {"corrupt MZ header", {{.keys = "\\r", .archive = "corrupt"}},
       {1, {}, kNotLoaded, kNotLoadedRow, Installed::None, "C:\\TV4DEMO"}},
      // Damaged compressed data of one file: the files before it are whole, it is removed.
      {"corrupt payload",
       {{.keys = "\\r", .configure = archive([](std::string& b) {
                          for (size_t i = b.size() * 3 / 5; i < b.size() * 3 / 5 + 64; ++i) b[i] ^= 0x5A;
                        })}},
       {1, {}, {kArchive}, "SLIDES\\SLIDE15.IMG: CRC error", Installed::Some, "C:\\TV4DEMO"}},
      // A damaged central directory is found before anything is written.
      {"corrupt central directory",
       {{.keys = "\\r", .configure = archive([](std::string& b) {
                          size_t at = directory_offset(b);
                          for (size_t i = at + 46; i < at + 60; ++i) b[i] = '\\';
                        })}},
       {1, {}, {kArchive}, "\\\\\\\\\\: Unsafe name", Installed::None, "C:\\TV4DEMO"}},
  });
}

// PATH and COMSPEC of hundreds of characters, empty elements, entries without "=": the archive
// program is run directly, so the installation still succeeds.
const std::string kLongPath = "Z:\\" + std::string(297, 'P');
const std::string kLongShell = "Z:\\" + std::string(290, 'S') + "\\COMMAND.COM";

std::vector<Case> hostile_but_runnable() {
  std::vector<std::pair<std::string, std::string>> big;
  for (int i = 0; i < 80; ++i) big.emplace_back("V" + std::to_string(i), std::string(300, char('a' + i % 26)));
  const Expect ok{0, {}, {kArchive}, "", Installed::All, "C:\\TV4DEMO"};
  return {
      {"long PATH and COMSPEC", {{.keys = "\\r", .env = {{"PATH", kLongPath}, {"COMSPEC", kLongShell}}}}, ok},
      {"empty elements", {{.keys = "\\r", .env = {{"PATH", ";;;"}, {"COMSPEC", ""}}}}, ok},
      {"entries without =", {{.keys = "\\r", .env = {{"", "PATH"}, {"", "COMSPEC"}, {"", "="}, {"", "PA"}}}}, ok},
      {"24 KB of environment", {{.keys = "\\r", .env = big}}, ok},
  };
}

// One test a row: each is a whole installation, twice.
class HostileButRunnable : public testing::TestWithParam<Case> {};

TEST_P(HostileButRunnable, TheInstallationStillSucceeds) { run_rows({GetParam()}); }

INSTANTIATE_TEST_SUITE_P(HostileEnvironment, HostileButRunnable, testing::ValuesIn(hostile_but_runnable()),
                         [](const auto& info) {
                           std::string n;
                           for (char ch : std::string(info.param.name)) n += std::isalnum(uint8_t(ch)) ? ch : '_';
                           return n;
                         });

// The archive program that cannot be loaded makes the launcher use PATH and COMSPEC: a text too
// long for the launcher's buffers is never tried, nor cut into another path.
TEST(HostileEnvironment, TheLauncherTriesOnlyWhatFits) {
  auto broken = [](std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> unset = {}) {
    return Fault{{.keys = "\\r", .archive = "corrupt", .env = env, .unset = unset}};
  };
  const std::vector<std::string> shell_only = {kArchive, "Z:\\COMMAND.COM", kArchive};
  run_rows({
      {"long PATH", broken({{"PATH", kLongPath}}), {1, {}, shell_only, kNotLoadedRow, Installed::None, "C:\\TV4DEMO"}},
      {"long PATH element among short ones", broken({{"PATH", "Z:\\;" + kLongPath + ";Z:\\"}}),
       {1, {}, {kArchive, "Z:\\TV4demlz.exe", "Z:\\TV4demlz.exe", "Z:\\COMMAND.COM", kArchive}, kNotLoadedRow,
        Installed::None, "C:\\TV4DEMO"}},
      {"long COMSPEC", broken({{"COMSPEC", kLongShell}}),
       {1, {}, {kArchive, "Z:\\TV4demlz.exe"}, "", Installed::None, "C:\\TV4DEMO"}},
      {"PATH of empty elements", broken({{"PATH", ";;;"}}),
       {1, {}, shell_only, kNotLoadedRow, Installed::None, "C:\\TV4DEMO"}},
      {"empty COMSPEC", broken({{"COMSPEC", ""}}),
       {1, {}, {kArchive, "Z:\\TV4demlz.exe", ""}, "", Installed::None, "C:\\TV4DEMO"}},
      // An entry without "=" that begins the name hides a later definition.
      {"PATH hidden by PA", broken({{"", "PA"}, {"PATH", "Z:\\"}, {"COMSPEC", "Z:\\COMMAND.COM"}}, {"PATH", "COMSPEC"}),
       {1, {}, shell_only, kNotLoadedRow, Installed::None, "C:\\TV4DEMO"}},
  });
}

// The same texts as dospc options, from the command line to the installed files.
TEST(HostileEnvironment, DospcTakesThemAsGiven) {
  tv4test::TempDir tmp;
  const fs::path root = tmp.path(), a = root / "A", c = root / "C";
  fs::create_directories(c);
  fs::copy(TV4_FLOPPY_DIR, a);
  ProcessResult r = run_dospc({"--headless", "--drive", "A=" + a.string(), "--drive", "C=" + c.string(), "--env", "PATH=" + kLongPath,
                      "--env", "COMSPEC=" + kLongShell, "--env", "PATH2=;;;",
                      "--env", "EMPTY=", "--keys", "\\r", "--time-limit", "600", "A:\\INSTALL.COM"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(tv4test::files_below(c / "TV4DEMO") == tv4test::files_below(fs::path(TV4_BUILD_DIR) / "demo"));
}

TEST(HostileEnvironment, AnEnvironmentBeyondDosLimitIsRefusedBeforeTheStart) {
  std::vector<std::pair<std::string, std::string>> huge;
  for (int i = 0; i < 120; ++i) huge.emplace_back("V" + std::to_string(i), std::string(300, 'x'));
  Fault f{{.keys = "\\r", .env = huge}};
  // DOS keeps an environment within 32 KB; the machine says so and starts nothing.
  for (Build b : kBuilds) {
    SCOPED_TRACE(name_of(b));
    FaultRun r;
    run_fault(f, b, r);
    EXPECT_EQ(r.o.result.status, 2);
    EXPECT_NE(r.o.result.message.find("the environment is too large"), std::string::npos) << r.o.result.message;
    EXPECT_TRUE(r.o.trace.empty());
    EXPECT_EQ(changes_outside(r, 'C'), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace faults
