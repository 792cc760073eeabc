// Runs the installer on a fresh machine over real host directories, natively or as INSTALL.COM.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "support/temp_dir.h"

namespace scenario {

namespace fs = std::filesystem;

enum class Build { Native, Dos };

struct Setup {
  std::string keys;                        // --keys notation
  std::vector<char> drives = {'C', 'D'};   // mounted target drives, each an empty host directory
  std::map<char, dospc::FreeSpace> free;   // fixed free-space figures
  std::string archive = "real";            // TV4DEMLZ.EXE on A: "real", "fake", "none", "corrupt", "truncated"
  std::vector<std::string> target_files;   // files made beforehand, relative to the target root
  std::vector<std::string> target_dirs;    // directories made beforehand
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset;
  char system_drive = 'Z';                 // where COMMAND.COM is mounted
  uint8_t dos_major = 5;
  // The installer starts with only this many handles free: HOARD.COM takes the rest and runs it
  // (natively, the same code runs before the installer). Its calls are left out of the trace.
  std::optional<uint8_t> free_handles;
  // Called with the machine's configuration once the host directories are made, just before the
  // machine is built: drive flags, a time limit, a look at the disks beforehand.
  std::function<void(dospc::MachineConfig&)> configure;
  // Called on the fresh machine just before the run (to watch a service).
  std::function<void(dospc::Machine&)> watch;
  // Called on the machine just after the run, while it still exists (to let go of it).
  std::function<void(dospc::Machine&)> after;
};

struct Outcome {
  dospc::RunResult result;
  std::string screen;                      // the --screen dump
  std::vector<std::string> trace;          // trace lines
  std::string shown;                       // every character written to the screen by teletype
  uint8_t drive = 0;                       // current drive at the end, 0 = A
  std::string dir;                         // its current directory
  fs::path root;                           // host directories: root/A, root/C, ...
  std::shared_ptr<tv4test::TempDir> host; // holds root: removed with the last copy
};

// A fresh temp directory holding A: (the distribution disk) and the target drives.
Outcome run_installer(const Setup& s, Build b);

}  // namespace scenario
