// The BIOS's and DOS's services register by register, as a program calls them (INTCALL.COM): each
// row is a call and the registers it changes; every other register must come back as it went in.
// The rows run in order in one machine, so a row may read what an earlier one set. Services a
// PC/AT BIOS or DOS does not have change nothing (the BIOS) or only AL (DOS, to 0).
#include <gtest/gtest.h>

#include <cstdio>

#include "pc_support.h"

namespace pc_test {
namespace {

struct Row {
  const char* what;
  IntCall call;
  std::function<void(IntReturn&)> changes;  // what the call changes of the registers given
};

std::string hex(const IntReturn& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X BP=%04X ES=%04X DS=%04X FLAGS=%04X",
                r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.es, r.ds, r.flags);
  return buf;
}

// The flags a service may report in, and DF: the rest (IF among them) are the caller's.
constexpr uint16_t kFlagsCompared = 0x0CD5;

void check_rows(const std::vector<Row>& rows, const std::string& data, const FixtureSetup& setup,
                std::vector<IntReturn>* returned = nullptr) {
  std::vector<IntCall> calls;
  for (const Row& row : rows) calls.push_back(row.call);
  const std::vector<IntReturn> got = call_interrupts(calls, data, setup);
  ASSERT_EQ(got.size(), rows.size());
  const uint16_t segment = got[0].ds;  // the program's, where each call was made from
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    const IntCall& c = rows[i].call;
    IntReturn expected{c.ax, c.bx, c.cx, c.dx, c.si, c.di, c.bp, c.es == 0xFFFF ? segment : c.es, segment,
                       uint16_t(c.flags & ~0x0100)};
    if (rows[i].changes) rows[i].changes(expected);
    IntReturn actual = got[i];
    expected.flags &= kFlagsCompared;
    actual.flags &= kFlagsCompared;
    EXPECT_EQ(hex(actual), hex(expected));
  }
  if (returned) *returned = got;
}

FixtureSetup fixed_clock(int year, int month, int day, int hour, int minute, int second) {
  FixtureSetup s;
  s.configure = [=](dospc::MachineConfig& cfg) {
    cfg.clock_start = dospc::DateTime{year, month, day, hour, minute, second, 0};
  };
  return s;
}

