// CRC-32 as ZIP uses it, four bytes a step ("slicing by four"). table[k][b] is the CRC of byte b
// followed by k zero bytes, so one step folds four input bytes with four look-ups. The 4 KiB of
// tables are made on the first call, in .bss: a constant table would cost the DOS image its size,
// and a constructor is not allowed.
#include "archiver.h"

// The DOS build optimises for size, which turns the loop below back into one with a jump at
// either end; it is compiled for speed, without padding.
#ifdef TV4_DOS
#define TV4_HOT_LOOP \
  __attribute__((optimize("O2", "no-align-loops", "no-align-jumps", "no-align-labels", "no-align-functions")))
#else
#define TV4_HOT_LOOP
#endif

namespace {

uint32_t table[4][256];
bool table_ready;

void make_tables() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 4; ++k) table[k][n] = table[0][table[k - 1][n] & 0xFF] ^ (table[k - 1][n] >> 8);
  table_ready = true;
}

// Folds the four bytes at data into c.
__attribute__((always_inline)) inline uint32_t fold4(uint32_t c, const uint8_t* data) {
  c ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  return table[3][c & 0xFF] ^ table[2][(c >> 8) & 0xFF] ^ table[1][(c >> 16) & 0xFF] ^ table[0][c >> 24];
}

}  // namespace

TV4_HOT_PAGE TV4_HOT_LOOP uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t n) {
  if (!table_ready) make_tables();
  uint32_t c = ~crc;
  // Thirty-two bytes a turn of the loop, whose one branch is at its end: an emulated CPU pays
  // for every jump between its translated blocks about what it pays for a memory access.
  const uint8_t* const blocks_end = data + (n & ~31u);
  if (data != blocks_end) {
    do {
      c = fold4(fold4(fold4(fold4(c, data), data + 4), data + 8), data + 12);
      c = fold4(fold4(fold4(fold4(c, data + 16), data + 20), data + 24), data + 28);
      data += 32;
    } while (data != blocks_end);
  }
  for (uint32_t words = (n >> 2) & 7; words; --words, data += 4) c = fold4(c, data);
  for (n &= 3; n; --n) c = table[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}
