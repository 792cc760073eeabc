// DOS and BIOS operations over the glove box, shared by both backends. Each function places the
// buffers its call passes in guest memory itself (guest_in, guest_room, guest_out), so that the
// glove box forwards registers and memory and knows no function.
#include "int86.h"
#include "program.h"

namespace {

// The registers of the call under way. Every call fills this one record rather than one on its
// stack: in the DOS build a local is reached through ESP, with an address-size prefix and a SIB
// byte on every field and the stack frame besides, which made each of these functions about twice
// its size. No call runs inside another: a break handler that takes over during a call never
// returns to it.
Regs86 regs;

// The record cleared, with AH and AL set.
Regs86& regs_ah(uint8_t ah, uint8_t al = 0) {
  regs = Regs86{};
  regs.eax = uint32_t(ah) << 8 | al;
  return regs;
}

DosStatus status_of(const Regs86& r) {
  if (r.carry()) return DosStatus{false, r.ax()};
  return DosStatus{true, 0};
}

// INT 21h with the record; answers the carry flag and the error code.
DosStatus dos_call(Regs86& r) {
  int86(0x21, &r);
  return status_of(r);
}

// INT 10h with the record.
void bios_call(Regs86& r) { int86(0x10, &r); }

uint16_t text_size(const char* s) { return uint16_t(length_of(s) + 1); }

// A call that passes one NUL-terminated path in DS:DX.
DosStatus path_call(uint8_t ah, uint8_t al, const char* path, uint16_t cx = 0) {
  Regs86& r = regs_ah(ah, al);
  r.set_ds_dx(guest_in(path, text_size(path)));
  r.set_cx(cx);
  return dos_call(r);
}

}  // namespace

void dos_display_output(uint8_t c) {
  Regs86& r = regs_ah(0x02);
  r.set_dl(c);
  dos_call(r);
}

uint8_t dos_console_input_no_echo() {
  Regs86& r = regs_ah(0x08);
  dos_call(r);
  return r.al();
}

void dos_buffered_input(uint8_t* buf) {
  Regs86& r = regs_ah(0x0A);
  const uint16_t size = uint16_t(buf[0] + 2);
  FarPtr p = guest_in(buf, size);
  r.set_ds_dx(p);
  dos_call(r);
  guest_out(buf, p, size);
}

void dos_select_disk(uint8_t drive) {
  Regs86& r = regs_ah(0x0E);
  r.set_dl(drive);
  dos_call(r);
}

uint8_t dos_current_disk() {
  Regs86& r = regs_ah(0x19);
  dos_call(r);
  return r.al();
}

void dos_set_dta(void* dta) {
  Regs86& r = regs_ah(0x1A);
  r.set_ds_dx(guest_keep(dta, sizeof(Dta)));
  dos_call(r);
}

DosDate dos_get_date() {
  Regs86& r = regs_ah(0x2A);
  dos_call(r);
  return DosDate{r.cx(), r.dh(), r.dl(), r.al()};
}

bool dos_set_date(const DosDate& d) {
  Regs86& r = regs_ah(0x2B);
  r.set_cx(d.year);
  r.set_dh(d.month);
  r.set_dl(d.day);
  dos_call(r);
  return r.al() == 0;
}

bool dos_set_time(const DosTime& t) {
  Regs86& r = regs_ah(0x2D);
  r.set_ch(t.hour);
  r.set_cl(t.minute);
  r.set_dh(t.second);
  r.set_dl(t.hundredths);
  dos_call(r);
  return r.al() == 0;
}

DosTime dos_get_time() {
  Regs86& r = regs_ah(0x2C);
  dos_call(r);
  return DosTime{r.ch(), r.cl(), r.dh(), r.dl()};
}

uint8_t dos_version_minor() {
  Regs86& r = regs_ah(0x30);
  dos_call(r);
  return r.ah();
}