TEST(BiosServices, WhatThePcAtBiosAnswers) {
  constexpr uint16_t kCarryIn = 0x0203;  // IF and CF: a service that clears CF says so
  std::vector<Row> rows = {
      {"11h: the equipment: the FPU, an 80x25 colour display, no diskettes (no A: here)",
       {0x11}, [](IntReturn& r) { r.ax = 0x0022; }},
      {"12h: 640 KiB", {0x12}, [](IntReturn& r) { r.ax = 640; }},
      {"15h 88h: no memory above 1 MiB", IntCall{0x15, 0x8800}.with_flags(kCarryIn),
       [](IntReturn& r) { r.ax = 0, r.flags &= ~kCarry; }},
      {"15h C0h: the configuration table in the ROM", IntCall{0x15, 0xC000}.with_flags(kCarryIn),
       [](IntReturn& r) { r.ax = 0x0000, r.es = 0xF000, r.bx = 0xE6F5, r.flags &= ~kCarry; }},
      {"15h 77h: no such function: CF set, AH 86h", {0x15, 0x7712},
       [](IntReturn& r) { r.ax = 0x8612, r.flags |= kCarry; }},
      {"10h 0Fh: mode 3, 80 columns, page 0", {0x10, 0x0F00, 0x1234}, [](IntReturn& r) { r.ax = 0x5003, r.bx = 0x0034; }},
      {"10h 12h BL 10h: a colour VGA with 256 KiB", {0x10, 0x1200, 0xFF10, 0xFFFF},
       [](IntReturn& r) { r.bx = 0x0003, r.cx = 0x0009; }},
      {"10h 12h BL 30h: nothing else of it", {0x10, 0x1201, 0x0030}, nullptr},
      {"10h 1Ah 00h: a VGA with a colour display, no other", {0x10, 0x1A00, 0xFFFF},
       [](IntReturn& r) { r.ax = 0x1A1A, r.bx = 0x0008; }},
      {"10h 11h 30h: 16 scan lines a character, 25 rows", IntCall{0x10, 0x1130, 0x0000, 0xFFFF, 0xFFFF}.with_bp(0x1234),
       [](IntReturn& r) { r.cx = 16, r.dx = 0xFF18, r.es = 0, r.bp = 0; }},
      {"10h 02h: the cursor to row 5, column 16", {0x10, 0x0200, 0x0000, 0, 0x0510}, nullptr},
      {"10h 01h: the cursor hidden", {0x10, 0x0100, 0, 0x2000}, nullptr},
      {"10h 03h: its place and shape", {0x10, 0x0300, 0x0000}, [](IntReturn& r) { r.cx = 0x2000, r.dx = 0x0510; }},
      {"10h 01h: lines 6 and 7 again", {0x10, 0x0100, 0, 0x0607}, nullptr},
      {"10h 02h: page 1's cursor", {0x10, 0x0200, 0x0100, 0, 0x0203}, nullptr},
      {"10h 03h: page 1's cursor", {0x10, 0x0300, 0x0100}, [](IntReturn& r) { r.cx = 0x0607, r.dx = 0x0203; }},
      {"10h 03h: page 0's stays", {0x10, 0x0300, 0x0000}, [](IntReturn& r) { r.cx = 0x0607, r.dx = 0x0510; }},
      {"10h 05h: page 1 shows", {0x10, 0x0501}, nullptr},
      {"10h 0Fh: page 1 active", {0x10, 0x0F00}, [](IntReturn& r) { r.ax = 0x5003, r.bx = 0x0100; }},
      {"10h 05h: page 0 again", {0x10, 0x0500}, nullptr},
      {"10h 09h: three X in yellow on blue at the cursor, which stays", {0x10, 0x0958, 0x001E, 3}, nullptr},
      {"10h 08h: what is at the cursor", {0x10, 0x0800, 0x0000}, [](IntReturn& r) { r.ax = 0x1E58; }},
      {"10h 0Ah: a Y keeping the attribute", {0x10, 0x0A59, 0x0000, 1}, nullptr},
      {"10h 08h: Y in the same colours", {0x10, 0x0800, 0x0000}, [](IntReturn& r) { r.ax = 0x1E59; }},
      {"10h 03h: the cursor did not move", {0x10, 0x0300, 0x0000}, [](IntReturn& r) { r.cx = 0x0607, r.dx = 0x0510; }},
      {"10h FFh: no such function", {0x10, 0xFF00, 1, 2, 3, 4, 5, 6}, nullptr},
      {"16h 02h: no shift key held", {0x16, 0x02FF}, [](IntReturn& r) { r.ax = 0x0200; }},
      {"16h 03h: the typematic rate", {0x16, 0x0305, 0x0102}, nullptr},
      {"16h 01h: no key waits", IntCall{0x16, 0x0100}.with_flags(0x0202), [](IntReturn& r) { r.flags |= kZero; }},
      {"16h 05h: a stored key", {0x16, 0x0500, 0, 0x1E61}, [](IntReturn& r) { r.ax = 0x0500; }},
      {"16h 01h: it waits", IntCall{0x16, 0x0100}.with_flags(0x0242), [](IntReturn& r) { r.ax = 0x1E61, r.flags &= ~kZero; }},
      {"16h 00h: and is read", {0x16, 0x0000}, [](IntReturn& r) { r.ax = 0x1E61; }},
      {"16h 7Fh: no such function", {0x16, 0x7F00, 7, 8}, nullptr},
  };
  // The buffer holds fifteen keys: a sixteenth is refused with AL 1.
  for (int i = 0; i < 16; ++i)
    rows.push_back({i < 15 ? "16h 05h: into the buffer" : "16h 05h: the buffer is full", {0x16, 0x0500, 0, 0x0231},
                    [i](IntReturn& r) { r.ax = i < 15 ? 0x0500 : 0x0501; }});
  for (int i = 0; i < 15; ++i) rows.push_back({"16h 00h: each comes back", {0x16, 0x0000}, [](IntReturn& r) { r.ax = 0x0231; }});
  check_rows(rows, "", {});
}

