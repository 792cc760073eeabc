// DOS's records as the programs and our DOS share them: the program segment prefix, the disk
// transfer area of Find First, the memory control block, the EXEC parameter block, file control
// blocks, the clock device's record, the FAT directory entry, file attributes, termination types
// and the return word.
// Freestanding (the programs include it as well as the machine): packed little-endian layouts,
// each size checked, read and written whole.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "dos_errors.h"

// A far pointer as DOS records hold it.
struct FarPtr {
  uint16_t offset;
  uint16_t segment;
};
static_assert(sizeof(FarPtr) == 4);

// --- File attributes, as directory entries and Find First hold them ---

constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                  kAttrDirectory = 0x10, kAttrArchive = 0x20, kAttrDevice = 0x40;
// What Change File Attributes may set.
constexpr uint8_t kAttrChangeable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// --- File control blocks ---

// A file control block: drive (0 = default, 1 = A), name and extension in upper case padded with
// spaces, then what DOS keeps of an open file.
struct __attribute__((packed)) Fcb {
  uint8_t drive;
  char name[8];
  char ext[3];
  uint16_t current_block;
  uint16_t record_size;
  uint32_t file_size;
  uint16_t date;
  uint16_t time;
  uint8_t reserved[8];
  uint8_t current_record;
  uint32_t random_record;
};
static_assert(sizeof(Fcb) == 37);

// An extended FCB: a flag byte of FFh and an attribute in front of an ordinary one.
struct __attribute__((packed)) ExtendedFcb {
  uint8_t flag;  // kExtendedFcbFlag
  uint8_t reserved[5];
  uint8_t attribute;
  Fcb fcb;
};
static_assert(sizeof(ExtendedFcb) == 44);
constexpr uint8_t kExtendedFcbFlag = 0xFF;

// The first 16 bytes of an FCB: what EXEC copies into the new program's prefix, twice.
struct __attribute__((packed)) FcbHead {
  uint8_t drive;
  char name[8];
  char ext[3];
  uint16_t current_block;
  uint16_t record_size;
};
static_assert(sizeof(FcbHead) == 16);

// --- The program segment prefix ---

// The command tail of a prefix: a count byte, the characters, a carriage return.
struct __attribute__((packed)) PspCommandTail {
  uint8_t count;
  char text[127];
};
static_assert(sizeof(PspCommandTail) == 128);
constexpr uint8_t kCommandTailMax = 126;  // characters the tail holds before its carriage return

struct __attribute__((packed)) Psp {
  uint8_t int20[2];           // 00h: INT 20h, for a RET to offset 0
  uint16_t memory_top;        // 02h: the segment just past the program's block
  uint8_t reserved1;
  uint8_t dos_far_call[5];    // 05h
  FarPtr terminate_address;   // 0Ah: the INT 22h, 23h and 24h vectors as they were at EXEC
  FarPtr break_address;       // 0Eh
  FarPtr critical_address;    // 12h
  uint16_t parent;            // 16h: the parent's prefix
  uint8_t jft[20];            // 18h: the default job file table (FFh: a free handle)
  uint16_t environment;       // 2Ch: the environment block's segment
  FarPtr saved_stack;         // 2Eh
  uint16_t jft_size;          // 32h: the job file table's handles
  FarPtr jft_address;         // 34h: where the job file table is
  FarPtr previous;            // 38h
  uint8_t reserved2[20];
  uint8_t dos_call[3];        // 50h: INT 21h; RETF
  uint8_t reserved3[9];
  FcbHead fcb1;               // 5Ch: the first argument parsed as an FCB
  FcbHead fcb2;               // 6Ch: the second (an opened FCB 1 would run over it)
  uint8_t reserved4[4];
  PspCommandTail command_tail;  // 80h: also the default disk transfer area
};
static_assert(sizeof(Psp) == 256);
static_assert(offsetof(Psp, jft) == 0x18 && offsetof(Psp, environment) == 0x2C && offsetof(Psp, jft_size) == 0x32);
static_assert(offsetof(Psp, dos_call) == 0x50 && offsetof(Psp, fcb1) == 0x5C && offsetof(Psp, fcb2) == 0x6C);
static_assert(offsetof(Psp, command_tail) == 0x80);
constexpr uint16_t kDefaultDtaOffset = offsetof(Psp, command_tail);

// --- The disk transfer area of Find First and Find Next ---

// The reserved part: our DOS's search state, which Find Next continues from. Programs leave it
// alone; its layout is DOS's own.
struct __attribute__((packed)) FindState {
  uint8_t drive;        // 1 = A
  char pattern[11];     // the search template, 8 + 3 characters ("?" matches any)
  uint8_t attributes;   // what the search asked for
  uint16_t next_slot;   // where in the directory the search goes on
  uint16_t directory;   // which directory (kNoSearchDirectory: none)
  uint8_t reserved[4];
};
static_assert(sizeof(FindState) == 21);
constexpr uint16_t kNoSearchDirectory = 0xFFFF;

