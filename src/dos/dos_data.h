// DOS's own data in guest memory, in a segment of its own below the first program, where programs
// that look past the services find it: the list of lists (52h) with the memory arena's head in
// front of it, the drive parameter blocks (1Fh, 32h, 52h), the first system file table, the
// device headers, the country tables (65h), and two small routines programs call far: the
// CP/M-style entry a prefix's CALL 5 reaches and the country information's case map. Also what
// DOS keeps between calls besides files and memory (DosState).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/memory.h"
#include "platform/dos_records.h"

namespace dospc {

class Machine;

constexpr uint16_t kDosDataSegment = 0x0080;  // 0080:0000 to 0080:07FF, below the first MCB

// Where things are in DOS's data segment.
constexpr uint16_t kCpmEntry = 0x0000;         // what a prefix's far call at 05h reaches
constexpr uint16_t kCaseMapEntry = 0x0020;     // the case map routine of the country information
constexpr uint16_t kTerminateEntry = 0x0030;   // INT 20h: the outermost program's terminate address
constexpr uint16_t kDeviceEntry = 0x0032;      // RETF: the device headers' strategy and interrupt
constexpr uint16_t kSearchScratch = 0x0040;    // a Find First area for the FCB searches (43 bytes)
constexpr uint16_t kListOfLists = 0x0080;      // ES:BX of 52h; the arena's first MCB in the word before
constexpr uint16_t kConHeader = 0x00D0;
constexpr uint16_t kClockHeader = 0x00E2;
constexpr uint16_t kBlockHeader = 0x00F4;
constexpr uint16_t kUppercaseTable = 0x0110;   // 6502h: a size word, then 80h..FFh in upper case
constexpr uint16_t kFileUppercaseTable = 0x01A0;  // 6504h: the same for file names
constexpr uint16_t kTerminatorTable = 0x0230;  // 6505h: the characters that end a file name
constexpr uint16_t kCollatingTable = 0x0250;   // 6506h: a size word, then a sort weight per character
constexpr uint16_t kDbcsTable = 0x0360;        // 6507h: no double-byte lead bytes
constexpr uint16_t kFileTable = 0x0370;        // the first system file table, 5 entries
constexpr uint16_t kDriveParams = 0x04A0;      // the drive parameter blocks, one per mounted drive
constexpr uint16_t kDosDataEnd = 0x0800;

constexpr uint16_t kCountryUsa = 1;
constexpr uint16_t kCodePage = 437;

// A drive parameter block (DOS 4 and later): a block device's geometry as DOS keeps it.
struct __attribute__((packed)) DriveParamBlock {
  uint8_t drive;              // 0 = A
  uint8_t unit;
  uint16_t bytes_per_sector;
  uint8_t cluster_mask;       // sectors per cluster - 1
  uint8_t cluster_shift;      // log2 of sectors per cluster
  uint16_t reserved_sectors;
  uint8_t fats;
  uint16_t root_entries;
  uint16_t first_data_sector;
  uint16_t highest_cluster;   // the number of clusters + 1
  uint16_t fat_sectors;
  uint16_t first_dir_sector;
  FarPtr device;
  uint8_t media;
  uint8_t accessed;           // 0: the disk was accessed, FFh: not yet
  FarPtr next;                // FFFF:FFFF after the last
  uint16_t free_search_start;
  uint16_t free_clusters;     // FFFFh: not known
};
static_assert(sizeof(DriveParamBlock) == 0x21);

// A device driver's header: the chain DOS's devices make, from NUL in the list of lists.
struct __attribute__((packed)) DeviceHeader {
  FarPtr next;                // FFFF:FFFF after the last
  uint16_t attributes;        // bit 15: a character device
  uint16_t strategy;
  uint16_t interrupt;
  char name[8];               // a block device: its number of units, then 7 bytes
};
static_assert(sizeof(DeviceHeader) == 18);

// The list of lists from 00h, as DOS 5 lays it out (the words before it are written apart).
struct __attribute__((packed)) ListOfLists {
  FarPtr first_dpb;
  FarPtr first_file_table;
  FarPtr clock_device;
  FarPtr con_device;
  uint16_t max_sector_bytes;
  FarPtr buffer_info;
  FarPtr current_dirs;        // FFFF:FFFF: this DOS keeps no current directory structures
  FarPtr fcb_table;
  uint16_t protected_fcbs;
  uint8_t block_devices;
  uint8_t last_drive;
  DeviceHeader nul;           // NUL's header itself, first in the device chain
  uint8_t joined_drives;
  uint16_t special_names;
  FarPtr setver_list;
  uint16_t a20_fix;
  uint16_t hma_psp;
  uint16_t buffers;
  uint16_t lookahead_buffers;
  uint8_t boot_drive;         // 1 = A
  uint8_t dword_moves;        // 1: a 386 or later
  uint16_t extended_memory_kb;
};
static_assert(sizeof(ListOfLists) == 0x47);

// A system file table: a header, then its entries.
struct __attribute__((packed)) FileTableHeader {
  FarPtr next;                // FFFF:FFFF after the last
  uint16_t count;
};
struct __attribute__((packed)) FileTableEntry {
  uint16_t handles;           // job file table entries that refer to it
  uint16_t open_mode;
  uint8_t attribute;
  uint16_t device_info;       // as 4400h gives it
  FarPtr driver;              // a device's header, or a file's drive parameter block
  uint16_t first_cluster;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  uint32_t position;
  uint16_t relative_cluster;
  uint32_t dir_sector;
  uint8_t dir_index;
  char name[11];              // as a directory entry spells it
  FarPtr share_previous;
  uint16_t share_machine;
  uint16_t owner;             // the prefix of the program that opened it
  uint16_t share_record;
  uint16_t last_cluster;
  FarPtr ifs_driver;
};
static_assert(sizeof(FileTableEntry) == 0x3B);
constexpr uint16_t kFileTableEntries = 5;
static_assert(kFileTable + sizeof(FileTableHeader) + kFileTableEntries * sizeof(FileTableEntry) <= kDriveParams);
static_assert(kDriveParams + 26 * sizeof(DriveParamBlock) <= kDosDataEnd);

// A drive's geometry, as its boot sector gives it, or as this DOS makes it up for a host
// directory from its free-space figures (one reserved sector, two FATs of 16-bit entries, 512
// root entries).
struct DiskGeometry {
  uint16_t bytes_per_sector = 512;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved_sectors = 1;
  uint8_t fats = 2;
  uint16_t root_entries = 512;
  uint32_t total_sectors = 0;
  uint8_t media = 0xF8;
  uint16_t fat_sectors = 0;
  uint16_t sectors_per_track = 0, heads = 0;
  uint32_t hidden_sectors = 0;
  uint16_t clusters = 0;
  uint16_t free_clusters = 0xFFFF;
  // The extended boot record's serial number, label and file system type, where it has one.
  bool has_serial = false;
  uint32_t serial = 0;
  char label[11] = {};
  char fs_type[8] = {};

