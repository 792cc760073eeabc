// The text writer: escape notation on both paths, control sequences on the BIOS path.
#include "console.h"
#include "platform/platform.h"

OutputMode output_mode = 1;
OutputMode saved_output_mode = 0;

namespace {

constexpr char kEsc = 27;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits into 16 bits; returns the position after them.
const char* read_number(const char* p, uint16_t& value) {
  value = 0;
  while (is_digit(*p)) {
    value = uint16_t(value * 10 + (*p - '0'));
    ++p;
  }
  return p;
}

// A control sequence on the BIOS path, p just after the "[". Returns where the scan goes on.
const char* control_sequence(const char* p) {
  uint16_t param[2] = {1, 1};
  uint8_t index = 0;
  while (is_digit(*p)) {
    uint16_t value;
    p = read_number(p, value);
    if (index < 2) param[index++] = value;  // a third number changes neither parameter
    if (*p == ';') ++p;
  }
  if (*p == 'J') {
    if (param[0] != 2) return p;  // not consumed: the J is written as an ordinary character
    bios_set_video_mode(bios_get_video_mode());
    return p + 1;
  }
  if (*p == 'H') {
    // 0 becomes 255 in 8 bits: the cursor goes beyond the screen, out of sight.
    bios_set_cursor_position(0, uint8_t(param[0] - 1), uint8_t(param[1] - 1));
    return p + 1;
  }
  return p;  // the sequence is dropped; this character is examined afresh
}

void print_dos(const char* p) {
  while (*p) {
    if (p[0] == '\\' && p[1] == '#') {
      dos_display_output(uint8_t(kEsc));
      p += 2;
    } else if (p[0] == '\\' && p[1] == '\\' && is_digit(p[2])) {
      uint16_t code;
      p = read_number(p + 2, code);
      dos_display_output(uint8_t(code));
    } else {
      dos_display_output(uint8_t(*p++));
    }
  }
}

void print_bios(const char* p) {
  while (*p) {
    if (p[0] == kEsc && p[1] == '[') {
      p = control_sequence(p + 2);
    } else if (p[0] == '\\' && p[1] == '#' && p[2] == '[') {
      p = control_sequence(p + 3);
    } else if (p[0] == '\\' && p[1] == '\\' && is_digit(p[2])) {
      // Written directly and never examined again: 27 shows the ESC glyph, 0 does not end the text.
      uint16_t code;
      p = read_number(p + 2, code);
      bios_teletype_output(uint8_t(code));
    } else {
      bios_teletype_output(uint8_t(*p++));
    }
  }
}

}  // namespace

void print_text(const char* text) {
  if (output_mode == 1)
    print_bios(text);
  else
    print_dos(text);
}

void set_output_bios() { output_mode = 1; }
void set_output_dos() { output_mode = 2; }
void save_output_mode() { saved_output_mode = output_mode; }
void restore_output_mode() { output_mode = saved_output_mode; }
