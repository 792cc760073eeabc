// DOS's data segment: its routines, device headers and country tables as a fresh start writes
// them, and the parts that follow the machine (the list of lists, the drive parameter blocks,
// the first system file table), brought up to date when a program asks where they are.
#include "dos/dos_data.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dos/machine.h"

namespace dospc {
namespace {

constexpr FarPtr kNone{0xFFFF, 0xFFFF};

FarPtr at(uint16_t offset) { return FarPtr{offset, kDosDataSegment}; }
uint32_t address(uint16_t offset) { return linear(kDosDataSegment, offset); }

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

// A program's prefix calls here far at its offset 05h with the function in CL, from a near call
// to 05h of its own: the far return address is dropped for the near one under it, and the call
// made as INT 21h with AH = CL. Functions above 24h were never CP/M's: AL = 0.
const uint8_t kCpmCode[] = {
    0x55,              // push bp
    0x89, 0xE5,        // mov bp, sp
    0x50,              // push ax
    0x8B, 0x46, 0x06,  // mov ax, [bp+6]   the near return address
    0x89, 0x46, 0x02,  // mov [bp+2], ax   over the far call's offset (0Ah)
    0x58,              // pop ax
    0x5D,              // pop bp
    0x80, 0xF9, 0x24,  // cmp cl, 24h
    0x76, 0x05,        // jbe call
    0xB0, 0x00,        // mov al, 0
    0xCA, 0x02, 0x00,  // retf 2
    0x88, 0xCC,        // call: mov ah, cl
    0xCD, 0x21,        // int 21h
    0xCA, 0x02, 0x00,  // retf 2           to the caller's segment, past the near return
};
static_assert(sizeof kCpmCode <= kCaseMapEntry - kCpmEntry);

// The country information's case map: AL from 80h up through the uppercase table.
constexpr uint16_t kUpperFrom80 = uint16_t(kUppercaseTable + 2 - 0x80);
const uint8_t kCaseMapCode[] = {
    0x3C, 0x80,                                             // cmp al, 80h
    0x72, 0x07,                                             // jb done
    0x53,                                                   // push bx
    0xBB, uint8_t(kUpperFrom80), uint8_t(kUpperFrom80 >> 8),  // mov bx, table - 80h
    0x2E, 0xD7,                                             // cs xlatb
    0x5B,                                                   // pop bx
    0xCB,                                                   // done: retf
};
static_assert(kCaseMapEntry + sizeof kCaseMapCode <= kTerminateEntry);

// Code page 437's letters above 127 with their upper case: a letter whose capital the code page
// has gets it, the others their unaccented capital; and the unaccented letter each sorts as.
struct HighLetter {
  uint8_t c, upper, sorts_as;
};
constexpr HighLetter kHighLetters[] = {
    {0x80, 0x80, 'C'}, {0x81, 0x9A, 'U'}, {0x82, 0x90, 'E'}, {0x83, 'A', 'A'},  {0x84, 0x8E, 'A'},
    {0x85, 'A', 'A'},  {0x86, 0x8F, 'A'}, {0x87, 0x80, 'C'}, {0x88, 'E', 'E'},  {0x89, 'E', 'E'},
    {0x8A, 'E', 'E'},  {0x8B, 'I', 'I'},  {0x8C, 'I', 'I'},  {0x8D, 'I', 'I'},  {0x8E, 0x8E, 'A'},
    {0x8F, 0x8F, 'A'}, {0x90, 0x90, 'E'}, {0x91, 0x92, 'A'}, {0x92, 0x92, 'A'}, {0x93, 'O', 'O'},
    {0x94, 0x99, 'O'}, {0x95, 'O', 'O'},  {0x96, 'U', 'U'},  {0x97, 'U', 'U'},  {0x98, 'Y', 'Y'},
    {0x99, 0x99, 'O'}, {0x9A, 0x9A, 'U'}, {0xA0, 'A', 'A'},  {0xA1, 'I', 'I'},  {0xA2, 'O', 'O'},
    {0xA3, 'U', 'U'},  {0xA4, 0xA5, 'N'}, {0xA5, 0xA5, 'N'},
};

const HighLetter* high_letter(uint8_t c) {
  for (const HighLetter& h : kHighLetters)
    if (h.c == c) return &h;
  return nullptr;
}

uint8_t sort_weight(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  const HighLetter* h = high_letter(c);
  return h ? h->sorts_as : c;
}

// The characters that end a file name besides the control characters and the space.
const char kNameTerminators[] = ".\"/\\[]:|<>+=;,";

void write_tables(Memory& mem) {
  auto table128 = [&](uint16_t offset, uint8_t (*upper)(uint8_t)) {
    mem.wr16(address(offset), 0x80);
    for (int c = 0x80; c <= 0xFF; ++c) mem.wr8(address(uint16_t(offset + 2 + c - 0x80)), upper(uint8_t(c)));
  };
  table128(kUppercaseTable, country_upper);
  table128(kFileUppercaseTable, file_name_upper);

  // Permissible 00h-FFh, excluded 00h-20h, then the characters refused.
  const uint8_t n = uint8_t(sizeof kNameTerminators - 1);
  const uint8_t head[] = {0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02, n};
  mem.wr16(address(kTerminatorTable), uint16_t(sizeof head + n));
  mem.write(address(kTerminatorTable + 2), head, sizeof head);
  mem.write(address(uint16_t(kTerminatorTable + 2 + sizeof head)), kNameTerminators, n);

  mem.wr16(address(kCollatingTable), 0x100);
  for (int c = 0; c <= 0xFF; ++c) mem.wr8(address(uint16_t(kCollatingTable + 2 + c)), sort_weight(uint8_t(c)));

  mem.wr16(address(kDbcsTable), 0);  // no lead-byte ranges
  mem.wr16(address(kDbcsTable + 2), 0);
}

DeviceHeader device(FarPtr next, uint16_t attributes, const char* name) {
  DeviceHeader h{};
  h.next = next;
  h.attributes = attributes;
  h.strategy = h.interrupt = kDeviceEntry;
  std::memset(h.name, ' ', sizeof h.name);
  std::memcpy(h.name, name, std::min(std::strlen(name), sizeof h.name));
  return h;
}

// The drive parameter blocks of the mounted drives, in the order of their letters, each pointing
// at the next: where each drive's block is.
std::array<std::optional<FarPtr>, 26> write_drive_params(Machine& m) {
  std::array<std::optional<FarPtr>, 26> where;
  uint16_t offset = kDriveParams;
  uint32_t previous_next = 0;  // where the block before keeps its next pointer
  uint8_t unit = 0;
  for (uint8_t d = 0; d < 26; ++d) {
    std::optional<DiskGeometry> g = drive_geometry(m, d);
    if (!g) continue;
    DriveParamBlock p{};
    p.drive = d;
    p.unit = unit++;
    p.bytes_per_sector = g->bytes_per_sector;
    p.cluster_mask = uint8_t(g->sectors_per_cluster - 1);
    while ((1u << p.cluster_shift) < g->sectors_per_cluster) ++p.cluster_shift;
    p.reserved_sectors = g->reserved_sectors;
    p.fats = g->fats;
    p.root_entries = g->root_entries;
    p.first_data_sector = g->first_data_sector();
    p.highest_cluster = uint16_t(g->clusters + 1);
    p.fat_sectors = g->fat_sectors;
    p.first_dir_sector = g->first_dir_sector();
    p.device = at(kBlockHeader);
    p.media = g->media;
    p.accessed = 0;
    p.next = kNone;
    p.free_search_start = 2;
    p.free_clusters = g->free_clusters;
    m.mem.put(address(offset), p);
    if (previous_next) m.mem.put(previous_next, at(offset));
    previous_next = address(uint16_t(offset + offsetof(DriveParamBlock, next)));
    where[d] = at(offset);
    offset = uint16_t(offset + sizeof p);
  }
  DeviceHeader block = m.mem.get<DeviceHeader>(address(kBlockHeader));
  block.name[0] = char(unit);  // the block device's units: one per drive
  m.mem.put(address(kBlockHeader), block);
  return where;
}

// The first system file table: its entries as the machine's table holds them now.
void write_file_table(Machine& m, const std::array<std::optional<FarPtr>, 26>& dpbs) {
  FileTableHeader h{};
  h.next = kNone;
  h.count = kFileTableEntries;
  m.mem.put(address(kFileTable), h);
  const std::vector<OpenFile>& files = m.fs.open_files();
  for (uint16_t i = 0; i < kFileTableEntries; ++i) {
    FileTableEntry e{};
    std::memset(e.name, ' ', sizeof e.name);
    if (i < files.size() && files[i].device != Device::Free) {
      const OpenFile& f = files[i];
      e.handles = f.refs;
      e.open_mode = f.mode;
      e.device_info = m.fs.device_info(f);
      const size_t cut = f.name.find_last_of("\\:");
      const std::string last = cut == std::string::npos ? f.name : f.name.substr(cut + 1);
      const std::string spelled = f.device == Device::File ? fcb_name(last) : last;
      std::memcpy(e.name, spelled.data(), std::min(spelled.size(), sizeof e.name));
      if (f.device == Device::File && f.file) {
        uint32_t size = 0;
        uint16_t time = 0, date = 0;
        (void)f.file->size(size);
        (void)f.file->times(time, date);
        e.size = size;
        e.time = time;
        e.date = date;
        e.position = f.position;
        if (f.drive < 26 && dpbs[f.drive]) e.driver = *dpbs[f.drive];
      } else {
        e.driver = at(f.device == Device::Con ? kConHeader : f.device == Device::Clock ? kClockHeader : uint16_t(kListOfLists + offsetof(ListOfLists, nul)));
      }
    }
    m.mem.put(address(uint16_t(kFileTable + sizeof h + i * sizeof e)), e);
  }
}

}  // namespace

uint8_t boot_drive(const Machine& m) {
  for (const auto& [letter, d] : m.config.drives)
    if (d.system) return uint8_t(letter - 'A' + 1);
  if (m.config.drives.count('C')) return 3;
  return m.config.drives.empty() ? 3 : uint8_t(m.config.drives.begin()->first - 'A' + 1);
}

uint8_t country_upper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  const HighLetter* h = high_letter(c);
  return h ? h->upper : c;
}

