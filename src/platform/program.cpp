// Helpers every program shares: the prefix, environment walks, FCB fields, letters, lengths.
#include "program.h"

namespace {

constexpr uint16_t kEnvironment = offsetof(Psp, environment);
constexpr uint16_t kTailCount = offsetof(Psp, command_tail.count);
constexpr uint16_t kTailText = offsetof(Psp, command_tail.text);

}  // namespace

uint16_t psp_environment() {
  return uint16_t(far_peek(psp_segment(), kEnvironment) | far_peek(psp_segment(), kEnvironment + 1) << 8);
}

void set_psp_environment(uint16_t segment) {
  far_poke(psp_segment(), kEnvironment, uint8_t(segment));
  far_poke(psp_segment(), kEnvironment + 1, uint8_t(segment >> 8));
}

uint8_t psp_command_tail(char* dest) {
  uint8_t count = far_peek(psp_segment(), kTailCount);
  if (count > kCommandTailMax) count = kCommandTailMax;
  uint8_t n = 0;
  for (; n < count; ++n) {
    char c = char(far_peek(psp_segment(), uint16_t(kTailText + n)));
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
  f = Fcb{};
  for (char& c : f.name) c = ' ';
  for (char& c : f.ext) c = ' ';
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
