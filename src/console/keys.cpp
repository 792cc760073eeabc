// Cursor placement from decimal texts, one key into result_code, DOS error lines.
#include "console.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "runtime/runtime.h"

namespace {

// ESC "[" and room for the row digits, ";", the column digits, "H" and a NUL.
constexpr uint8_t kCursorTextSize = 14;
constexpr uint8_t kCursorDigits = 9;  // row and column together
char cursor_text[kCursorTextSize];

// The longest decimal text num_format writes: a sign and ten digits.
constexpr uint8_t kNumberTextSize = 12;

char* append(char* dest, const char* src) {
  while (*src) *dest++ = *src++;
  return dest;
}

}  // namespace

void locate(const char* row, const char* col) {
  char row_text[kNumberTextSize];
  char col_text[kNumberTextSize];
  num_format(num_parse(row), row_text);
  num_format(num_parse(col), col_text);
  // Row and column must fit the buffer together; a pair that does not is not written at all,
  // rather than cut into a sequence that would place the cursor somewhere else.
  if (length_of(row_text) + length_of(col_text) > kCursorDigits) return;
  char* p = cursor_text;
  *p++ = 27;
  *p++ = '[';
  p = append(p, row_text);
  *p++ = ';';
  p = append(p, col_text);
  *p++ = 'H';
  *p = 0;
  print_text(cursor_text);
}

void read_key() {
  uint8_t c = dos_console_input_no_echo();
  if (c != 0) {
    result_code = c;
    return;
  }
  // An extended key: the next call gives its scan code.
  result_code = uint16_t(dos_console_input_no_echo() * 256);
}

void result_to_text(char* var) { num_format(int32_t(result_code), var); }

void report_dos_error(uint16_t code) {
  print_text("*** ERROR ***  ");
  print_text(dos_error_text(code));
  print_text("\n\r");
}
