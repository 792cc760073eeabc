// CRC-32 as ZIP uses it, one table look-up per byte; the table is made at compile time.
#include "archiver.h"

namespace {

struct CrcTable {
  uint32_t entry[256];
};

constexpr CrcTable make_crc_table() {
  CrcTable t = {};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.entry[n] = c;
  }
  return t;
}

constexpr CrcTable kCrcTable = make_crc_table();

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t n) {
  uint32_t c = ~crc;
  while (n--) c = kCrcTable.entry[(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}
