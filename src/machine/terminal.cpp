#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "cp437.h"
#include "options.h"

namespace dospc {

bool terminal_available() { return isatty(0) && isatty(1); }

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

// Alt with a character: letters give their key's scan code, the top row 78h-83h.
std::optional<Key> alt_key(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Key{0, scan_code_for(uint8_t(c | 0x20))};
  if (c >= '1' && c <= '9') return Key{0, uint8_t(0x78 + (c - '1'))};
  if (c == '0') return Key{0, 0x81};
  if (c == '-') return Key{0, 0x82};
  if (c == '=') return Key{0, 0x83};
  return std::nullopt;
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
    // A terminal sends Alt with a letter or digit as ESC and the character: the PC's Alt key
    // gives the key's scan code and ASCII 0.
    if (std::optional<Key> alt = alt_key(uint8_t(h[1]))) return consume(2, alt);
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
      if (utf8_)
        out += cp437_glyph(ch);
      else
        out += cp437_ascii(ch);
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

// --- what the terminal can show ---

namespace {

bool names_utf8(const char* locale) {
  std::string l;
  for (const char* p = locale; *p; ++p)
    if (*p != '-' && *p != '_') l.push_back(char(std::tolower(uint8_t(*p))));
  return l.find("utf8") != std::string::npos;
}

}  // namespace

TerminalKind terminal_kind_of(const char* term, const char* lc_all, const char* lc_ctype, const char* lang) {
  TerminalKind k;
  k.sequences = term && *term && std::strcmp(term, "dumb") != 0;
  const char* locale = "";
  for (const char* v : {lc_all, lc_ctype, lang})
    if (v && *v) {
      locale = v;
      break;
    }
  k.utf8 = names_utf8(locale);
  return k;
}

TerminalKind terminal_kind() {
  return terminal_kind_of(std::getenv("TERM"), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::string terminal_text(const std::string& cp437, bool utf8) {
  return utf8 ? cp437_to_utf8(cp437) : cp437_to_ascii(cp437);
}

std::vector<std::string> screen_rows(const Video& v, bool utf8) {
  std::vector<std::string> rows;
  int last = -1;
  for (int r = 0; r < Video::kRows; ++r) {
    std::string bytes;
    for (int c = 0; c < Video::kColumns; ++c) bytes.push_back(char(v.char_at(r, c)));
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == 0)) bytes.pop_back();
    if (!bytes.empty()) last = r;
    rows.push_back(terminal_text(bytes, utf8));
  }
  if (v.cursor_visible() && v.cursor_row() > last && last >= 0) last = v.cursor_row();
  rows.resize(size_t(last + 1));
  return rows;
}

// --- keys from a file or a pipe ---

void StreamKeys::attach() {
  has_deadline_ = m_.config.time_limit > 0;
  if (has_deadline_)
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(int64_t(std::min(m_.config.time_limit, 1e9) * 1000));
  m_.keyboard.wait_for_key = [this] {
    while (m_.keyboard.empty()) {
      if (has_deadline_ && std::chrono::steady_clock::now() >= deadline_) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "time limit of %g seconds reached waiting for standard input", m_.config.time_limit);
        m_.halt(buf);
        return false;
      }
      if (!read_some(true)) {
        m_.halt("the program waits for a key and standard input has ended (its bytes were the keys)");
        return false;
      }
    }
    return true;
  };
  // A program that only asks whether a key is there sees what has arrived.
  m_.keyboard.poll = [this] {
    if (m_.keyboard.empty()) read_some(false);
  };
}