  uint16_t first_dir_sector() const { return uint16_t(reserved_sectors + fats * fat_sectors); }
  uint16_t first_data_sector() const {
    return uint16_t(first_dir_sector() + (root_entries * 32 + bytes_per_sector - 1) / bytes_per_sector);
  }
};

// What DOS keeps between calls besides files and memory; a fresh start of the machine resets it.
struct DosState {
  bool break_check = false;   // BREAK: 33h
  bool verify = false;        // VERIFY: 2Eh, 54h
  uint8_t switch_char = '/';  // 37h
  uint16_t code_page = kCodePage;
  DosError last_error = kErrorNone;  // for Get Extended Error (59h)
  FarPtr dta{kDefaultDtaOffset, 0};  // the DTA as Set DTA gave it; its linear address is Machine::dta
  std::vector<uint16_t> loaded;      // prefixes of programs loaded by 4B01h, not yet ended
  uint32_t temp_counter = 0;         // Create Temporary File's names
};

// DOS's data written afresh: the routines, the device headers and the tables.
void install_dos_data(Memory& mem);
// The list of lists brought up to date (the arena's head, the drives, the file table): ES:BX of 52h.
FarPtr list_of_lists(Machine& m);
// The drive parameter blocks brought up to date: the one of a drive (0 = A), or none for a drive
// that is not mounted.
std::optional<FarPtr> drive_param_block(Machine& m, uint8_t drive);
// A mounted drive's geometry: none for a drive that is not mounted. A drive that is not ready
// is not touched: it gives the made-up geometry.
std::optional<DiskGeometry> drive_geometry(Machine& m, uint8_t drive);
// The drive a booted DOS came from (1 = A): the one holding COMMAND.COM, or else C:, or else
// the first mounted one.
uint8_t boot_drive(const Machine& m);
// The DTA as a far pointer: as Set DTA gave it, or a prefix's own (PSP:0080h).
FarPtr dta_address(const Machine& m);
// Character 80h..FFh in upper case, as the country's tables give it (all other characters too).
uint8_t country_upper(uint8_t c);
// The same for file names: this DOS's names keep characters above 127 as they are.
uint8_t file_name_upper(uint8_t c);

}  // namespace dospc
