#include "dospc/stream_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace dospc {

void StreamKeys::attach() {
  deadline_ = Deadline::after(m_.config.time_limit);
  m_.keyboard.wait_for_key = [this] {
    while (m_.keyboard.empty()) {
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

}  // namespace dospc
