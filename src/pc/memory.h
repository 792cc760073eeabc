// Guest memory: 1 MiB of real-mode address space, shared with the CPU.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace dospc {

constexpr uint32_t kMemorySize = 0x100000;
constexpr uint16_t kVideoSegment = 0xB800;
constexpr uint16_t kTopOfMemorySegment = 0xA000;  // 640 KiB conventional memory
constexpr uint32_t kRomBase = 0xF0000;             // the BIOS ROM, F000:0000 to the top: read only
constexpr uint32_t kPageBits = 12;                 // the CPU engine maps and protects 4 KiB pages

inline uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

class Memory {
 public:
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }

  // All accessors wrap at 1 MiB, as the 8086 address bus does.
  uint8_t rd8(uint32_t a) const { return bytes_[a & (kMemorySize - 1)]; }
  uint16_t rd16(uint32_t a) const { return uint16_t(rd8(a) | (rd8(a + 1) << 8)); }
  void wr8(uint32_t a, uint8_t v) {
    a &= kMemorySize - 1;
    bytes_[a] = v;
    written(a, 1);
  }
  void wr16(uint32_t a, uint16_t v) { wr8(a, uint8_t(v)); wr8(a + 1, uint8_t(v >> 8)); }
  void read(uint32_t a, void* dst, size_t n) const;
  void write(uint32_t a, const void* src, size_t n);
  void fill(uint32_t a, uint8_t v, size_t n);
  // n copies of the 16-bit word v, and n bytes moved within memory (overlapping is fine); neither
  // wraps at 1 MiB.
  void fill16(uint32_t a, uint16_t v, size_t n);
  void move(uint32_t to, uint32_t from, size_t n);
  // A record at a, read or written whole: DOS's records are little-endian, as the host is.
  template <class T>
  T get(uint32_t a) const {
    static_assert(std::is_trivially_copyable_v<T> && std::endian::native == std::endian::little);
    T v;
    read(a, &v, sizeof v);
    return v;
  }
  template <class T>
  void put(uint32_t a, const T& v) {
    static_assert(std::is_trivially_copyable_v<T> && std::endian::native == std::endian::little);
    write(a, &v, sizeof v);
  }
  // The n bytes at a as one run of host memory, or nullptr where they wrap at 1 MiB: a service
  // reads a guest buffer in place, or writes it and then tells so with wrote().
  uint8_t* span(uint32_t a, size_t n) { return a < kMemorySize && n <= kMemorySize - a ? bytes_ + a : nullptr; }
  void wrote(uint32_t a, size_t n) { written(a, n); }
  // A NUL-terminated text at a, at most max bytes (the NUL not included).
  std::string read_text(uint32_t a, size_t max = 128) const;

  // The spans of addresses written through this class (by the machine, not by guest code) since
  // the last call, as [begin, end) pairs, in order and apart. Code the CPU translated from them
  // is stale: the engine sees only the guest's own stores.
  std::vector<std::pair<uint32_t, uint32_t>> take_written();
  // The same, one span at a time, without a list of its own: for what runs after each service.
  bool has_written() const { return !written_.empty(); }
  template <class F>
  void drain_written(F&& each) {
    for (const auto& [begin, end] : written_) each(begin, end);
    written_.clear();
  }

 private:
  // Consecutive writes, as a service's or the screen's, extend the last span.
  void written(uint32_t a, size_t n) {
    const uint32_t end = uint32_t(a + n);
    if (!written_.empty() && a <= written_.back().second && end >= written_.back().first) {
      auto& last = written_.back();
      last.first = std::min(last.first, a);
      last.second = std::max(last.second, end);
    } else {
      written_.emplace_back(a, end);
      if (written_.size() > kMaxWrittenSpans) compact_written();
    }
  }
  // Merges the spans; a long run that wrote all over memory keeps one span around them all.
  void compact_written();
  static constexpr size_t kMaxWrittenSpans = 1024;

  uint8_t* bytes_;
  std::vector<std::pair<uint32_t, uint32_t>> written_{{0, kMemorySize}};  // everything, at first
};

// The register file as services see it: 32-bit general registers, segments, flags.
struct Regs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  uint16_t cs = 0, ds = 0, es = 0, ss = 0, fs = 0, gs = 0;
  uint32_t eip = 0, eflags = 0x0202;

  uint16_t ax() const { return uint16_t(eax); }
  uint16_t bx() const { return uint16_t(ebx); }
  uint16_t cx() const { return uint16_t(ecx); }
  uint16_t dx() const { return uint16_t(edx); }
  uint16_t si() const { return uint16_t(esi); }
  uint16_t di() const { return uint16_t(edi); }
  uint16_t sp() const { return uint16_t(esp); }
  uint8_t al() const { return uint8_t(eax); }
  uint8_t ah() const { return uint8_t(eax >> 8); }
  uint8_t bl() const { return uint8_t(ebx); }
  uint8_t bh() const { return uint8_t(ebx >> 8); }
  uint8_t cl() const { return uint8_t(ecx); }
  uint8_t ch() const { return uint8_t(ecx >> 8); }
  uint8_t dl() const { return uint8_t(edx); }
  uint8_t dh() const { return uint8_t(edx >> 8); }
  static void set16(uint32_t& r, uint16_t v) { r = (r & 0xFFFF0000u) | v; }
  void set_ax(uint16_t v) { set16(eax, v); }
  void set_bx(uint16_t v) { set16(ebx, v); }
  void set_cx(uint16_t v) { set16(ecx, v); }
  void set_dx(uint16_t v) { set16(edx, v); }
  void set_si(uint16_t v) { set16(esi, v); }
  void set_di(uint16_t v) { set16(edi, v); }
  void set_sp(uint16_t v) { set16(esp, v); }
  void set_al(uint8_t v) { eax = (eax & 0xFFFFFF00u) | v; }
  void set_ah(uint8_t v) { eax = (eax & 0xFFFF00FFu) | (uint32_t(v) << 8); }
  void set_bl(uint8_t v) { ebx = (ebx & 0xFFFFFF00u) | v; }
  void set_bh(uint8_t v) { ebx = (ebx & 0xFFFF00FFu) | (uint32_t(v) << 8); }
  void set_cl(uint8_t v) { ecx = (ecx & 0xFFFFFF00u) | v; }
  void set_ch(uint8_t v) { ecx = (ecx & 0xFFFF00FFu) | (uint32_t(v) << 8); }
  void set_dl(uint8_t v) { edx = (edx & 0xFFFFFF00u) | v; }
  void set_dh(uint8_t v) { edx = (edx & 0xFFFF00FFu) | (uint32_t(v) << 8); }

  static constexpr uint32_t kCarry = 1u << 0;
  static constexpr uint32_t kZero = 1u << 6;
  bool carry() const { return eflags & kCarry; }
  void set_carry(bool on) { eflags = on ? (eflags | kCarry) : (eflags & ~kCarry); }
  void set_zero(bool on) { eflags = on ? (eflags | kZero) : (eflags & ~kZero); }

  uint32_t ds_dx() const { return linear(ds, dx()); }
  uint32_t es_bx() const { return linear(es, bx()); }
};

}  // namespace dospc
