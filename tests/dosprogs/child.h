// The child test program, built twice: CHILD.COM (child.cpp) and CHILDX.EXE (childx.exe.cpp,
// behind an MZ header). It reports what it received from its parent on standard output (DOS
// 02h), one line each, every line ending in CR LF:
//
//   CHILD or CHILDX        which of the two it is
//   tail=[TEXT]            the command tail at 80h, exactly as counted (leading spaces kept)
//   fcb1=D [NNNNNNNNEEE]   the FCB at 5Ch: drive byte in decimal, then the 11 name characters
//   fcb2=D [NNNNNNNNEEE]   the FCB at 6Ch
//
// Then it acts on the words of its tail (separated by spaces), in order:
//
//   env=NAME   prints "NAME=VALUE" (the first entry whose name matches exactly), or "NAME absent"
//   env        prints every environment entry on a line of its own, then "program=PATH" when the
//              block carries the program's path after the variables (DOS 3 and later)
//   psp        prints "psp=PPPP end=EEEE parent=QQQQ" in hex: its prefix, the end of its block
//              (prefix offset 02h) and its parent's prefix (16h)
//   hog        allocates all free memory and ends without freeing it
//   key        waits for a key (DOS 08h) and prints "key=N"
//   loop       runs for ever
//   exit=N     the exit code when it ends (decimal, low 8 bits; default 0)
//
// Other words are ignored. After the last word it prints "end" and terminates (4Ch).
#pragma once
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace child {

inline void put(const char* s) {
  while (*s) dos_display_output(uint8_t(*s++));
}

inline void put_line(const char* s) {
  put(s);
  put("\r\n");
}

inline void put_hex(uint16_t v) {
  const char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) dos_display_output(uint8_t(digits[(v >> shift) & 15]));
}

inline void put_number(uint16_t v) {
  char text[8];
  num_format(v, text);
  put(text);
}

inline uint16_t peek16(uint16_t seg, uint16_t off) {
  return uint16_t(far_peek(seg, off) | far_peek(seg, uint16_t(off + 1)) << 8);
}

inline void put_fcb(const char* label, uint16_t at) {
  uint16_t psp = psp_segment();
  put(label);
  put_number(far_peek(psp, at));
  put(" [");
  for (uint16_t i = 1; i <= 11; ++i) dos_display_output(far_peek(psp, uint16_t(at + i)));
  put_line("]");
}

// Environment entries: offset of the first, and of the one after the entry at off.
inline uint16_t next_entry(uint16_t env, uint16_t off) {
  while (far_peek(env, off)) ++off;
  return uint16_t(off + 1);
}

inline void put_entry(uint16_t env, uint16_t off) {
  for (uint8_t c; (c = far_peek(env, off)) != 0; ++off) dos_display_output(c);
  put("\r\n");
}

inline void show_variable(const char* name) {
  uint16_t env = peek16(psp_segment(), 0x2C);
  for (uint16_t off = 0; far_peek(env, off); off = next_entry(env, off)) {
    uint16_t i = 0;
    while (name[i] && far_peek(env, uint16_t(off + i)) == uint8_t(name[i])) ++i;
    if (!name[i] && far_peek(env, uint16_t(off + i)) == '=') {
      put_entry(env, off);
      return;
    }
  }
  put(name);
  put_line(" absent");
}

inline void show_environment() {
  uint16_t env = peek16(psp_segment(), 0x2C);
  uint16_t off = 0;
  for (; far_peek(env, off); off = next_entry(env, off)) put_entry(env, off);
  ++off;  // past the closing empty text
  if (dos_version_major() >= 3 && peek16(env, off) >= 1) {
    put("program=");
    put_entry(env, uint16_t(off + 2));
  }
}

inline void show_psp() {
  uint16_t psp = psp_segment();
  put("psp=");
  put_hex(psp);
  put(" end=");
  put_hex(peek16(psp, 0x02));
  put(" parent=");
  put_hex(peek16(psp, 0x16));
  put("\r\n");
}

inline void hog() {
  uint16_t seg = 0, largest = 0;
  if (!dos_allocate_memory(0xFFFF, &seg, &largest).ok && largest) dos_allocate_memory(largest, &seg, &largest);
}

inline bool word_is(const char* word, uint8_t len, const char* name) {
  uint8_t i = 0;
  while (i < len && name[i] && word[i] == name[i]) ++i;
  return i == len && !name[i];
}

inline StringVar tail;
inline StringVar word;

inline void main(const char* name) {
  startup();
  put_line(name);
  uint16_t psp = psp_segment();
  uint8_t count = far_peek(psp, 0x80);
  if (count > 126) count = 126;
  for (uint8_t i = 0; i < count; ++i) tail[i] = char(far_peek(psp, uint16_t(0x81 + i)));
  tail[count] = 0;
  put("tail=[");
  put(tail);
  put_line("]");
  put_fcb("fcb1=", 0x5C);
  put_fcb("fcb2=", 0x6C);

  uint8_t exit_code = 0;
  for (uint8_t i = 0; i < count;) {
    while (i < count && tail[i] == ' ') ++i;
    uint8_t len = 0;
    while (i < count && tail[i] != ' ') word[len++] = tail[i++];
    word[len] = 0;
    if (len == 0) break;
    if (len > 4 && word_is(word, 4, "env=")) {
      show_variable(word + 4);
    } else if (word_is(word, len, "env")) {
      show_environment();
    } else if (word_is(word, len, "psp")) {
      show_psp();
    } else if (word_is(word, len, "hog")) {
      hog();
    } else if (word_is(word, len, "key")) {
      put("key=");
      put_number(dos_console_input_no_echo());
      put("\r\n");
    } else if (word_is(word, len, "loop")) {
      volatile uint8_t spin = 0;
      for (;;) spin = uint8_t(spin + 1);
    } else if (len > 5 && word_is(word, 5, "exit=")) {
      exit_code = uint8_t(num_parse(word + 5));
    }
  }
  put_line("end");
  dos_terminate(exit_code);
}

}  // namespace child
