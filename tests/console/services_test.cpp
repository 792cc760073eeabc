// The machine's console input and break checking, called the way programs call them: native code
// running as a process of the machine, issuing INT 21h and INT 16h through the glove box.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "hosted/hosted.h"
#include "platform/int86.h"
#include "platform/program.h"
#include "runtime/runtime.h"

namespace {

using dospc::Key;

// What a test program saw: one entry per call, AL (or AX for INT 16h) and the zero flag.
struct Seen {
  uint16_t value;
  bool zero;
};
// An expected call: the value, and the zero flag where the function reports through it.
struct Expect {
  uint16_t value;
  int zero = -1;  // -1: not reported
};
// What a test program records: each call's result, whether it got to its end, and the line that
// 0Ah read into a buffer of line_max bytes that held line_before.
struct Probe {
  std::vector<Seen> seen;
  bool reached_end = false;
  uint8_t line_max = 0;
  std::string line_before;
  std::string line_read;

  Seen call(uint8_t intno, uint8_t ah, uint8_t al = 0, uint8_t dl = 0) {
    Regs86 r = {};
    r.eax = uint32_t(ah) << 8 | al;
    r.edx = dl;
    int86(intno, &r);
    Seen s{intno == 0x16 ? uint16_t(r.eax) : uint16_t(uint8_t(r.eax)), (r.flags & 0x40) != 0};
    seen.push_back(s);
    return s;
  }

  // 0Ah into a buffer of line_max bytes; the line comes back as count and characters.
  void read_line() {
    uint8_t buf[260] = {line_max, uint8_t(line_before.size())};
    std::copy(line_before.begin(), line_before.end(), buf + 2);
    FarPtr p = guest_in(buf, sizeof buf);
    Regs86 r = {};
    r.eax = 0x0A00;
    r.ds = p.segment;
    r.edx = p.offset;
    int86(0x21, &r);
    guest_out(buf, p, sizeof buf);
    line_read.assign(reinterpret_cast<char*>(buf + 2), buf[1]);
    line_read += buf[2 + buf[1]] == 13 ? "<CR>" : "<no CR>";
  }
};
using Program = void (*)(Probe&);

struct Outcome {
  dospc::RunResult result;
  std::string top;  // the first screen row
  int bells;
  Probe probe;
};

// Runs prog on a fresh machine with keys typed ahead.
Outcome run(const std::vector<Key>& keys, const std::function<void(Probe&)>& prog, dospc::Machine* given = nullptr) {
  dospc::Machine own({});
  dospc::Machine& m = given ? *given : own;
  m.keyboard.push_text(keys);
  Outcome r;
  r.result = hosted::run(m, [&] { prog(r.probe); });
  std::string dump = m.video.dump();
  r.top = dump.substr(0, dump.find('\n'));
  r.bells = m.video.bells();
  return r;
}

const Key kC{'c', 0x2E}, kF1{0, 0x3B}, kEnter{13, 0x1C}, kCtrlC{3, 0x2E}, kA{'a', 0x1E}, kB{'b', 0x30},
    kBksp{8, 0x0E}, kF3{0, 0x3D}, kF6{0, 0x40}, kEsc{27, 0x01}, kCtrlZ{0x1A, 0x2C};

TEST(ConsoleInput, EachFunctionGivesKeysAsDosDoes) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Program prog;
    std::vector<Expect> expect;
    const char* top;  // what was echoed
  };
  const Case cases[] = {
      {"08h: a character, then an extended key in two calls", {kC, kF1},
       [](Probe& p) { p.call(0x21, 0x08), p.call(0x21, 0x08), p.call(0x21, 0x08); },
       {{'c'}, {0}, {0x3B}}, ""},
      {"01h echoes characters but neither half of an extended key", {kC, kF1},
       [](Probe& p) { p.call(0x21, 0x01), p.call(0x21, 0x01), p.call(0x21, 0x01); },
       {{'c'}, {0}, {0x3B}}, "c"},
      {"07h hands Ctrl-C over as a character", {kCtrlC},
       [](Probe& p) { p.call(0x21, 0x07); }, {{3}}, ""},
      {"06h input: nothing waiting sets ZF, a key clears it", {kC},
       [](Probe& p) { p.call(0x21, 0x06, 0, 0xFF), p.call(0x21, 0x06, 0, 0xFF); },
       {{'c', 0}, {0, 1}}, ""},
      {"06h input takes Ctrl-C as a character", {kCtrlC},
       [](Probe& p) { p.call(0x21, 0x06, 0, 0xFF); }, {{3, 0}}, ""},
      {"06h output writes DL", {},
       [](Probe& p) { p.call(0x21, 0x06, 0, 'x'); }, {{'x'}}, "x"},
      {"0Bh reports a waiting key without taking it", {kC},
       [](Probe& p) { p.call(0x21, 0x0B), p.call(0x21, 0x08), p.call(0x21, 0x0B); },
       {{0xFF}, {'c'}, {0x00}}, ""},
      {"0Bh counts the scan code half still to come", {kF1},
       [](Probe& p) { p.call(0x21, 0x08), p.call(0x21, 0x0B), p.call(0x21, 0x08); },
       {{0}, {0xFF}, {0x3B}}, ""},
      {"0Ch with a function that reads nothing only flushes", {kC},
       [](Probe& p) { p.call(0x21, 0x0C, 0x00), p.call(0x21, 0x0B); }, {{0}, {0x00}}, ""},
      {"INT 16h 00h gives scan and ASCII code, Ctrl-C included", {kC, kF1, kCtrlC},
       [](Probe& p) { p.call(0x16, 0x00), p.call(0x16, 0x00), p.call(0x16, 0x00); },
       {{0x2E63}, {0x3B00}, {0x2E03}}, ""},
      {"INT 16h 01h looks without taking; ZF when empty", {kF1},
       [](Probe& p) { p.call(0x16, 0x01), p.call(0x16, 0x00), p.call(0x16, 0x01); },
       {{0x3B00, 0}, {0x3B00}, {0x0100, 1}}, ""},
      {"INT 16h 05h stores a key that 08h then reads", {},
       [](Probe& p) {
         Regs86 r = {};
         r.eax = 0x0500;
         r.ecx = 0x1E61;
         int86(0x16, &r);
         p.call(0x21, 0x08);
       },
       {{'a'}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.keys, c.prog);
    EXPECT_FALSE(r.result.halted) << r.result.message;
    EXPECT_EQ(r.probe.seen.size(), c.expect.size());
    for (size_t i = 0; i < r.probe.seen.size() && i < c.expect.size(); ++i) {
      EXPECT_EQ(r.probe.seen[i].value, c.expect[i].value) << "call " << i;
      if (c.expect[i].zero >= 0) {
        EXPECT_EQ(r.probe.seen[i].zero, c.expect[i].zero == 1) << "call " << i;
      }
    }
    EXPECT_EQ(r.top, c.top);
  }
}

