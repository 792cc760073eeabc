// CRC-32 as ZIP uses it, four bytes a step ("slicing by four"). table[k][b] is the CRC of byte b
// followed by k zero bytes, so one step folds four input bytes with four look-ups. The 4 KiB of
// tables are made on the first call, in .bss: a constant table would cost the DOS image its size,
// and a constructor is not allowed.
#include "archiver.h"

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

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t n) {
  if (!table_ready) make_tables();
  uint32_t c = ~crc;
  for (uint32_t words = n >> 2; words; --words, data += 4) {
    c ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    c = table[3][c & 0xFF] ^ table[2][(c >> 8) & 0xFF] ^ table[1][(c >> 16) & 0xFF] ^ table[0][c >> 24];
  }
  for (n &= 3; n; --n) c = table[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}
