// locate, read_key, result_to_text and report_dos_error, natively on the machine: the BIOS path
// read back from the screen, the DOS path from the Display Output calls in the trace.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/temp_dir.h"
#include "support/trace.h"
#include "hosted/hosted.h"
#include "runtime/runtime.h"

namespace {

using dospc::Key;
using tv4test::TempDir;

struct Screen {
  std::string top;  // row 0, trailing spaces trimmed
  std::string second;
  int row, col;
};

Screen screen_of(dospc::Machine& m) {
  std::string dump = m.video.dump();
  size_t nl = dump.find('\n');
  return Screen{dump.substr(0, nl), dump.substr(nl + 1, dump.find('\n', nl + 1) - nl - 1), m.video.cursor_row(),
                m.video.cursor_col()};
}

// Runs prog on the BIOS path after clearing the screen, and returns the screen.
Screen on_bios_path(const std::function<void()>& prog) {
  dospc::Machine m({});
  hosted::run(m, [&] {
    set_output_bios();
    print_text("\x1b[2J");
    prog();
  });
  return screen_of(m);
}

// Runs prog on the DOS path and returns what it handed to Display Output.
std::string on_dos_path(const std::function<void()>& prog) {
  TempDir dir;
  dospc::MachineConfig cfg;
  cfg.trace_file = (dir.path() / "trace").string();
  {
    dospc::Machine m(cfg);
    hosted::run(m, [&] {
      set_output_dos();
      prog();
    });
  }
  return tv4test::display_output(dir.path() / "trace");
}

struct LocateCase {
  const char* row;
  const char* col;
  const char* written;  // on the DOS path; "" when nothing is written
  int cursor_row, cursor_col;
  const char* shown;  // on the BIOS path
};

const LocateCase kLocateCases[] = {
    {"12", "1", "\x1b[12;1H", 11, 0, ""},
    {"0", "0", "\x1b[0;0H", 255, 255, ""},
    {"007", " 5", "\x1b[7;5H", 6, 4, ""},
    {"1", "80", "\x1b[1;80H", 0, 79, ""},
    {"25", "1", "\x1b[25;1H", 24, 0, ""},
    // The writer cannot read a minus sign: the sequence is dropped and shows as text.
    {"-1", "5", "\x1b[-1;5H", 0, 5, "-1;5H"},
    // 16 bits, then 8 bits: 65537 is 1, row 0.
    {"65537", "1", "\x1b[65537;1H", 0, 0, ""},
    {"x", "", "\x1b[0;0H", 255, 255, ""},
    // Nine characters of row and column fit; ten do not, and nothing is written.
    {"1234", "12345", "\x1b[1234;12345H", 209, 56, ""},
    {"12345", "12345", "", 0, 0, ""},
    {"-2147483648", "1", "", 0, 0, ""},
};

TEST(Locate, BiosPathPlacesTheCursor) {
  for (const LocateCase& c : kLocateCases) {
    SCOPED_TRACE(std::string(c.row) + "," + c.col);
    Screen s = on_bios_path([&] { locate(c.row, c.col); });
    EXPECT_EQ(s.top, c.shown);
    EXPECT_EQ(s.row, c.cursor_row);
    EXPECT_EQ(s.col, c.cursor_col);
  }
}

TEST(Locate, DosPathWritesTheSequence) {
  for (const LocateCase& c : kLocateCases) {
    SCOPED_TRACE(std::string(c.row) + "," + c.col);
    EXPECT_EQ(on_dos_path([&] { locate(c.row, c.col); }), c.written);
  }
}

TEST(Locate, TheCursorBufferIsRebuiltOnEveryCall) {
  // A long pair after a short one leaves no digits of the first behind.
  Screen s = on_bios_path([] {
    locate("1234", "12345");
    locate("3", "4");
  });
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.col, 3);
}

TEST(ReadKey, LeavesTheKeyCodeInResultCode) {
  const struct {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> texts;
  } cases[] = {
      {"c", {{'c', 0x2E}}, {"99"}},
      {"Esc", {{27, 0x01}}, {"27"}},
      {"Enter", {{13, 0x1C}}, {"13"}},
      {"F1", {{0, 0x3B}}, {"15104"}},
      {"F12", {{0, 0x86}}, {"34304"}},
      {"the last code page character", {{255, 0}}, {"255"}},
      {"Ctrl-2, ASCII 0", {{0, 0x03}}, {"768"}},
      {"an extended key, then a character", {{0, 0x48}, {'q', 0x10}}, {"18432", "113"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dospc::Machine m({});
    m.keyboard.push_text(c.keys);
    std::vector<std::string> texts;
    dospc::RunResult r = hosted::run(m, [&] {
      for (size_t i = 0; i < c.texts.size(); ++i) {
        read_key();
        result_to_text(key_code);
        texts.push_back(key_code);
      }
    });
    EXPECT_FALSE(r.halted) << r.message;
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(ReadKey, CtrlCEndsTheProgramThroughDosBreakHandling) {
  dospc::Machine m({});
  m.keyboard.push(Key{3, 0x2E});
  bool returned = false;
  dospc::RunResult r = hosted::run(m, [&] {
    read_key();
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(r.termination, TerminationType::CtrlC);
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(screen_of(m).top, "^C");
}

TEST(ResultToText, WritesTheWordUnsigned) {
  const struct {
    uint16_t code;
    const char* text;
  } cases[] = {{0, "0"}, {1, "1"}, {13, "13"}, {15104, "15104"}, {32767, "32767"}, {32768, "32768"}, {65535, "65535"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    StringVar var = "stale text that is longer";
    result_code = c.code;
    result_to_text(var);
    EXPECT_STREQ(var, c.text);
  }
}

struct ErrorCase {
  uint16_t code;
  const char* message;
};

// The rows that would show a shifted or overrun table: the first and last codes, the reserved one
// between them, and codes outside the table (none, past the end, a high byte set).
const ErrorCase kErrorCases[] = {
    {1, "Invalid function number"},
    {18, "No more files"},
    {14, "Unknown error"},
    {0, "Unknown error"},
    {19, "Unknown error"},
    {256 + 3, "Unknown error"},
    {65535, "Unknown error"},
};

TEST(ReportDosError, WritesBannerMessageAndLineBreakOnTheBiosPath) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.code);
    Screen s = on_bios_path([&] {
      report_dos_error(c.code);
      print_text("next");
    });
    EXPECT_EQ(s.top, std::string("*** ERROR ***  ") + c.message);
    EXPECT_EQ(s.second, "next");
  }
}

TEST(ReportDosError, GoesThroughTheDosPathWhenSelected) {
  EXPECT_EQ(on_dos_path([] { report_dos_error(3); }), "*** ERROR ***  Path not found\n\r");
}

}  // namespace