TEST(ConsoleInput, FlushThenReadTakesOnlyKeysTypedAfterwards) {
  dospc::Machine m({});
  // Keys typed after the flush arrive through the front end's wait, as a terminal's would.
  m.keyboard.wait_for_key = [&] {
    m.keyboard.push(Key{'z', 0x2C});
    return true;
  };
  Outcome r = run({kA, kB}, [](Probe& p) { p.call(0x21, 0x0C, 0x08); }, &m);
  ASSERT_EQ(r.probe.seen.size(), 1u);
  EXPECT_EQ(r.probe.seen[0].value, 'z');
}

TEST(ConsoleInput, BufferedInputEditsAndBoundsTheLine) {
  const Key kX{'x', 0x2D};
  struct Case {
    const char* name;
    uint8_t max;
    std::vector<Key> keys;
    const char* line;
    const char* echo;
    int bells;
    const char* before = "";  // what the buffer held: the template when it is shorter than the room
  };
  const Case cases[] = {
      {"plain line", 10, {kA, kB, kEnter}, "ab<CR>", "ab", 0},
      {"backspace takes back a character", 10, {kA, kB, kBksp, kX, kEnter}, "ax<CR>", "ax", 0},
      {"backspace on an empty line does nothing", 10, {kBksp, kA, kEnter}, "a<CR>", "a", 0},
      {"extended keys are ignored", 10, {kA, kF1, kB, kEnter}, "ab<CR>", "ab", 0},
      {"a full buffer beeps and keeps room for the CR", 3, {kA, kB, kX, kX, kEnter}, "ab<CR>", "ab", 2},
      {"room for the CR only", 1, {kA, kEnter}, "<CR>", "", 1},
      {"F1 copies a template character, typing skips one, F3 copies the rest", 10, {kF1, kX, kF3, kEnter},
       "axcd<CR>", "axcd", 0, "abcd"},
      {"no template when the buffer held a full line", 4, {kF3, kEnter}, "<CR>", "", 0, "abcd"},
      {"Esc abandons the line", 10, {kA, kEsc, kB, kEnter}, "b<CR>", "a\\", 0},
      {"F6 and Ctrl-Z put ^Z", 10, {kA, kF6, kCtrlZ, kEnter}, "a\x1A\x1A<CR>", "a^Z^Z", 0},
      {"backspace takes back a ^Z whole", 10, {kA, kF6, kBksp, kB, kEnter}, "ab<CR>", "ab", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.keys, [&](Probe& p) {
      p.line_max = c.max;
      p.line_before = c.before;
      p.read_line();
    });
    EXPECT_FALSE(r.result.halted) << r.result.message;
    EXPECT_EQ(r.probe.line_read, c.line);
    EXPECT_EQ(r.top, c.echo);
    EXPECT_EQ(r.bells, c.bells);
  }
}

