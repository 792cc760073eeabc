// Guest memory copies wrap at 1 MiB as the 8086's address space does: a DOS read into a buffer
// at the top of memory goes on at address 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/memory.h"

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

}  // namespace
