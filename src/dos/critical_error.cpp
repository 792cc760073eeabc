// The critical-error prompt of a drive that is not ready or write-protected.
#include "dos/critical_error.h"

#include <cctype>
#include <cstring>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

void say(Machine& m, const std::string& text) {
  for (char ch : text) m.video.teletype(uint8_t(ch));
}

// A key for the prompt, as typed: one of `answers` in either case; other keys are ignored. 0 when
// no key can come.
char prompt_key(Machine& m, const char* answers) {
  for (;;) {
    if (!m.keyboard.wait()) {
      m.halt(kNoKeysLeft);
      return 0;
    }
    Key k = *m.keyboard.pop();
    if (k.ascii && std::strchr(answers, std::toupper(k.ascii))) return char(k.ascii);
  }
}

}  // namespace

bool critical_error(Machine& m, uint8_t drive, const std::string& what, const std::function<bool()>& persists,
                    uint16_t ignore_error, uint16_t& err) {
  const bool fail = m.dos_major() >= 3;
  const char letter = char('A' + drive);
  for (;;) {
    say(m, "\r\n" + what + " drive " + letter + "\r\n" + (fail ? "Abort, Retry, Fail?" : "Abort, Retry, Ignore?"));
    char answer = prompt_key(m, fail ? "ARF" : "ARI");
    if (!answer) {
      err = ignore_error;
      return false;
    }
    say(m, std::string(1, answer) + "\r\n");
    answer = char(std::toupper(uint8_t(answer)));
    m.trace_line(std::string("{\"int\":\"24\",\"fn\":\"00\",\"ok\":true,\"drive\":\"") + letter +
                 "\",\"answer\":\"" + answer + "\"}");
    if (answer == 'A') {
      m.end_process(0, TerminationType::CriticalError);
      err = kErrorFailOnInt24;
      return false;
    }
    if (answer == 'F') {
      err = kErrorFailOnInt24;
      return false;
    }
    if (answer == 'I') {
      err = ignore_error;  // DOS 2 has no failing call; the access is dropped
      return false;
    }
    if (!persists()) return true;  // Retry
  }
}

}  // namespace dospc