// Ctrl-C on a checking function: "^C" and a line break are shown, the program ends with
// termination type 1 and nothing after the call runs.
TEST(ConsoleBreak, CheckingFunctionsEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Program prog;
    size_t calls_returned;
    const char* top;
  };
  const Case cases[] = {
      {"08h", {kCtrlC}, [](Probe& p) { p.call(0x21, 0x08); p.reached_end = true; }, 0, "^C"},
      {"08h after a key", {kA, kCtrlC},
       [](Probe& p) { p.call(0x21, 0x08), p.call(0x21, 0x08); p.reached_end = true; }, 1, "^C"},
      {"01h", {kCtrlC}, [](Probe& p) { p.call(0x21, 0x01); p.reached_end = true; }, 0, "^C"},
      {"0Ah, the Ctrl-C typed after a character", {kA},
       [](Probe& p) { p.line_max = 10, p.read_line(); p.reached_end = true; }, 0, "a^C"},
      {"0Bh", {kCtrlC}, [](Probe& p) { p.call(0x21, 0x0B); p.reached_end = true; }, 0, "^C"},
      {"0Ch then 08h: flushed keys cannot break", {kCtrlC, kCtrlC},
       [](Probe& p) { p.call(0x21, 0x0C, 0x0B); p.call(0x21, 0x0C, 0x08); p.reached_end = true; }, 1, "^C"},
      {"02h output, before the character is written", {kCtrlC},
       [](Probe& p) { p.call(0x21, 0x02, 0, 'y'); p.reached_end = true; }, 0, "^C"},
      {"Ctrl-Break too", {Key{0, 0}}, [](Probe& p) { p.call(0x21, 0x08); p.reached_end = true; }, 0, "^C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dospc::Machine m({});
    // The 0Ch case waits for a key once the queue is flushed; it gets a Ctrl-C typed late.
    m.keyboard.wait_for_key = [&] {
      m.keyboard.push(kCtrlC);
      return true;
    };
    Outcome r = run(c.keys, c.prog, &m);
    EXPECT_FALSE(r.result.halted) << r.result.message;
    EXPECT_FALSE(r.probe.reached_end);
    EXPECT_EQ(r.probe.seen.size(), c.calls_returned);
    EXPECT_EQ(r.result.termination, TerminationType::CtrlC);
    EXPECT_EQ(r.result.status, 130);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(m.video.cursor_row(), 1);
    EXPECT_EQ(m.video.cursor_col(), 0);
  }
}

TEST(ConsoleBreak, NonCheckingFunctionsAndOrdinaryOutputGoOn) {
  // 06h and 07h take Ctrl-C as a character; output with no Ctrl-C waiting is written.
  Outcome r = run({kCtrlC, kCtrlC}, [](Probe& p) {
    p.call(0x21, 0x06, 0, 0xFF);
    p.call(0x21, 0x07);
    p.call(0x21, 0x02, 0, 'y');
    p.reached_end = true;
  });
  EXPECT_TRUE(r.probe.reached_end);
  EXPECT_EQ(r.result.termination, TerminationType::Normal);
  EXPECT_EQ(r.top, "y");
}

TEST(ConsoleInput, WaitingWithNoKeysLeftStopsTheMachine) {
  const struct {
    const char* name;
    std::vector<Key> keys;
    Program prog;
  } cases[] = {
      {"08h", {}, [](Probe& p) { p.call(0x21, 0x08); p.reached_end = true; }},
      {"07h", {}, [](Probe& p) { p.call(0x21, 0x07); p.reached_end = true; }},
      {"01h after the keys", {kA}, [](Probe& p) { p.call(0x21, 0x01), p.call(0x21, 0x01); p.reached_end = true; }},
      {"0Ah in the middle of a line", {kA}, [](Probe& p) { p.line_max = 10, p.read_line(); p.reached_end = true; }},
      {"INT 16h 00h", {}, [](Probe& p) { p.call(0x16, 0x00); p.reached_end = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.keys, c.prog);
    EXPECT_FALSE(r.probe.reached_end);
    EXPECT_TRUE(r.result.halted);
    EXPECT_EQ(r.result.status, 3);
    EXPECT_NE(r.result.message.find("no keys are left"), std::string::npos) << r.result.message;
  }
}

// A child ended by Ctrl-C: its parent goes on and finds termination type 1 in the return word.
void parent(Probe& p, DosStatus& exec, uint16_t& word) {
  static uint8_t tail[2] = {0, 13};
  static Fcb fcb;
  fcb_clear(fcb);
  ExecArgs block{0, tail, &fcb, &fcb};
  startup();  // leaves memory for the child
  exec = dos_exec("A:\\KEYTEST.COM", block);
  word = dos_get_return_code();
  p.reached_end = true;
  dos_terminate(7);
}

TEST(ConsoleBreak, TheParentOfABrokenChildContinues) {
  dospc::MachineConfig cfg;
  cfg.drives['A'].host_dir = TV4_DOSPROGS_DIR;
  dospc::Machine m(cfg);
  DosStatus child_exec{};
  uint16_t child_word = 0;
  Outcome r = run({kC, kCtrlC}, [&](Probe& p) { parent(p, child_exec, child_word); }, &m);
  ASSERT_TRUE(child_exec.ok) << "EXEC failed with DOS error " << child_exec.error;
  EXPECT_TRUE(r.probe.reached_end);
  EXPECT_EQ(child_word, 0x0100);
  EXPECT_EQ(r.result.status, 7);
  std::string dump = m.video.dump();
  EXPECT_NE(dump.find("99\n^C\n"), std::string::npos) << dump;
}

}  // namespace
