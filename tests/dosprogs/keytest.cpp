// Test program: reads keys with read_key and writes each code on a line of its own, until "q".
#include "console/console.h"
#include "runtime/runtime.h"

extern "C" void program_main() {
  startup();
  print_text("keytest: q ends\n\r");
  for (;;) {
    read_key();
    if (result_code == 'q') terminate("0");
    result_to_text(key_code);
    print_text(key_code);
    print_text("\n\r");
  }
}
