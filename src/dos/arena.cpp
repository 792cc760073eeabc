#include "dos/arena.h"

#include <algorithm>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

// MCB fields: kind ('M' more follow, 'Z' last), owner PSP (0 = free), size in paragraphs, name.
Arena::Mcb Arena::read(uint16_t seg) const {
  uint32_t a = linear(seg, 0);
  return Mcb{seg, mem_.rd16(a + 1), mem_.rd16(a + 3)};
}

void Arena::write(uint16_t seg, uint8_t kind, uint16_t owner, uint16_t size) {
  uint32_t a = linear(seg, 0);
  mem_.wr8(a, kind);
  mem_.wr16(a + 1, owner);
  mem_.wr16(a + 3, size);
}

void Arena::reset() {
  write(kFirstMcb, 'Z', 0, uint16_t(kTopOfMemorySegment - kFirstMcb - 1));
  mem_.fill(linear(kFirstMcb, 8), 0, 8);
}

bool Arena::chain_ok() const {
  uint32_t seg = kFirstMcb;
  for (int guard = 0; guard < 0x10000; ++guard) {
    uint8_t kind = mem_.rd8(linear(uint16_t(seg), 0));
    if (kind != 'M' && kind != 'Z') return false;
    uint32_t next = seg + 1 + mem_.rd16(linear(uint16_t(seg), 3));
    if (kind == 'Z') return next == kTopOfMemorySegment;
    if (next >= kTopOfMemorySegment) return false;
    seg = next;
  }
  return false;
}

void Arena::coalesce() {
  uint16_t seg = kFirstMcb;
  while (true) {
    uint8_t kind = mem_.rd8(linear(seg, 0));
    Mcb m = read(seg);
    if (kind == 'Z') return;
    uint16_t next = uint16_t(seg + 1 + m.size);
    Mcb n = read(next);
    if (m.owner == 0 && n.owner == 0) {
      write(seg, mem_.rd8(linear(next, 0)), 0, uint16_t(m.size + 1 + n.size));
      continue;
    }
    seg = next;
  }
}

uint16_t Arena::find(uint16_t segment) const {
  if (!chain_ok()) return 0;
  uint16_t seg = kFirstMcb;
  while (true) {
    if (uint16_t(seg + 1) == segment) return seg;
    if (mem_.rd8(linear(seg, 0)) == 'Z') return 0;
    seg = uint16_t(seg + 1 + read(seg).size);
  }
}

uint16_t Arena::largest_free() {
  if (!chain_ok()) return 0;
  coalesce();
  uint16_t best = 0;
  uint16_t seg = kFirstMcb;
  while (true) {
    Mcb m = read(seg);
    if (m.owner == 0) best = std::max(best, m.size);
    if (mem_.rd8(linear(seg, 0)) == 'Z') return best;
    seg = uint16_t(seg + 1 + m.size);
  }
}

uint16_t Arena::allocate(uint16_t paragraphs, uint16_t owner, uint16_t& segment, uint16_t& largest) {
  if (!chain_ok()) return kErrorMemoryBlocksDestroyed;
  coalesce();
  uint16_t seg = kFirstMcb;
  while (true) {
    Mcb m = read(seg);
    uint8_t kind = mem_.rd8(linear(seg, 0));
    if (m.owner == 0 && m.size >= paragraphs) {
      if (m.size > paragraphs) {
        uint16_t rest = uint16_t(seg + 1 + paragraphs);
        write(rest, kind, 0, uint16_t(m.size - paragraphs - 1));
        write(seg, 'M', owner, paragraphs);
      } else {
        write(seg, kind, owner, paragraphs);
      }
      mem_.fill(linear(seg, 8), 0, 8);
      segment = uint16_t(seg + 1);
      return 0;
    }
    if (kind == 'Z') break;
    seg = uint16_t(seg + 1 + m.size);
  }
  largest = largest_free();
  return kErrorInsufficientMemory;
}

uint16_t Arena::allocate_largest(uint16_t owner, uint16_t& segment, uint16_t& size) {
  size = largest_free();
  if (size == 0) return kErrorInsufficientMemory;
  uint16_t largest = 0;
  return allocate(size, owner, segment, largest);
}

