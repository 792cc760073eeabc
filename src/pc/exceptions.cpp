/*
 * Decides whether the instruction at CS:IP would raise a given exception, by decoding it and
 * working out its outcome without executing it. decode() reads past the prefixes to the opcode and
 * leaves its cursor there; the check for that exception then reads the ModRM byte, displacement
 * and operands through the same cursor, so these reads must follow the encoding's order.
 * may_raise() stops at the opcode, while raises_now() goes on to operand values and CR0. Guest
 * memory and registers are only read.
 */
#include "pc/exceptions.h"

namespace dospc {
namespace {

constexpr uint32_t kCr0Pe = 1u << 0, kCr0Mp = 1u << 1, kCr0Em = 1u << 2, kCr0Ts = 1u << 3, kCr0Ne = 1u << 5;
constexpr uint32_t kCr0Pg = 1u << 31;
// Bit 7 of the FPU status word: an unmasked FPU exception is pending.
constexpr uint16_t kFpuErrorSummary = 1u << 7;

enum Segment { kEs, kCs, kSs, kDs, kFs, kGs, kNone };

// An instruction's prefixes and opcode, read from CS:IP.
struct Instruction {
  // References, not copies: the Regs and Memory given to decode() must outlive the Instruction.
  const Memory& mem;
  const Regs& r;
  // The read cursor, moved on by next(). Being 16 bits wide it wraps from FFFF to 0 within the
  // code segment.
  uint16_t ip;
  Segment segment = kNone;
  bool op32 = false, addr32 = false;
  uint8_t opcode = 0;

