// print_text on both output paths. The first byte of an input is output_mode (1 the BIOS path,
// anything else the DOS path), the rest is the text. After each text: nothing was written outside
// the 80x25 text buffer at B800:0000-0F9F (guard bytes fill the rest of the video segment) but the
// blanks of a mode set, which clears the other seven pages of 1000h bytes as well, every
// attribute is still the normal one, the cursor is on the screen or exactly where the writer's last
// Set Cursor Position put it (a parked cursor, with nothing written since), and the screen dump works.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "fuzz_support.h"
#include "hosted/hosted.h"

namespace {

constexpr uint32_t kBuffer = 0xB8000;
constexpr uint32_t kBufferEnd = kBuffer + dospc::Video::kRows * dospc::Video::kColumns * 2;
constexpr uint32_t kGuardEnd = kBuffer + 0x10000;  // the whole B800 segment
constexpr uint8_t kGuard = 0xA5;

// Whether the video segment beyond page 0's screen holds only guard bytes, and blank cells within
// the screens of pages 1-7.
bool only_guard_and_blank_pages(const uint8_t* mem) {
  constexpr uint32_t kPageScreen = kBufferEnd - kBuffer;
  for (uint32_t at = kBufferEnd; at < kGuardEnd; at += 2) {
    const uint32_t offset = at - kBuffer;
    const bool in_screen = offset < dospc::Video::kPages * dospc::Video::kPageSize &&
                           offset % dospc::Video::kPageSize < kPageScreen;
    const bool guard = mem[at] == kGuard && mem[at + 1] == kGuard;
    const bool blank = mem[at] == ' ' && mem[at + 1] == dospc::Video::kAttribute;
    if (!guard && !(in_screen && blank)) return false;
  }
  return true;
}

struct CursorSet {
  bool any = false;
  uint8_t row = 0, col = 0;
  uint64_t generation = 0;  // the screen's generation just after the call
};
CursorSet last_set;
dospc::BiosService set_cursor_position = nullptr;

// Set Cursor Position as the machine does it, remembering what was asked for.
uint16_t recorded_set_cursor_position(dospc::Bios& m, dospc::Call& c) {
  uint16_t err = set_cursor_position(m, c);
  last_set = CursorSet{true, c.r.dh(), c.r.dl(), m.video.generation()};
  return err;
}

dospc::Machine& machine() {
  static dospc::Machine* m = [] {
    auto* made = new dospc::Machine({});
    set_cursor_position = made->bios_services.video[0x02];
    made->bios_services.video[0x02] = recorded_set_cursor_position;
    return made;
  }();
  return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  dospc::Machine& m = machine();
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // NULs included: \\0 is a character
  auto copy = fuzz::exact_copy(text);
  last_set = CursorSet{};
  std::memset(m.mem.data() + kBufferEnd, kGuard, kGuardEnd - kBufferEnd);

  const uint8_t mode = data[0];
  dospc::RunResult r = hosted::run(m, [&] {
    output_mode = mode;
    print_text(copy.get());
  });
  fuzz::check(!r.halted, "the machine halted", r.message);

  if (!only_guard_and_blank_pages(m.mem.data())) fuzz::fail("written outside the text buffer");
  for (int row = 0; row < dospc::Video::kRows; ++row)
    for (int col = 0; col < dospc::Video::kColumns; ++col)
      if (m.video.attr_at(row, col) != dospc::Video::kAttribute) fuzz::fail("an attribute changed");
  const uint8_t row = m.video.cursor_row(), col = m.video.cursor_col();
  if (!m.video.cursor_visible()) {
    fuzz::check(last_set.any && last_set.row == row && last_set.col == col, "cursor off the screen",
                std::to_string(row) + " " + std::to_string(col));
    fuzz::check(last_set.generation == m.video.generation(), "the screen changed after the cursor was parked");
  }
  std::string dump = m.video.dump();
  size_t lines = 0;
  for (char c : dump) lines += c == '\n';
  fuzz::check(lines == 26, "the dump has 25 lines and the cursor");
  fuzz::check(dump.ends_with("cursor " + std::to_string(row) + " " + std::to_string(col) + "\n"),
              "the dump's cursor line");
  return 0;
}
