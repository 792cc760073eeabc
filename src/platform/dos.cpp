// DOS and BIOS operations over the glove box, shared by both backends. Each function places the
// buffers its call passes in guest memory itself (guest_in, guest_room, guest_out), so that the
// glove box forwards registers and memory and knows no function.
#include "int86.h"
#include "program.h"

namespace {

// Load and Execute Program's parameter block.
struct ExecParamBlock {
  uint16_t env_segment;
  FarPtr command_tail;
  FarPtr fcb1;
  FarPtr fcb2;
};
static_assert(sizeof(ExecParamBlock) == 14);

// The bytes of the DTA that Find First and Find Next use.
constexpr uint16_t kDtaSize = 43;

Regs86 regs_ah(uint8_t ah, uint8_t al = 0) {
  Regs86 r = {};
  r.eax = uint32_t(ah) << 8 | al;
  return r;
}

DosStatus status_of(const Regs86& r) {
  if (r.flags & kCarryFlag) return DosStatus{false, uint16_t(r.eax)};
  return DosStatus{true, 0};
}

uint16_t text_size(const char* s) { return uint16_t(length_of(s) + 1); }

// A call that passes one NUL-terminated path in DS:DX.
DosStatus path_call(uint8_t ah, uint8_t al, const char* path, uint16_t cx = 0) {
  Regs86 r = regs_ah(ah, al);
  FarPtr p = guest_in(path, text_size(path));
  r.ds = p.segment;
  r.edx = p.offset;
  r.ecx = cx;
  int86(0x21, &r);
  return status_of(r);
}

}  // namespace

void dos_display_output(uint8_t c) {
  Regs86 r = regs_ah(0x02);
  r.edx = c;
  int86(0x21, &r);
}

uint8_t dos_console_input_no_echo() {
  Regs86 r = regs_ah(0x08);
  int86(0x21, &r);
  return uint8_t(r.eax);
}

void dos_buffered_input(uint8_t* buf) {
  Regs86 r = regs_ah(0x0A);
  const uint16_t size = uint16_t(buf[0] + 2);
  FarPtr p = guest_in(buf, size);
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
  guest_out(buf, p, size);
}

void dos_select_disk(uint8_t drive) {
  Regs86 r = regs_ah(0x0E);
  r.edx = drive;
  int86(0x21, &r);
}

uint8_t dos_current_disk() {
  Regs86 r = regs_ah(0x19);
  int86(0x21, &r);
  return uint8_t(r.eax);
}

void dos_set_dta(void* dta) {
  Regs86 r = regs_ah(0x1A);
  FarPtr p = guest_keep(dta, kDtaSize);
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
}

DosDate dos_get_date() {
  Regs86 r = regs_ah(0x2A);
  int86(0x21, &r);
  return DosDate{uint16_t(r.ecx), uint8_t(r.edx >> 8), uint8_t(r.edx), uint8_t(r.eax)};
}

bool dos_set_date(const DosDate& d) {
  Regs86 r = regs_ah(0x2B);
  r.ecx = d.year;
  r.edx = uint32_t(d.month) << 8 | d.day;
  int86(0x21, &r);
  return uint8_t(r.eax) == 0;
}

bool dos_set_time(const DosTime& t) {
  Regs86 r = regs_ah(0x2D);
  r.ecx = uint32_t(t.hour) << 8 | t.minute;
  r.edx = uint32_t(t.second) << 8 | t.hundredths;
  int86(0x21, &r);
  return uint8_t(r.eax) == 0;
}

DosTime dos_get_time() {
  Regs86 r = regs_ah(0x2C);
  int86(0x21, &r);
  return DosTime{uint8_t(r.ecx >> 8), uint8_t(r.ecx), uint8_t(r.edx >> 8), uint8_t(r.edx)};
}

uint8_t dos_version_minor() {
  Regs86 r = regs_ah(0x30);
  int86(0x21, &r);
  return uint8_t(r.eax >> 8);
}

