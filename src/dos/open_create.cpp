// The handle services of DOS 3 and later: Create Temporary File (5Ah), Create New File (5Bh),
// Extended Open/Create (6Ch), Set Handle Count (67h) and Commit File (68h, 6Ah). Each create
// takes its handle before it touches the disk (FileSystem::create).
#include <algorithm>
#include <cstdio>

#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {
namespace {

constexpr size_t kMaxPathText = 127;
constexpr uint16_t kInternalHandles = sizeof(Psp::jft);

DosResult<> report_handle(Call& c, DosResult<uint16_t> handle) {
  if (!handle) return handle.error();
  c.r.set_ax(*handle);
  c.number("handle", *handle);
  return {};
}

DosResult<> create_new_file(Machine& m, Call& c) {  // 5Bh: fails with file exists
  c.number("attr", c.r.cx());
  DosResult<DosPath> p = ready_path(m, c, c.r.ds_dx());
  if (!p) return p.error();
  return report_handle(c, m.fs.create(*p, c.r.cx(), 2, false));
}

// 5Ah: DS:DX a directory's path (a backslash at its end, room for 13 more bytes), CX the
// attributes; a file of a name no file there has is created, and its name added to the path.
DosResult<> create_temp_file(Machine& m, Call& c) {
  c.number("attr", c.r.cx());
  const uint32_t at = c.r.ds_dx();
  std::string dir = m.mem.read_text(at, kMaxPathText);
  c.text("path", dir);
  const std::string sep = dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':' ? "" : "\\";
  if (dir.size() + sep.size() + 8 > kMaxPathText) return kErrorPathNotFound;
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    // Eight hex digits, from a counter that starts from the clock.
    if (m.dos.temp_counter == 0) {
      const DateTime t = m.clock.now();
      m.dos.temp_counter = uint32_t(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths) | 1;
    }
    char name[9];
    std::snprintf(name, sizeof name, "%08X", unsigned(m.dos.temp_counter++));
    const std::string path = dir + sep + name;
    DosResult<DosPath> p = m.fs.parse(path);
    if (!p) return p.error();
    if (attempt == 0) {
      if (DosResult<> ready = m.fs.ready(p->drive); !ready) return ready;
    }
    DosResult<uint16_t> handle = m.fs.create(*p, c.r.cx(), 2, false);
    if (!handle && handle.error() == kErrorFileExists) continue;
    if (!handle) return handle.error();
    m.mem.write(at, path.data(), path.size());
    m.mem.wr8(at + uint32_t(path.size()), 0);
    c.text("name", path);
    return report_handle(c, handle);
  }
  return kErrorAccessDenied;
}

// 6Ch: BX the open mode, CX the attributes of a new file, DX what to do when the file exists
// (low nibble: 0 fail, 1 open, 2 replace) and when it does not (high nibble: 0 fail, 1 create),
// DS:SI the name. CX tells what was done: 1 opened, 2 created, 3 replaced.
DosResult<> extended_open(Machine& m, Call& c) {
  if (c.r.al() != 0) return kErrorInvalidFunction;
  const uint8_t mode = uint8_t(c.r.bx());
  const uint8_t exists = c.r.dl() & 0x0F, missing = c.r.dl() >> 4;
  c.number("mode", c.r.bx());
  c.number("action", c.r.dx());
  if ((mode & 7) > 2) return kErrorInvalidAccessCode;
  if (exists > 2 || missing > 1 || c.r.dh() != 0) return kErrorInvalidFunction;
  const uint16_t attr = c.r.cx();
  DosResult<DosPath> p = ready_path(m, c, linear(c.r.ds, c.r.si()));
  if (!p) return p.error();
  DosResult<uint16_t> opened = m.fs.open(*p, mode);
  if (!opened && opened.error() != kErrorFileNotFound) return opened.error();
  if (!opened) {
    if (missing == 0) return kErrorFileNotFound;
    DosResult<uint16_t> made = m.fs.create(*p, attr, mode, false);
    if (made) c.r.set_cx(2);
    return report_handle(c, made);
  }
  if (exists == 1) {
    c.r.set_cx(1);
    return report_handle(c, opened);
  }
  (void)m.fs.close(*opened);
  if (exists == 0) return kErrorFileExists;
  DosResult<uint16_t> replaced = m.fs.create(*p, attr, mode, true);
  if (replaced) c.r.set_cx(3);
  return report_handle(c, replaced);
}

// 67h: BX handles. Above 20 the job file table moves to a block of the program's own, the open
// handles with it; back to 20 or fewer it returns into the prefix. A table that would lose an
// open handle is not changed (too many open files).
DosResult<> set_handle_count(Machine& m, Call& c) {
  const uint16_t want = c.r.bx();
  c.number("handles", want);
  const uint16_t psp = m.current().psp;
  Psp prefix = m.mem.get<Psp>(linear(psp, 0));
  const uint32_t table = linear(prefix.jft_address.segment, prefix.jft_address.offset);
  const uint16_t size = prefix.jft_size;
  const uint32_t internal = linear(psp, offsetof(Psp, jft));
  const uint16_t keep = std::max(want, kInternalHandles);
  for (uint16_t h = keep; h < size; ++h)
    if (m.mem.rd8(table + h) != 0xFF) return kErrorTooManyOpenFiles;
  std::vector<uint8_t> handles(size);
  m.mem.read(table, handles.data(), size);
  const bool own_block = table != internal;
  const FarPtr old = prefix.jft_address;
  if (want <= kInternalHandles) {
    if (!own_block) return {};
    handles.resize(kInternalHandles, 0xFF);
    m.mem.write(internal, handles.data(), kInternalHandles);
    prefix.jft_size = kInternalHandles;
    prefix.jft_address = FarPtr{offsetof(Psp, jft), psp};
  } else {
    DosResult<uint16_t> block = m.arena.allocate(uint16_t((want + 15) / 16), psp);
    if (!block) return kErrorInsufficientMemory;
    handles.resize(want, 0xFF);
    m.mem.write(linear(*block, 0), handles.data(), want);
    prefix.jft_size = want;
    prefix.jft_address = FarPtr{0, *block};
  }
  m.mem.put(linear(psp, 0), prefix);
  if (own_block && old.offset == 0) (void)m.arena.release(old.segment);  // the block an earlier call made
  return {};
}

// 68h, 6Ah: every write has reached the drive, and the file's directory entry holds its size.
DosResult<> commit_file(Machine& m, Call& c) {
  c.number("handle", c.r.bx());
  OpenFile* f = m.fs.file_of(c.r.bx());
  if (!f) return kErrorInvalidHandle;
  if (f->file) f->file->commit();
  return {};
}

}  // namespace

void register_open_create_services(ServiceTable& t) {
  t.dos(0x5A, create_temp_file, {.since = 3});
  t.dos(0x5B, create_new_file, {.since = 3});
  t.dos(0x67, set_handle_count, {.since = 3});
  t.dos(0x68, commit_file, {.since = 3});
  t.dos(0x6A, commit_file, {.since = 4});
  t.dos(0x6C, extended_open, {.subfunction = true, .since = 4});
}

}  // namespace dospc
