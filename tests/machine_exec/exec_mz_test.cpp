// MZ .EXE loading: the header's image size, relocations, entry and stack, the memory block DOS
// gives, and headers that must be refused. PARENT.COM runs each file on the emulated CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "exec_support.h"

namespace exec_test {
namespace {

using Lines = std::vector<std::string>;

// A hand-made program: data "RZ" at paragraph 0 (reached through a relocated segment), code at
// paragraph 1 (CS = 1), the stack at paragraph 3 with SP = 0Eh pointing at an "S". It writes the
// three letters and exits with 7. Bytes after the image are the trailer.
std::vector<uint8_t> tiny_exe(const std::vector<uint8_t>& trailer = {}) {
  std::vector<uint8_t> module(0x40, 0);
  module[0] = 'R';
  module[1] = 'Z';
  const uint8_t code[] = {
      0xB8, 0x00, 0x00,        // mov ax, seg data        (relocated)
      0x8E, 0xD8,              // mov ds, ax
      0x8A, 0x16, 0x00, 0x00,  // mov dl, [0]
      0xB4, 0x02, 0xCD, 0x21,  // display output
      0x8A, 0x16, 0x01, 0x00,  // mov dl, [1]
      0xB4, 0x02, 0xCD, 0x21,
      0x89, 0xE5,              // mov bp, sp
      0x8A, 0x56, 0x00,        // mov dl, [bp]            (SS:SP)
      0xB4, 0x02, 0xCD, 0x21,
      0xB8, 0x07, 0x4C, 0xCD, 0x21,  // exit with 7
  };
  std::memcpy(module.data() + 0x10, code, sizeof code);
  module[0x3E] = 'S';

  std::vector<uint8_t> h(32, 0);
  const unsigned total = unsigned(h.size() + module.size());
  h[0] = 'M';
  h[1] = 'Z';
  put16(h, 0x02, total % 512);
  put16(h, 0x04, (total + 511) / 512);
  put16(h, 0x06, 1);       // one relocation
  put16(h, 0x08, 2);       // header paragraphs
  put16(h, 0x0A, 0x10);    // min alloc
  put16(h, 0x0C, 0xFFFF);  // max alloc
  put16(h, 0x0E, 3);       // SS
  put16(h, 0x10, 0x0E);    // SP
  put16(h, 0x14, 0);       // IP
  put16(h, 0x16, 1);       // CS
  put16(h, 0x18, 0x1C);    // relocation table
  put16(h, 0x1C, 0x11);    // at 0000:0011, the operand of the first mov
  put16(h, 0x1E, 0x00);
  h.insert(h.end(), module.begin(), module.end());
  h.insert(h.end(), trailer.begin(), trailer.end());
  return h;
}

class MzExec : public ::testing::Test {
 protected:
  void SetUp() override {
    install(c_, "PARENT.COM");
    childx_ = program("CHILDX.EXE");
  }
  Output parent(const std::string& tail) { return run(config({{'C', c_}}), "C:\\PARENT.COM", tail); }
  // CHILDX.EXE with header words changed.
  std::vector<uint8_t> childx(std::initializer_list<std::pair<size_t, uint16_t>> patches) {
    std::vector<uint8_t> b = childx_;
    for (auto [at, v] : patches) put16(b, at, v);
    return b;
  }

