/*
 * Backs the guest's address space with one host mapping and copies bytes in and out of it. Each
 * change made here is recorded through written(), and take_written() hands the gathered spans over
 * sorted and merged. read, write and fill carry on at address 0 past the top, while fill16 and
 * move stop there.
 */
#include "pc/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace dospc {

Memory::Memory() {
  // Page aligned, as unicorn maps host memory page by page; zero, and given pages only as the
  // guest touches them.
  void* p = ::mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(p);
}

Memory::~Memory() { ::munmap(bytes_, kMemorySize); }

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
    // Cuts the copy at the top: 4 bytes for 0xFFFFE go as 2 there, then a becomes 0x100000, is
    // masked to 0, and the other 2 follow.
    const size_t part = std::min<size_t>(n, kMemorySize - a);
    std::memcpy(bytes_ + a, s, part);
    written(a, part);
    s += part, a += uint32_t(part), n -= part;
  }
}

void Memory::fill(uint32_t a, uint8_t v, size_t n) {
  while (n > 0) {
    a &= kMemorySize - 1;
    const size_t part = std::min<size_t>(n, kMemorySize - a);
    std::memset(bytes_ + a, v, part);
    written(a, part);
    a += uint32_t(part), n -= part;
  }
}

void Memory::fill16(uint32_t a, uint16_t v, size_t n) {
  a &= kMemorySize - 1;
  n = std::min<size_t>(n, (kMemorySize - a) / 2);
  const uint8_t pair[2] = {uint8_t(v), uint8_t(v >> 8)};
  for (size_t i = 0; i < n; ++i) std::memcpy(bytes_ + a + 2 * i, pair, 2);
  written(a, 2 * n);
}

void Memory::move(uint32_t to, uint32_t from, size_t n) {
  to &= kMemorySize - 1;
  from &= kMemorySize - 1;
  // The higher of the two addresses sets the limit, so neither range leaves the mapping.
  n = std::min<size_t>(n, kMemorySize - std::max(to, from));
  std::memmove(bytes_ + to, bytes_ + from, n);
  written(to, n);
}

void Memory::compact_written() {
  std::sort(written_.begin(), written_.end());
  size_t kept = 0;
  for (const auto& span : written_) {
    // Ends are exclusive, so spans that only touch join too: {0,4} and {4,8} become {0,8}.
    if (kept && span.first <= written_[kept - 1].second)
      written_[kept - 1].second = std::max(written_[kept - 1].second, span.second);
    else
      written_[kept++] = span;
  }
  written_.resize(kept);
  // At most 512 spans stay, which leaves room for 512 more before written() has to sort again.
  if (written_.size() > kMaxWrittenSpans / 2) written_ = {{written_.front().first, written_.back().second}};
}

std::vector<std::pair<uint32_t, uint32_t>> Memory::take_written() {
  compact_written();
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  spans.swap(written_);
  return spans;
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
