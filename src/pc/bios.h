// The PC's BIOS: its ROM in the F000 segment (an entry for every interrupt vector, which the
// vectors point at after a reset), its data area at 0040:0000, and its services over the PC's
// parts: video (INT 10h), equipment (11h), memory size (12h), system (15h), keyboard (16h), the
// clock (1Ah) and the timer's tick (08h, which calls 1Ch).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pc/call.h"
#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace dospc {

// What the BIOS services reach: memory (its data area), the screen, the keyboard, the clock, and
// a way to stop the machine when a program waits for a key that can never come.
struct Bios {
  Memory& mem;
  Video& video;
  Keyboard& keyboard;
  Clock& clock;
  std::function<void(const std::string& why)> halt;
  uint8_t floppies = 1;  // diskette drives, for the equipment word
  std::optional<DateTime> clock_start;  // a fixed start of the clock; the host's time without one

  // Blocks until a key is queued. False when none can ever come: the machine has then halted.
  bool wait_for_key() {
    if (keyboard.wait()) return true;
    halt(kNoKeysLeft);
    return false;
  }
};

using BiosService = uint16_t (*)(Bios&, Call&);

struct BiosTable {
  std::array<BiosService, 256> video{};     // INT 10h, by AH
  std::array<BiosService, 256> system{};    // INT 15h, by AH
  std::array<BiosService, 256> keyboard{};  // INT 16h, by AH
  std::array<BiosService, 256> clock{};     // INT 1Ah, by AH
  BiosService equipment = nullptr;          // INT 11h
  BiosService memory_size = nullptr;        // INT 12h
  BiosService timer_tick = nullptr;         // INT 08h

  // The service for INT intno with these registers; nullptr when the BIOS has none.
  BiosService find(uint8_t intno, uint8_t ah) const;
  // Whether the interrupt's services are told apart by AH (the trace names the function).
  static bool by_function(uint8_t intno) { return intno == 0x10 || intno == 0x15 || intno == 0x16 || intno == 0x1A; }
};

void register_video_services(BiosTable&);     // bios_video.cpp
void register_keyboard_services(BiosTable&);  // bios_keyboard.cpp
void register_system_services(BiosTable&);    // bios_system.cpp: 11h, 12h, 15h
void register_time_services(BiosTable&);      // bios_clock.cpp: 08h, 1Ah
void register_bios_services(BiosTable&);      // all of them

// The ROM: the BIOS's entry for vector n holds INT n, so that the CPU reaching it (a program that
// chained to the vector it found, or called it) is served as the BIOS would serve it, then IRET.
// INT 08h's entry, where the IBM PC/AT has it, goes on with INT 1Ch before its IRET.
constexpr uint16_t kBiosSegment = 0xF000;
FarAddress bios_entry(uint8_t n);
// In INT 08h's entry, after INT 1Ch: an INT 08h that stands for the BIOS acknowledging the
// timer's interrupt to the interrupt controller (EOI) before its IRET.
FarAddress timer_acknowledged_entry();
// The system configuration table INT 15h C0h points at.
FarAddress bios_configuration_table();
// The vector whose entry holds the INT instruction at this linear address; -1 for none.
int bios_entry_at(uint32_t linear);

// Power-on: the ROM written, every vector at its BIOS entry, the data area as the BIOS leaves it
// (equipment, memory size, the keyboard buffer, the video state, the tick count from the clock).
void reset_bios(Bios& bios);

// The data area's fields (offsets in segment 0040h).
namespace bda {
constexpr uint32_t kBase = 0x400;
constexpr uint32_t kEquipment = 0x410;
constexpr uint32_t kMemoryKb = 0x413;
constexpr uint32_t kTicks = 0x46C;
constexpr uint32_t kMidnight = 0x470;
}  // namespace bda

}  // namespace dospc
