#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

#include "cp437.h"

namespace dospc {

bool terminal_available() { return isatty(0) && isatty(1); }

std::string dos_prompt(const FileSystem& fs) {
  uint8_t drive = fs.current_drive();
  return std::string(1, char('A' + drive)) + ":\\" + fs.current_dir(drive) + ">";
}

// --- keys ---

namespace {

constexpr char kEsc = 27;
constexpr Key kEscKey{27, 0x01};
constexpr size_t kLongestSequence = 32;

// The code page 437 byte (80h-FFh) shown as a Unicode code point, or 0.
uint8_t cp437_byte_for(char32_t cp) {
  for (int b = 0x80; b <= 0xFF; ++b)
    if (cp437_codepoint(uint8_t(b)) == cp) return uint8_t(b);
  return 0;
}

// ESC [ ... ~ : the key of the first parameter.
std::optional<Key> tilde_key(int n) {
  switch (n) {
    case 1: case 7: return Key{0, scan::kHome};
    case 2: return Key{0, scan::kIns};
    case 3: return Key{0, scan::kDel};
    case 4: case 8: return Key{0, scan::kEnd};
    case 5: return Key{0, scan::kPgUp};
    case 6: return Key{0, scan::kPgDn};
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11);
    case 23: case 24: return function_key(n - 12);
    default: return std::nullopt;
  }
}

// The key of a final character of ESC [ or ESC O (cursor keys, Home, End, F1-F4).
std::optional<Key> final_key(char f) {
  switch (f) {
    case 'A': return Key{0, scan::kUp};
    case 'B': return Key{0, scan::kDown};
    case 'C': return Key{0, scan::kRight};
    case 'D': return Key{0, scan::kLeft};
    case 'H': return Key{0, scan::kHome};
    case 'F': return Key{0, scan::kEnd};
    case 'P': case 'Q': case 'R': case 'S': return function_key(f - 'P' + 1);
    case 'Z': return Key{0, scan::kShiftTab};
    default: return std::nullopt;
  }
}

}  // namespace

void TerminalKeys::feed(const char* data, size_t n, std::vector<Key>& out) {
  held_.append(data, n);
  while (!held_.empty() && take(false, out)) {
  }
}

void TerminalKeys::timeout(std::vector<Key>& out) {
  while (!held_.empty()) take(true, out);
}

bool TerminalKeys::take(bool final, std::vector<Key>& out) {
  const std::string& h = held_;
  auto consume = [&](size_t n, std::optional<Key> k) {
    if (k) out.push_back(*k);
    held_.erase(0, n);
    return true;
  };
  // A sequence cut short: wait for the rest, or, when nothing more comes, the ESC was the key.
  auto unfinished = [&]() { return final ? consume(1, kEscKey) : false; };

  uint8_t b = uint8_t(h[0]);
  if (b == uint8_t(kEsc)) {
    if (h.size() == 1) return unfinished();
    if (h[1] == '[') {
      if (h.size() > 2 && h[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (h.size() == 3) return unfinished();
        char f = h[3];
        return consume(4, f >= 'A' && f <= 'E' ? std::optional<Key>(function_key(f - 'A' + 1)) : std::nullopt);
      }
      size_t i = 2;
      while (i < h.size() && h[i] >= 0x30 && h[i] <= 0x3F) ++i;  // parameters
      while (i < h.size() && h[i] >= 0x20 && h[i] <= 0x2F) ++i;  // intermediates
      if (i >= h.size()) return i > kLongestSequence ? consume(1, kEscKey) : unfinished();
      char f = h[i];
      if (f < 0x40 || f > 0x7E) return consume(1, kEscKey);  // not a sequence after all
      int first = 0;
      for (size_t j = 2; j < i && h[j] >= '0' && h[j] <= '9' && first < 1000; ++j) first = first * 10 + (h[j] - '0');
      // Modifiers (ESC [ 1 ; 5 A) are dropped; unknown sequences (mouse, focus) give no key.
      return consume(i + 1, f == '~' ? tilde_key(first) : final_key(f));
    }
    if (h[1] == 'O') {
      if (h.size() == 2) return unfinished();
      if (h[2] == 'M') return consume(3, Key{13, 0x1C});  // keypad Enter
      return consume(3, final_key(h[2]));
    }
    return consume(1, kEscKey);  // Esc, then whatever follows as typed
  }
  if (b < 0x80) {
    switch (b) {
      case 0x7F: return consume(1, Key{8, 0x0E});   // the terminal's Backspace
      case 0x00: return consume(1, Key{0, 0x03});   // Ctrl-2 (Ctrl-Space) as the PC gives it
      default: return consume(1, Key{b, scan_code_for(b)});
    }
  }
  // UTF-8: a code page 437 character, or nothing when the page has no such glyph.
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1 || b >= 0xF8) return consume(1, std::nullopt);  // not a lead byte
  for (size_t i = 1; i < len && i < h.size(); ++i)
    if ((uint8_t(h[i]) & 0xC0) != 0x80) return consume(i, std::nullopt);
  if (h.size() < len) return final ? consume(h.size(), std::nullopt) : false;
  char32_t cp = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (uint8_t(h[i]) & 0x3F);
  uint8_t c = cp437_byte_for(cp);
  return consume(len, c ? std::optional<Key>(Key{c, 0}) : std::nullopt);
}

