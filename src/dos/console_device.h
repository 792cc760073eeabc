// CON, DOS's console device: the keyboard and the screen as DOS reaches them. It owns DOS's line
// editor (Buffered Input, 0Ah, and reads of CON through a handle), the wait for a key, DOS's break
// check and the critical-error prompt's dialogue. What a break does to the program is the
// machine's (on_break).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dos/char_device.h"
#include "pc/bios.h"

namespace dospc {

// How a line is read: its room, the template the editing keys copy from, where its characters
// come from and where they are echoed.
struct LineEditing {
  uint8_t room = 0;           // characters and the carriage return
  std::string template_text;  // what F1 and F3 copy from
  bool from_file = false;     // the characters come from a file: line feeds are dropped, ^Z ends the line
  // The next character as DOS's console input gives it (0, then the scan code, for an extended
  // key); `breaks`: with break checking. nullopt: reading stopped (a break, or no key can come).
  std::function<std::optional<uint8_t>(bool breaks)> next;
  // Echoes a character: false when the program is gone.
  std::function<bool(uint8_t)> echo;
};

class ConsoleDevice final : public CharDevice {
 public:
  explicit ConsoleDevice(Bios& bios) : bios_(bios) {}

  // DOS's answer to a Ctrl-C that the break check took (and showed as "^C"): the machine ends the
  // program, or marks its own handler due. True when it did either.
  std::function<bool()> on_break;

  // A fresh start of the machine: nothing typed ahead for CON, no template.
  void reset();

  // --- keys ---
  // Blocks until a key is queued. False when none can ever come: the machine has then halted.
  bool wait_for_key() { return bios_.wait_for_key(); }
  // Whether a key waits (the second half of an extended key included), without taking it.
  bool key_ready();
  // Drops the keys typed ahead.
  void flush();
  // The second half of an extended key is still to be read.
  bool scan_pending() const { return bios_.keyboard.pending_scan.has_value(); }
  // DOS's break check: when a Ctrl-C (or Ctrl-Break) waits, takes it, shows "^C" and hands it to
  // on_break. True when the program was broken.
  bool check_break();
  // The next character of console input: an extended key gives 0 now and its scan code on the
  // next call. With `breaks`, a Ctrl-C breaks the program instead. nullopt when the program was
  // broken or no key can come. `taken` receives the key taken from the keyboard, if one was.
  std::optional<uint8_t> read_char(bool breaks, std::optional<Key>* taken = nullptr);

  // --- DOS's line editor ---
  // Reads a line, with DOS's editing keys: Backspace takes back a character; F1 (or Right)
  // copies one character of the template, F3 the rest of it; Esc abandons the line ("\" and a new
  // line) and starts again; F6 and Ctrl-Z put ^Z (shown as "^Z"); Enter ends the line and is
  // echoed as a carriage return. Typing a character moves past one template character. When the
  // line is full, only Enter is taken and other keys beep. nullopt when reading stopped.
  std::optional<std::string> edit_line(const LineEditing& e);

  // --- the screen ---
  void show(const std::string& text);
  // Shows text, then waits for one of `answers` (upper-case letters, taken in either case; other
  // keys are ignored) and shows it as typed with a line break. The answer in upper case, or 0
  // when no key can come.
  char prompt(const std::string& text, const char* answers);

  // --- CON through a handle ---
  // A line at a time, read with the line editor (its template the line before) and echoed with
  // a line break; it is handed out with CR LF. A ^Z ends what a read gives: the next read gives
  // nothing, the end of the file, and the one after reads a new line.
  uint16_t read(uint8_t* data, uint16_t n) override;
  // Written to the screen, after the break check (nothing is written when it breaks).
  uint16_t write(const uint8_t* data, uint16_t n) override;

 private:
  Bios& bios_;
  std::string pending_;    // what a read of CON has not handed out yet
  std::string template_;   // the last line read from CON
};

}  // namespace dospc
