// The keyboard: a queue of keys, each an ASCII code and a scan code, as the BIOS buffers them.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dospc {

struct Key {
  uint8_t ascii = 0;  // 0 for an extended key
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

constexpr uint8_t kCtrlC = 3;

class Keyboard {
 public:
  void push(Key k) { queue_.push_back(k); }
  void push_text(const std::vector<Key>& keys) { queue_.insert(queue_.end(), keys.begin(), keys.end()); }
  bool empty() const { return queue_.empty(); }
  std::optional<Key> peek() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front();
  }
  std::optional<Key> pop() {
    if (queue_.empty()) return std::nullopt;
    Key k = queue_.front();
    queue_.pop_front();
    return k;
  }
  // Called when a program waits for a key and the queue is empty. An interactive front end
  // blocks here until the terminal has a key and pushes it; headless runs have no source, and the
  // wait ends the run. Returns false when no key can ever come.
  std::function<bool()> wait_for_key;
  // Called while a program writes, so an interactive front end can take keys as they are typed
  // (Ctrl-C during output) without blocking.
  std::function<void()> poll;

  // The second half of an extended key, returned by the next console input call.
  std::optional<uint8_t> pending_scan;

 private:
  std::deque<Key> queue_;
};

// Parses the --keys notation: \r Enter, \e Esc, \t Tab, \b Backspace, \\ a backslash, \xNN a
// byte, {F1}..{F12} and {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del}
// extended keys, ^C Ctrl-C. Returns false and an error message for bad notation.
bool parse_keys(const std::string& text, std::vector<Key>& out, std::string& error);

// The scan code the PC keyboard gives for an ASCII character (0 when it has none).
uint8_t scan_code_for(uint8_t ascii);

}  // namespace dospc
