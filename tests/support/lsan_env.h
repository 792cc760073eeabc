// The LeakSanitizer setting for a dospc child process under the sanitizer build: the suppressions of
// tests/lsan.supp (what the CPU engine keeps when a run ends with the guest stopped must not turn
// the exit status into 1), and no report of the suppressions used on the child's stderr.
#pragma once
#include <string>

namespace tv4test {

inline std::string lsan_env() {
  return "LSAN_OPTIONS=suppressions=" TV4_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}

}  // namespace tv4test
