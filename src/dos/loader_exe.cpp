// MZ .EXE images: the header, the load module, relocations and the memory block around them.
#include "dos/loader.h"

#include <algorithm>

#include "platform/dos_errors.h"

namespace dospc {

namespace {

struct MzHeader {
  uint16_t last_page_bytes;  // e_cblp: bytes used in the last 512-byte page, 0 = all
  uint16_t pages;            // e_cp: 512-byte pages of header and load module
  uint16_t relocations;      // e_crlc
  uint16_t header_paras;     // e_cparhdr
  uint16_t min_alloc;        // e_minalloc: paragraphs needed beyond the load module
  uint16_t max_alloc;        // e_maxalloc: paragraphs wanted beyond it
  uint16_t ss, sp;           // relative to the load segment
  uint16_t ip, cs;
  uint16_t reloc_table;      // e_lfarlc
};

constexpr uint32_t kFixedHeader = 0x1C;

uint16_t word_at(const std::vector<uint8_t>& f, uint32_t at) { return uint16_t(f[at] | f[at + 1] << 8); }

MzHeader parse_header(const std::vector<uint8_t>& f) {
  MzHeader h;
  h.last_page_bytes = word_at(f, 0x02);
  h.pages = word_at(f, 0x04);
  h.relocations = word_at(f, 0x06);
  h.header_paras = word_at(f, 0x08);
  h.min_alloc = word_at(f, 0x0A);
  h.max_alloc = word_at(f, 0x0C);
  h.ss = word_at(f, 0x0E);
  h.sp = word_at(f, 0x10);
  h.ip = word_at(f, 0x14);
  h.cs = word_at(f, 0x16);
  h.reloc_table = word_at(f, 0x18);
  return h;
}

// An MZ program's header and where its load module lies, checked to hold together: the size the
// header claims for header and load module together (whatever follows it in the file, an
// archive appended to the program, say, is not part of the program), the header inside it, the
// relocation table inside the header.
struct MzImage {
  MzHeader h;
  uint32_t header_bytes = 0;
  uint32_t module = 0;  // bytes of the load module
};

DosResult<MzImage> mz_image(const std::vector<uint8_t>& file);

// Adds `base` to each word a relocation of the image names, the image being at load_seg.
void relocate(Memory& mem, const std::vector<uint8_t>& file, const MzHeader& h, uint16_t load_seg, uint16_t base) {
  for (uint32_t i = 0; i < h.relocations; ++i) {
    const uint32_t entry = h.reloc_table + i * 4;
    const uint32_t at = linear(uint16_t(load_seg + word_at(file, entry + 2)), word_at(file, entry));
    mem.wr16(at, uint16_t(mem.rd16(at) + base));
  }
}

}  // namespace

bool is_mz(const std::vector<uint8_t>& file) {
  return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

uint32_t program_extent(const std::vector<uint8_t>& head) {
  if (!is_mz(head)) return UINT32_MAX;
  if (head.size() < kFixedHeader) return uint32_t(head.size());  // too short for load_exe anyway
  const MzHeader h = parse_header(head);
  // A header load_exe refuses needs no more of the file than its fixed part.
  if (h.pages == 0 || h.last_page_bytes >= 512) return kFixedHeader;
  return uint32_t(h.pages) * 512 - (h.last_page_bytes ? 512 - h.last_page_bytes : 0);
}

namespace {

DosResult<MzImage> mz_image(const std::vector<uint8_t>& file) {
  if (file.size() < kFixedHeader) return kErrorInvalidFormat;
  MzImage img;
  img.h = parse_header(file);
  const MzHeader& h = img.h;
  if (h.pages == 0 || h.last_page_bytes >= 512) return kErrorInvalidFormat;
  const uint32_t claimed = program_extent(file);
  img.header_bytes = uint32_t(h.header_paras) * 16;
  const uint32_t reloc_end = uint32_t(h.reloc_table) + uint32_t(h.relocations) * 4;
  if (img.header_bytes < kFixedHeader || img.header_bytes > claimed || claimed > file.size()) return kErrorInvalidFormat;
  if (h.relocations && (h.reloc_table < kFixedHeader || reloc_end > img.header_bytes)) return kErrorInvalidFormat;
  img.module = claimed - img.header_bytes;
  return img;
}

}  // namespace

DosResult<LoadedImage> load_exe(Machine& m, const std::vector<uint8_t>& file, uint16_t owner_hint) {
  DosResult<MzImage> img = mz_image(file);
  if (!img) return img.error();
  const MzHeader& h = img->h;
  const uint32_t header_bytes = img->header_bytes, module = img->module;
  // Paragraphs of the prefix and the load module, then the block DOS gives: as much as the
  // program wants up to what is free, but never less than it needs.
  const uint32_t image_paras = 0x10 + (module + 15) / 16;
  const uint32_t need = image_paras + h.min_alloc;
  const uint32_t want = image_paras + h.max_alloc;
  if (need > 0xFFFF) return kErrorInsufficientMemory;
  DosResult<Arena::Block> block = m.arena.allocate_program(uint16_t(need), uint16_t(std::min<uint32_t>(want, 0xFFFF)), owner_hint);
  if (!block) return block.error();
  const uint16_t seg = block->segment, size = block->size;

  const uint16_t load_seg = uint16_t(seg + 0x10);
  m.mem.write(linear(load_seg, 0), file.data() + header_bytes, module);
  relocate(m.mem, file, h, load_seg, load_seg);

  LoadedImage loaded;
  loaded.psp = seg;
  loaded.block_size = size;
  loaded.start.cs = uint16_t(load_seg + h.cs);
  loaded.start.eip = h.ip;
  loaded.start.ss = uint16_t(load_seg + h.ss);
  loaded.start.esp = h.sp;
  loaded.start.ds = loaded.start.es = seg;
  return loaded;
}

DosResult<> load_overlay(Machine& m, const std::vector<uint8_t>& file, uint16_t segment, uint16_t relocation) {
  if (!is_mz(file)) {  // an image as it is
    m.mem.write(linear(segment, 0), file.data(), file.size());
    return {};
  }
  DosResult<MzImage> img = mz_image(file);
  if (!img) return img.error();
  m.mem.write(linear(segment, 0), file.data() + img->header_bytes, img->module);
  relocate(m.mem, file, img->h, segment, relocation);
  return {};
}

}  // namespace dospc
