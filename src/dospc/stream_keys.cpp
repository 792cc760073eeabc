#include "dospc/stream_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace dospc {

Key stream_key(uint8_t byte) { return byte == 0 ? Key{0, 0x03} : Key{byte, scan_code_for(byte)}; }

void StreamKeys::attach() {
  deadline_ = Deadline::after(m_.config.time_limit);
  m_.keyboard.wait_for_key = [this] {
    while (m_.keyboard.empty()) {
      if (m_.stop_if_requested()) return false;  // a stop signal ends the wait at once
      if (deadline_.passed()) {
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_.left());
    timeout = deadline_.set() ? int(std::clamp<int64_t>(left.count() + 1, 1, 1000)) : 1000;
  }
  int ready = ::poll(&fd, 1, timeout);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return true;  // nothing yet, or a signal: look again
  char buf[256];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  // A line's end is Enter, whether it is LF, CR or CR LF.
  for (ssize_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(buf[i]);
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    m_.keyboard.push(stream_key(c == '\n' ? '\r' : c));
  }
  return true;
}

}  // namespace dospc
