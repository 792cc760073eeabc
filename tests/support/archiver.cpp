#include "support/archiver.h"

#include "support/screen.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "archiver/archiver.h"
#include "hosted/hosted.h"
#include "platform/platform.h"

Bytes random_data(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed ? seed : 1;
  for (auto& c : b) c = uint8_t(xorshift(x) >> 24);
  return b;
}

Bytes text_data(size_t n, uint32_t seed) {
  static const char* words[] = {"disk ", "window ", "demo ", "the ", "file ", "menu\r\n", "of ", "Tarnvelle "};
  Bytes b;
  uint32_t x = seed ? seed : 1;
  while (b.size() < n) {
    const char* w = words[xorshift(x) % 8];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const Bytes& data) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes deflate_raw(const Bytes& data) {
  z_stream s = {};
  deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, uLong(data.size())) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

uint32_t crc_of(const Bytes& data) { return uint32_t(crc32(0, data.data(), uInt(data.size()))); }

namespace {

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
uint16_t get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | uint32_t(get16(b, at + 2)) << 16; }
void set32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

}  // namespace

Bytes make_zip(const std::vector<ZipItem>& items, const std::string& comment) {
  Bytes zip, directory;
  for (const ZipItem& it : items) {
    Bytes body = it.method != 8 ? it.data : it.deflated ? *it.deflated : deflate_raw(it.data);
    if (it.damage && !body.empty()) body[0] = 0x07;  // final block, type 3
    if (it.cut && *it.cut < body.size()) body.resize(*it.cut);
    uint32_t crc = it.crc.value_or(crc_of(it.data));
    uint32_t size = it.size.value_or(uint32_t(it.data.size()));
    uint32_t offset = uint32_t(zip.size());
    auto common = [&](Bytes& b) {
      put16(b, 20);  // version needed
      put16(b, it.flags);
      put16(b, it.method);
      put16(b, it.time);
      put16(b, it.date);
      put32(b, crc);
      put32(b, uint32_t(body.size()));
      put32(b, size);
      put16(b, uint16_t(it.name.size()));
      put16(b, 0);  // extra field
    };
    put32(zip, 0x04034B50);
    common(zip);
    zip.insert(zip.end(), it.name.begin(), it.name.end());
    zip.insert(zip.end(), body.begin(), body.end());

    put32(directory, 0x02014B50);
    put16(directory, 20);  // made by: MS-DOS
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, !it.name.empty() && it.name.back() == '/' ? 0x10 : 0x20);
    put32(directory, offset);
    directory.insert(directory.end(), it.name.begin(), it.name.end());
  }
  uint32_t directory_offset = uint32_t(zip.size());
  zip.insert(zip.end(), directory.begin(), directory.end());
  put32(zip, 0x06054B50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, uint16_t(items.size()));
  put16(zip, uint16_t(items.size()));
  put32(zip, uint32_t(directory.size()));
  put32(zip, directory_offset);
  put16(zip, uint16_t(comment.size()));
  zip.insert(zip.end(), comment.begin(), comment.end());
  return zip;
}

Bytes extractor_program() {
  Bytes exe = read_bytes(fs::path(TV4_FLOPPY_DIR) / "TV4DEMLZ.EXE");
  if (exe.size() < 32 || exe[0] != 'M' || exe[1] != 'Z') throw std::runtime_error("TV4DEMLZ.EXE has no MZ header");
  uint32_t last = get16(exe, 2), pages = get16(exe, 4);
  uint32_t load_end = (pages - 1) * 512 + (last ? last : 512);
  exe.resize(load_end);
  return exe;
}

Bytes self_extractor(const Bytes& zip, bool adjust) {
  Bytes program = extractor_program();
  Bytes moved = zip;
  if (adjust) {
    uint32_t shift = uint32_t(program.size());
    size_t end = moved.size() - 22;
    while (get32(moved, end) != 0x06054B50 || get16(moved, end + 20) != moved.size() - end - 22) --end;
    uint32_t directory = get32(moved, end + 16);
    size_t at = directory;
    for (uint16_t i = 0; i < get16(moved, end + 10); ++i) {
      set32(moved, at + 42, get32(moved, at + 42) + shift);
      at += 46 + get16(moved, at + 28) + get16(moved, at + 30) + get16(moved, at + 32);
    }
    set32(moved, end + 16, directory + shift);
  }
  program.insert(program.end(), moved.begin(), moved.end());
  return program;
}

const char* build_name(Build b) { return b == Build::Native ? "native" : "TV4DEMLZ.EXE"; }

namespace {

// The extractor natively: the command tail goes where DOS puts it, then the program runs.
void native_extractor(dospc::Machine& m, const std::string& tail) {
  uint32_t psp = dospc::linear(psp_segment(), 0);
  m.mem.wr8(psp + 0x80, uint8_t(tail.size()));
  m.mem.write(psp + 0x81, tail.data(), tail.size());
  m.mem.wr8(psp + 0x81 + uint32_t(tail.size()), '\r');
  dos_terminate(extract_main());
}

}  // namespace

ExtractResult run_extractor(const fs::path& root, Build b, const ExtractRun& r) {
  fs::create_directories(root / "A");
  fs::create_directories(root / "C");
  dospc::MachineConfig cfg;
  cfg.drives['A'].host_dir = (root / "A").string();
  cfg.drives['C'].host_dir = (root / "C").string();
  if (r.free_c) cfg.drives['C'].free = *r.free_c;
  cfg.cwd = r.cwd;
  cfg.dos_major = r.dos_major;
  cfg.dos_minor = r.dos_major == 3 ? 30 : 0;
  cfg.time_limit = 600;  // far beyond need, also sanitized on a busy host
  cfg.trace_file = r.trace_file;

  ExtractResult out;
  dospc::Machine m(cfg);
  if (r.prepare) r.prepare(m);
  if (b == Build::Native) {
    out.result = hosted::run(m, [&] { native_extractor(m, r.tail); }, r.program.c_str());
  } else {
    out.result = m.run(r.program, r.tail);
  }
  for (const auto& line : tv4test::screen_lines(m))
    if (!line.empty()) out.lines.push_back(line);
  return out;
}

std::map<std::string, Bytes> files_below(const fs::path& dir) {
  std::map<std::string, Bytes> out;
  for (const auto& [name, contents] : tv4test::files_below(dir)) out[name] = bytes_of(contents);
  return out;
}

std::set<std::string> directories_below(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto& entry : tv4test::tree(dir))
    if (entry.back() == '/') out.insert(entry.substr(0, entry.size() - 1));
  return out;
}
