// What the DOS services' tests share: a drive C: on either backend (a host directory, or a FAT
// image made and read back with mtools), native programs that issue calls with raw registers
// and keep their records at fixed places of their own memory, and the nasm fixtures.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "platform/int86.h"
#include "support/process.h"
#include "support/screen.h"
#include "support/temp_dir.h"

namespace svc_test {

namespace fs = std::filesystem;
using tv4test::TempDir;

enum class Backend { HostDir, Image };
std::string backend_name(Backend b);

// Drive C: holding `files` (name -> bytes, upper-case 8.3 names), on a host directory or a
// 1.44 MB FAT12 image.
class Disk {
 public:
  Disk(Backend b, const std::map<std::string, std::string>& files = {});
  dospc::MachineConfig config() const;
  // What a file holds now, or none when it is not there.
  std::optional<std::string> read(const std::string& name) const;
  // The names in the root directory.
  std::vector<std::string> names() const;
  // An image stays clean (fsck.fat): empty, or what fsck says.
  std::string problems() const;
  Backend backend() const { return backend_; }
  const fs::path& host() const { return host_; }

 private:
  Backend backend_;
  TempDir tmp_;
  fs::path host_, image_;
};

// Runs body as a native program of m (C:\NATIVE.COM).
dospc::RunResult run(dospc::Machine& m, const std::function<void()>& body);

// A call with raw registers; DS and ES default to the native program's own memory.
Regs86 call(uint8_t intno, Regs86 r);
Regs86 dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
Regs86 regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// Fixed places in the native program's memory (its scratch segment, clear of the buffers the
// platform's calls lay out): records a test keeps across calls.
uint16_t own_segment();
constexpr uint16_t kFcbAt = 0x8000, kFcb2At = 0x8100, kDtaAt = 0x8200, kTextAt = 0x8400, kBufferAt = 0x9000;
uint32_t own(uint16_t offset);  // the linear address
// Writes a NUL-terminated text at a place of its own.
void put_text(dospc::Machine& m, uint16_t offset, const std::string& text);

// The path of a nasm fixture (tests/services/asm/NAME.asm assembled as NAME.COM).
fs::path asm_program(const std::string& name);

}  // namespace svc_test
