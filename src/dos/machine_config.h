// What a machine is given: its drives, the environment, the DOS version, the CPU, limits.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"

namespace dospc {

// A drive's free space as Get Disk Free Space reports it.
struct FreeSpace {
  uint16_t sectors_per_cluster = 0;
  uint16_t bytes_per_sector = 0;
  uint32_t free_clusters = 0;  // may exceed 65535 only when given as bytes; reported clamped
};

struct DriveConfig {
  std::string host_dir;
  std::string image;     // a FAT12/FAT16 disk image instead of a host directory
  uint8_t partition = 0;  // of a partitioned image: 1-4 primary, 5 and up logical; 0 the first FAT one
  bool read_only = false;  // an image write-protected, a directory read-only
  bool system = false;   // the machine's own drive that holds COMMAND.COM
  std::optional<FreeSpace> free;
  bool not_ready = false;
};

// A stop at a chosen point of a run, for tests: right after the run's Nth service call (the Nth
// line a service writes to its trace), the guest is stopped as the time limit would stop it, by
// a signal this process sends itself (through its signal handlers), or by a Ctrl-C typed then.
struct StopAt {
  enum class How : uint8_t { TimeLimit, Signal, CtrlC };
  uint64_t call = 0;  // 0: no such stop
  How how = How::TimeLimit;
  int signal = 0;     // for Signal
};

struct MachineConfig {
  std::map<char, DriveConfig> drives;       // 'A'..'Z'
  std::vector<std::pair<std::string, std::string>> env_set;  // applied in order; an empty name: a raw entry
  std::vector<std::string> env_unset;
  std::string cwd;                          // "X:\PATH"; empty: where the program is
  uint8_t dos_major = 5, dos_minor = 0;    // DOS 1 knows only the functions up to 2Eh
  Cpu::Model cpu = Cpu::Model::i386;
  double time_limit = 0;                    // seconds; 0 = none
  std::string trace_file;
  bool interactive = false;
  std::optional<DateTime> clock_start;      // the clock's fixed start (pc/clock.h); the host's time without one
  StopAt stop_at;
};

}  // namespace dospc
