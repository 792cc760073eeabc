#include "dos/arena.h"

#include <algorithm>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

void Arena::write(uint16_t seg, uint8_t kind, uint16_t owner, uint16_t size) {
  Mcb mcb = read(seg);
  mcb.kind = kind;
  mcb.owner = owner;
  mcb.size = size;
  write(seg, mcb);
}

void Arena::reset() {
  strategy_ = 0;
  write(kFirstMcb, Mcb{kMcbLast, kMcbFree, uint16_t(kTopOfMemorySegment - kFirstMcb - 1), {}, {}});
}

bool Arena::chain_ok() const {
  uint32_t seg = kFirstMcb;
  for (int guard = 0; guard < 0x10000; ++guard) {
    const Mcb mcb = read(uint16_t(seg));
    if (mcb.kind != kMcbMore && mcb.kind != kMcbLast) return false;
    uint32_t next = seg + 1 + mcb.size;
    if (mcb.kind == kMcbLast) return next == kTopOfMemorySegment;
    if (next >= kTopOfMemorySegment) return false;
    seg = next;
  }
  return false;
}

void Arena::coalesce() {
  uint16_t seg = kFirstMcb;
  while (true) {
    Mcb m = read(seg);
    if (m.kind == kMcbLast) return;
    uint16_t following = next(seg, m);
    Mcb n = read(following);
    if (m.owner == kMcbFree && n.owner == kMcbFree) {
      write(seg, n.kind, kMcbFree, uint16_t(m.size + 1 + n.size));
      continue;
    }
    seg = following;
  }
}

uint16_t Arena::find(uint16_t segment) const {
  if (!chain_ok()) return 0;
  uint16_t seg = kFirstMcb;
  while (true) {
    if (uint16_t(seg + 1) == segment) return seg;
    const Mcb m = read(seg);
    if (m.kind == kMcbLast) return 0;
    seg = next(seg, m);
  }
}

uint16_t Arena::largest_free() {
  if (!chain_ok()) return 0;
  coalesce();
  uint16_t best = 0;
  uint16_t seg = kFirstMcb;
  while (true) {
    const Mcb m = read(seg);
    const uint16_t size = m.size;  // a copy: no reference binds to a packed field
    if (m.owner == kMcbFree) best = std::max(best, size);
    if (m.kind == kMcbLast) return best;
    seg = next(seg, m);
  }
}

uint16_t Arena::choose(uint16_t paragraphs) const {
  const uint16_t fit = strategy_ & 3;
  // The free block the strategy takes: the first, the smallest or the last that is large enough.
  uint16_t chosen = 0, chosen_size = 0;
  for (uint16_t seg = kFirstMcb;;) {
    const Mcb m = read(seg);
    const uint16_t size = m.size;
    if (m.owner == kMcbFree && size >= paragraphs && (!chosen || fit >= 2 || (fit == 1 && size < chosen_size))) {
      chosen = seg;
      chosen_size = size;
      if (fit == 0) break;
    }
    if (m.kind == kMcbLast) break;
    seg = next(seg, m);
  }
  return chosen;
}

uint16_t Arena::take(uint16_t chosen, uint16_t paragraphs, uint16_t owner) {
  Mcb m = read(chosen);
  if (m.size == paragraphs) {
    write(chosen, Mcb{m.kind, owner, paragraphs, {}, {}});  // a new block: no name yet
    return uint16_t(chosen + 1);
  }
  if ((strategy_ & 3) >= 2) {  // from the top of the block: what stays free is below it
    const uint16_t block = uint16_t(chosen + m.size - paragraphs);
    write(chosen, kMcbMore, kMcbFree, uint16_t(m.size - paragraphs - 1));
    write(block, Mcb{m.kind, owner, paragraphs, {}, {}});
    return uint16_t(block + 1);
  }
  write(uint16_t(chosen + 1 + paragraphs), m.kind, kMcbFree, uint16_t(m.size - paragraphs - 1));
  write(chosen, Mcb{kMcbMore, owner, paragraphs, {}, {}});
  return uint16_t(chosen + 1);
}

DosResult<uint16_t> Arena::allocate(uint16_t paragraphs, uint16_t owner) {
  if (!chain_ok()) return kErrorMemoryBlocksDestroyed;
  coalesce();
  const uint16_t chosen = choose(paragraphs);
  if (!chosen) return kErrorInsufficientMemory;
  return take(chosen, paragraphs, owner);
}