TEST(BiosServices, TheScreenShowsWhatTheyWrite) {
  const std::string text = "Hello" "Line1" "Line2";
  const uint16_t at = data_offset(6);
  std::string screen;
  FixtureSetup setup;
  setup.after = [&](dospc::Machine& m) { screen = m.video.dump(); };
  const std::vector<Row> rows = {
      // 13h, the cursor moving with the string: "Hello" at row 10, column 0.
      {"13h AL 1", IntCall{0x10, 0x1301, 0x0007, 5, 0x0A00}.with_bp(at), nullptr},
      {"03h: the cursor after it", {0x10, 0x0300, 0x0000}, [](IntReturn& r) { r.cx = 0x0607, r.dx = 0x0A05; }},
      {"13h AL 0: the cursor stays", IntCall{0x10, 0x1300, 0x0007, 5, 0x0C00}.with_bp(uint16_t(at + 5)), nullptr},
      {"13h: a second line", IntCall{0x10, 0x1300, 0x0007, 5, 0x0D00}.with_bp(uint16_t(at + 10)), nullptr},
      {"06h: rows 12 and 13 up by one", {0x10, 0x0601, 0x0700, 0x0C00, 0x0D4F}, nullptr},
      {"09h: a character at row 10, column 5", {0x10, 0x0921, 0x0007, 1}, nullptr},
  };
  check_rows(rows, text, setup);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nl; (nl = screen.find('\n', from)) != std::string::npos; from = nl + 1) out.push_back(screen.substr(from, nl - from));
    return out;
  }();
  ASSERT_GE(lines.size(), 26u);
  EXPECT_EQ(lines[10], "Hello!");
  EXPECT_EQ(lines[12], "Line2");
  EXPECT_EQ(lines[13], "");
}

TEST(BiosServices, TheClockAsTheBiosAndDosGiveIt) {
  // 15 June 1995, 12:00:00 and the clock fixed there: it moves by one tick for every 16 calls.
  const FixtureSetup at_noon = fixed_clock(1995, 6, 15, 12, 0, 0);
  std::vector<Row> rows = {
      {"1Ah 02h: the real-time clock's time in BCD", IntCall{0x1A, 0x0200}.with_flags(0x0203),
       [](IntReturn& r) { r.cx = 0x1200, r.dx = 0x0000, r.flags &= ~kCarry; }},
      {"1Ah 04h: its date", IntCall{0x1A, 0x0400}.with_flags(0x0203),
       [](IntReturn& r) { r.cx = 0x1995, r.dx = 0x0615, r.flags &= ~kCarry; }},
      {"21h 2Ah: DOS's date, a Thursday", {0x21, 0x2A00}, [](IntReturn& r) { r.ax = 0x2A04, r.cx = 1995, r.dx = 0x060F; }},
      {"1Ah 01h: a tick before midnight", {0x1A, 0x0100, 0, 0x0018, 0x00AF}, nullptr},
  };
  // Sixteen calls move the fixed clock by a tick: past midnight.
  for (int i = 0; i < 16; ++i) rows.push_back({"10h 0Fh, to move the clock", {0x10, 0x0F00}, [](IntReturn& r) { r.ax = 0x5003; }});
  rows.push_back({"1Ah 00h: midnight has passed", {0x1A, 0x0000}, [](IntReturn& r) { r.ax = 0x0001, r.cx = 0, r.dx = 0; }});
  rows.push_back({"1Ah 00h: and says so once", {0x1A, 0x0000}, [](IntReturn& r) { r.ax = 0x0000, r.cx = 0, r.dx = 0; }});
  rows.push_back({"21h 2Ah: the next day", {0x21, 0x2A00}, [](IntReturn& r) { r.ax = 0x2A05, r.cx = 1995, r.dx = 0x0610; }});
  rows.push_back({"1Ah 03h: 23:59:58 set in BCD", IntCall{0x1A, 0x0300, 0, 0x2359, 0x5800}.with_flags(0x0203),
                  [](IntReturn& r) { r.flags &= ~kCarry; }});
  rows.push_back({"21h 2Ch: DOS's time is that", {0x21, 0x2C00}, [](IntReturn& r) { r.cx = 0x173B, r.dx = 0x3A04; }});
  rows.push_back({"21h 2Dh: 08:30:15.50 set", {0x21, 0x2D00, 0, 0x081E, 0x0F32}, [](IntReturn& r) { r.ax = 0x2D00; }});
  rows.push_back({"1Ah 02h: the real-time clock's too", {0x1A, 0x0200}, [](IntReturn& r) { r.cx = 0x0830, r.dx = 0x1500; }});
  rows.push_back({"1Ah 05h: 1 January 2000 set", IntCall{0x1A, 0x0500, 0, 0x2000, 0x0101}.with_flags(0x0203),
                  [](IntReturn& r) { r.flags &= ~kCarry; }});
  rows.push_back({"21h 2Ah: a Saturday", {0x21, 0x2A00}, [](IntReturn& r) { r.ax = 0x2A06, r.cx = 2000, r.dx = 0x0101; }});
  rows.push_back({"21h 2Bh: 30 February is no date", {0x21, 0x2B00, 0, 2000, 0x021E}, [](IntReturn& r) { r.ax = 0x2BFF; }});
  rows.push_back({"1Ah 07h: no such function", {0x1A, 0x0700, 1, 2, 3}, nullptr});
  check_rows(rows, "", at_noon);
}

