// The interpreter's environment block: NAME=value entries, each NUL-terminated, ended by an
// empty entry. SET, PATH and PROMPT change it in place; it never grows past its own memory block,
// whose size its memory control block (the paragraph before it) records.
#include "shell/shell.h"

namespace shell {
namespace {

constexpr uint16_t kRoom = 512;       // free bytes an interactive interpreter gives itself

uint16_t env_segment = 0;
uint16_t env_bytes = 0;  // the block's size

uint16_t block_bytes(uint16_t segment) {
  const uint16_t mcb = uint16_t(segment - 1);
  uint32_t paragraphs = uint32_t(far_peek(mcb, 3) | far_peek(mcb, 4) << 8);
  uint32_t bytes = paragraphs * 16;
  return bytes > kEnvironmentMax ? kEnvironmentMax : uint16_t(bytes);
}

uint8_t at(uint16_t off) { return far_peek(env_segment, off); }

// The offset of the empty entry that ends the block (0 for an empty environment).
uint16_t end_of_entries() {
  const uint16_t off = env_end(env_segment, env_bytes);
  return off < env_bytes ? off : uint16_t(env_bytes ? env_bytes - 1 : 0);
}

// The entry "NAME=..." (upper-case NAME), as its offset, or kNoEntry. Names match exactly, as
// DOS's own lookups do: SET stores them upper case.
uint16_t find(const char* name) {
  for (uint16_t off = 0; off < env_bytes && at(off); off = env_next(env_segment, off, env_bytes)) {
    uint16_t i = 0;
    while (name[i] && off + i < env_bytes && at(uint16_t(off + i)) == uint8_t(name[i])) ++i;
    if (!name[i] && off + i < env_bytes && at(uint16_t(off + i)) == '=') return off;
  }
  return kNoEntry;
}

uint16_t entry_length(uint16_t off) {
  uint16_t n = 0;
  while (off + n < env_bytes && at(uint16_t(off + n))) ++n;
  return n;
}

}  // namespace

void environment_init(bool enlarge) {
  env_segment = psp_environment();
  if (!env_segment) return;
  env_bytes = block_bytes(env_segment);
  if (!enlarge) return;
  // An interactive interpreter keeps its variables in a block of its own with room to grow.
  const uint16_t used = uint16_t(end_of_entries() + 1);
  uint32_t want = uint32_t(used) + kRoom;
  if (want > kEnvironmentMax) want = kEnvironmentMax;
  uint16_t segment = 0, largest = 0;
  if (!dos_allocate_memory(uint16_t((want + 15) / 16), &segment, &largest).ok) return;
  for (uint16_t i = 0; i < used; ++i) far_poke(segment, i, at(i));
  far_poke(segment, uint16_t(used), 0);
  const uint16_t old = env_segment;
  set_psp_environment(segment);
  env_segment = segment;
  env_bytes = uint16_t(want);
  dos_free_memory(old);
}

uint16_t env_value(const char* name) {
  if (!env_segment) return kNoEntry;
  const uint16_t off = find(name);
  return off == kNoEntry ? kNoEntry : uint16_t(off + length_of(name) + 1);
}

char env_at(uint16_t offset) { return offset < env_bytes ? char(at(offset)) : 0; }

bool env_get(const char* name, char* value, uint16_t size) {
  uint16_t off = env_value(name);
  if (off == kNoEntry) return false;
  uint16_t n = 0;
  while (off < env_bytes && at(off)) {
    if (n + 1 >= size) return false;
    value[n++] = char(at(off++));
  }
  value[n] = 0;
  return true;
}

bool env_has(const char* name) { return env_value(name) != kNoEntry; }

bool env_set(const char* name, const char* value) {
  if (!env_segment) return false;
  const uint16_t old = find(name);
  const uint16_t old_len = old == kNoEntry ? 0 : uint16_t(entry_length(old) + 1);
  const uint16_t end = end_of_entries();
  const uint16_t name_len = length_of(name), value_len = length_of(value);
  const uint32_t need = value_len ? uint32_t(name_len) + 1 + value_len + 1 : 0;
  // The entries that stay, the new one and the empty entry must fit the block.
  if (uint32_t(end) - old_len + need + 1 > env_bytes) return false;
  uint16_t tail = end;
  if (old != kNoEntry) {  // close the gap the old entry leaves
    for (uint16_t i = old; i + old_len <= end; ++i) far_poke(env_segment, i, at(uint16_t(i + old_len)));
    tail = uint16_t(end - old_len);
  }
  if (need) {
    for (uint16_t i = 0; i < name_len; ++i) far_poke(env_segment, tail++, uint8_t(name[i]));
    far_poke(env_segment, tail++, '=');
    for (uint16_t i = 0; i < value_len; ++i) far_poke(env_segment, tail++, uint8_t(value[i]));
    far_poke(env_segment, tail++, 0);
  }
  far_poke(env_segment, tail, 0);
  return true;
}

void env_list() {
  uint16_t off = 0;
  while (off < env_bytes && at(off)) {
    while (off < env_bytes && at(off)) out_char(char(at(off++)));
    ++off;
    crlf();
  }
}

}  // namespace shell