// The translated code of a program runs fastest when its hot loops lie within one 4 KiB page (the
// CPU engine chains no jump into a block that spans two pages, and pays for each jump to another
// page), and where they lie within a page is then the program's own layout, whatever memory was
// taken before it. So the block starts where its image (100h bytes past the prefix, for a .COM
// and an .EXE alike) begins a page. The paragraphs skipped below it, up to 255, are a block of
// their own that the program owns (nameless, freed with the program's other blocks): a program
// that holds all memory still leaves none free. A block that would then be too small, and one
// allocated from the top, starts where it would have.
DosResult<Arena::Block> Arena::allocate_program(uint16_t need, uint16_t want, uint16_t owner) {
  const uint16_t largest = largest_free();  // checks and coalesces the chain
  if (largest == 0 || largest < need) return kErrorInsufficientMemory;
  uint16_t size = std::max(need, std::min(want, largest));
  uint16_t chosen = choose(size);
  if (!chosen) return kErrorInsufficientMemory;
  constexpr uint16_t kPagePars = 0x100, kImagePars = 0x10;
  const uint16_t gap = uint16_t((kPagePars - (chosen + 1 + kImagePars) % kPagePars) % kPagePars);
  const Mcb m = read(chosen);
  if ((strategy_ & 3) < 2 && gap > 0 && m.size > gap && uint16_t(m.size - gap) >= need) {
    write(chosen, Mcb{kMcbMore, uint16_t(chosen + gap + 1), uint16_t(gap - 1), {}, {}});
    chosen = uint16_t(chosen + gap);
    write(chosen, Mcb{m.kind, kMcbFree, uint16_t(m.size - gap), {}, {}});
    size = std::min(size, uint16_t(m.size - gap));
  }
  return Block{take(chosen, size, owner), size};
}

DosResult<> Arena::release(uint16_t segment) {
  if (!chain_ok()) return kErrorMemoryBlocksDestroyed;
  uint16_t mcb = find(segment);
  if (!mcb) return kErrorInvalidMemoryBlock;
  Mcb freed = read(mcb);
  freed.owner = kMcbFree;
  write(mcb, freed);
  coalesce();
  return {};
}

DosResult<> Arena::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  if (!chain_ok()) return kErrorMemoryBlocksDestroyed;
  coalesce();
  uint16_t mcb = find(segment);
  if (!mcb) return kErrorInvalidMemoryBlock;
  Mcb m = read(mcb);
  if (paragraphs <= m.size) {
    if (paragraphs < m.size) {
      uint16_t rest = uint16_t(mcb + 1 + paragraphs);
      write(rest, m.kind, kMcbFree, uint16_t(m.size - paragraphs - 1));
      write(mcb, kMcbMore, m.owner, paragraphs);
      coalesce();
    }
    return {};
  }
  // Growing takes the free block that follows, if it is large enough.
  uint32_t available = m.size;
  if (m.kind == kMcbMore) {
    const Mcb n = read(next(mcb, m));
    if (n.owner == kMcbFree) available += 1u + n.size;
    if (available >= paragraphs) {
      if (available > paragraphs) {
        uint16_t rest = uint16_t(mcb + 1 + paragraphs);
        write(rest, n.kind, kMcbFree, uint16_t(available - paragraphs - 1));
        write(mcb, kMcbMore, m.owner, paragraphs);
      } else {
        write(mcb, n.kind, m.owner, paragraphs);
      }
      return {};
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
    if (m.owner == owner) {
      m.owner = kMcbFree;
      write(seg, m);
    }
    if (m.kind == kMcbLast) break;
    seg = next(seg, m);
  }
  coalesce();
}

void Arena::set_owner(uint16_t segment, uint16_t owner) {
  uint16_t mcb = find(segment);
  if (!mcb) return;
  Mcb m = read(mcb);
  m.owner = owner;
  write(mcb, m);
}

void Arena::set_name(uint16_t segment, const std::string& name) {
  uint16_t mcb = find(segment);
  if (!mcb) return;
  Mcb m = read(mcb);
  for (size_t i = 0; i < sizeof m.name; ++i) m.name[i] = i < name.size() ? name[i] : 0;
  write(mcb, m);
}

uint16_t Arena::size_of(uint16_t segment) const {
  uint16_t mcb = find(segment);
  return mcb ? read(mcb).size : 0;
}

namespace {

DosResult<> allocate_memory(Machine& m, Call& c) {  // 48h
  c.number("paragraphs", c.r.bx());
  DosResult<uint16_t> segment = m.arena.allocate(c.r.bx(), m.current().psp);
  if (!segment) {
    c.r.set_bx(m.arena.largest_free());
    return segment.error();
  }
  c.r.set_ax(*segment);
  return {};
}

DosResult<> free_memory(Machine& m, Call& c) {  // 49h
  return m.arena.release(c.r.es);
}

DosResult<> resize_memory(Machine& m, Call& c) {  // 4Ah
  uint16_t largest = 0;
  c.number("segment", c.r.es);
  c.number("paragraphs", c.r.bx());
  DosResult<> resized = m.arena.resize(c.r.es, c.r.bx(), largest);
  if (resized.error() == kErrorInsufficientMemory) c.r.set_bx(largest);
  return resized;
}

}  // namespace

void register_memory_services(ServiceTable& t) {
  t.dos(0x48, allocate_memory);
  t.dos(0x49, free_memory);
  t.dos(0x4A, resize_memory);
}

}  // namespace dospc
