// Program frame: start-up, the result word, termination; and the program's globals.
#include "platform/platform.h"
#include "platform/program.h"
#include "runtime.h"

CommandTailArea command_tail_area;
StringVar key_code;
StringVar target_drive;
StringVar free_bytes;
StringVar drive_letters;
StringVar scratch;
StringVar& arg_text = command_tail_area.record.text;
Dta& dta = command_tail_area.dta;

uint16_t result_code = 0;
uint16_t environment_segment = 0;

void startup() {
  keep_only_program_memory();  // DOS gave the program all free memory
  environment_segment = psp_environment();
  dos_set_dta(&dta);
}

void terminate(const char* exit_code) {
  // Only the low 8 bits count: "256" exits with 0, "-1" with 255.
  dos_terminate(uint8_t(num_parse(exit_code)));
}