uint8_t dos_version_major() {
  Regs86& r = regs_ah(0x30);
  dos_call(r);
  return r.al();
}

DiskFreeSpace dos_get_disk_free_space(uint8_t drive) {
  Regs86& r = regs_ah(0x36);
  r.set_dl(drive);
  dos_call(r);
  DiskFreeSpace f;
  f.sectors_per_cluster = r.ax();
  f.free_clusters = r.bx();
  f.bytes_per_sector = r.cx();
  f.total_clusters = r.dx();
  return f;
}

DosStatus dos_create_subdirectory(const char* path) { return path_call(0x39, 0, path); }
DosStatus dos_remove_subdirectory(const char* path) { return path_call(0x3A, 0, path); }
DosStatus dos_change_directory(const char* path) { return path_call(0x3B, 0, path); }
DosStatus dos_delete_file(const char* path) { return path_call(0x41, 0, path); }

DosStatus dos_create_file(const char* path, uint16_t attr, uint16_t* handle) {
  Regs86& r = regs_ah(0x3C);
  r.set_ds_dx(guest_in(path, text_size(path)));
  r.set_cx(attr);
  dos_call(r);
  *handle = r.ax();  // on failure, the error code: callers that ignore the outcome use it
  return status_of(r);
}

DosStatus dos_open_file(const char* path, uint8_t mode, uint16_t* handle) {
  Regs86& r = regs_ah(0x3D, mode);
  r.set_ds_dx(guest_in(path, text_size(path)));
  DosStatus s = dos_call(r);
  if (s.ok) *handle = r.ax();
  return s;
}

DosStatus dos_close_file(uint16_t handle) {
  Regs86& r = regs_ah(0x3E);
  r.set_bx(handle);
  return dos_call(r);
}

DosStatus dos_read_file(uint16_t handle, void* buf, uint16_t n, uint16_t* got) {
  Regs86& r = regs_ah(0x3F);
  FarPtr p = guest_room(buf, n);
  r.set_bx(handle);
  r.set_cx(n);
  r.set_ds_dx(p);
  DosStatus s = dos_call(r);
  *got = s.ok ? r.ax() : 0;
  if (s.ok) guest_out(buf, p, *got);
  return s;
}

DosStatus dos_write_file(uint16_t handle, const void* buf, uint16_t n, uint16_t* put) {
  Regs86& r = regs_ah(0x40);
  r.set_bx(handle);
  r.set_cx(n);
  r.set_ds_dx(guest_in(buf, n));
  DosStatus s = dos_call(r);
  *put = s.ok ? r.ax() : 0;
  return s;
}

DosStatus dos_seek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position) {
  Regs86& r = regs_ah(0x42, origin);
  r.set_bx(handle);
  r.set_cx(uint16_t(offset >> 16));
  r.set_dx(uint16_t(offset));
  DosStatus s = dos_call(r);
  if (s.ok && position) *position = uint32_t(r.dx()) << 16 | r.ax();
  return s;
}

DosStatus dos_get_attributes(const char* path, uint16_t* attr) {
  Regs86& r = regs_ah(0x43, 0);
  r.set_ds_dx(guest_in(path, text_size(path)));
  DosStatus s = dos_call(r);
  if (s.ok) *attr = r.cx();
  return s;
}

DosStatus dos_duplicate_handle(uint16_t handle, uint16_t* copy) {
  Regs86& r = regs_ah(0x45);
  r.set_bx(handle);
  DosStatus s = dos_call(r);
  *copy = r.ax();  // on failure, the error code: callers that ignore the outcome use it
  return s;
}

DosStatus dos_force_duplicate_handle(uint16_t source, uint16_t target) {
  Regs86& r = regs_ah(0x46);
  r.set_bx(source);
  r.set_cx(target);
  return dos_call(r);
}