  TempDir tmp_;
  fs::path c_ = tmp_.dir("c");
  std::vector<uint8_t> childx_;
};

TEST_F(MzExec, RelocationsEntryAndStackComeFromTheHeader) {
  write_file(c_ / "TINY.EXE", tiny_exe());
  Output r = parent(" C:\\TINY.EXE");
  EXPECT_EQ(r.lines, (Lines{"RZSexec ok ret=0 7 memory=same"}));
  EXPECT_FALSE(r.result.halted) << r.result.message;
}

TEST_F(MzExec, DataAfterTheImageIsNotLoaded) {
  const std::string marker = "trailing data, not part of the program";
  std::vector<uint8_t> trailer(marker.begin(), marker.end());
  trailer.resize(700 * 1024, 0xEE);  // more than conventional memory holds
  write_file(c_ / "TAIL.EXE", tiny_exe(trailer));
  dospc::Machine m(config({{'C', c_}}));
  dospc::RunResult res = m.run("C:\\PARENT.COM", " C:\\TAIL.EXE");
  EXPECT_EQ(screen_lines(m), (Lines{"RZSexec ok ret=0 7 memory=same"}));
  EXPECT_EQ(res.status, 7);
  const uint8_t* mem = m.mem.data();
  EXPECT_EQ(std::search(mem, mem + dospc::kMemorySize, marker.begin(), marker.end()), mem + dospc::kMemorySize);
}

// The block is as large as the program wants (image + max alloc) up to the largest free block,
// but at least image + min alloc. CHILDX reports its prefix and the block end DOS wrote there.
TEST_F(MzExec, BlockFollowsMinAndMaxAlloc) {
  const uint32_t header = 16u * get16(childx_, 0x08);
  const uint32_t module = uint32_t(childx_.size()) - header;
  const uint16_t image = uint16_t(0x10 + (module + 15) / 16);
  const uint16_t min_alloc = get16(childx_, 0x0A);
  const struct {
    const char* what;
    uint16_t min, max;
    int paragraphs;  // block size; -1: up to the top of memory
  } cases[] = {
      {"max all memory", min_alloc, 0xFFFF, -1},
      {"max 100h", min_alloc, 0x100, image + 0x100},
      {"max below min", uint16_t(min_alloc + 0x20), 0x10, image + min_alloc + 0x20},
      {"max 0", min_alloc, 0, image + min_alloc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c_ / "X.EXE", childx({{0x0A, c.min}, {0x0C, c.max}}));
    Output r = parent(" C:\\X.EXE psp");
    ASSERT_EQ(r.lines.size(), 7u);
    unsigned psp = 0, end = 0, parent_psp = 0;
    ASSERT_EQ(std::sscanf(r.lines[4].c_str(), "psp=%x end=%x parent=%x", &psp, &end, &parent_psp), 3) << r.lines[4];
    if (c.paragraphs < 0)
      EXPECT_EQ(end, dospc::kTopOfMemorySegment);
    else
      EXPECT_EQ(end - psp, unsigned(c.paragraphs));
    EXPECT_EQ(r.lines[6], "exec ok ret=0 0 memory=same");
  }
}

TEST_F(MzExec, TooLittleMemoryForMinAllocIsError8) {
  write_file(c_ / "X.EXE", childx({{0x0A, 0xA000}}));
  EXPECT_EQ(parent(" C:\\X.EXE").lines, Lines{"exec error 8 memory=same"});
}

TEST_F(MzExec, CorruptHeadersAreRefusedWithError11) {
  const size_t size = childx_.size();
  const uint16_t pages = uint16_t((size + 511) / 512);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"header cut short", std::vector<uint8_t>(childx_.begin(), childx_.begin() + 20)},
      {"no pages", childx({{0x04, 0}})},
      {"image beyond the file", childx({{0x04, uint16_t(pages + 1)}})},
      {"last page count beyond a page", childx({{0x02, 600}})},
      {"header paragraphs 0", childx({{0x08, 0}})},
      {"header paragraphs 1", childx({{0x08, 1}})},
      {"header beyond the file", childx({{0x08, uint16_t(size / 16 + 1)}})},
      {"relocation table beyond the header", childx({{0x06, 10}})},
      {"relocation table inside the fixed header", childx({{0x06, 1}, {0x18, 0x04}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c_ / "BAD.EXE", c.file);
    EXPECT_EQ(parent(" C:\\BAD.EXE").lines, Lines{"exec error 11 memory=same"});
  }
}

}  // namespace
}  // namespace exec_test
