// The program loader: environment block, memory block, program segment prefix, and the image
// of a .COM or MZ .EXE file, as EXEC (4B00h) and the front end's first program need them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dos/machine.h"

namespace dospc {

struct LoadRequest {
  std::string path;                 // the program's guest path
  std::string tail;                 // command tail characters, without count byte and CR
  std::vector<uint8_t> env_vars;    // NUL-terminated variables, then the closing empty text
  FcbHead fcb1 = {};                // copied to the prefix's first FCB
  FcbHead fcb2 = {};
  uint16_t parent_psp = 0;
  // Where the program goes when it ends (the prefix's INT 22h address): its parent's return
  // address from EXEC; for the first program, DOS's own INT 20h.
  FarPtr terminate{kTerminateEntry, kDosDataSegment};
  bool native = false;              // a process of native code: a PSP and a block, no image
};

// Loads a program and prepares its process. Fails with file or path not found, access denied when
// it cannot be read, insufficient memory, invalid environment, invalid format, invalid drive;
// nothing stays allocated then.
DosResult<Process> load_program(Machine& m, const LoadRequest& req);

// The variables of an environment block at a segment (up to and including the closing empty
// text); at most 32 KiB are read, and a block without an end is closed.
std::vector<uint8_t> read_environment(const Memory& mem, uint16_t env_seg);

// Whether a program file is an MZ program (by its signature, either way round).
bool is_mz(const std::vector<uint8_t>& file);

// How many bytes of a program file the loader uses, from its first bytes (at least the MZ
// header's when it has one): an MZ program's header and load module as its header gives them
// (whatever follows, an appended archive say, is never read), otherwise everything.
uint32_t program_extent(const std::vector<uint8_t>& head);

// A program's image in memory: the block it was given (its prefix first) and its start registers.
struct LoadedImage {
  uint16_t psp = 0;
  uint16_t block_size = 0;  // paragraphs
  Regs start;
};
// Loads an MZ image into a block it allocates, the start registers CS:IP and SS:SP as its header
// gives them (DS and ES are the prefix's).
DosResult<LoadedImage> load_exe(Machine& m, const std::vector<uint8_t>& file, uint16_t owner_hint);

// A program segment prefix: its block ends at block_end, its job file table is the one inside it
// (all handles free: the file system fills it), its terminate address, FCBs and command tail as
// given; at 05h a far call to DOS's CP/M-style entry.
Psp make_psp(uint16_t psp, uint16_t block_end, uint16_t parent_psp, uint16_t env_seg, const std::string& tail,
             const FcbHead& fcb1, const FcbHead& fcb2, FarPtr terminate = {kTerminateEntry, kDosDataSegment});

// Load Overlay (4B03h): a program file's image at a segment, an MZ image's relocations moved by
// `relocation`; no prefix, no memory block. Fails with invalid format for an MZ header that
// does not hold together.
DosResult<> load_overlay(Machine& m, const std::vector<uint8_t>& file, uint16_t segment, uint16_t relocation);

}  // namespace dospc