bool StreamKeys::read_some(bool block) {
  if (ended_) return false;
  pollfd fd{fd_, POLLIN, 0};
  int timeout = 0;
  if (block) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    timeout = has_deadline_ ? int(std::clamp<int64_t>(left.count() + 1, 1, 1000)) : 1000;
  }
  int ready = ::poll(&fd, 1, timeout);
  if (ready == 0) return true;
  char buf[256];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  std::vector<Key> keys;
  if (n <= 0) {
    ended_ = true;
    keys_.timeout(keys);  // a lone ESC at the end is the Esc key
    m_.keyboard.push_text(keys);
    return !keys.empty();
  }
  // A line's end is Enter, whether it is LF, CR or CR LF.
  std::string bytes;
  for (ssize_t i = 0; i < n; ++i) {
    char c = buf[i];
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    bytes.push_back(c == '\n' ? '\r' : c);
  }
  keys_.feed(bytes.data(), bytes.size(), keys);
  m_.keyboard.push_text(keys);
  return true;
}

// --- the front end ---

namespace {

constexpr auto kEscWait = std::chrono::milliseconds(40);    // a lone ESC is the Esc key after this
constexpr auto kPollEvery = std::chrono::milliseconds(4);   // typed keys picked up during output
constexpr auto kDrawEvery = std::chrono::milliseconds(20);  // screen refreshed during output
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr const char* kHostStopMessage = "stopped by Ctrl-], the host key";

// Leaves the alternate screen with colours reset, autowrap on and the cursor shown. CAN first
// ends any sequence a write cut short.
const char kRestore[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";

// What the signal handlers share with the front end. Only async-signal-safe operations use it
// from a handler: flags, the wake-up pipe, tcsetattr and write.
struct SignalShared {
  std::atomic<bool> active{false};
  bool sequences = true;  // the terminal takes escape sequences
  termios saved{};
  int wake_read = -1, wake_write = -1;
  int signal_read = -1, signal_write = -1;  // tells the key reader of a stop signal
  volatile sig_atomic_t waiting = 0;      // the front end sleeps in poll() and will see the pipe
  volatile sig_atomic_t reader_alive = 0;  // the key reader runs and will see the signal pipe
  volatile sig_atomic_t stop_signal = 0;  // the stop signal that came
  volatile sig_atomic_t resized = 0;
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

// The terminal as it was, then the guest's last screen (when given). Safe in a signal handler
// when screen is null.
void restore_terminal_now(const std::string* screen = nullptr) {
  if (!shared.active.exchange(false)) return;
  if (shared.sequences) write_all(kRestore, sizeof kRestore - 1);
  tcsetattr(0, TCSAFLUSH, &shared.saved);
  if (screen) write_all(*screen);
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
  if (shared.reader_alive && !shared.stop_signal) {
    // The guest is running: the key reader asks the machine to stop it, so that the machine's
    // clean-up runs; the front end then restores the terminal.
    shared.stop_signal = sig;
    int saved_errno = errno;
    char b = char(sig);
    [[maybe_unused]] ssize_t n = ::write(shared.signal_write, &b, 1);
    errno = saved_errno;
    return;
  }
  // No reader, or a second signal: nothing may be touched but the terminal, so restore it and die
  // of the signal as if no handler were there.
  restore_terminal_now();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_resize(int) {
  shared.resized = 1;
  wake();
}

void restore_at_exit() { restore_terminal_now(); }

// Why the run ended, for a stop signal (texts that outlive the run, for Machine::request_stop).
const char* stopped_by(int sig) {
  switch (sig) {
    case SIGTERM: return "stopped by SIGTERM";
    case SIGHUP: return "stopped by SIGHUP";
    case SIGINT: return "stopped by SIGINT";
    case SIGQUIT: return "stopped by SIGQUIT";
    default: return "stopped by a signal";
  }
}

class Frontend {
 public:
  explicit Frontend(Machine& m) : m_(m), kind_(terminal_kind()), painter_(kind_.utf8) {}

  // Raw mode, the alternate screen, the signal handlers, the key reader and the keyboard hooks.
  bool start() {
    if (tcgetattr(0, &shared.saved) != 0) return false;
    int p[2], q[2], g[2];
    if (pipe(p) != 0) return false;
    if (pipe(q) != 0) {
      ::close(p[0]);
      ::close(p[1]);
      return false;
    }
    if (pipe(g) != 0) {
      for (int fd : {p[0], p[1], q[0], q[1]}) ::close(fd);
      return false;
    }
    for (int fd : {p[0], p[1], q[0], q[1], g[0], g[1]}) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    shared.wake_read = p[0];
    shared.wake_write = p[1];
    quit_read_ = q[0];
    quit_write_ = q[1];
    shared.signal_read = g[0];
    shared.signal_write = g[1];
    shared.stop_signal = 0;
    shared.waiting = 0;
    shared.sequences = kind_.sequences;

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
    if (kind_.sequences) write_all(kEnter, sizeof kEnter - 1);
    shared.resized = 1;

    m_.keyboard.wait_for_key = [this] { return wait(); };
    m_.keyboard.poll = [this] { poll(); };
    shared.reader_alive = 1;
    reader_ = std::thread([this] {
      read_keys();
      shared.reader_alive = 0;
    });
    return true;
  }

  // Puts everything back and leaves the guest's last screen on the terminal as DOS leaves it on
  // the display (down to its last written line, or the cursor's).
  void stop() {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(quit_write_, &b, 1);
    if (reader_.joinable()) reader_.join();
    m_.keyboard.wait_for_key = nullptr;
    m_.keyboard.poll = nullptr;
    std::string screen;
    // A plain terminal has the screen already when it was printed last and has not changed since.
    if (kind_.sequences || m_.video.generation() != printed_generation_)
      for (const auto& row : screen_rows(m_.video, kind_.utf8)) screen += row + "\n";
    restore_terminal_now(&screen);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &old_stop_[i], nullptr);
    sigaction(SIGWINCH, &old_winch_, nullptr);
    for (int fd : {shared.wake_read, shared.wake_write, quit_read_, quit_write_, shared.signal_read, shared.signal_write})
      ::close(fd);
    shared.wake_read = shared.wake_write = shared.signal_read = shared.signal_write = -1;
  }

  int stop_signal() const { return shared.stop_signal; }

 private:
  // The key reader, on a thread of its own so that it sees the host key even while the guest
  // computes and never asks for keys: terminal bytes into keys, held for the machine's thread.
  void read_keys() {
    TerminalKeys decoder;
    for (;;) {
      pollfd fds[3] = {{0, POLLIN, 0}, {quit_read_, POLLIN, 0}, {shared.signal_read, POLLIN, 0}};
      int n = ::poll(fds, 3, decoder.holding() ? int(kEscWait.count()) : -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return;
      if (fds[2].revents & POLLIN) {
        wake();
        stop_machine(stopped_by(shared.stop_signal));
        return;
      }
      std::vector<Key> keys;
      bool host_stop = false, ended = false;
      if (n == 0) {
        decoder.timeout(keys);
      } else {
        char buf[256];
        ssize_t got = ::read(0, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
          decoder.timeout(keys);
          ended = true;
        } else {
          std::string bytes(buf, size_t(got));
          size_t at = bytes.find(kHostStopByte);
          if (at != std::string::npos) {  // the host key, and nothing typed after it, is for dospc
            bytes.erase(at);
            host_stop = true;
          }
          decoder.feed(bytes.data(), bytes.size(), keys);
        }
      }
      {
        std::lock_guard<std::mutex> lock(input_mutex_);
        typed_.insert(typed_.end(), keys.begin(), keys.end());
        if (ended) input_ended_ = true;
        if (host_stop) host_stop_ = true;
      }
      wake();
      if (ended) return;
      if (host_stop) {
        stop_machine(kHostStopMessage);
        return;
      }
    }
  }

  // Through the machine's own stop, repeated until the machine has taken it.
  void stop_machine(const char* why) {
    do m_.request_stop(why);
    while (m_.stop_pending() && !quit_requested(1));
  }

  // Sleeps up to ms milliseconds for stop() to end the reader; true once it has.
  bool quit_requested(int ms) {
    pollfd fd{quit_read_, POLLIN, 0};
    return ::poll(&fd, 1, ms) > 0;
  }

  // Hands the keys typed so far to the machine, unless the terminal is too small to show what
  // they would act on. True when the machine has keys.
  bool take_keys() {
    std::lock_guard<std::mutex> lock(input_mutex_);
    if (!too_small_ && !typed_.empty()) {
      m_.keyboard.push_text(typed_);
      typed_.clear();
    }
    return !m_.keyboard.empty();
  }

  bool host_stopped() {
    std::lock_guard<std::mutex> lock(input_mutex_);
    return host_stop_;
  }

  // The program waits for a key: draw, then sleep until the key reader has one.
  bool wait() {
    for (;;) {
      refresh(true);
      if (host_stopped()) {
        m_.halt(kHostStopMessage);
        return false;
      }
      if (take_keys()) return true;
      {
        std::lock_guard<std::mutex> lock(input_mutex_);
        if (input_ended_ && typed_.empty()) {
          m_.halt("the terminal's input has ended");
          return false;
        }
      }
      pollfd fd{shared.wake_read, POLLIN, 0};
      shared.waiting = 1;
      int n = shared.stop_signal ? 0 : ::poll(&fd, 1, -1);
      int poll_errno = errno;
      shared.waiting = 0;
      drain_wake_pipe();
      if (shared.stop_signal) {
        m_.halt(stopped_by(shared.stop_signal));
        return false;
      }
      if (n < 0 && poll_errno != EINTR) {
        m_.halt(std::string("cannot wait for the terminal: ") + std::strerror(poll_errno));
        return false;
      }
    }
  }

  // The program is running: take what was typed and refresh the screen now and then.
  void poll() {
    auto now = std::chrono::steady_clock::now();
    if (now - last_poll_ < kPollEvery) return;
    last_poll_ = now;
    if (host_stopped()) {
      if (!m_.stopping()) m_.halt(kHostStopMessage);  // once: the program may be ending after its break
      return;
    }
    take_keys();
    if (shared.resized || now - last_draw_ >= kDrawEvery) refresh(false);
  }

  void drain_wake_pipe() {
    char buf[64];
    while (::read(shared.wake_read, buf, sizeof buf) > 0) {
    }
  }

  void refresh(bool waiting) {
    last_draw_ = std::chrono::steady_clock::now();
    if (!kind_.sequences) {
      // A terminal without cursor movement gets the whole screen, as lines, each time the
      // program waits for a key with something new on it.
      if (waiting && m_.video.generation() != printed_generation_) {
        printed_generation_ = m_.video.generation();
        std::string text = "\r\n";
        for (const auto& row : screen_rows(m_.video, kind_.utf8)) text += row + "\r\n";
        write_all(text);
      }
      return;
    }
    if (shared.resized) check_size();
    if (!too_small_) write_all(painter_.update(m_.video));
  }

  // The screen needs 80x25; a smaller terminal shows why nothing else is drawn, and the keys
  // wait meanwhile: nobody types blind into the program.
  void check_size() {
    shared.resized = 0;
    winsize ws{};
    bool known = ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0;
    {
      std::lock_guard<std::mutex> lock(input_mutex_);
      too_small_ = known && (ws.ws_col < Video::kColumns || ws.ws_row < Video::kRows);
    }
    write_all("\x1b[0m\x1b[2J\x1b[H");
    painter_.invalidate();
    if (too_small_)
      write_all("\x1b[?25l\x1b[?7hdospc needs a terminal of at least 80x25 (this one is " + std::to_string(ws.ws_col) +
                "x" + std::to_string(ws.ws_row) + ").\r\nThe program gets no keys until it is larger.\r\n" +
                kHostStopKeyName + " ends the run.\x1b[?7l");
    else
      take_keys();
  }

  Machine& m_;
  TerminalKind kind_;
  ScreenPainter painter_;
  std::thread reader_;
  int quit_read_ = -1, quit_write_ = -1;
  std::mutex input_mutex_;  // guards what the key reader hands over, and too_small_
  std::vector<Key> typed_;
  bool input_ended_ = false;
  bool host_stop_ = false;
  bool too_small_ = false;
  uint64_t printed_generation_ = ~uint64_t(0);
  std::chrono::steady_clock::time_point last_poll_{}, last_draw_{};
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