uint16_t Arena::release(uint16_t segment) {
  if (!chain_ok()) return kErrorMemoryBlocksDestroyed;
  uint16_t mcb = find(segment);
  if (!mcb) return kErrorInvalidMemoryBlock;
  write(mcb, mem_.rd8(linear(mcb, 0)), 0, read(mcb).size);
  coalesce();
  return 0;
}

uint16_t Arena::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  if (!chain_ok()) return kErrorMemoryBlocksDestroyed;
  coalesce();
  uint16_t mcb = find(segment);
  if (!mcb) return kErrorInvalidMemoryBlock;
  Mcb m = read(mcb);
  uint8_t kind = mem_.rd8(linear(mcb, 0));
  if (paragraphs <= m.size) {
    if (paragraphs < m.size) {
      uint16_t rest = uint16_t(mcb + 1 + paragraphs);
      write(rest, kind, 0, uint16_t(m.size - paragraphs - 1));
      write(mcb, 'M', m.owner, paragraphs);
      coalesce();
    }
    return 0;
  }
  // Growing takes the free block that follows, if it is large enough.
  uint32_t available = m.size;
  if (kind == 'M') {
    uint16_t next = uint16_t(mcb + 1 + m.size);
    Mcb n = read(next);
    if (n.owner == 0) available += 1u + n.size;
    if (available >= paragraphs) {
      uint8_t next_kind = mem_.rd8(linear(next, 0));
      if (available > paragraphs) {
        uint16_t rest = uint16_t(mcb + 1 + paragraphs);
        write(rest, next_kind, 0, uint16_t(available - paragraphs - 1));
        write(mcb, 'M', m.owner, paragraphs);
      } else {
        write(mcb, next_kind, m.owner, paragraphs);
      }
      return 0;
    }
  }
  largest = uint16_t(std::min<uint32_t>(available, 0xFFFF));
  return kErrorInsufficientMemory;
}

void Arena::release_owned(uint16_t owner) {
  if (!chain_ok()) return;
  uint16_t seg = kFirstMcb;
  while (true) {
    Mcb m = read(seg);
    uint8_t kind = mem_.rd8(linear(seg, 0));
    if (m.owner == owner) write(seg, kind, 0, m.size);
    if (kind == 'Z') break;
    seg = uint16_t(seg + 1 + m.size);
  }
  coalesce();
}

void Arena::set_owner(uint16_t segment, uint16_t owner) {
  uint16_t mcb = find(segment);
  if (mcb) mem_.wr16(linear(mcb, 1), owner);
}

void Arena::set_name(uint16_t segment, const std::string& name) {
  uint16_t mcb = find(segment);
  if (!mcb) return;
  for (int i = 0; i < 8; ++i) mem_.wr8(linear(mcb, uint16_t(8 + i)), i < int(name.size()) ? uint8_t(name[i]) : 0);
}

uint16_t Arena::size_of(uint16_t segment) const {
  uint16_t mcb = find(segment);
  return mcb ? read(mcb).size : 0;
}

namespace {

uint16_t allocate_memory(Machine& m, Call& c) {  // 48h
  uint16_t seg = 0, largest = 0;
  c.number("paragraphs", c.r.bx());
  uint16_t err = m.arena.allocate(c.r.bx(), m.current().psp, seg, largest);
  if (err == 0)
    c.r.set_ax(seg);
  else
    c.r.set_bx(largest);
  return err;
}

uint16_t free_memory(Machine& m, Call& c) {  // 49h
  return m.arena.release(c.r.es);
}

uint16_t resize_memory(Machine& m, Call& c) {  // 4Ah
  uint16_t largest = 0;
  c.number("segment", c.r.es);
  c.number("paragraphs", c.r.bx());
  uint16_t err = m.arena.resize(c.r.es, c.r.bx(), largest);
  if (err == kErrorInsufficientMemory) c.r.set_bx(largest);
  return err;
}

}  // namespace

void register_memory_services(ServiceTable& t) {
  t.dos(0x48, allocate_memory);
  t.dos(0x49, free_memory);
  t.dos(0x4A, resize_memory);
}

}  // namespace dospc
