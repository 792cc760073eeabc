// What the DOS tools share: the tail, messages, buffered output and reading text.
#include "shell/tools/tool.h"

namespace tools {

char* command_tail() {
  static char tail[kLine];
  psp_command_tail(tail);
  return tail;
}

const char* tail_word(const char* s, char* word, uint16_t size) {
  s = skip_delimiters(s);
  if (!*s) return nullptr;
  uint16_t n = 0;
  auto keep = [&](char c) {
    if (n + 1 < size) word[n++] = c;
  };
  if (*s == '"') {
    keep(*s++);
    while (*s && *s != '"') keep(*s++);
    if (*s) keep(*s++);
  } else {
    if (*s == '/') keep(*s++);
    while (*s && !is_delimiter(*s) && *s != '/') keep(*s++);
  }
  word[n] = 0;
  return s;
}

void err(const char* s) {
  uint16_t put = 0;
  dos_write_file(2, s, length_of(s), &put);
}

void err_line(const char* s) {
  err(s);
  err("\r\n");
}

void invalid_switch(const char* word) {
  err("Invalid switch - ");
  err_line(word);
}

void help(const char* text) { out_lines(text); }

namespace {
char pending[128];
uint8_t pending_n = 0;
}  // namespace

void flush() {
  out_n(pending, pending_n);
  pending_n = 0;
}

void put_char(char c) {
  if (pending_n == sizeof pending) flush();
  pending[pending_n++] = c;
}

void put_text(const char* s) {
  while (*s) put_char(*s++);
}

void put_line_end() {
  put_char('\r');
  put_char('\n');
  flush();
}

void Reader::start(uint16_t h) {
  handle = h;
  at = count = 0;
  ended = false;
}

int16_t Reader::next() {
  if (ended) return -1;
  if (at == count) {
    at = 0;
    if (!dos_read_file(handle, block, sizeof block, &count).ok || count == 0) {
      count = 0;
      ended = true;
      return -1;
    }
  }
  const uint8_t c = block[at++];
  if (c == 0x1A) {
    ended = true;
    return -1;
  }
  return c;
}

bool next_line(Reader& r, char* line, uint16_t size, uint16_t& length) {
  length = 0;
  bool any = false;
  for (;;) {
    const int16_t c = r.next();
    if (c < 0) break;
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    line[length++] = char(c);
    if (length + 1 == size) break;
  }
  line[length] = 0;
  return any;
}

}  // namespace tools
