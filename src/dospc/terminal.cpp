#include "dospc/terminal.h"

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

#include "pc/cp437.h"
#include "dospc/options.h"

namespace dospc {

bool terminal_available() { return isatty(0) && isatty(1); }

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
  // Keys typed after the run's end are the shell's: they stay in the terminal's input.
  tcsetattr(0, TCSADRAIN, &shared.saved);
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

// Why nothing is drawn in a terminal of cols x rows, its words laid out in lines of that width.
std::string too_small_message(int cols, int rows) {
  const std::string paragraphs[] = {"dospc needs a terminal of at least 80x25 (this one is " + std::to_string(cols) +
                                        "x" + std::to_string(rows) + ").",
                                    "The program gets no keys until it is larger.",
                                    std::string(kHostStopKeyName) + " ends the run."};
  const size_t width = size_t(std::max(cols, 1));
  std::string out;
  for (const auto& text : paragraphs) {
    std::string line;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      std::string word = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out += line + "\r\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
      while (line.size() > width) {  // a word longer than the line is cut
        out += line.substr(0, width) + "\r\n";
        line.erase(0, width);
      }
    }
    out += line + "\r\n";
  }
  out.resize(out.size() - 2);  // no line feed after the last line: nothing scrolls
  return out;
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
        // A byte at a time: what is typed after the host key stays unread, for the shell.
        char buf[1];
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
      write_all("\x1b[?25l" + too_small_message(ws.ws_col, ws.ws_row));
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
