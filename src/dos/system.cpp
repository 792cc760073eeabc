// DOS's settings and its tables: the break flag (with BREAK ON the dispatcher takes a Ctrl-C at
// any call, see checks_break) and the verify flag, the switch character, the country's
// conventions and tables, the code page, the allocation strategy, the last error in detail, the
// list of lists and the drives' parameter blocks and allocation figures; and DOS's idle
// interrupt (INT 28h).
#include <algorithm>
#include <cstring>

#include "dos/dos_data.h"
#include "dos/machine.h"
#include "platform/dos_errors.h"

namespace dospc {
namespace {

constexpr uint8_t kUnknownSubfunction = 0xFF;  // AL for a subfunction these calls lack

FarPtr at(uint16_t offset) { return FarPtr{offset, kDosDataSegment}; }

// --- drives ---

// The parameter block of a drive as the drive calls number it (0 the current one); AL = FFh for
// a drive that is not there or not ready.
DosResult<FarPtr> dpb_of(Machine& m, Call& c, uint8_t number) {
  c.number("drive", number);
  const std::optional<uint8_t> d = m.fs.numbered_drive(number);
  const std::optional<FarPtr> dpb = d ? drive_param_block(m, *d) : std::nullopt;
  DosResult<> ready = dpb ? m.fs.ready(*d) : DosResult<>{kErrorInvalidDrive};
  if (!ready) {
    c.r.set_al(0xFF);
    return ready.error();
  }
  return *dpb;
}

// 1Bh and 1Ch: the allocation figures of a drive, and DS:BX at its media byte.
DosResult<> allocation_info(Machine& m, Call& c, uint8_t number) {
  DosResult<FarPtr> dpb = dpb_of(m, c, number);
  if (!dpb) return dpb.error();
  const DriveParamBlock p = m.mem.get<DriveParamBlock>(linear(dpb->segment, dpb->offset));
  c.r.set_al(uint8_t(p.cluster_mask + 1));
  c.r.set_cx(p.bytes_per_sector);
  c.r.set_dx(uint16_t(p.highest_cluster - 1));
  c.r.ds = dpb->segment;
  c.r.set_bx(uint16_t(dpb->offset + offsetof(DriveParamBlock, media)));
  return {};
}

DosResult<> default_allocation_info(Machine& m, Call& c) { return allocation_info(m, c, 0); }  // 1Bh
DosResult<> drive_allocation_info(Machine& m, Call& c) { return allocation_info(m, c, c.r.dl()); }  // 1Ch

// 1Fh and 32h: DS:BX at a drive's parameter block, AL = 0.
DosResult<> param_block(Machine& m, Call& c, uint8_t number) {
  DosResult<FarPtr> dpb = dpb_of(m, c, number);
  if (!dpb) return dpb.error();
  c.r.set_al(0);
  c.r.ds = dpb->segment;
  c.r.set_bx(dpb->offset);
  return {};
}

DosResult<> default_param_block(Machine& m, Call& c) { return param_block(m, c, 0); }       // 1Fh
DosResult<> drive_param_block_of(Machine& m, Call& c) { return param_block(m, c, c.r.dl()); }  // 32h

DosResult<> list_of_lists_service(Machine& m, Call& c) {  // 52h
  const FarPtr l = list_of_lists(m);
  c.r.es = l.segment;
  c.r.set_bx(l.offset);
  return {};
}

// --- flags ---

DosResult<> set_verify(Machine& m, Call& c) {  // 2Eh: AL 0 or 1
  c.number("verify", c.r.al());
  m.dos.verify = c.r.al() & 1;
  return {};
}

DosResult<> get_verify(Machine& m, Call& c) {  // 54h
  c.r.set_al(m.dos.verify ? 1 : 0);
  return {};
}

// 33h: the break flag (00h get, 01h set, 02h get and set), the boot drive (05h), the true version (06h).
DosResult<> break_and_version(Machine& m, Call& c) {
  switch (c.r.al()) {
    case 0x00: c.r.set_dl(m.dos.break_check ? 1 : 0); break;
    case 0x01: m.dos.break_check = c.r.dl() & 1; break;
    case 0x02: {
      const bool was = m.dos.break_check;
      m.dos.break_check = c.r.dl() & 1;
      c.r.set_dl(was ? 1 : 0);
      break;
    }
    case 0x05:
      if (m.dos_major() < 4) {
        c.r.set_al(kUnknownSubfunction);
        break;
      }
      c.r.set_dl(boot_drive(m));
      break;
    case 0x06:
      if (m.dos_major() < 5) {
        c.r.set_al(kUnknownSubfunction);
        break;
      }
      c.r.set_bl(m.config.dos_major);
      c.r.set_bh(m.config.dos_minor);
      c.r.set_dl(0);  // revision 0
      c.r.set_dh(0);  // neither in ROM nor in the HMA
      break;
    default: c.r.set_al(kUnknownSubfunction); break;
  }
  return {};
}

// 37h: the switch character (00h get, 01h set); the device prefix setting of DOS 2 (02h, 03h) is
// always off (DL = FFh: devices need no "\DEV\").
DosResult<> switch_char(Machine& m, Call& c) {
  switch (c.r.al()) {
    case 0x00:
      c.r.set_dl(m.dos.switch_char);
      c.r.set_al(0);
      break;
    case 0x01:
      m.dos.switch_char = c.r.dl();
      c.r.set_al(0);
      break;
    case 0x02:
      c.r.set_dl(0xFF);
      c.r.set_al(0);
      break;
    case 0x03: c.r.set_al(0); break;
    default: c.r.set_al(kUnknownSubfunction); break;
  }
  return {};
}

// --- the country ---

CountryInfo usa() {
  CountryInfo i{};
  i.date_format = 0;
  std::memcpy(i.currency, "$", 2);
  std::memcpy(i.thousands, ",", 2);
  std::memcpy(i.decimal, ".", 2);
  std::memcpy(i.date_separator, "-", 2);
  std::memcpy(i.time_separator, ":", 2);
  i.currency_format = 0;
  i.currency_digits = 2;
  i.time_format = 0;  // a 12-hour clock
  i.case_map = at(kCaseMapEntry);
  std::memcpy(i.list_separator, ",", 2);
  return i;
}

// 38h: the country's conventions into DS:DX (AL 0 the current country, AL FFh with the code in
// BX, else AL itself), BX the country code; DX = FFFFh sets the country instead. Only the United
// States is known here.
DosResult<> country_info(Machine& m, Call& c) {
  const uint16_t asked = c.r.al() == 0xFF ? c.r.bx() : c.r.al() == 0 ? kCountryUsa : c.r.al();
  c.number("country", asked);
  if (asked != kCountryUsa) return kErrorFileNotFound;  // no country information for it
  if (c.r.dx() == 0xFFFF) return {};                  // setting the country it already is
  m.mem.put(c.r.ds_dx(), usa());
  c.r.set_bx(kCountryUsa);
  return {};
}

// 65h: extended country information into ES:DI (at most CX bytes), the tables by pointer, and
// the capitalizations (20h-22h, A0h-A2h) and the yes/no check (23h).
DosResult<> extended_country_info(Machine& m, Call& c) {
  const uint8_t fn = c.r.al();
  const bool names = fn >= 0xA0;
  uint8_t (*upper)(uint8_t) = names ? file_name_upper : country_upper;
  switch (fn) {
    case 0x20:
    case 0xA0: c.r.set_dl(upper(c.r.dl())); return {};
    case 0x21:
    case 0xA1:
      for (uint16_t i = 0; i < c.r.cx(); ++i) {
        const uint32_t a = linear(c.r.ds, uint16_t(c.r.dx() + i));
        m.mem.wr8(a, upper(m.mem.rd8(a)));
      }
      return {};
    case 0x22:
    case 0xA2:
      for (uint16_t i = 0; i < 0xFFFF; ++i) {
        const uint32_t a = linear(c.r.ds, uint16_t(c.r.dx() + i));
        const uint8_t ch = m.mem.rd8(a);
        if (ch == 0) break;
        m.mem.wr8(a, upper(ch));
      }
      return {};
    case 0x23: {
      const uint8_t ch = country_upper(c.r.dl());
      c.r.set_ax(ch == 'Y' ? 1 : ch == 'N' ? 0 : 2);
      return {};
    }
    default: break;
  }
  if ((c.r.bx() != 0xFFFF && c.r.bx() != m.dos.code_page) || (c.r.dx() != 0xFFFF && c.r.dx() != kCountryUsa))
    return kErrorFileNotFound;
  if (c.r.cx() < 5) return kErrorInvalidFunction;
  std::vector<uint8_t> out;
  auto pointer = [&](uint16_t table) {
    out = {fn, uint8_t(table), uint8_t(table >> 8), uint8_t(kDosDataSegment), uint8_t(kDosDataSegment >> 8)};
  };
  switch (fn) {
    case 0x01: {
      const CountryInfo info = usa();
      const uint16_t size = uint16_t(4 + sizeof info);
      out = {fn, uint8_t(size), uint8_t(size >> 8), uint8_t(kCountryUsa), uint8_t(kCountryUsa >> 8),
             uint8_t(m.dos.code_page), uint8_t(m.dos.code_page >> 8)};
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&info);
      out.insert(out.end(), b, b + sizeof info);
      break;
    }
    case 0x02: pointer(kUppercaseTable); break;
    case 0x04: pointer(kFileUppercaseTable); break;
    case 0x05: pointer(kTerminatorTable); break;
    case 0x06: pointer(kCollatingTable); break;
    case 0x07: pointer(kDbcsTable); break;
    default: return kErrorInvalidFunction;
  }
  const uint16_t n = uint16_t(std::min<size_t>(out.size(), c.r.cx()));
  m.mem.write(linear(c.r.es, c.r.di()), out.data(), n);
  c.r.set_cx(n);
  return {};
}

// 66h: the global code page (01h get, 02h set); only the one the machine has can be set.
DosResult<> code_page(Machine& m, Call& c) {
  switch (c.r.al()) {
    case 0x01:
      c.r.set_bx(m.dos.code_page);
      c.r.set_dx(kCodePage);
      return {};
    case 0x02:
      c.number("page", c.r.bx());
      if (c.r.bx() != kCodePage) return kErrorFileNotFound;  // no country file prepares another
      m.dos.code_page = c.r.bx();
      return {};
    default: return kErrorInvalidFunction;
  }
}

// --- memory ---

// 58h: the allocation strategy (00h get, 01h set) and the upper memory link (02h get, 03h set).
// This PC has no upper memory blocks: they are never linked, and linking them fails.
DosResult<> allocation_strategy(Machine& m, Call& c) {
  switch (c.r.al()) {
    case 0x00: c.r.set_ax(m.arena.strategy()); return {};
    case 0x01: {
      const uint16_t s = c.r.bx();
      c.number("strategy", s);
      if ((s & 0xFF3F) > 2 || (s & 0xC0) == 0xC0) return kErrorInvalidFunction;
      m.arena.set_strategy(s);
      return {};
    }
    case 0x02:
      if (m.dos_major() < 5) return kErrorInvalidFunction;
      c.r.set_al(0);
      return {};
    case 0x03: return kErrorInvalidFunction;
    default: return kErrorInvalidFunction;
  }
}

// --- errors ---

// 59h: the last error's code, class (BH), suggested action (BL) and where it happened (CH).
struct ErrorDetail {
  uint8_t code, error_class, action, locus;
};
constexpr uint8_t kOutOfResource = 1, kTemporary = 2, kAuthorization = 3, kApplication = 7, kNotFound = 8,
                  kBadFormat = 9, kMedia = 0x0B, kExists = 0x0C, kUnknown = 0x0D;
constexpr uint8_t kReenter = 3, kAbort = 4, kAbortNow = 5, kRetryAfterUser = 7;
constexpr uint8_t kLocusUnknown = 1, kLocusDisk = 2, kLocusMemory = 5;
constexpr ErrorDetail kErrorDetails[] = {
    {kErrorInvalidFunction, kApplication, kAbort, kLocusUnknown},
    {kErrorFileNotFound, kNotFound, kReenter, kLocusDisk},
    {kErrorPathNotFound, kNotFound, kReenter, kLocusDisk},
    {kErrorTooManyOpenFiles, kOutOfResource, kAbort, kLocusUnknown},
    {kErrorAccessDenied, kAuthorization, kReenter, kLocusDisk},
    {kErrorInvalidHandle, kApplication, kAbort, kLocusUnknown},
    {kErrorMemoryBlocksDestroyed, kApplication, kAbortNow, kLocusMemory},
    {kErrorInsufficientMemory, kOutOfResource, kAbort, kLocusMemory},
    {kErrorInvalidMemoryBlock, kApplication, kAbort, kLocusMemory},
    {kErrorInvalidEnvironment, kApplication, kAbort, kLocusMemory},
    {kErrorInvalidFormat, kBadFormat, kReenter, kLocusUnknown},
    {kErrorInvalidAccessCode, kApplication, kAbort, kLocusUnknown},
    {kErrorInvalidData, kBadFormat, kAbort, kLocusUnknown},
    {kErrorInvalidDrive, kNotFound, kReenter, kLocusDisk},
    {kErrorRemoveCurrentDirectory, kAuthorization, kReenter, kLocusDisk},
    {kErrorNotSameDevice, kUnknown, kReenter, kLocusDisk},
    {kErrorNoMoreFiles, kNotFound, kReenter, kLocusDisk},
    {kErrorWriteProtected, kMedia, kRetryAfterUser, kLocusDisk},
    {kErrorDriveNotReady, kTemporary, kRetryAfterUser, kLocusDisk},
    {kErrorFileExists, kExists, kReenter, kLocusDisk},
    {kErrorFailOnInt24, kUnknown, kAbort, kLocusUnknown},
};

DosResult<> extended_error(Machine& m, Call& c) {  // 59h
  const DosError e = m.dos.last_error;
  ErrorDetail d{uint8_t(e), kUnknown, kAbort, kLocusUnknown};
  for (const ErrorDetail& x : kErrorDetails)
    if (x.code == e) d = x;
  c.r.set_ax(e);
  c.r.set_bh(e == kErrorNone ? 0 : d.error_class);
  c.r.set_bl(e == kErrorNone ? 0 : d.action);
  c.r.set_ch(e == kErrorNone ? 0 : d.locus);
  c.number("code", e);
  return {};
}

DosResult<> dos_idle(Machine&, Call&) { return {}; }  // INT 28h: nothing waits for DOS's idle time

}  // namespace

