// The BIOS's ROM, its vector table and its data area as power-on leaves them.
#include <cstring>

#include "pc/bios.h"

namespace dospc {
namespace {

constexpr uint16_t kEntries = 0xE000;     // F000:E000 + 4n: INT n; IRET; NOP
// INT 08h, where the IBM PC/AT has it: INT 08h (the tick); INT 1Ch; INT 08h (the EOI); IRET.
constexpr uint16_t kTimerEntry = 0xFEA5;
constexpr uint16_t kTimerAcknowledged = kTimerEntry + 4;
constexpr uint16_t kConfigurationAt = 0xE6F5;  // INT 15h C0h's table, where the PC/AT has it
constexpr uint16_t kDateAt = 0xFFF5;      // the ROM's date, MM/DD/YY
constexpr uint16_t kModelAt = 0xFFFE;     // FCh: a PC/AT
constexpr uint8_t kInt = 0xCD, kIret = 0xCF, kNop = 0x90;

// Vectors that point at tables, not code: the video parameters (1Dh), the diskette parameters
// (1Eh), the upper graphics characters (1Fh), the hard disks' parameters (41h, 46h), the EGA's
// font (43h). This machine has none of them.
bool table_vector(int n) { return n == 0x1D || n == 0x1E || n == 0x1F || n == 0x41 || n == 0x43 || n == 0x46; }

}  // namespace

FarAddress timer_acknowledged_entry() { return FarAddress{kBiosSegment, kTimerAcknowledged}; }

FarAddress bios_configuration_table() { return FarAddress{kBiosSegment, kConfigurationAt}; }

BiosService BiosTable::find(uint8_t intno, uint8_t ah) const {
  switch (intno) {
    case 0x08: return timer_tick;
    case 0x10: return video[ah];
    case 0x11: return equipment;
    case 0x12: return memory_size;
    case 0x15: return system[ah];
    case 0x16: return keyboard[ah];
    case 0x1A: return clock[ah];
    default: return nullptr;
  }
}

void register_bios_services(BiosTable& t) {
  register_video_services(t);
  register_system_services(t);
  register_keyboard_services(t);
  register_time_services(t);
}

FarAddress bios_entry(uint8_t n) {
  if (n == 0x08) return FarAddress{kBiosSegment, kTimerEntry};
  return FarAddress{kBiosSegment, uint16_t(kEntries + 4 * n)};
}

int bios_entry_at(uint32_t at) {
  const uint32_t base = linear(kBiosSegment, kEntries);
  if (at == linear(kBiosSegment, kTimerEntry)) return 0x08;
  if (at < base || at >= base + 4 * 256 || (at - base) % 4 != 0) return -1;
  const int n = int((at - base) / 4);
  return n == 0x08 ? -1 : n;
}

void reset_bios(Bios& bios) {
  Memory& mem = bios.mem;
  // The ROM.
  mem.fill(kRomBase, 0, kMemorySize - kRomBase);
  for (int n = 0; n < 256; ++n) {
    const uint8_t entry[] = {kInt, uint8_t(n), kIret, kNop};
    if (n != 0x08) mem.write(linear(kBiosSegment, uint16_t(kEntries + 4 * n)), entry, sizeof entry);
  }
  const uint8_t timer[] = {kInt, 0x08, kInt, 0x1C, kInt, 0x08, kIret};
  mem.write(linear(kBiosSegment, kTimerEntry), timer, sizeof timer);
  // The configuration table: its length, the model (FCh, a PC/AT), submodel 0, BIOS revision
  // 1, a second interrupt controller and a real-time clock, no other features.
  const uint8_t configuration[] = {8, 0, 0xFC, 0x00, 0x01, 0x60, 0, 0, 0, 0};
  mem.write(linear(kBiosSegment, kConfigurationAt), configuration, sizeof configuration);
  mem.write(linear(kBiosSegment, kDateAt), "01/01/92", 8);
  mem.wr8(linear(kBiosSegment, kModelAt), 0xFC);

  // The vector table: every vector at the BIOS's entry for it.
  for (int n = 0; n < 256; ++n) set_vector(mem, uint8_t(n), table_vector(n) ? FarAddress{} : bios_entry(uint8_t(n)));

  // The data area (keys in the buffer wait to be typed again): no serial or parallel ports; the diskette drives, the FPU, an 80x25 colour
  // display; 640 KiB.
  bios.keyboard.hold();
  mem.fill(bda::kBase, 0, 0x100);
  uint16_t equipment = 0x0002 | 0x0020;
  if (bios.floppies > 0) equipment |= uint16_t(0x0001 | (bios.floppies - 1) << 6);
  mem.wr16(bda::kEquipment, equipment);
  mem.wr16(bda::kMemoryKb, kTopOfMemorySegment / 64);
  bios.clock.reset(bios.clock_start);
  bios.keyboard.reset();
  bios.video.reset();
}

}  // namespace dospc
