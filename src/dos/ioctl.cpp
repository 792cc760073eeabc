// IOCTL (44h): what a handle stands for (a device or a file, and the device's kind), its input
// and output status, binary mode for devices, whether a drive is removable or remote, the
// logical drive map, and the generic block device requests a label tool makes (the media ID).
//
// A host directory is a drive of the host's, not a disk: DOS sees it as a network drive would
// be seen (remote), so that tools that work on a disk's sectors leave it alone. A disk image is a
// local disk, removable on A: and B:.
#include <cstring>

#include "dos/dos_data.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

// Device information bits (4400h).
constexpr uint16_t kInfoStdin = 0x0001, kInfoStdout = 0x0002, kInfoNul = 0x0004, kInfoClock = 0x0008,
                   kInfoSpecial = 0x0010, kInfoBinary = 0x0020, kInfoNotEof = 0x0040, kInfoDevice = 0x0080;
constexpr uint16_t kInfoNotWritten = 0x0040, kInfoRemoteFile = 0x8000;
// The high byte of a device's information is its driver's attribute word's.
constexpr uint16_t kCharDevice = 0x8000, kPrinterAttributes = 0xA000;
// 4409h: bit 12 of the attributes DOS gives marks a remote drive.
constexpr uint16_t kRemoteDrive = 0x1000, kLocalBlockDevice = 0x0842;

}  // namespace

bool FileSystem::removable(uint8_t drive) const { return drive < 2; }

bool FileSystem::remote(uint8_t drive) const {
  const DriveConfig* cfg = config_of(drive);
  return cfg && cfg->image.empty();
}

uint16_t FileSystem::device_info(const OpenFile& f) const {
  if (f.device == Device::File) {
    uint16_t info = uint16_t(f.drive & 0x3F);
    if (!f.written) info |= kInfoNotWritten;
    if (remote(f.drive)) info |= kInfoRemoteFile;
    return info;
  }
  uint16_t info = kInfoDevice | kInfoNotEof | kCharDevice;
  switch (f.device) {
    case Device::Con: info |= kInfoStdin | kInfoStdout | kInfoSpecial; break;
    case Device::Clock: info |= kInfoClock; break;
    default:
      // The serial and parallel ports stand in as bit buckets, but say what they are.
      if (f.name == "PRN" || f.name.compare(0, 3, "LPT") == 0) info |= kPrinterAttributes;
      else if (f.name != "AUX" && f.name.compare(0, 3, "COM") != 0) info |= kInfoNul;
      break;
  }
  if (f.raw) info |= kInfoBinary;
  return info;
}