// --- the screen ---

std::string sgr_for_attribute(uint8_t attr) {
  // CGA's colour order (blue, green, red bits) in ANSI's (red, green, blue).
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  int fg_code = fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8];
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(40 + kAnsi[bg]) + "m";
}

void ScreenPainter::invalidate() {
  shown_.clear();
  cursor_row_ = cursor_col_ = -1;
  cursor_shown_ = false;
}

std::string ScreenPainter::update(const Video& v) {
  constexpr int kCells = Video::kRows * Video::kColumns;
  bool first = shown_.empty();
  if (!first && v.generation() == generation_) return "";
  generation_ = v.generation();
  if (first) shown_.assign(kCells, 0xFFFF);  // matches no cell: every row is written

  std::string out;
  for (int r = 0; r < Video::kRows; ++r) {
    bool changed = false;
    for (int c = 0; c < Video::kColumns && !changed; ++c)
      changed = shown_[r * Video::kColumns + c] != uint16_t(v.attr_at(r, c) << 8 | v.char_at(r, c));
    if (!changed) continue;
    if (out.empty()) out += "\x1b[?25l";  // no cursor flying over the rows being written
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    int attr_now = -1;  // each row sets its own colours
    for (int c = 0; c < Video::kColumns; ++c) {
      uint8_t ch = v.char_at(r, c), attr = v.attr_at(r, c);
      shown_[r * Video::kColumns + c] = uint16_t(attr << 8 | ch);
      if (attr != attr_now) {
        out += sgr_for_attribute(attr);
        attr_now = attr;
      }
      out += cp437_glyph(ch);
    }
  }
  if (!out.empty()) out += "\x1b[0m";

  bool visible = v.cursor_visible();
  bool rows_written = !out.empty();
  if (visible && (rows_written || v.cursor_row() != cursor_row_ || v.cursor_col() != cursor_col_ || !cursor_shown_)) {
    out += "\x1b[" + std::to_string(v.cursor_row() + 1) + ";" + std::to_string(v.cursor_col() + 1) + "H\x1b[?25h";
  } else if (!visible && (cursor_shown_ || first)) {
    out += "\x1b[?25l";
  }
  cursor_row_ = v.cursor_row();
  cursor_col_ = v.cursor_col();
  cursor_shown_ = visible;
  return out;
}

// --- the front end ---

