// The FAT image driver on arbitrary images. An input's first byte holds flags (bit 0: pad the
// image with zeros to the size its boot sector claims, at most 4 MB, so that a small input stands
// for a whole floppy; bit 1: open it write-protected); the rest is the image file. The driver
// either refuses the file with a reason, leaving it unchanged, or mounts it; then every directory
// is listed and every file read (a bounded walk), and, when writable, files and directories are
// made, written, read back, renamed and removed. Then a program on a machine with the image as
// drive A: does the same through DOS (a write-protected image answers Fail at the prompt).
// Nothing may crash or hang, the image file keeps its size (a write-protected one its bytes), no
// other host file appears, and what a write reports written reads back.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "drives/fat_image.h"
#include "dos/machine.h"
#include "hosted/hosted.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPadded = 4u << 20;

struct World {
  tv4test::TempDir dir;
  fs::path image = dir.path() / "disk.img";
  std::unique_ptr<dospc::Machine> machine[2];  // writable, write-protected

  World() {
    for (int ro = 0; ro < 2; ++ro) {
      dospc::MachineConfig cfg;
      cfg.drives['A'].image = image.string();
      cfg.drives['A'].read_only = ro;
      cfg.cwd = "A:\\";
      machine[ro] = std::make_unique<dospc::Machine>(cfg);
    }
  }
};

bool g_read_back;

// The program: a bounded walk through DOS, then changes.
void program() {
  static Dta dta;
  dos_set_dta(&dta);
  std::vector<std::pair<std::string, uint8_t>> names;
  for (DosStatus s = dos_find_first("A:\\*.*", 0x3F); s.ok && names.size() < 32; s = dos_find_next())
    names.emplace_back(dta.name, dta.attribute);
  dos_get_disk_free_space(1);
  char buf[2048];
  for (const auto& [name, attr] : names) {
    const std::string path = "A:\\" + name;
    if (attr & 0x08) continue;
    if (attr & 0x10) {
      int n = 0;
      for (DosStatus s = dos_find_first((path + "\\*.*").c_str(), 0x37); s.ok && n < 32; s = dos_find_next()) ++n;
      dos_set_dta(&dta);
      continue;
    }
    uint16_t h = 0, got = 0;
    if (!dos_open_file(path.c_str(), kOpenRead, &h).ok) continue;
    for (int i = 0; i < 8 && dos_read_file(h, buf, sizeof buf, &got).ok && got > 0; ++i) {
    }
    dos_close_file(h);
  }
  uint16_t h = 0, put = 0, got = 0;
  if (dos_create_file("A:\\FZ.TXT", 0, &h).ok) {
    for (size_t i = 0; i < sizeof buf; ++i) buf[i] = char(i * 13 + 5);
    if (dos_write_file(h, buf, sizeof buf, &put).ok && put > 0) {
      uint32_t pos = 0;
      char back[sizeof buf];
      dos_seek(h, 0, 0, &pos);
      g_read_back = dos_read_file(h, back, put, &got).ok && got == put && std::memcmp(back, buf, put) == 0;
    }
    dos_close_file(h);
  }
  dos_create_subdirectory("A:\\FZD");
  dos_rename("A:\\FZ.TXT", "A:\\FZD\\FZ2.TXT");
  dos_remove_subdirectory("A:\\FZD");
  dos_delete_file("A:\\FZD\\FZ2.TXT");
  dos_remove_subdirectory("A:\\FZD");
}

size_t claimed_size(const std::string& b) {
  if (b.size() < 40) return b.size();
  auto u16 = [&](size_t at) { return size_t(uint8_t(b[at])) | size_t(uint8_t(b[at + 1])) << 8; };
  size_t sectors = u16(19);
  if (sectors == 0) sectors = u16(32) | u16(34) << 16;
  return std::min(sectors * 512, kMaxPadded);
}

// Lists dir and reads its files; goes at most `depth` directories down.
void walk(dospc::FatImage& img, const std::string& dir, int depth, int& budget) {
  std::vector<dospc::DosEntry> entries = img.list(dir);
  uint16_t time, date;
  img.dir_time(dir, time, date);
  for (const dospc::DosEntry& e : entries) {
    if (--budget < 0) return;
    fuzz::check(e.name.size() <= 12, "a name fits 8.3", fuzz::shown(e.name));
    if (e.attr & kAttrDirectory) {
      if (depth > 0) walk(img, e.host, depth - 1, budget);
      continue;
    }
    std::unique_ptr<dospc::DriveFile> f = img.open(e, 0);
    if (!f) continue;
    uint8_t buf[4096];
    uint32_t size = 0, pos = 0;
    f->size(size);
    f->times(time, date);
    for (int i = 0; i < 64; ++i) {
      int64_t got = f->read(pos, buf, sizeof buf);
      fuzz::check(got <= int64_t(sizeof buf), "a read gives at most what was asked");
      if (got <= 0) break;
      pos += uint32_t(got);
    }
  }
}

