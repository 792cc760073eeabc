// The critical-error prompt of a drive that is not ready or write-protected: DOS's own (where the
// INT 24h vector points unless the program has a handler), or the program's handler's answer.
#include "dos/critical_error.h"

#include <cctype>
#include <cstring>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

// The answers in AL, as DOS 3.3 knows them (before DOS 3 there is no Fail).
constexpr uint8_t kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3;
// AH's bits: a write, the disk's data area, and which answers the handler may give.
constexpr uint8_t kWriting = 0x01, kDataArea = 0x06, kFailAllowed = 0x08, kRetryAllowed = 0x10, kIgnoreAllowed = 0x20;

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

const char* what_of(CriticalError kind) {
  return kind == CriticalError::WriteProtected ? "Write protect error writing" : "Not ready reading";
}

// DOS's prompt: "<what> drive X" and Abort, Retry, Fail? (Abort, Retry, Ignore? before DOS 3);
// the answer as AL gives it, or none when no key can come.
std::optional<uint8_t> ask_user(Machine& m, const std::string& what, uint8_t drive) {
  const bool fail = m.dos_major() >= 3;
  const char letter = char('A' + drive);
  say(m, "\r\n" + what + " drive " + letter + "\r\n" + (fail ? "Abort, Retry, Fail?" : "Abort, Retry, Ignore?"));
  char answer = prompt_key(m, fail ? "ARF" : "ARI");
  if (!answer) return std::nullopt;
  say(m, std::string(1, answer) + "\r\n");
  answer = char(std::toupper(uint8_t(answer)));
  m.trace_line(std::string("{\"int\":\"24\",\"fn\":\"00\",\"ok\":true,\"drive\":\"") + letter + "\",\"answer\":\"" +
               answer + "\"}");
  return answer == 'A' ? kAbort : answer == 'R' ? kRetry : answer == 'F' ? kFail : kIgnore;
}

// DOS's own INT 24h handler, reached through the vector (a program's handler handing the error
// on, or a program calling it): the prompt for AH, AL and DI, the answer in AL.
uint16_t default_critical_error_handler(Machine& m, Call& c) {
  const uint16_t code = c.r.di() & 0xFF;
  const std::string what = code == 0 ? (c.r.ah() & kWriting ? "Write protect error writing" : "Write protect error reading")
                           : code == 2 ? (c.r.ah() & kWriting ? "Not ready writing" : "Not ready reading")
                                       : (c.r.ah() & kWriting ? "General failure writing" : "General failure reading");
  std::optional<uint8_t> answer = ask_user(m, what, c.r.al());
  c.r.set_al(answer.value_or(kFail));
  return 0;
}

}  // namespace

bool critical_error(Machine& m, uint8_t drive, CriticalError kind, const std::function<bool()>& persists,
                    uint16_t ignore_error, uint16_t& err) {
  const bool dos3 = m.dos_major() >= 3;
  for (;;) {
    std::optional<uint8_t> answer;
    if (m.program_answers_critical_errors()) {
      answer = m.take_critical_answer();
      if (!answer) {  // the call ends unmade; the program's handler answers, and it is made again
        const uint8_t ah = uint8_t((kind == CriticalError::WriteProtected ? kWriting : 0) | kDataArea |
                                   (dos3 ? kFailAllowed | kRetryAllowed | kIgnoreAllowed : 0));
        m.ask_program(ah, drive, kind == CriticalError::WriteProtected ? 0x00 : 0x02);
        err = kErrorFailOnInt24;
        return false;
      }
      if (*answer > kFail || (*answer == kFail && !dos3)) answer = kAbort;
    } else {
      answer = ask_user(m, what_of(kind), drive);
      if (!answer) {
        err = ignore_error;
        return false;
      }
    }
    switch (*answer) {
      case kAbort:
        m.end_process(0, 2);
        err = kErrorFailOnInt24;
        return false;
      case kFail:
        err = kErrorFailOnInt24;
        return false;
      case kIgnore:
        err = ignore_error;  // DOS 2 has no failing call; the access is dropped
        return false;
      default:
        if (!persists()) return true;  // Retry
    }
  }
}

void register_critical_error_services(ServiceTable& t) { t.interrupt(0x24, default_critical_error_handler); }

}  // namespace dospc
