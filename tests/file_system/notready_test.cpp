// A drive that is not ready: every disk access on it brings up DOS's critical-error prompt, and
// the answer decides: Abort ends the program, Retry asks again, Fail (Ignore under DOS 2) fails
// the call.
#include <gtest/gtest.h>

#include <cstring>

#include "fs_support.h"

namespace fs_test {
namespace {

uint16_t error_of(DosStatus s) { return s.ok ? 0 : s.error; }

struct Floppy {
  TempDir tmp;
  fs::path a = tmp.dir("a"), c = tmp.dir("c");
  dospc::MachineConfig cfg(const char* version = "5.0") const {
    dospc::MachineConfig cfg = config({{'A', a}, {'C', c}});
    cfg.drives['A'].not_ready = true;
    if (std::strcmp(version, "2.0") == 0) cfg.dos_major = 2;
    return cfg;
  }
};

// Each disk access on A:, as one call that answers with its error (0xFFFF for 36h's invalid
// drive answer).
uint16_t access(int which) {
  uint16_t h = 0;
  char buf[64];
  switch (which) {
    case 0: return dos_get_disk_free_space(1).sectors_per_cluster == 0xFFFF ? 0xFFFF : 0;
    case 1: dos_set_dta(&search_dta); return error_of(dos_find_first("A:\\*.*", 0));
    case 2: return error_of(dos_change_directory("A:\\"));
    case 3: return error_of(dos_create_file("A:\\NEW.TXT", 0, &h));
    case 4: return error_of(dos_open_file("A:\\OLD.TXT", kOpenRead, &h));
    case 5: return error_of(dos_create_subdirectory("A:\\DIR"));
    case 6: return error_of(dos_get_current_directory(1, buf));
    case 7: return error_of(dos_delete_file("A:\\OLD.TXT"));
    default: return 0;
  }
}
const char* const kAccessNames[] = {"36h", "4Eh", "3Bh", "3Ch", "3Dh", "39h", "47h", "41h"};

TEST(NotReady, FailMakesEachAccessFail) {
  for (int which = 0; which < 8; ++which) {
    SCOPED_TRACE(kAccessNames[which]);
    Floppy f;
    f.tmp.file("a/OLD.TXT", "old");
    dospc::Machine m(f.cfg());
    type_keys(m, "F");
    uint16_t error = 0;
    dospc::RunResult r = run(m, [&] { error = access(which); });
    EXPECT_EQ(error, which == 0 ? 0xFFFF : 83);
    EXPECT_EQ(r.termination, TerminationType::Normal);
    EXPECT_EQ(screen_lines(m), (std::vector<std::string>{"", "Not ready reading drive A", "Abort, Retry, Fail?F"}));
    EXPECT_TRUE(fs::exists(f.a / "OLD.TXT"));
    EXPECT_FALSE(fs::exists(f.a / "NEW.TXT"));
  }
}

TEST(NotReady, AnswersOtherDrivesAndTheCurrentDriveAlone) {
  Floppy f;
  dospc::Machine m(f.cfg());
  run(m, [&] {
    EXPECT_NE(dos_get_disk_free_space(3).sectors_per_cluster, 0xFFFF);
    EXPECT_EQ(dos_make("C:\\X.TXT", "x"), 0);
    dos_select_disk(0);  // selecting the drive touches no disk
    EXPECT_EQ(dos_current_disk(), 0);
    dos_select_disk(2);
  });
  EXPECT_TRUE(screen_lines(m).empty());
}

struct AnswerCase {
  const char* keys;
  const char* version;
  uint16_t error;        // the call's error, when the program goes on
  TerminationType termination;  // CriticalError when Abort ended it
  int prompts;
  const char* last_line;
};

TEST(NotReady, EachAnswer) {
  const AnswerCase cases[] = {
      {"F", "5.0", 83, TerminationType::Normal, 1, "Abort, Retry, Fail?F"},
      {"f", "5.0", 83, TerminationType::Normal, 1, "Abort, Retry, Fail?f"},
      {"RRF", "5.0", 83, TerminationType::Normal, 3, "Abort, Retry, Fail?F"},
      {"xI\rF", "5.0", 83, TerminationType::Normal, 1, "Abort, Retry, Fail?F"},  // other keys are ignored
      {"A", "5.0", 0, TerminationType::CriticalError, 1, "Abort, Retry, Fail?A"},
      {"RA", "5.0", 0, TerminationType::CriticalError, 2, "Abort, Retry, Fail?A"},
      {"I", "2.0", 21, TerminationType::Normal, 1, "Abort, Retry, Ignore?I"},
      {"FA", "2.0", 0, TerminationType::CriticalError, 1, "Abort, Retry, Ignore?A"},  // no Fail under DOS 2
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " under " + c.version);
    Floppy f;
    dospc::Machine m(f.cfg(c.version));
    type_keys(m, c.keys);
    static uint16_t error;
    static bool went_on;
    error = 0;
    went_on = false;
    dospc::RunResult r = run(m, [] {
      error = error_of(dos_change_directory("A:\\"));
      went_on = true;
    });
    EXPECT_EQ(r.termination, c.termination);
    EXPECT_EQ(went_on, c.termination == TerminationType::Normal);
    if (c.termination == TerminationType::Normal) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_EQ(m.return_word, 0x0200);
    }
    std::vector<std::string> lines = screen_lines(m);
    ASSERT_EQ(lines.size(), size_t(3 * c.prompts));
    for (int i = 0; i < c.prompts; ++i) EXPECT_EQ(lines[3 * i + 1], "Not ready reading drive A");
    EXPECT_EQ(lines.back(), c.last_line);
  }
}

TEST(NotReady, WithoutKeysTheMachineStops) {
  Floppy f;
  dospc::Machine m(f.cfg());
  type_keys(m, "R");
  dospc::RunResult r = run(m, [] { dos_get_disk_free_space(1); });
  EXPECT_TRUE(r.halted);
  EXPECT_EQ(r.status, 3);
}

TEST(NotReady, AbortEndsAGuestChildAndItsParentGoesOn) {
  Floppy f;
  fs::copy_file(dos_program("FSPROBE.COM"), f.c / "FSPROBE.COM");
  dospc::Machine m(f.cfg());
  type_keys(m, "A");
  uint16_t word = 0;
  bool exec_ok = false;
  run(m, [&] {
    startup();  // gives the memory above the program back for the child
    static char tail[] = "\x0E cd A:\\ echo x\r";
    static Fcb fcb;
    std::memset(fcb.name, ' ', sizeof fcb.name);
    std::memset(fcb.ext, ' ', sizeof fcb.ext);
    ExecArgs block = {0, tail, &fcb, &fcb};
    exec_ok = dos_exec("C:\\FSPROBE.COM", block).ok;
    word = dos_get_return_code();
  });
  EXPECT_TRUE(exec_ok);
  EXPECT_EQ(word, 0x0200);
  EXPECT_EQ(screen_lines(m), (std::vector<std::string>{"", "Not ready reading drive A", "Abort, Retry, Fail?A"}));
}

}  // namespace
}  // namespace fs_test
