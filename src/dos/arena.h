// DOS's memory arena: a chain of memory control blocks over conventional memory.
#pragma once
#include <cstdint>
#include <string>

#include "pc/memory.h"
#include "platform/dos_records.h"
#include "platform/dos_result.h"

namespace dospc {

class Arena {
 public:
  static constexpr uint16_t kFirstMcb = 0x0100;  // below it: vectors, BIOS data, DOS data

  explicit Arena(Memory& mem) : mem_(mem) {}

  // One free block over all conventional memory, allocated first fit.
  void reset();
  // The allocation strategy (58h): in its low bits first fit (0), best fit (1) or last fit (2,
  // from the top of the highest block that fits); the upper memory bits are kept, unused.
  uint16_t strategy() const { return strategy_; }
  void set_strategy(uint16_t s) { strategy_ = s; }
  // Allocate Memory: the block's segment, or insufficient memory (largest_free() then says how
  // much there is), memory blocks destroyed for a broken chain.
  DosResult<uint16_t> allocate(uint16_t paragraphs, uint16_t owner);
  struct Block {
    uint16_t segment = 0, size = 0;
  };
  // A program's block: at least need paragraphs, want if there are as many, placed so that its
  // image (100h bytes past the block's start) begins a 4 KiB page of linear memory; the
  // paragraphs skipped below it are a block the new program owns.
  DosResult<Block> allocate_program(uint16_t need, uint16_t want, uint16_t owner);
  // Free Allocated Memory: invalid memory block for a segment that starts no block (memory blocks
  // destroyed for a broken chain).
  DosResult<> release(uint16_t segment);
  // Modify Allocated Memory Block: insufficient memory, and in `largest` the most the block can
  // have; invalid memory block; memory blocks destroyed.
  DosResult<> resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
  void release_owned(uint16_t owner);
  void set_owner(uint16_t segment, uint16_t owner);
  void set_name(uint16_t segment, const std::string& name);
  uint16_t size_of(uint16_t segment) const;  // paragraphs of the block at segment
  uint16_t largest_free();
  bool chain_ok() const;

 private:
  // The control block at seg (the block itself starts at seg + 1).
  Mcb read(uint16_t seg) const { return mem_.get<Mcb>(linear(seg, 0)); }
  void write(uint16_t seg, const Mcb& mcb) { mem_.put(linear(seg, 0), mcb); }
  // The control block at seg made to say kind, owner and size; its name stays.
  void write(uint16_t seg, uint8_t kind, uint16_t owner, uint16_t size);
  // The segment of the control block after the one at seg.
  static uint16_t next(uint16_t seg, const Mcb& mcb) { return uint16_t(seg + 1 + mcb.size); }
  void coalesce();
  // The free block the strategy gives paragraphs from (its control block), or 0.
  uint16_t choose(uint16_t paragraphs) const;
  // paragraphs of the free block at chosen allocated to owner, the rest left free: the block.
  uint16_t take(uint16_t chosen, uint16_t paragraphs, uint16_t owner);
  // The control block of the block starting at segment, or 0.
  uint16_t find(uint16_t segment) const;

  Memory& mem_;
  uint16_t strategy_ = 0;
};

}  // namespace dospc