namespace {

// The open file or device of the handle in BX, or nullptr.
OpenFile* handle_of(Machine& m, Call& c) {
  c.number("handle", c.r.bx());
  return m.fs.file_of(c.r.bx());
}

DosResult<> get_device_info(Machine& m, Call& c) {  // 4400h
  OpenFile* f = handle_of(m, c);
  if (!f) return kErrorInvalidHandle;
  const uint16_t info = m.fs.device_info(*f);
  c.r.set_dx(info);
  c.r.set_ax(info);  // DOS leaves AX with the word too
  c.number("info", info);
  return {};
}

DosResult<> set_device_info(Machine& m, Call& c) {  // 4401h
  OpenFile* f = handle_of(m, c);
  if (!f) return kErrorInvalidHandle;
  if (f->device == Device::File) return kErrorInvalidFunction;
  if (c.r.dh() != 0) return kErrorInvalidData;
  f->raw = c.r.dl() & kInfoBinary;
  return {};
}

// 4406h: FFh while input can be read, 00h at the end of a file, or when a device has nothing.
DosResult<> input_status(Machine& m, Call& c) {
  OpenFile* f = handle_of(m, c);
  if (!f) return kErrorInvalidHandle;
  bool ready = false;
  if (f->device == Device::File) {
    uint32_t size = 0;
    ready = f->file->size(size) && f->position < size;
  } else {
    ready = f->device == Device::Con ? m.console.key_ready() : f->device == Device::Clock;
  }
  c.r.set_al(ready ? 0xFF : 0x00);
  return {};
}

DosResult<> output_status(Machine& m, Call& c) {  // 4407h: every handle takes output
  if (!handle_of(m, c)) return kErrorInvalidHandle;
  c.r.set_al(0xFF);
  return {};
}

// The drive of BL as the drive calls number it (0 the current one).
DosResult<uint8_t> drive_of(Machine& m, Call& c) {
  c.number("drive", c.r.bl());
  const std::optional<uint8_t> d = m.fs.numbered_drive(c.r.bl());
  if (!d) return kErrorInvalidDrive;
  return *d;
}

DosResult<> removable_media(Machine& m, Call& c) {  // 4408h: AX 0 removable, 1 fixed
  DosResult<uint8_t> d = drive_of(m, c);
  if (!d) return d.error();
  if (m.fs.remote(*d)) return kErrorInvalidFunction;  // a network drive has no media to ask about
  c.r.set_ax(m.fs.removable(*d) ? 0 : 1);
  return {};
}

DosResult<> drive_remote(Machine& m, Call& c) {  // 4409h
  DosResult<uint8_t> d = drive_of(m, c);
  if (!d) return d.error();
  c.r.set_dx(m.fs.remote(*d) ? kRemoteDrive : kLocalBlockDevice);
  return {};
}

DosResult<> handle_remote(Machine& m, Call& c) {  // 440Ah: DX bit 15 for a remote file
  OpenFile* f = handle_of(m, c);
  if (!f) return kErrorInvalidHandle;
  c.r.set_dx(m.fs.device_info(*f));
  return {};
}

DosResult<> sharing_retry(Machine&, Call&) { return {}; }  // 440Bh: nothing is shared here

// 440Dh, the generic block device request: CH the category (08h, a disk), CL the request, DS:DX
// its parameter block. Get Media ID (66h) reads the disk's boot record; what would write to a
// disk's sectors (set media ID, format, write track) is refused, as a driver that cannot does.
struct __attribute__((packed)) MediaId {
  uint16_t info_level;  // 0
  uint32_t serial;
  char label[11];
  char fs_type[8];
};
static_assert(sizeof(MediaId) == 25);

struct __attribute__((packed)) DeviceParams {
  uint8_t special;
  uint8_t device_type;     // 7: a 1.44 MB drive, 5: a fixed disk
  uint16_t attributes;     // bit 0: not removable
  uint16_t cylinders;
  uint8_t media_type;
  // The BIOS parameter block.
  uint16_t bytes_per_sector;
  uint8_t sectors_per_cluster;
  uint16_t reserved_sectors;
  uint8_t fats;
  uint16_t root_entries;
  uint16_t total_sectors;
  uint8_t media;
  uint16_t fat_sectors;
  uint16_t sectors_per_track;
  uint16_t heads;
  uint32_t hidden_sectors;
  uint32_t large_sectors;
  uint8_t reserved[6];
};
static_assert(sizeof(DeviceParams) == 0x26);

DosResult<> generic_block_request(Machine& m, Call& c) {  // 440Dh
  DosResult<uint8_t> d = drive_of(m, c);
  if (!d) return d.error();
  c.number("request", c.r.cx());
  if (m.fs.remote(*d)) return kErrorInvalidFunction;
  if (c.r.ch() != 0x08) return kErrorInvalidFunction;
  if (DosResult<> ready = m.fs.ready(*d); !ready) return ready;
  const std::optional<DiskGeometry> g = drive_geometry(m, *d);
  if (!g) return kErrorInvalidDrive;
  switch (c.r.cl()) {
    case 0x66: {  // get media ID
      if (!g->has_serial) return kErrorInvalidFunction;
      MediaId id{};
      id.serial = g->serial;
      std::memcpy(id.label, g->label, sizeof id.label);
      std::memcpy(id.fs_type, g->fs_type, sizeof id.fs_type);
      m.mem.put(c.r.ds_dx(), id);
      return {};
    }
    case 0x60: {  // get device parameters
      DeviceParams p = m.mem.get<DeviceParams>(c.r.ds_dx());
      const bool removable = m.fs.removable(*d);
      p.device_type = removable ? 7 : 5;
      p.attributes = removable ? 0 : 1;
      p.cylinders = uint16_t(g->heads && g->sectors_per_track ? g->total_sectors / (g->heads * g->sectors_per_track) : 0);
      p.media_type = 0;
      p.bytes_per_sector = g->bytes_per_sector;
      p.sectors_per_cluster = g->sectors_per_cluster;
      p.reserved_sectors = g->reserved_sectors;
      p.fats = g->fats;
      p.root_entries = g->root_entries;
      p.total_sectors = g->total_sectors < 0x10000 ? uint16_t(g->total_sectors) : 0;
      p.media = g->media;
      p.fat_sectors = g->fat_sectors;
      p.sectors_per_track = g->sectors_per_track;
      p.heads = g->heads;
      p.hidden_sectors = g->hidden_sectors;
      p.large_sectors = g->total_sectors < 0x10000 ? 0 : g->total_sectors;
      m.mem.put(c.r.ds_dx(), p);
      return {};
    }
    case 0x46:  // set media ID
    case 0x40:  // set device parameters
    case 0x41:  // write track
    case 0x42:  // format track
      return m.fs.write_protected(*d) ? kErrorWriteProtected : kErrorInvalidFunction;
    default: return kErrorInvalidFunction;
  }
}

// 440Eh, 440Fh: one drive letter per disk here, so the map has nothing to say (AL = 0).
DosResult<> logical_drive_map(Machine& m, Call& c) {
  DosResult<uint8_t> d = drive_of(m, c);
  if (!d) return d.error();
  c.r.set_al(0);
  return {};
}

DosResult<> ioctl(Machine& m, Call& c) {  // 44h
  switch (c.r.al()) {
    case 0x00: return get_device_info(m, c);
    case 0x01: return set_device_info(m, c);
    case 0x02:
    case 0x03:  // a character device's control strings: no driver here takes them
      return handle_of(m, c) ? kErrorInvalidFunction : kErrorInvalidHandle;
    case 0x06: return input_status(m, c);
    case 0x07: return output_status(m, c);
    case 0x08: return removable_media(m, c);
    case 0x09: return drive_remote(m, c);
    case 0x0A: return handle_remote(m, c);
    case 0x0B: return sharing_retry(m, c);
    case 0x0D: return generic_block_request(m, c);
    case 0x0E:
    case 0x0F: return logical_drive_map(m, c);
    // A block device's control strings (04h, 05h), the generic character device request (0Ch)
    // and the queries of DOS 5's (10h, 11h): no driver here takes them.
    default: return kErrorInvalidFunction;
  }
}

}  // namespace

void register_ioctl_services(ServiceTable& t) { t.dos(0x44, ioctl, {.subfunction = true, .since = 2}); }

}  // namespace dospc
