// Helpers every program shares: the prefix, environment walks, FCB fields, letters, lengths.
#include "program.h"

uint16_t psp_environment() { return uint16_t(far_peek(psp_segment(), 0x2C) | far_peek(psp_segment(), 0x2D) << 8); }

void set_psp_environment(uint16_t segment) {
  far_poke(psp_segment(), 0x2C, uint8_t(segment));
  far_poke(psp_segment(), 0x2D, uint8_t(segment >> 8));
}

uint8_t psp_command_tail(char* dest) {
  uint8_t count = far_peek(psp_segment(), 0x80);
  if (count > 126) count = 126;
  uint8_t n = 0;
  for (; n < count; ++n) {
    char c = char(far_peek(psp_segment(), uint16_t(0x81 + n)));
    if (c == '\r') break;
    dest[n] = c;
  }
  dest[n] = 0;
  return n;
}

void keep_only_program_memory() { dos_resize_memory(psp_segment(), uint16_t(stack_paragraph() + 96)); }

uint16_t env_next(uint16_t segment, uint16_t at, uint16_t limit) {
  while (at < limit && far_peek(segment, at) != 0) ++at;
  return at < limit ? uint16_t(at + 1) : limit;
}

uint16_t env_end(uint16_t segment, uint16_t limit) {
  uint16_t at = 0;
  while (at < limit && far_peek(segment, at) != 0) at = env_next(segment, at, limit);
  return at;
}

bool has_wildcard(const char* s) {
  for (; *s; ++s)
    if (*s == '*' || *s == '?') return true;
  return false;
}

void fcb_clear(Fcb& f) {
  f.drive = 0;
  for (char& c : f.name) c = ' ';
  for (char& c : f.ext) c = ' ';
  for (uint8_t& b : f.rest) b = 0;
}

const char* fcb_field(const char* p, char* field, uint8_t size, bool (*ends)(char), bool wildcards) {
  uint8_t n = 0;
  for (; *p != 0 && !ends(*p); ++p) {
    if (wildcards && *p == '*') {
      while (n < size) field[n++] = '?';
    } else if (n < size) {
      field[n++] = upper(*p);
    }
  }
  return p;
}