uint8_t file_name_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

void install_dos_data(Memory& mem) {
  mem.fill(address(0), 0, kDosDataEnd);
  mem.write(address(kCpmEntry), kCpmCode, sizeof kCpmCode);
  mem.write(address(kCaseMapEntry), kCaseMapCode, sizeof kCaseMapCode);
  const uint8_t terminate[] = {0xCD, 0x20};  // INT 20h
  mem.write(address(kTerminateEntry), terminate, sizeof terminate);
  mem.wr8(address(kDeviceEntry), 0xCB);  // RETF

  mem.put(address(kConHeader), device(at(kClockHeader), 0x8013, "CON"));
  mem.put(address(kClockHeader), device(at(kBlockHeader), 0x8008, "CLOCK$"));
  mem.put(address(kBlockHeader), device(kNone, 0x0842, ""));
  write_tables(mem);

  ListOfLists l{};
  l.first_dpb = kNone;
  l.first_file_table = at(kFileTable);
  l.clock_device = at(kClockHeader);
  l.con_device = at(kConHeader);
  l.max_sector_bytes = 512;
  l.buffer_info = kNone;
  l.current_dirs = kNone;
  l.fcb_table = kNone;
  l.nul = device(at(kConHeader), 0x8004, "NUL");
  l.setver_list = kNone;
  l.buffers = 15;
  l.dword_moves = 1;
  mem.put(address(kListOfLists), l);
  mem.wr16(address(kListOfLists - 0x0C), 3);  // sharing retries
  mem.wr16(address(kListOfLists - 0x0A), 1);  // and their delay
}