uint8_t dos_version_major() {
  Regs86 r = regs_ah(0x30);
  int86(0x21, &r);
  return uint8_t(r.eax);
}

DiskFreeSpace dos_get_disk_free_space(uint8_t drive) {
  Regs86 r = regs_ah(0x36);
  r.edx = drive;
  int86(0x21, &r);
  DiskFreeSpace f;
  f.sectors_per_cluster = uint16_t(r.eax);
  f.free_clusters = uint16_t(r.ebx);
  f.bytes_per_sector = uint16_t(r.ecx);
  f.total_clusters = uint16_t(r.edx);
  return f;
}

DosStatus dos_create_subdirectory(const char* path) { return path_call(0x39, 0, path); }
DosStatus dos_remove_subdirectory(const char* path) { return path_call(0x3A, 0, path); }
DosStatus dos_change_directory(const char* path) { return path_call(0x3B, 0, path); }
DosStatus dos_delete_file(const char* path) { return path_call(0x41, 0, path); }

DosStatus dos_create_file(const char* path, uint16_t attr, uint16_t* handle) {
  Regs86 r = regs_ah(0x3C);
  FarPtr p = guest_in(path, text_size(path));
  r.ds = p.segment;
  r.edx = p.offset;
  r.ecx = attr;
  int86(0x21, &r);
  *handle = uint16_t(r.eax);  // on failure, the error code: callers that ignore the outcome use it
  return status_of(r);
}

DosStatus dos_open_file(const char* path, uint8_t mode, uint16_t* handle) {
  Regs86 r = regs_ah(0x3D, mode);
  FarPtr p = guest_in(path, text_size(path));
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok) *handle = uint16_t(r.eax);
  return s;
}

DosStatus dos_close_file(uint16_t handle) {
  Regs86 r = regs_ah(0x3E);
  r.ebx = handle;
  int86(0x21, &r);
  return status_of(r);
}

DosStatus dos_read_file(uint16_t handle, void* buf, uint16_t n, uint16_t* got) {
  Regs86 r = regs_ah(0x3F);
  FarPtr p = guest_room(buf, n);
  r.ebx = handle;
  r.ecx = n;
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  *got = s.ok ? uint16_t(r.eax) : 0;
  if (s.ok) guest_out(buf, p, *got);
  return s;
}

DosStatus dos_write_file(uint16_t handle, const void* buf, uint16_t n, uint16_t* put) {
  Regs86 r = regs_ah(0x40);
  FarPtr p = guest_in(buf, n);
  r.ebx = handle;
  r.ecx = n;
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  *put = s.ok ? uint16_t(r.eax) : 0;
  return s;
}

DosStatus dos_seek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position) {
  Regs86 r = regs_ah(0x42, origin);
  r.ebx = handle;
  r.ecx = offset >> 16;
  r.edx = offset & 0xFFFF;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok && position) *position = (r.edx & 0xFFFF) << 16 | (r.eax & 0xFFFF);
  return s;
}

DosStatus dos_get_attributes(const char* path, uint16_t* attr) {
  Regs86 r = regs_ah(0x43, 0);
  FarPtr p = guest_in(path, text_size(path));
  r.ds = p.segment;
  r.edx = p.offset;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok) *attr = uint16_t(r.ecx);
  return s;
}

DosStatus dos_duplicate_handle(uint16_t handle, uint16_t* copy) {
  Regs86 r = regs_ah(0x45);
  r.ebx = handle;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  *copy = uint16_t(r.eax);  // on failure, the error code: callers that ignore the outcome use it
  return s;
}

DosStatus dos_force_duplicate_handle(uint16_t source, uint16_t target) {
  Regs86 r = regs_ah(0x46);
  r.ebx = source;
  r.ecx = target;
  int86(0x21, &r);
  return status_of(r);
}