namespace {

constexpr auto kEscWait = std::chrono::milliseconds(40);    // a lone ESC is the Esc key after this
constexpr auto kPollEvery = std::chrono::milliseconds(4);   // typed keys picked up during output
constexpr auto kDrawEvery = std::chrono::milliseconds(20);  // screen refreshed during output
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Leaves the alternate screen with colours reset, autowrap on and the cursor shown. CAN first
// ends any sequence a write cut short.
const char kRestore[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";

// What the signal handlers share with the front end. Only async-signal-safe operations use it
// from a handler: flags, the wake-up pipe, tcsetattr and write.
struct SignalShared {
  std::atomic<bool> active{false};
  termios saved{};
  int wake_read = -1, wake_write = -1;
  volatile sig_atomic_t waiting = 0;      // the front end sleeps in poll() and will see the pipe
  volatile sig_atomic_t stop_signal = 0;  // a stop signal came while waiting
  volatile sig_atomic_t resized = 0;
  // The prompt as it stands, for a signal that must restore the terminal on its own.
  char prompt[2][128] = {};
  std::atomic<int> prompt_slot{0};
};
SignalShared shared;

void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}
void write_all(const std::string& s) { write_all(s.data(), s.size()); }

// The terminal as it was, then the guest's last screen (when given) and the prompt. Safe in a
// signal handler when screen is null.
void restore_terminal_now(const std::string* screen = nullptr) {
  if (!shared.active.exchange(false)) return;
  write_all(kRestore, sizeof kRestore - 1);
  tcsetattr(0, TCSAFLUSH, &shared.saved);
  if (screen) write_all(*screen);
  const char* prompt = shared.prompt[shared.prompt_slot.load()];
  write_all(prompt, std::strlen(prompt));
  write_all("\n", 1);
}

void wake() {
  if (shared.wake_write >= 0) {
    int saved_errno = errno;
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(shared.wake_write, &b, 1);
    errno = saved_errno;
  }
}

void on_stop_signal(int sig) {
  if (shared.waiting) {  // the front end ends the run itself and restores the terminal
    shared.stop_signal = sig;
    wake();
    return;
  }
  // The guest is running: the machine stops it and the run ends as a stopped run does. Should a
  // second signal come before it has, nothing may be touched but the terminal, so restore it
  // and die of the signal as if no handler were there.
  if (stop_requested() == 0) {
    shared.stop_signal = sig;
    request_stop(sig);
    return;
  }
  restore_terminal_now();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_resize(int) {
  shared.resized = 1;
  wake();
}

void restore_at_exit() { restore_terminal_now(); }

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

class Frontend {
 public:
  explicit Frontend(Machine& m) : m_(m) {}

  // Raw mode, the alternate screen, the signal handlers and the keyboard hooks.
  bool start() {
    if (tcgetattr(0, &shared.saved) != 0) return false;
    int p[2];
    if (pipe(p) != 0) return false;
    for (int fd : p) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    shared.wake_read = p[0];
    shared.wake_write = p[1];
    shared.stop_signal = 0;
    shared.waiting = 0;
    update_prompt();

    termios raw = shared.saved;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // Ctrl-C is a key for the guest
    raw.c_cflag = (raw.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    static bool at_exit_registered = false;
    if (!at_exit_registered) {
      std::atexit(restore_at_exit);
      at_exit_registered = true;
    }
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &sa, &old_stop_[i]);
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, &old_winch_);

    shared.active = true;
    tcsetattr(0, TCSAFLUSH, &raw);
    write_all(kEnter, sizeof kEnter - 1);
    shared.resized = 1;

    m_.keyboard.wait_for_key = [this] { return wait(); };
    m_.keyboard.poll = [this] { poll(); };
    return true;
  }

  // Puts everything back, leaves the guest's last screen on the terminal as DOS leaves it on the
  // display (down to its last written line, or the cursor's), and prints the DOS prompt.
  void stop() {
    m_.keyboard.wait_for_key = nullptr;
    m_.keyboard.poll = nullptr;
    update_prompt();
    std::string dump = m_.video.dump();
    std::vector<std::string> rows;
    for (size_t at = 0; rows.size() < size_t(Video::kRows);) {
      size_t end = dump.find('\n', at);
      rows.push_back(dump.substr(at, end - at));
      at = end + 1;
    }
    int last = -1;
    for (int r = 0; r < Video::kRows; ++r)
      if (!rows[r].empty()) last = r;
    if (m_.video.cursor_visible() && m_.video.cursor_row() > last && last >= 0) last = m_.video.cursor_row();
    std::string screen;
    for (int r = 0; r <= last; ++r) screen += rows[r] + "\n";
    restore_terminal_now(&screen);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &old_stop_[i], nullptr);
    sigaction(SIGWINCH, &old_winch_, nullptr);
    ::close(shared.wake_read);
    ::close(shared.wake_write);
    shared.wake_read = shared.wake_write = -1;
  }

  int stop_signal() const { return shared.stop_signal; }

