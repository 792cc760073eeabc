// The critical-error prompt of a drive that is not ready or write-protected: DOS's own (where the
// INT 24h vector points unless the program has a handler), or the program's handler's answer.
#include "dos/critical_error.h"

#include <string>

#include "dos/machine.h"

namespace dospc {

namespace {

// AH's bits for the handler: a write, the disk's data area, and which answers it may give.
constexpr uint8_t kWriting = 0x01, kDataArea = 0x06, kFailAllowed = 0x08, kRetryAllowed = 0x10, kIgnoreAllowed = 0x20;
// DI's error codes.
constexpr uint16_t kWriteProtectCode = 0x00, kNotReadyCode = 0x02;

CriticalAnswer prompt(Machine& m, uint8_t drive, const std::string& says) {
  const bool fail = m.dos_major() >= 3;
  const char letter = char('A' + drive);
  const char answer = m.console.prompt("\r\n" + says + " drive " + letter + "\r\n" +
                                           (fail ? "Abort, Retry, Fail?" : "Abort, Retry, Ignore?"),
                                       fail ? "ARF" : "ARI");
  if (!answer) return CriticalAnswer::Ignore;
  m.trace_line(std::string("{\"int\":\"24\",\"fn\":\"00\",\"ok\":true,\"drive\":\"") + letter + "\",\"answer\":\"" +
               answer + "\"}");
  switch (answer) {
    case 'A':
      m.end_process(0, TerminationType::CriticalError);
      return CriticalAnswer::Abort;
    case 'F': return CriticalAnswer::Fail;
    case 'I': return CriticalAnswer::Ignore;  // DOS 2 has no failing call; the access is dropped
    default: return CriticalAnswer::Retry;
  }
}

// DOS's own INT 24h handler, reached through the vector (a program's handler handing the error
// on, or a program calling it): the prompt for AH, AL and DI, the answer in AL.
DosResult<> default_handler(Machine& m, Call& c) {
  const bool writing = c.r.ah() & kWriting;
  const uint16_t code = c.r.di() & 0xFF;
  const std::string says = code == kWriteProtectCode ? (writing ? "Write protect error writing" : "Write protect error reading")
                           : code == kNotReadyCode   ? (writing ? "Not ready writing" : "Not ready reading")
                                                     : (writing ? "General failure writing" : "General failure reading");
  // After Abort the program is gone; the handler's caller sees it end.
  c.r.set_al(uint8_t(prompt(m, c.r.al(), says)));
  return {};
}

}  // namespace

CriticalAnswer critical_error_prompt(Machine& m, uint8_t drive, CriticalError what) {
  return prompt(m, drive, what == CriticalError::NotReady ? "Not ready reading" : "Write protect error writing");
}

CriticalAnswer critical_error_handler(Machine& m, uint8_t drive, CriticalError what) {
  if (!m.program_answers_critical_errors()) return critical_error_prompt(m, drive, what);
  const bool dos3 = m.dos_major() >= 3;
  if (std::optional<uint8_t> given = m.take_critical_answer()) {
    uint8_t a = *given;
    if (a > 3 || (a == 3 && !dos3)) a = 2;  // no such answer: Abort, as DOS takes it
    if (CriticalAnswer(a) == CriticalAnswer::Abort) m.end_process(0, TerminationType::CriticalError);
    return CriticalAnswer(a);
  }
  const uint8_t ah = uint8_t((what == CriticalError::WriteProtected ? kWriting : 0) | kDataArea |
                             (dos3 ? kFailAllowed | kRetryAllowed | kIgnoreAllowed : 0));
  m.ask_program(ah, drive, what == CriticalError::WriteProtected ? kWriteProtectCode : kNotReadyCode);
  return CriticalAnswer::Fail;  // the call ends unmade; it is made again with the answer
}

void register_critical_error_services(ServiceTable& t) { t.interrupt(0x24, default_handler); }

}  // namespace dospc