  uint8_t next() { return mem.rd8(linear(r.cs, ip++)); }
  uint16_t next16() {
    // The low byte is read in a statement of its own because C++ does not fix which side of | is
    // evaluated first, and each next() moves the cursor.
    uint16_t lo = next();
    return uint16_t(lo | next() << 8);
  }
  uint32_t next32() {
    uint32_t lo = next16();
    return lo | uint32_t(next16()) << 16;
  }
};

Instruction decode(const Regs& r, const Memory& mem) {
  Instruction in{mem, r, uint16_t(r.eip), kNone, false, false, 0};
  // Prefixes may come in any order, and the last segment override wins. If all 14 bytes are
  // prefixes the opcode stays 0, which none of the checks below matches.
  for (int i = 0; i < 14; ++i) {  // an instruction is at most 15 bytes
    const uint8_t b = in.next();
    switch (b) {
      case 0x26: in.segment = kEs; continue;
      case 0x2E: in.segment = kCs; continue;
      case 0x36: in.segment = kSs; continue;
      case 0x3E: in.segment = kDs; continue;
      case 0x64: in.segment = kFs; continue;
      case 0x65: in.segment = kGs; continue;
      case 0x66: in.op32 = true; continue;
      case 0x67: in.addr32 = true; continue;
      case 0xF0:
      case 0xF2:
      case 0xF3: continue;
      default: in.opcode = b; return in;
    }
  }
  return in;
}

uint32_t gpr32(const Regs& r, uint8_t n) {  // in the encoding's order: AX CX DX BX SP BP SI DI
  const uint32_t regs[] = {r.eax, r.ecx, r.edx, r.ebx, r.esp, r.ebp, r.esi, r.edi};
  return regs[n & 7];
}
// Byte registers 0 to 3 are AL CL DL BL, and 4 to 7 are AH CH DH BH: n = 5 takes ECX and shifts it
// by 8, giving CH.
uint8_t gpr8(const Regs& r, uint8_t n) { return n < 4 ? uint8_t(gpr32(r, n)) : uint8_t(gpr32(r, n - 4) >> 8); }

uint16_t segment_value(const Regs& r, Segment s) {
  switch (s) {
    case kEs: return r.es;
    case kCs: return r.cs;
    case kSs: return r.ss;
    case kFs: return r.fs;
    case kGs: return r.gs;
    default: return r.ds;
  }
}

// The ModRM operand: a register number (reg true) or a linear address in memory.
struct Operand {
  bool reg = false;
  uint8_t index = 0;
  uint32_t address = 0;
};

// Reads any SIB byte and displacement that follow the ModRM byte, so it may be called only once
// per instruction, with the cursor just past that byte.
Operand modrm_operand(Instruction& in, uint8_t modrm) {
  const uint8_t mod = modrm >> 6, rm = modrm & 7;
  const Regs& r = in.r;
  if (mod == 3) return Operand{true, rm, 0};
  Segment fallback = kDs;
  uint32_t offset = 0;
  if (!in.addr32) {
    static const uint8_t base_of[] = {3, 3, 5, 5, 6, 7, 5, 3};   // BX BX BP BP SI DI BP BX
    static const int8_t index_of[] = {6, 7, 6, 7, -1, -1, -1, -1};  // SI DI SI DI
    // This encoding has no base register: a bare 16-bit displacement takes the place of [BP], and
    // DS stays the default segment.
    if (mod == 0 && rm == 6) {
      offset = in.next16();
    } else {
      offset = gpr32(r, base_of[rm]) & 0xFFFF;
      if (index_of[rm] >= 0) offset += gpr32(r, uint8_t(index_of[rm])) & 0xFFFF;
      if (rm == 2 || rm == 3 || rm == 6) fallback = kSs;
      if (mod == 1) offset += uint32_t(int32_t(int8_t(in.next())));
      if (mod == 2) offset += in.next16();
    }
    // A 16-bit offset wraps within its segment: BP = FFF0, SI = 20 and a displacement of -10 (all
    // hex) sum to 10000, so the operand is at SS:0000.
    offset &= 0xFFFF;
  } else {
    if (rm == 4) {
      const uint8_t sib = in.next(), scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
      // With mod 0, base 5 means a 32-bit displacement and no base; with mod 1 or 2 it is EBP,
      // which makes SS the default segment.
      if (base == 5 && mod == 0) {
        offset = in.next32();
      } else {
        offset = gpr32(r, base);
        if (base == 4 || base == 5) fallback = kSs;
      }
      // Index 4 means no index, as ESP cannot be one.
      if (index != 4) offset += gpr32(r, index) << scale;
    } else if (mod == 0 && rm == 5) {
      offset = in.next32();
    } else {
      offset = gpr32(r, rm);
      if (rm == 5) fallback = kSs;
    }
    if (mod == 1) offset += uint32_t(int32_t(int8_t(in.next())));
    if (mod == 2) offset += in.next32();
  }
  const Segment s = in.segment != kNone ? in.segment : fallback;
  return Operand{false, 0, (uint32_t(segment_value(r, s)) << 4) + offset};
}

// The value comes back zero-extended; callers that need a signed one cast it to the operand's
// width.
uint32_t read_operand(const Instruction& in, const Operand& o, int bytes) {
  if (o.reg) return bytes == 1 ? gpr8(in.r, o.index) : bytes == 2 ? gpr32(in.r, o.index) & 0xFFFF : gpr32(in.r, o.index);
  uint32_t v = 0;
  // Little-endian, so it is built from the highest byte down: 34 12 in memory gives 1234 hex.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | in.mem.rd8(o.address + uint32_t(i));
  return v;
}

// DIV and IDIV (F6 /6, /7; F7 /6, /7) by zero or with a quotient that does not fit; AAM 0.
bool divide_error(Instruction& in) {
  const Regs& r = in.r;
  if (in.opcode == 0xD4) return in.next() == 0;  // AAM imm8
  if (in.opcode != 0xF6 && in.opcode != 0xF7) return false;
  const uint8_t modrm = in.next(), op = (modrm >> 3) & 7;
  // The other operations under F6 and F7, such as TEST, NOT and MUL, raise no divide error.
  if (op != 6 && op != 7) return false;
  const bool is_signed = op == 7;
  const int bytes = in.opcode == 0xF6 ? 1 : in.op32 ? 4 : 2;
  const Operand o = modrm_operand(in, modrm);
  const uint32_t divisor = read_operand(in, o, bytes);
  // Must come before the quotients below, which would otherwise divide by zero in the host.
  if (divisor == 0) return true;
  if (bytes == 1) {
    const uint16_t dividend = uint16_t(r.eax);
    // AX = 0200 hex divided by 2 gives 100 hex, one more than AL can hold, so it raises.
    if (!is_signed) return dividend / divisor > 0xFF;
    const int q = int(int16_t(dividend)) / int(int8_t(divisor));
    return q > 127 || q < -128;
  }
  if (bytes == 2) {
    const uint32_t dividend = (r.edx & 0xFFFF) << 16 | (r.eax & 0xFFFF);
    if (!is_signed) return dividend / divisor > 0xFFFF;
    // Divided in 64 bits because 80000000 hex / -1 overflows a 32-bit int, which is undefined in
    // C++.
    const int64_t q = int64_t(int32_t(dividend)) / int64_t(int16_t(divisor));
    return q > 32767 || q < -32768;
  }
  const uint64_t dividend = uint64_t(r.edx) << 32 | r.eax;
  if (!is_signed) return dividend / divisor > 0xFFFFFFFFu;
  // For the same reason the 64-bit dividend needs 128 bits: INT64_MIN / -1 does not fit in 64.
  const __int128 q = __int128(int64_t(dividend)) / __int128(int32_t(divisor));
  return q > INT32_MAX || q < INT32_MIN;
}

// BOUND (62 /r, a memory operand): the index register outside the two signed limits.
bool bound_exceeded(Instruction& in) {
  if (in.opcode != 0x62) return false;
  const uint8_t modrm = in.next();
  const Operand o = modrm_operand(in, modrm);
  if (o.reg) return false;  // no such form: an invalid opcode, reported as that
  const uint8_t reg = (modrm >> 3) & 7;
  if (in.op32) {
    const int32_t index = int32_t(gpr32(in.r, reg));
    const int32_t lower = int32_t(read_operand(in, o, 4));
    // The upper limit lies right after the lower one. Both limits are inclusive: with 0 and 9, an
    // index of 9 passes and 10 raises.
    const int32_t upper = int32_t(read_operand(in, Operand{false, 0, o.address + 4}, 4));
    return index < lower || index > upper;
  }
  const int16_t index = int16_t(gpr32(in.r, reg));
  const int16_t lower = int16_t(read_operand(in, o, 2));
  const int16_t upper = int16_t(read_operand(in, Operand{false, 0, o.address + 2}, 2));
  return index < lower || index > upper;
}

bool fpu_escape(uint8_t opcode) { return opcode >= 0xD8 && opcode <= 0xDF; }

}  // namespace

bool may_raise(uint8_t vector, uint16_t cs, uint16_t ip, const Memory& mem) {
  // Only CS and IP are filled in, as decode() uses no other register.
  Regs at;
  at.cs = cs;
  at.eip = ip;
  const uint8_t op = decode(at, mem).opcode;
  switch (vector) {
    case 0: return op == 0xF6 || op == 0xF7 || op == 0xD4;
    case 5: return op == 0x62;
    case 7:
    case 16: return fpu_escape(op) || op == 0x9B;
    case 12:
    case 13:
    // Vectors 12 to 14 are not tied to an opcode, so CR0 is left to decide in raises_now().
    case 14: return true;
    default: return false;
  }
}

bool raises_now(uint8_t vector, const Regs& r, const ControlState& s, const Memory& mem) {
  Instruction in = decode(r, mem);
  switch (vector) {
    case 0: return divide_error(in);
    case 5: return bound_exceeded(in);
    case 7:
      if (fpu_escape(in.opcode)) return (s.cr0 & (kCr0Em | kCr0Ts)) != 0;
      // WAIT (9B) needs TS and MP together and ignores EM, unlike the FPU escapes above.
      return in.opcode == 0x9B && (s.cr0 & kCr0Ts) && (s.cr0 & kCr0Mp);
    case 12:
    case 13: return (s.cr0 & kCr0Pe) != 0;
    case 14: return (s.cr0 & kCr0Pg) != 0;
    case 16:
      return (fpu_escape(in.opcode) || in.opcode == 0x9B) && (s.cr0 & kCr0Ne) && (s.fpu_status & kFpuErrorSummary);
    default: return false;
  }
}

}  // namespace dospc