TEST(BiosServices, TheTickCountAtTheFixedStart) {
  // Noon of the fixed start, as the first tick at or after it (12 hours at 1,193,182 / 65,536
  // ticks a second), before sixteen calls moved it.
  const std::vector<IntReturn> got = call_interrupts({{0x1A, 0x0000}}, "", fixed_clock(1995, 6, 15, 12, 0, 0));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(uint32_t(got[0].cx) << 16 | got[0].dx, 786522u);
  EXPECT_EQ(got[0].ax & 0xFF, 0);
}

// The keys typed ahead are in the BIOS's buffer in its data area, where a program finds them, and
// a program that empties it there empties it.
TEST(BiosServices, TheKeyboardBufferIsInTheDataArea) {
  FixtureRun r = run_fixture("KBDBDA", {.keys = "ab"});
  EXPECT_EQ(r.result.status, 2 + 16 + 32) << r.result.message;
}

TEST(DosDispatcher, WhatNoOneServesChangesNothing) {
  constexpr uint16_t kCarryIn = 0x0203;
  const std::vector<Row> rows = {
      {"21h FFh: DOS's unknown function: AL 0", IntCall{0x21, 0xFF77, 1, 2, 3, 4, 5, 6}.with_flags(kCarryIn),
       [](IntReturn& r) { r.ax = 0xFF00; }},
      {"60h: no handler", IntCall{0x60, 0x1234, 1, 2, 3, 4, 5, 6}.with_flags(kCarryIn), nullptr},
      {"2Fh 1600h: no Windows", IntCall{0x2F, 0x1600}.with_flags(kCarryIn), nullptr},
      {"2Fh 4300h: no XMS driver", {0x2F, 0x4300}, nullptr},
      {"33h 0000h: no mouse", {0x33, 0x0000, 7}, nullptr},
      {"28h: DOS idle", {0x28, 0xABCD}, nullptr},
      {"21h 35h 21h: DOS's own entry", {0x21, 0x3521}, [](IntReturn& r) { r.es = 0x0070, r.bx = 0x0004; }},
      {"21h 35h 10h: the BIOS's", {0x21, 0x3510}, [](IntReturn& r) { r.es = 0xF000, r.bx = 0xE040; }},
      {"21h 35h 08h: the timer's, where the AT has it", {0x21, 0x3508}, [](IntReturn& r) { r.es = 0xF000, r.bx = 0xFEA5; }},
      {"21h 35h 1Eh: a table this machine has not", {0x21, 0x351E}, [](IntReturn& r) { r.es = 0, r.bx = 0; }},
  };
  check_rows(rows, "", {});
}

}  // namespace
}  // namespace pc_test
