// The keyboard: a queue of keys, each an ASCII code and a scan code, as the BIOS buffers them.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/memory.h"

namespace dospc {

struct Key {
  uint8_t ascii = 0;  // 0 for an extended key
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

constexpr uint8_t kCtrlC = 3;
constexpr Key kCtrlCKey{kCtrlC, 0x2E};
constexpr Key kCtrlBreakKey{0, 0};  // what the BIOS buffers for Ctrl-Break

// Why a headless run ends when its program waits for a key.
constexpr const char* kNoKeysLeft = "the program waits for a key and no keys are left to type (--keys is used up)";

// Ctrl-C and Ctrl-Break both ask DOS to break the running program.
inline bool is_break_key(Key k) { return k.ascii == kCtrlC || k == kCtrlBreakKey; }

// The keys a program reads: the BIOS's buffer in its data area (0040:001E, head at 001A, tail at
// 001C, its bounds at 0080 and 0082: fifteen keys, each its scan code and ASCII code), where a
// program that looks at it or empties it finds them, and behind it the keys typed ahead, which
// move into the buffer as it has room, as a typist's keys would.
class Keyboard {
 public:
  Keyboard() = default;  // a queue of its own, without a PC around it
  explicit Keyboard(Memory& mem) : mem_(&mem) {}

  // What the buffer holds back into the keys typed ahead, before the data area is cleared; then
  // at power-on the buffer at its place, the keys typed ahead in it as it has room.
  void hold();
  void reset();
  void push(Key k) {
    typed_.push_back(k);
    fill();
  }
  void push_text(const std::vector<Key>& keys) {
    typed_.insert(typed_.end(), keys.begin(), keys.end());
    fill();
  }
  bool empty() { return !peek(); }
  std::optional<Key> peek();
  std::optional<Key> pop();
  // Into the BIOS's buffer behind what it holds (INT 16h 05h); false when it is full.
  bool store(Key k);
  // Waits until a key is queued (through wait_for_key). False when none can ever come.
  bool wait() {
    while (empty())
      if (!wait_for_key || !wait_for_key()) return false;
    return true;
  }
  // Drops every key typed ahead, and the second half of an extended key DOS still holds.
  void flush();

  // Called when a program waits for a key and the queue is empty. An interactive front end
  // blocks here until the terminal has a key and pushes it; headless runs have no source, and the
  // wait ends the run. Returns false when no key can ever come.
  std::function<bool()> wait_for_key;
  // Called while a program writes or asks whether a key is there, so an interactive front end
  // can take keys as they are typed (Ctrl-C during output) without blocking.
  std::function<void()> poll;

  // The second half of an extended key, returned by the next DOS console input call.
  std::optional<uint8_t> pending_scan;

 private:
  struct Ring {
    uint16_t start, end, head, tail;  // offsets in segment 0040h
  };
  Ring ring() const;  // the buffer as the data area describes it, made sound where it is not
  uint16_t next(const Ring& r, uint16_t at) const { return at + 2 >= r.end ? r.start : uint16_t(at + 2); }
  void fill();  // typed keys into the buffer while it has room

  Memory* mem_ = nullptr;
  std::deque<Key> typed_;
};

// Parses the --keys notation: \r (or \n) Enter, \e Esc, \t Tab, \b Backspace, \\ a backslash,
// \^ and \{ the characters themselves, \xNN a byte (\x00 is Ctrl-2, the PC's ASCII 0),
// {F1}..{F12}, {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del} extended keys,
// {Enter} {Esc} {Tab} {Bksp} {Break} (names in any case), ^C Ctrl-C and ^A..^Z the other
// Ctrl-letters; a "^" before anything else is itself. Returns false and a message naming the
// position (counted from 1) for bad notation.
bool parse_keys(const std::string& text, std::vector<Key>& out, std::string& error);

// The scan code the PC keyboard gives for an ASCII character (0 when it has none).
uint8_t scan_code_for(uint8_t ascii);

// Scan codes of the extended keys.
namespace scan {
constexpr uint8_t kF1 = 0x3B, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kShiftTab = 0x0F;
}  // namespace scan

// The key for F1..F12 (n = 1..12).
Key function_key(int n);

}  // namespace dospc
