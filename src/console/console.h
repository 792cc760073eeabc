// The console: the text writer with its two output paths, cursor placement, keys, error lines.
#pragma once
#include <stdint.h>

#include "platform/dos_errors.h"

// 1 selects the BIOS path of the writer; any other value the DOS path (standard output).
using OutputMode = uint8_t;
extern OutputMode output_mode;        // initially 1
extern OutputMode saved_output_mode;  // initially 0; one slot, not a stack

// Writes a NUL-terminated text with the escape notation: a backslash and "#" for ESC, two
// backslashes and decimal digits for a character code. The BIOS path also interprets ESC "[2J"
// (clear the screen) and ESC "[row;colH" (place the cursor) itself.
void print_text(const char* text);
void set_output_bios();
void set_output_dos();
void save_output_mode();
void restore_output_mode();

// Places the cursor through the active output path (1-based row and column as decimal texts).
void locate(const char* row, const char* col);
// Waits for a key without echo: result_code := its code, or its scan code x 256 for an extended key.
void read_key();
// Writes result_code (as unsigned 16 bits) into var as decimal text.
void result_to_text(char* var);
// DOS's messages for its error codes 0 to 18 (0 and 14 are none: "Unknown error").
constexpr uint16_t kDosErrorCount = kErrorNoMoreFiles + 1;
extern const char* const dos_error_texts[kDosErrorCount];
// DOS's message for an error code, such as "Access denied" for 5; "Unknown error" for a code it
// has none for.
inline const char* dos_error_text(uint16_t code) { return dos_error_texts[code < kDosErrorCount ? code : 0]; }
// Writes "*** ERROR ***  ", DOS's message for the code and a line break.
void report_dos_error(uint16_t code);