 private:
  // The program waits for a key: draw, then sleep in poll() until the terminal has one.
  bool wait() {
    for (;;) {
      refresh();
      if (eof_) {
        m_.halt("the terminal's input has ended");
        return false;
      }
      pollfd fds[2] = {{0, POLLIN, 0}, {shared.wake_read, POLLIN, 0}};
      int timeout = keys_.holding() ? int(kEscWait.count()) : -1;
      shared.waiting = 1;
      int n = shared.stop_signal ? 0 : ::poll(fds, 2, timeout);
      int poll_errno = errno;
      shared.waiting = 0;
      drain_wake_pipe();
      if (shared.stop_signal) {
        m_.halt(std::string("stopped by ") + signal_name(shared.stop_signal));
        return false;
      }
      if (n < 0 && poll_errno != EINTR) {
        m_.halt(std::string("cannot read the terminal: ") + std::strerror(poll_errno));
        return false;
      }
      if (n == 0 && keys_.holding()) deliver([&](std::vector<Key>& k) { keys_.timeout(k); });
      if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_terminal();
      if (!m_.keyboard.empty()) return true;
    }
  }

  // The program is running: take what was typed and refresh the screen now and then.
  void poll() {
    auto now = std::chrono::steady_clock::now();
    if (now - last_poll_ < kPollEvery) return;
    last_poll_ = now;
    pollfd fd{0, POLLIN, 0};
    if (!eof_ && ::poll(&fd, 1, 0) > 0) read_terminal();
    if (keys_.holding() && now - held_since_ >= kEscWait) deliver([&](std::vector<Key>& k) { keys_.timeout(k); });
    if (shared.resized || now - last_draw_ >= kDrawEvery) refresh();
  }

  template <typename F>
  void deliver(F&& decode) {
    std::vector<Key> keys;
    decode(keys);
    m_.keyboard.push_text(keys);
  }

  void read_terminal() {
    char buf[256];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      eof_ = true;
      return;
    }
    if (n < 0) return;
    if (!keys_.holding()) held_since_ = std::chrono::steady_clock::now();
    deliver([&](std::vector<Key>& k) { keys_.feed(buf, size_t(n), k); });
  }

  void drain_wake_pipe() {
    char buf[64];
    while (::read(shared.wake_read, buf, sizeof buf) > 0) {
    }
  }

  void refresh() {
    last_draw_ = std::chrono::steady_clock::now();
    if (shared.resized) check_size();
    update_prompt();
    if (!too_small_) write_all(painter_.update(m_.video));
  }

  // The screen needs 80x25; a smaller terminal shows why nothing else is drawn.
  void check_size() {
    shared.resized = 0;
    winsize ws{};
    bool known = ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
    too_small_ = known && (ws.ws_col < Video::kColumns || ws.ws_row < Video::kRows);
    write_all("\x1b[0m\x1b[2J\x1b[H");
    painter_.invalidate();
    if (too_small_)
      write_all("\x1b[?25l\x1b[?7hdospc needs a terminal of at least 80x25 (this one is " + std::to_string(ws.ws_col) +
                "x" + std::to_string(ws.ws_row) + ")\x1b[?7l");
  }

  void update_prompt() {
    std::string p = dos_prompt(m_.fs);
    int next = 1 - shared.prompt_slot.load();
    std::snprintf(shared.prompt[next], sizeof shared.prompt[next], "%s", p.c_str());
    shared.prompt_slot = next;
  }

  Machine& m_;
  TerminalKeys keys_;
  ScreenPainter painter_;
  bool too_small_ = false;
  bool eof_ = false;
  std::chrono::steady_clock::time_point last_poll_{}, last_draw_{}, held_since_{};
  struct sigaction old_stop_[std::size(kStopSignals)] {};
  struct sigaction old_winch_ {};
};

}  // namespace

RunResult run_interactive(Machine& m, const std::string& program, const std::string& tail) {
  Frontend front(m);
  if (!front.start()) return m.run(program, tail);
  RunResult res;
  try {
    res = m.run(program, tail);
  } catch (...) {
    front.stop();
    throw;
  }
  front.stop();
  if (int sig = front.stop_signal()) res.status = 128 + sig;
  return res;
}

}  // namespace dospc
