#include "memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dospc {

Memory::Memory() {
  // unicorn maps host memory page by page, so the block is page aligned.
  bytes_ = static_cast<uint8_t*>(std::aligned_alloc(4096, kMemorySize));
  if (!bytes_) throw std::bad_alloc();
  std::memset(bytes_, 0, kMemorySize);
}

Memory::~Memory() { std::free(bytes_); }

// The address space wraps at 1 MiB, as the 8086's does: a copy that runs past the top goes on at 0.
void Memory::read(uint32_t a, void* dst, size_t n) const {
  auto* d = static_cast<uint8_t*>(dst);
  while (n > 0) {
    a &= kMemorySize - 1;
    const size_t part = std::min<size_t>(n, kMemorySize - a);
    std::memcpy(d, bytes_ + a, part);
    d += part, a += uint32_t(part), n -= part;
  }
}

void Memory::write(uint32_t a, const void* src, size_t n) {
  auto* s = static_cast<const uint8_t*>(src);
  while (n > 0) {
    a &= kMemorySize - 1;
    const size_t part = std::min<size_t>(n, kMemorySize - a);
    std::memcpy(bytes_ + a, s, part);
    s += part, a += uint32_t(part), n -= part;
  }
}

void Memory::fill(uint32_t a, uint8_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) wr8(a + uint32_t(i), v);
}

std::string Memory::read_text(uint32_t a, size_t max) const {
  std::string s;
  for (size_t i = 0; i < max; ++i) {
    uint8_t c = rd8(a + uint32_t(i));
    if (c == 0) break;
    s.push_back(char(c));
  }
  return s;
}

}  // namespace dospc