DosStatus dos_get_current_directory(uint8_t drive, char* buf64) {
  Regs86& r = regs_ah(0x47);
  FarPtr p = guest_room(buf64, 64);
  r.set_dl(drive);
  r.set_ds_si(p);
  DosStatus s = dos_call(r);
  if (s.ok) guest_out(buf64, p, 64);
  return s;
}

DosStatus dos_allocate_memory(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
  Regs86& r = regs_ah(0x48);
  r.set_bx(paragraphs);
  DosStatus s = dos_call(r);
  if (s.ok)
    *segment = r.ax();
  else
    *largest = r.bx();
  return s;
}

DosStatus dos_free_memory(uint16_t segment) {
  Regs86& r = regs_ah(0x49);
  r.es = segment;
  return dos_call(r);
}

DosStatus dos_resize_memory(uint16_t segment, uint16_t paragraphs) {
  Regs86& r = regs_ah(0x4A);
  r.es = segment;
  r.set_bx(paragraphs);
  return dos_call(r);
}

// Set while a child runs: the DOS build's break handler then passes Ctrl-C on to DOS's own.
extern "C" volatile uint8_t dos_exec_running;
volatile uint8_t dos_exec_running = 0;

DosStatus dos_exec(const char* path, const ExecArgs& args) {
  Regs86& r = regs_ah(0x4B, 0x00);
  // The tail: its count byte, the characters and the carriage return, within the 128 bytes that
  // DOS reads.
  uint16_t tail_size = uint16_t(*static_cast<const uint8_t*>(args.command_tail) + 2);
  if (tail_size > sizeof(PspCommandTail)) tail_size = sizeof(PspCommandTail);
  ExecParamBlock block;
  block.env_segment = args.env_segment;
  block.command_tail = guest_in(args.command_tail, tail_size);
  block.fcb1 = guest_in(args.fcb1, sizeof(Fcb));
  block.fcb2 = guest_in(args.fcb2, sizeof(Fcb));
  r.set_ds_dx(guest_in(path, text_size(path)));
  r.set_es_bx(guest_in(&block, sizeof block));
  dos_exec_running = 1;
  dos_call(r);
  dos_exec_running = 0;
  return status_of(r);
}

void dos_terminate(uint8_t code) {
  Regs86& r = regs_ah(0x4C, code);
  dos_call(r);
  for (;;) {
  }
}

uint16_t dos_get_return_code() {
  Regs86& r = regs_ah(0x4D);
  dos_call(r);
  return r.ax();
}

// The search fills the DTA; Find Next reads its state from there, too.
DosStatus dos_find_first(const char* pattern, uint16_t attr) {
  DosStatus s = path_call(0x4E, 0, pattern, attr);
  guest_kept_out();
  return s;
}

DosStatus dos_find_next() {
  Regs86& r = regs_ah(0x4F);
  guest_kept_in();
  dos_call(r);
  guest_kept_out();
  return status_of(r);
}

DosStatus dos_rename(const char* from, const char* to) {
  Regs86& r = regs_ah(0x56);
  r.set_ds_dx(guest_in(from, text_size(from)));
  r.set_es_di(guest_in(to, text_size(to)));
  return dos_call(r);
}

DosStatus dos_get_file_time(uint16_t handle, uint16_t* time, uint16_t* date) {
  Regs86& r = regs_ah(0x57, 0);
  r.set_bx(handle);
  DosStatus s = dos_call(r);
  if (s.ok) {
    *time = r.cx();
    *date = r.dx();
  }
  return s;
}

DosStatus dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  Regs86& r = regs_ah(0x57, 1);
  r.set_bx(handle);
  r.set_cx(time);
  r.set_dx(date);
  return dos_call(r);
}

void bios_set_video_mode(uint8_t mode) {
  Regs86& r = regs_ah(0x00, mode);
  bios_call(r);
}

void bios_set_cursor_position(uint8_t page, uint8_t row, uint8_t col) {
  Regs86& r = regs_ah(0x02);
  r.set_bh(page);
  r.set_dh(row);
  r.set_dl(col);
  bios_call(r);
}

