// EXEC's other forms and the prefix: Load Program (4B01h) fills the EXEC block's SS:SP and CS:IP
// and makes the child's prefix current; Load Overlay (4B03h) puts an image at a segment, an MZ
// image relocated by the factor given; every prefix has its far call to DOS at 05h and a
// terminate address at 0Ah; Get DTA gives the DTA as it was set.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos_data.h"
#include "runtime/runtime.h"
#include "services_support.h"

namespace svc_test {
namespace {

uint16_t error_of(const Regs86& r) { return r.carry() ? r.ax() : 0; }

struct Programs {
  Disk disk{Backend::HostDir};
  Programs() {
    for (const char* p : {"EXIT7.COM", "OVERLAY.COM"}) fs::copy_file(asm_program(p), disk.host() / p);
  }
};

TEST(Exec, LoadProgramFillsTheBlockAndMakesTheChildCurrent) {
  Programs p;
  dospc::Machine m(p.disk.config());
  run(m, [&] {
    startup();
    const uint16_t self = psp_segment();
    put_text(m, kTextAt, "EXIT7.COM");
    // The EXEC block, its tail and FCBs in this program's memory; SS:SP and CS:IP after it.
    const uint16_t seg = own_segment();
    m.mem.write(own(kBufferAt + 0x40), "\x03 ab\r", 5);
    Fcb fcb{};
    std::memset(fcb.name, ' ', 11);
    fcb.drive = 3;
    m.mem.put(own(kFcbAt), fcb);
    ExecLoadBlock b{};
    b.exec.command_tail = FarPtr{uint16_t(kBufferAt + 0x40), seg};
    b.exec.fcb1 = FarPtr{kFcbAt, seg};
    b.exec.fcb2 = FarPtr{kFcbAt, seg};
    // (This program's memory is found from the current prefix, which the call changes.)
    const uint32_t block = own(kBufferAt);
    m.mem.put(block, b);
    Regs86 r = regs(0x4B01, kBufferAt, 0, kTextAt);
    r = call(0x21, r);
    ASSERT_EQ(error_of(r), 0);
    b = m.mem.get<ExecLoadBlock>(block);
    const uint16_t child = dos(0x6200).bx();
    EXPECT_NE(child, self) << "the child's prefix is current";
    EXPECT_EQ(b.entry.segment, child);
    EXPECT_EQ(b.entry.offset, 0x100);
    EXPECT_EQ(b.stack.segment, child);
    EXPECT_EQ(b.stack.offset, 0xFFFC) << "below the COM's zero word, the AX it would start with";
    EXPECT_EQ(m.mem.rd16(dospc::linear(b.stack.segment, b.stack.offset)), 0x0000) << "both FCB drives exist";
    const Psp psp = m.mem.get<Psp>(dospc::linear(child, 0));
    EXPECT_EQ(psp.parent, self);
    EXPECT_EQ(psp.command_tail.count, 3);
    EXPECT_EQ(psp.fcb1.drive, 3);
    EXPECT_EQ(m.mem.rd8(dospc::linear(child, 0x100)), 0xBA) << "the image is there: MOV DX";
    r = dos(0x2F00);
    EXPECT_EQ(r.es, child);
    EXPECT_EQ(r.bx(), 0x80) << "the child's own DTA";
    EXPECT_EQ(error_of(dos(0x5000, self)), 0);
    EXPECT_EQ(dos(0x6200).bx(), self);
    EXPECT_EQ(error_of(dos(0x4B02, kBufferAt, 0, kTextAt)), 1) << "no such EXEC function";
  });
}

TEST(Exec, LoadOverlayAtASegmentWithRelocation) {
  Programs p;
  dospc::Machine m(p.disk.config());
  run(m, [&] {
    startup();
    Regs86 a = dos(0x4800, 0x10);
    ASSERT_EQ(error_of(a), 0);
    const uint16_t at = a.ax();
    const struct {
      const char* file;
      uint16_t relocation;
      std::string image;
    } rows[] = {
        {"OVERLAY.COM", 0x1234, std::string("OVL\x35\x12" "END", 8)},  // MZ: 0001h + 1234h
        {"EXIT7.COM", 0x1234, "\xBA\x0C\x01\xB4\x09"},                 // no MZ: the file as it is
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.file);
      put_text(m, kTextAt, row.file);
      m.mem.put(own(kBufferAt), OverlayBlock{at, row.relocation});
      const Regs86 r = dos(0x4B03, kBufferAt, 0, kTextAt);
      ASSERT_EQ(error_of(r), 0);
      std::string got(row.image.size(), '\0');
      m.mem.read(dospc::linear(at, 0), got.data(), got.size());
      EXPECT_EQ(got, row.image);
    }
    put_text(m, kTextAt, "NONE.OVL");
    EXPECT_EQ(error_of(dos(0x4B03, kBufferAt, 0, kTextAt)), 2);
    EXPECT_EQ(dos(0x6200).bx(), psp_segment()) << "an overlay has no prefix";
  });
}

TEST(Exec, EveryPrefixHasItsFarCallToDosAndATerminateAddress) {
  Programs p;
  dospc::Machine m(p.disk.config());
  run(m, [&] {
    const Psp self = m.mem.get<Psp>(dospc::linear(psp_segment(), 0));
    EXPECT_EQ(self.dos_far_call[0], 0x9A) << "CALL FAR";
    const uint16_t off = uint16_t(self.dos_far_call[1] | self.dos_far_call[2] << 8);
    const uint16_t seg = uint16_t(self.dos_far_call[3] | self.dos_far_call[4] << 8);
    EXPECT_EQ(dospc::linear(seg, off), dospc::linear(dospc::kDosDataSegment, dospc::kCpmEntry));
    EXPECT_EQ(m.mem.rd8(dospc::linear(seg, off)), 0x55) << "push bp: DOS's CP/M entry";
    EXPECT_NE(self.terminate_address.segment, 0);
    EXPECT_EQ(m.mem.rd16(dospc::linear(self.terminate_address.segment, self.terminate_address.offset)), 0x20CD)
        << "the first program's terminate address is DOS's INT 20h";
  });
}

TEST(Exec, GetDtaGivesTheDtaAsItWasSet) {
  Programs p;
  dospc::Machine m(p.disk.config());
  run(m, [&] {
    Regs86 r = dos(0x2F00);
    EXPECT_EQ(r.es, psp_segment());
    EXPECT_EQ(r.bx(), 0x80);
    r = regs(0x1A00, 0, 0, 0x1234);
    r.ds = 0x2000;
    call(0x21, r);
    r = dos(0x2F00);
    EXPECT_EQ(r.es, 0x2000);
    EXPECT_EQ(r.bx(), 0x1234);
  });
}

}  // namespace
}  // namespace svc_test