std::optional<DiskGeometry> drive_geometry(Machine& m, uint8_t drive) {
  Drive* d = m.fs.drive(drive);
  if (!d) return std::nullopt;
  DiskGeometry g;
  uint8_t boot[512];
  if (!m.fs.not_ready(drive) && d->boot_sector(boot)) {
    g.bytes_per_sector = le16(boot + 11);
    g.sectors_per_cluster = boot[13];
    g.reserved_sectors = le16(boot + 14);
    g.fats = boot[16];
    g.root_entries = le16(boot + 17);
    g.total_sectors = le16(boot + 19) ? le16(boot + 19) : le32(boot + 32);
    g.media = boot[21];
    g.fat_sectors = le16(boot + 22);
    g.sectors_per_track = le16(boot + 24);
    g.heads = le16(boot + 26);
    g.hidden_sectors = le32(boot + 28);
    // The image was checked when it was mounted; its host file may have changed since.
    if (g.bytes_per_sector == 0) g.bytes_per_sector = 512;
    if (g.sectors_per_cluster == 0) g.sectors_per_cluster = 1;
    const uint32_t data = g.first_data_sector();
    g.clusters = uint16_t(g.sectors_per_cluster && g.total_sectors > data ? (g.total_sectors - data) / g.sectors_per_cluster : 0);
    if (boot[38] == 0x29) {
      g.has_serial = true;
      g.serial = le32(boot + 39);
      std::memcpy(g.label, boot + 43, sizeof g.label);
      std::memcpy(g.fs_type, boot + 54, sizeof g.fs_type);
    }
  } else if (std::optional<DiskSpace> s = m.fs.disk_space(uint8_t(drive + 1))) {
    g.bytes_per_sector = s->bytes_per_sector ? s->bytes_per_sector : 512;
    g.sectors_per_cluster = uint8_t(s->sectors_per_cluster ? s->sectors_per_cluster : 1);
    g.clusters = s->total_clusters;
    g.fat_sectors = uint16_t((uint32_t(g.clusters + 2) * 2 + g.bytes_per_sector - 1) / g.bytes_per_sector);
    g.total_sectors = g.first_data_sector() + uint32_t(g.clusters) * g.sectors_per_cluster;
  }
  if (std::optional<DiskSpace> s = m.fs.disk_space(uint8_t(drive + 1)); s && !m.fs.not_ready(drive))
    g.free_clusters = s->free_clusters;
  return g;
}

std::optional<FarPtr> drive_param_block(Machine& m, uint8_t drive) {
  if (drive >= 26) return std::nullopt;
  return write_drive_params(m)[drive];
}

FarPtr list_of_lists(Machine& m) {
  ListOfLists l = m.mem.get<ListOfLists>(address(kListOfLists));
  const std::array<std::optional<FarPtr>, 26> dpbs = write_drive_params(m);
  const uint8_t units = uint8_t(m.mem.get<DeviceHeader>(address(kBlockHeader)).name[0]);
  l.first_dpb = units ? at(kDriveParams) : kNone;
  l.block_devices = units;
  l.last_drive = m.fs.drive_count();
  l.boot_drive = boot_drive(m);
  m.mem.put(address(kListOfLists), l);
  m.mem.wr16(address(kListOfLists - 2), Arena::kFirstMcb);
  write_file_table(m, dpbs);
  return at(kListOfLists);
}

}  // namespace dospc