void bios_teletype_output(uint8_t c) {
  Regs86& r = regs_ah(0x0E, c);
  bios_call(r);
}

uint8_t bios_get_video_mode() {
  Regs86& r = regs_ah(0x0F);
  bios_call(r);
  return r.al();
}

DosStatus dos_set_attributes(const char* path, uint16_t attr) { return path_call(0x43, 1, path, attr); }

namespace {

// A call with AX, BX and DX in registers and nothing in memory; the registers come back in the
// record.
DosStatus register_call(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Regs86& r = regs_ah(uint8_t(ax >> 8), uint8_t(ax));
  r.ebx = bx;
  r.edx = dx;
  return dos_call(r);
}

}  // namespace

// A DOS without a function returns AL = 0 and changes nothing else, carry included: where a
// function has no failure of its own, a register it always sets goes in holding what it never
// gives back, and coming back so it tells that DOS does not have the function.
DosStatus missing_function() { return DosStatus{false, kErrorInvalidFunction}; }

DosStatus dos_get_break(bool* on) {
  DosStatus s = register_call(0x3300, 0, 0x00FF);  // DL: 0 or 1 from DOS
  if (s.ok && uint8_t(regs.edx) == 0xFF) return missing_function();
  if (s.ok) *on = uint8_t(regs.edx) != 0;
  return s;
}

DosStatus dos_set_break(bool on) { return register_call(0x3301, 0, on); }

DosStatus dos_get_verify(bool* on) {
  DosStatus s = register_call(0x5400);
  if (s.ok) *on = uint8_t(regs.eax) != 0;
  return s;
}

DosStatus dos_set_verify(bool on) { return register_call(uint16_t(0x2E00 | on)); }

DosStatus dos_device_info(uint16_t handle, uint16_t* info) {
  DosStatus s = register_call(0x4400, handle, 0xFFFF);  // DX: never all bits from DOS
  if (s.ok && uint16_t(regs.edx) == 0xFFFF) return missing_function();
  if (s.ok) *info = uint16_t(regs.edx);
  return s;
}

DosStatus dos_truename(const char* path, char* buf128) {
  Regs86& r = regs_ah(0x60);
  FarPtr in = guest_in(path, text_size(path));
  buf128[0] = 0;
  FarPtr out = guest_in(buf128, 128);
  r.ds = in.segment;
  r.esi = in.offset;
  r.es = out.segment;
  r.edi = out.offset;
  DosStatus s = dos_call(r);
  if (s.ok) guest_out(buf128, out, 128);
  if (s.ok && buf128[0] == 0) return missing_function();  // DOS writes a whole path
  return s;
}

DosStatus dos_get_code_page(uint16_t* active, uint16_t* system) {
  DosStatus s = register_call(0x6601);
  if (s.ok && uint16_t(regs.ebx) == 0) return missing_function();  // BX: no code page 0
  if (s.ok) {
    *active = uint16_t(regs.ebx);
    *system = uint16_t(regs.edx);
  }
  return s;
}

DosStatus dos_set_code_page(uint16_t page) { return register_call(0x6602, page); }

DosStatus dos_get_alloc_strategy(uint16_t* strategy) {
  DosStatus s = register_call(0x5800);
  if (s.ok) *strategy = uint16_t(regs.eax);
  return s;
}

DosStatus dos_set_alloc_strategy(uint16_t strategy) { return register_call(0x5801, strategy); }

DosStatus dos_get_umb_link(bool* linked) {
  DosStatus s = register_call(0x5802);
  if (s.ok) *linked = uint8_t(regs.eax) != 0;
  return s;
}

DosStatus dos_set_umb_link(bool linked) { return register_call(0x5803, linked); }

bool dos_input_ready() {
  Regs86& r = regs_ah(0x0B);
  dos_call(r);
  return uint8_t(r.eax) == 0xFF;
}
