// Output and text helpers of the interpreter. Everything goes to standard output (handle 1), so
// internal commands follow a redirection as programs do.
#include "shell/shell.h"

namespace shell {

void out_n(const char* s, uint16_t n) {
  uint16_t written = 0;
  if (n) dos_write_file(1, s, n, &written);
}

void out(const char* s) { out_n(s, length_of(s)); }

void out_invalid_drive() { out("Invalid drive specification\r\n"); }

void out_lines(const char* s) {
  for (; *s; ++s)
    if (*s == '\n')
      crlf();
    else
      out_char(*s);
}

void out_dos_error(uint16_t code) {
  switch (code) {
    case kErrorFileNotFound: out("File not found\r\n"); break;
    case kErrorPathNotFound: out("Path not found\r\n"); break;
    case kErrorAccessDenied: out("Access denied\r\n"); break;
    case kErrorInvalidDrive: out_invalid_drive(); break;
    default: out("Invalid function\r\n"); break;
  }
}
void out_char(char c) { out_n(&c, 1); }
void crlf() { out("\r\n"); }

void out_number(uint32_t v, uint8_t width, char pad) {
  char digits[11];
  uint8_t n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (width > n) {
    out_char(pad);
    --width;
  }
  while (n) out_char(digits[--n]);
}

bool same_text(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

bool copy_text(char* dst, const char* s, uint16_t size) {
  dst[0] = 0;
  return append_text(dst, s, size);
}

bool append_text(char* dst, const char* s, uint16_t size) {
  uint16_t n = length_of(dst);
  const uint16_t start = n;
  for (; *s; ++s) {
    if (n + 1 >= size) {
      dst[start] = 0;
      return false;
    }
    dst[n++] = *s;
  }
  dst[n] = 0;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_delimiter(char c) { return is_space(c) || c == ',' || c == ';' || c == '='; }

const char* skip_spaces(const char* s) {
  while (is_space(*s)) ++s;
  return s;
}

const char* skip_delimiters(const char* s) {
  while (is_delimiter(*s)) ++s;
  return s;
}

const char* next_word(const char* s, char* word, uint16_t size) {
  s = skip_delimiters(s);
  uint16_t n = 0;
  // A switch is a word of its own: "dir/w" is "dir" and "/w".
  if (*s == '/') word[n++] = *s++;
  while (*s && !is_delimiter(*s) && *s != '/') {
    if (n + 1 >= size) {
      word[0] = 0;
      return nullptr;
    }
    word[n++] = *s++;
  }
  word[n] = 0;
  return s;
}

char wait_key() {
  char c = char(dos_console_input_no_echo());
  if (c == 0) dos_console_input_no_echo();  // the scan code of an extended key
  return c;
}

void out_date(const DosDate& d) {
  static const char days[] = "SunMonTueWedThuFriSat";
  out_n(days + (d.weekday % 7) * 3, 3);
  out_char(' ');
  out_number(d.month, 2, '0');
  out_char('-');
  out_number(d.day, 2, '0');
  out_char('-');
  out_number(d.year, 4, '0');
}

void out_clock(uint8_t hour, const DosTime& t) {
  out_number(hour, 2);
  out_char(':');
  out_number(t.minute, 2, '0');
  out_char(':');
  out_number(t.second, 2, '0');
  out_char('.');
  out_number(t.hundredths, 2, '0');
}

void out_time(const DosTime& t) {
  uint8_t h = t.hour % 12;
  out_clock(h ? h : 12, t);
  out_char(t.hour < 12 ? 'a' : 'p');
}

}  // namespace shell
