// Guest memory copies wrap at 1 MiB as the 8086's address space does: a DOS read into a buffer
// at the top of memory goes on at address 0. What the machine writes is reported once, as the
// spans the CPU must drop its translations of.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/memory.h"

namespace {

TEST(GuestMemory, CopiesWrapAtOneMegabyte) {
  dospc::Memory mem;
  const std::string text = "ABCDEF";
  mem.write(0xFFFFD, text.data(), text.size());
  EXPECT_EQ(mem.rd8(0xFFFFF), 'C');
  EXPECT_EQ(mem.rd8(0x00000), 'D');
  EXPECT_EQ(mem.rd8(0x00002), 'F');
  std::string back(text.size(), '\0');
  mem.read(0xFFFFD, back.data(), back.size());
  EXPECT_EQ(back, text);
  mem.read(0x1FFFFD, back.data(), back.size());  // above 1 MiB: the same place
  EXPECT_EQ(back, text);
}

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(GuestMemory, ReportsWhatTheMachineWroteOnce) {
  dospc::Memory mem;
  EXPECT_EQ(mem.take_written(), (Spans{{0, dospc::kMemorySize}}));  // a new machine: all of it
  EXPECT_EQ(mem.take_written(), Spans{});

  const std::string text = "0123456789ABCDEF";
  mem.write(0x1000, text.data(), text.size());
  mem.wr8(0x1010, 1);                           // goes on from the last write
  mem.wr16(0x5000, 0xBEEF);
  mem.fill(0x4FF0, 0, 16);                      // ends where the word starts
  mem.write(0xFFFFE, text.data(), 4);           // wraps at 1 MiB
  EXPECT_EQ(mem.take_written(), (Spans{{0, 2}, {0x1000, 0x1011}, {0x4FF0, 0x5002}, {0xFFFFE, 0x100000}}));
  EXPECT_EQ(mem.take_written(), Spans{});
}

// A long run that writes all over memory (a program on the live prompt for hours) keeps a bounded
// list, which still covers every write.
TEST(GuestMemory, WritesAllOverMemoryKeepFewSpans) {
  dospc::Memory mem;
  mem.take_written();
  for (uint32_t a = 0x10000; a < 0x90000; a += 64) mem.wr8(a, 0x90);  // 8,192 writes apart
  const Spans spans = mem.take_written();
  EXPECT_LE(spans.size(), 1024u);
  for (uint32_t a = 0x10000; a < 0x90000; a += 64) {
    bool covered = false;
    for (const auto& [begin, end] : spans) covered = covered || (begin <= a && a < end);
    ASSERT_TRUE(covered) << std::hex << a;
  }
}

}  // namespace