bool checks_break(uint8_t function) {
  if (function <= 0x0C) return false;  // console input and output check as they go
  switch (function) {
    case 0x33:  // the break flag itself
    case 0x50:
    case 0x51:
    case 0x62:  // the current prefix
    case 0x64: return false;
    default: return true;
  }
}

void register_system_services(ServiceTable& t) {
  t.dos(0x1B, default_allocation_info, {.carry = false});
  t.dos(0x1C, drive_allocation_info, {.carry = false});
  t.dos(0x1F, default_param_block, {.carry = false});
  t.dos(0x2E, set_verify, {.carry = false});
  t.dos(0x32, drive_param_block_of, {.carry = false, .since = 2});
  t.dos(0x33, break_and_version, {.carry = false, .subfunction = true, .since = 2});
  t.dos(0x37, switch_char, {.carry = false, .subfunction = true, .since = 2});
  t.dos(0x38, country_info, {.since = 2});
  t.dos(0x52, list_of_lists_service, {.carry = false, .since = 2});
  t.dos(0x54, get_verify, {.carry = false, .since = 2});
  t.dos(0x58, allocation_strategy, {.subfunction = true, .since = 3});
  t.dos(0x59, extended_error, {.carry = false, .since = 3});
  t.dos(0x65, extended_country_info, {.subfunction = true, .since = 3});
  t.dos(0x66, code_page, {.subfunction = true, .since = 3});
  t.interrupt(0x28, dos_idle);
}

}  // namespace dospc