void change(dospc::FatImage& img) {
  const std::string root = img.root();
  std::vector<dospc::DosEntry> entries = img.list(root);
  const dospc::DosEntry* existing = nullptr;
  for (const auto& e : entries)
    if (e.name == "FUZZ.TXT") existing = &e;
  std::string key;
  if (!existing || !(existing->attr & kAttrDirectory)) {
    std::unique_ptr<dospc::DriveFile> f = img.create(root, "FUZZ.TXT", existing, 0, key);
    if (f) {
      std::vector<uint8_t> data(3000), back(3000);
      for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
      int64_t put = f->write(0, data.data(), uint32_t(data.size()));
      if (put > 0) {
        int64_t got = f->read(0, back.data(), uint32_t(put));
        fuzz::check(got == put, "what was written reads back whole");
        fuzz::check(std::equal(data.begin(), data.begin() + put, back.begin()), "what was written reads back");
      }
      f->write(9000, data.data(), 100);
      f->truncate(50);
      f->stamp(0x1234, 0x2345);
    }
  }
  if (img.make_dir(root, "FZDIR")) {
    for (const auto& e : img.list(root))
      if (e.name == "FZDIR") {
        std::unique_ptr<dospc::DriveFile> f = img.create(e.host, "IN.DAT", nullptr, 0x02, key);
        if (f) f->write(0, reinterpret_cast<const uint8_t*>("inside"), 6);
        f.reset();
        (void)img.remove_dir(root, e);  // not empty: refused
        for (const auto& in : img.list(e.host)) (void)img.remove(e.host, in);
        (void)img.remove_dir(root, e);
      }
  }
  entries = img.list(root);
  if (!entries.empty()) {
    (void)img.set_attributes(entries[0], kAttrArchive);
    (void)img.rename(root, entries[0], root, "RENAMED.X");
  }
  entries = img.list(root);
  for (const auto& e : entries)
    if (!(e.attr & kAttrDirectory) && e.name != "RENAMED.X") {
      (void)img.remove(root, e);
      break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  if (size == 0) return 0;
  const bool pad = data[0] & 1, read_only = data[0] & 2;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (pad && bytes.size() < claimed_size(bytes)) bytes.resize(claimed_size(bytes), '\0');
  tv4test::write_file(w.image, bytes);

  std::string error;
  {
    std::unique_ptr<dospc::FatImage> img = dospc::FatImage::open(w.image.string(), read_only, "A:", error);
    if (img) {
      dospc::DiskSpace s;
      img->space(s);
      fuzz::check(s.free_clusters <= s.total_clusters, "free clusters are among the clusters");
      (void)img->label();
      int budget = 512;
      walk(*img, img->root(), 4, budget);
      if (!read_only) {
        change(*img);
        budget = 512;
        walk(*img, img->root(), 4, budget);
      }
    } else {
      fuzz::check(!error.empty(), "a refused image has a reason");
      fuzz::check(tv4test::slurp(w.image) == bytes, "a refused image is left as it was");
    }
  }
  if (error.empty()) {
    dospc::Machine& m = *w.machine[read_only];
    m.keyboard.flush();
    if (read_only) {
      std::vector<dospc::Key> keys;
      std::string err;
      dospc::parse_keys(std::string(16, 'F'), keys, err);
      m.keyboard.push_text(keys);
    }
    g_read_back = true;
    dospc::RunResult r = hosted::run(m, program);
    fuzz::check(!r.halted || read_only, "the machine halted", r.message);
    fuzz::check(g_read_back, "what a program wrote reads back");
  }
  fuzz::check(fs::file_size(w.image) == bytes.size(), "the image keeps its size");
  if (read_only) fuzz::check(tv4test::slurp(w.image) == bytes, "a write-protected image is left as it was");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(w.dir.path())) files += e.path() != w.image ? 100 : 1;
  fuzz::check(files == 1, "no other host file appears");
  return 0;
}