DosStatus dos_get_current_directory(uint8_t drive, char* buf64) {
  Regs86 r = regs_ah(0x47);
  FarPtr p = guest_room(buf64, 64);
  r.edx = drive;
  r.ds = p.segment;
  r.esi = p.offset;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok) guest_out(buf64, p, 64);
  return s;
}

DosStatus dos_allocate_memory(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
  Regs86 r = regs_ah(0x48);
  r.ebx = paragraphs;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok)
    *segment = uint16_t(r.eax);
  else
    *largest = uint16_t(r.ebx);
  return s;
}

DosStatus dos_free_memory(uint16_t segment) {
  Regs86 r = regs_ah(0x49);
  r.es = segment;
  int86(0x21, &r);
  return status_of(r);
}

DosStatus dos_resize_memory(uint16_t segment, uint16_t paragraphs) {
  Regs86 r = regs_ah(0x4A);
  r.es = segment;
  r.ebx = paragraphs;
  int86(0x21, &r);
  return status_of(r);
}

// Set while a child runs: the DOS build's break handler then passes Ctrl-C on to DOS's own.
extern "C" volatile uint8_t dos_exec_running;
volatile uint8_t dos_exec_running = 0;

DosStatus dos_exec(const char* path, const ExecArgs& args) {
  Regs86 r = regs_ah(0x4B, 0x00);
  // The tail: its count byte, the characters and the carriage return, within the 128 bytes that
  // DOS reads.
  uint16_t tail_size = uint16_t(*static_cast<const uint8_t*>(args.command_tail) + 2);
  if (tail_size > 128) tail_size = 128;
  ExecParamBlock block;
  block.env_segment = args.env_segment;
  block.command_tail = guest_in(args.command_tail, tail_size);
  block.fcb1 = guest_in(args.fcb1, sizeof(Fcb));
  block.fcb2 = guest_in(args.fcb2, sizeof(Fcb));
  FarPtr p = guest_in(path, text_size(path));
  FarPtr b = guest_in(&block, sizeof block);
  r.ds = p.segment;
  r.edx = p.offset;
  r.es = b.segment;
  r.ebx = b.offset;
  dos_exec_running = 1;
  int86(0x21, &r);
  dos_exec_running = 0;
  return status_of(r);
}

void dos_terminate(uint8_t code) {
  Regs86 r = regs_ah(0x4C, code);
  int86(0x21, &r);
  for (;;) {
  }
}

uint16_t dos_get_return_code() {
  Regs86 r = regs_ah(0x4D);
  int86(0x21, &r);
  return uint16_t(r.eax);
}

// The search fills the DTA; Find Next reads its state from there, too.
DosStatus dos_find_first(const char* pattern, uint16_t attr) {
  DosStatus s = path_call(0x4E, 0, pattern, attr);
  guest_kept_out();
  return s;
}

DosStatus dos_find_next() {
  Regs86 r = regs_ah(0x4F);
  guest_kept_in();
  int86(0x21, &r);
  guest_kept_out();
  return status_of(r);
}

DosStatus dos_rename(const char* from, const char* to) {
  Regs86 r = regs_ah(0x56);
  FarPtr a = guest_in(from, text_size(from));
  FarPtr b = guest_in(to, text_size(to));
  r.ds = a.segment;
  r.edx = a.offset;
  r.es = b.segment;
  r.edi = b.offset;
  int86(0x21, &r);
  return status_of(r);
}

DosStatus dos_get_file_time(uint16_t handle, uint16_t* time, uint16_t* date) {
  Regs86 r = regs_ah(0x57, 0);
  r.ebx = handle;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok) {
    *time = uint16_t(r.ecx);
    *date = uint16_t(r.edx);
  }
  return s;
}

DosStatus dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  Regs86 r = regs_ah(0x57, 1);
  r.ebx = handle;
  r.ecx = time;
  r.edx = date;
  int86(0x21, &r);
  return status_of(r);
}

