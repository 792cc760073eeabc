// The PC's BIOS services: video (INT 10h) and keyboard (INT 16h), over the PC's parts only.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "pc/call.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace dospc {

// What the BIOS services reach: the screen, the keyboard, and a way to stop the machine when a
// program waits for a key that can never come.
struct Bios {
  Video& video;
  Keyboard& keyboard;
  std::function<void(const std::string& why)> halt;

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
  std::array<BiosService, 256> keyboard{};  // INT 16h, by AH
};

void register_video_services(BiosTable&);     // bios_video.cpp
void register_keyboard_services(BiosTable&);  // bios_keyboard.cpp

}  // namespace dospc
