// The critical-error prompt of a drive that is not ready or write-protected.
#include "dos/critical_error.h"

#include <string>

#include "dos/machine.h"

namespace dospc {

CriticalAnswer critical_error_prompt(Machine& m, uint8_t drive, CriticalError what) {
  const bool fail = m.dos_major() >= 3;
  const char letter = char('A' + drive);
  const std::string says = what == CriticalError::NotReady ? "Not ready reading" : "Write protect error writing";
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

}  // namespace dospc