void bios_set_video_mode(uint8_t mode) {
  Regs86 r = regs_ah(0x00, mode);
  int86(0x10, &r);
}

void bios_set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
  Regs86 r = regs_ah(0x02);
  r.ebx = uint32_t(page) << 8;
  r.edx = uint32_t(row) << 8 | col;
  int86(0x10, &r);
}

void bios_teletype_output(uint8_t c) {
  Regs86 r = regs_ah(0x0E, c);
  int86(0x10, &r);
}

uint8_t bios_get_video_mode() {
  Regs86 r = regs_ah(0x0F);
  int86(0x10, &r);
  return uint8_t(r.eax);
}

DosStatus dos_set_attributes(const char* path, uint16_t attr) { return path_call(0x43, 1, path, attr); }

namespace {

// A call with AX, BX and DX in registers and nothing in memory; the registers come back in r.
DosStatus register_call(uint16_t ax, uint16_t bx, uint16_t dx, Regs86& r) {
  r = regs_ah(uint8_t(ax >> 8), uint8_t(ax));
  r.ebx = bx;
  r.edx = dx;
  int86(0x21, &r);
  return status_of(r);
}

DosStatus register_call(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Regs86 r;
  return register_call(ax, bx, dx, r);
}

}  // namespace

// 33h and 54h have no failure of their own; a DOS without them answers with the carry flag.
DosStatus dos_get_break(bool* on) {
  Regs86 r;
  DosStatus s = register_call(0x3300, 0, 0, r);
  if (s.ok) *on = uint8_t(r.edx) != 0;
  return s;
}

DosStatus dos_set_break(bool on) { return register_call(0x3301, 0, on); }

DosStatus dos_get_verify(bool* on) {
  Regs86 r;
  DosStatus s = register_call(0x5400, 0, 0, r);
  if (s.ok) *on = uint8_t(r.eax) != 0;
  return s;
}

DosStatus dos_set_verify(bool on) { return register_call(uint16_t(0x2E00 | on)); }

DosStatus dos_device_info(uint16_t handle, uint16_t* info) {
  Regs86 r;
  DosStatus s = register_call(0x4400, handle, 0, r);
  if (s.ok) *info = uint16_t(r.edx);
  return s;
}

DosStatus dos_truename(const char* path, char* buf128) {
  Regs86 r = regs_ah(0x60);
  FarPtr in = guest_in(path, text_size(path));
  FarPtr out = guest_room(buf128, 128);
  r.ds = in.segment;
  r.esi = in.offset;
  r.es = out.segment;
  r.edi = out.offset;
  int86(0x21, &r);
  DosStatus s = status_of(r);
  if (s.ok) guest_out(buf128, out, 128);
  return s;
}

DosStatus dos_get_code_page(uint16_t* active, uint16_t* system) {
  Regs86 r;
  DosStatus s = register_call(0x6601, 0, 0, r);
  if (s.ok) {
    *active = uint16_t(r.ebx);
    *system = uint16_t(r.edx);
  }
  return s;
}

DosStatus dos_set_code_page(uint16_t page) { return register_call(0x6602, page); }

DosStatus dos_get_alloc_strategy(uint16_t* strategy) {
  Regs86 r;
  DosStatus s = register_call(0x5800, 0, 0, r);
  if (s.ok) *strategy = uint16_t(r.eax);
  return s;
}

DosStatus dos_set_alloc_strategy(uint16_t strategy) { return register_call(0x5801, strategy); }

DosStatus dos_get_umb_link(bool* linked) {
  Regs86 r;
  DosStatus s = register_call(0x5802, 0, 0, r);
  if (s.ok) *linked = uint8_t(r.eax) != 0;
  return s;
}

DosStatus dos_set_umb_link(bool linked) { return register_call(0x5803, linked); }

bool dos_input_ready() {
  Regs86 r = regs_ah(0x0B);
  int86(0x21, &r);
  return uint8_t(r.eax) == 0xFF;
}