// Find First's disk transfer area: the search state, then the match.
struct __attribute__((packed)) Dta {
  FindState search;
  uint8_t attribute;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[13];  // NUL-terminated, "NAME.EXT"
};
static_assert(sizeof(Dta) == 43 && offsetof(Dta, attribute) == 21 && offsetof(Dta, name) == 30);

// --- The memory arena ---

// A memory control block: the paragraph in front of each block of the arena.
struct __attribute__((packed)) Mcb {
  uint8_t kind;        // kMcbMore, or kMcbLast for the last block
  uint16_t owner;      // the owner's prefix; kMcbFree: free
  uint16_t size;       // paragraphs of the block, the control block not counted
  uint8_t reserved[3];
  char name[8];        // the owner's program name (DOS 4 and later), NUL-padded
};
static_assert(sizeof(Mcb) == 16);
constexpr uint8_t kMcbMore = 'M', kMcbLast = 'Z';
constexpr uint16_t kMcbFree = 0;

// --- Load and Execute Program ---

// What EXEC (4B00h) is given at ES:BX.
struct __attribute__((packed)) ExecParamBlock {
  uint16_t env_segment;  // 0: a copy of the parent's environment
  FarPtr command_tail;
  FarPtr fcb1;
  FarPtr fcb2;
};
static_assert(sizeof(ExecParamBlock) == 14);

// What Load Program (4B01h) is given at ES:BX: the EXEC block, then where DOS puts the loaded
// program's initial stack and entry point.
struct __attribute__((packed)) ExecLoadBlock {
  ExecParamBlock exec;
  FarPtr stack;  // SS:SP, the word there the AX the program would start with
  FarPtr entry;  // CS:IP
};
static_assert(sizeof(ExecLoadBlock) == 22);

// What Load Overlay (4B03h) is given at ES:BX.
struct __attribute__((packed)) OverlayBlock {
  uint16_t segment;     // where the image goes
  uint16_t relocation;  // added to the segments an MZ image's relocations name
};
static_assert(sizeof(OverlayBlock) == 4);

// How a program ended, as Get Return Code of Subprocess tells it in its high byte.
enum class TerminationType : uint8_t {
  Normal = 0,
  CtrlC = 1,          // DOS's INT 23h handler ended it
  CriticalError = 2,  // Abort at the critical-error prompt
  Resident = 3,       // Terminate and Stay Resident
};

// Get Return Code of Subprocess's word: the termination type high, the exit code low.
constexpr uint16_t return_word(TerminationType type, uint8_t exit_code) {
  return uint16_t(uint16_t(type) << 8 | exit_code);
}
constexpr TerminationType termination_of(uint16_t word) { return TerminationType(word >> 8); }
constexpr uint8_t exit_code_of(uint16_t word) { return uint8_t(word); }

// --- The clock device ---

// What a read of CLOCK$ gives and a write to it sets: the date as days since 1 January 1980, then
// the time of day.
struct __attribute__((packed)) ClockRecord {
  uint16_t days;
  uint8_t minutes;
  uint8_t hours;
  uint8_t hundredths;
  uint8_t seconds;
};
static_assert(sizeof(ClockRecord) == 6);

// --- Country information ---

// What Get Country Information (38h) writes, and the body of 6501h's answer.
struct __attribute__((packed)) CountryInfo {
  uint16_t date_format;         // 0: month day year, 1: day month year, 2: year month day
  char currency[5];             // NUL-terminated
  char thousands[2];
  char decimal[2];
  char date_separator[2];
  char time_separator[2];
  uint8_t currency_format;      // bit 0: the symbol follows the value, bit 1: a space between
  uint8_t currency_digits;
  uint8_t time_format;          // bit 0: a 24-hour clock
  FarPtr case_map;              // a far routine: AL (80h and up) in upper case
  char list_separator[2];
  uint8_t reserved[10];
};
static_assert(sizeof(CountryInfo) == 34);

// --- FAT file systems ---

// A directory entry as a FAT12 or FAT16 disk holds it.
struct __attribute__((packed)) DirEntry {
  char name[8];           // blank-padded; a first byte of kEntryDeleted: deleted, 0: the end
  char ext[3];
  uint8_t attributes;     // kAttr...; kAttrLongName: a piece of a long name
  uint8_t reserved[10];
  uint16_t time;
  uint16_t date;
  uint16_t first_cluster;
  uint32_t size;
};
static_assert(sizeof(DirEntry) == 32 && offsetof(DirEntry, time) == 22 && offsetof(DirEntry, first_cluster) == 26);
constexpr uint8_t kEntryDeleted = 0xE5;
constexpr uint8_t kEntryE5 = 0x05;  // a first byte of 05h stands for a name beginning with E5h
constexpr uint8_t kAttrLongName = 0x0F;
