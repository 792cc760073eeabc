// A FAT12/FAT16 disk image as a drive (see fat_image.h).
#include "drives/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "drives/names.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kRootChunk = 512;  // root directory entries read at a time

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The first byte of an entry's name: 0 ends the directory, kEntryDeleted marks a free entry.
uint8_t first_byte(const DirEntry& e) { return uint8_t(e.name[0]); }
bool long_name(const DirEntry& e) { return (e.attributes & 0x3F) == kAttrLongName; }
bool dot_entry(const DirEntry& e) {
  const std::string stored = std::string(e.name, 8) + std::string(e.ext, 3);
  return stored == ".          " || stored == "..         ";
}
bool file_entry(const DirEntry& e) {
  return first_byte(e) != 0 && first_byte(e) != kEntryDeleted && !(e.attributes & (kAttrDirectory | kAttrVolume));
}

// The 8.3 name of a stored entry, as stored: "NAME.EXT", "NAME".
std::string stored_name(const DirEntry& e) {
  std::string base(e.name, 8), ext(e.ext, 3);
  if (uint8_t(base[0]) == kEntryE5) base[0] = char(kEntryDeleted);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// An 8.3 name into the name and extension of an entry.
void put_name(DirEntry& e, const std::string& name) {
  const std::string fcb = fcb_name(name);
  std::memcpy(e.name, fcb.data(), sizeof e.name);
  std::memcpy(e.ext, fcb.data() + sizeof e.name, sizeof e.ext);
  if (first_byte(e) == kEntryDeleted) e.name[0] = char(kEntryE5);
}

// The entry with "." or ".." as its name, for a new directory.
DirEntry dot_entry_named(const char* dots) {
  DirEntry e{};
  std::memset(e.name, ' ', sizeof e.name);
  std::memset(e.ext, ' ', sizeof e.ext);
  std::memcpy(e.name, dots, std::strlen(dots));
  e.attributes = kAttrDirectory;
  return e;
}

// Partition types of FAT12 and FAT16 file systems (and their hidden forms), and of extended
// partitions, which hold the logical ones.
bool fat_partition(uint8_t type) {
  switch (type & ~0x10) {
    case 0x01: case 0x04: case 0x06: case 0x0E: return true;
    default: return false;
  }
}
bool extended_partition(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

}  // namespace

// An open file. Its handles share the entry's open record (the size, the first cluster and the
// time they wrote), which goes to the disk when one of them is closed or committed.
class FatImage::File final : public DriveFile {
 public:
  File(FatImage& img, uint64_t where) : img_(img), where_(where) {
    img_.files_.insert(this);
    Opened& o = img_.opened_[where_];
    if (o.files++ == 0 && !img_.read_at(where_, &o.e, sizeof o.e)) o.e = DirEntry{};
  }
  ~File() override {
    img_.files_.erase(this);
    auto it = img_.opened_.find(where_);
    if (it == img_.opened_.end()) return;
    img_.flush(where_);
    if (--it->second.files == 0) img_.opened_.erase(it);
  }
  uint64_t where() const { return where_; }
  void moved(uint64_t where) { where_ = where; }

  bool size(uint32_t& out) override {
    DirEntry e;
    if (!entry(e)) return false;
    out = e.size;
    return true;
  }

  int64_t read(uint32_t pos, uint8_t* data, uint32_t n) override {
    DirEntry e;
    if (!entry(e) || !walk(e)) return -1;
    const std::vector<uint32_t>& clusters = chain_;
    const uint32_t size = e.size;
    if (pos >= size) return 0;
    n = std::min(n, size - pos);
    const uint32_t cs = img_.cluster_bytes();
    uint32_t done = 0;
    while (done < n) {
      const uint32_t at = pos + done, index = at / cs, in = at % cs;
      if (index >= clusters.size()) return -1;  // the size claims more than the chain holds
      // Clusters that follow one another on the disk are read at once.
      uint32_t run = 1;
      while (index + run < clusters.size() && clusters[index + run] == clusters[index] + run &&
             uint64_t(run) * cs - in < n - done)
        ++run;
      const uint32_t part = uint32_t(std::min<uint64_t>(n - done, uint64_t(run) * cs - in));
      if (!img_.read_at(img_.cluster_offset(clusters[index]) + in, data + done, part)) return -1;
      done += part;
    }
    return done;
  }

  int64_t write(uint32_t pos, const uint8_t* data, uint32_t n) override {
    int64_t done = write_walked(pos, data, n);
    if (done < 0) forget();
    return done;
  }

  int64_t truncate(uint32_t end) override {
    int64_t size = truncate_walked(end);
    if (size < 0) forget();
    return size;
  }

  bool times(uint16_t& time, uint16_t& date) override {
    DirEntry e;
    if (!entry(e)) return false;
    time = e.time;
    date = e.date;
    return true;
  }

  bool is(const DosEntry& e) override { return e.where == where_; }

  bool stamp(uint16_t time, uint16_t date) override {
    Opened* o = record();
    if (img_.read_only_ || !o || !file_entry(o->e)) return false;
    o->e.time = time;
    o->e.date = date;
    o->dirty = true;
    return true;
  }

  bool commit() override { return img_.flush(where_); }

 private:
  Opened* record() {
    auto it = img_.opened_.find(where_);
    return it == img_.opened_.end() ? nullptr : &it->second;
  }

  // The file's entry as its handles see it: false when it is no file's entry.
  bool entry(DirEntry& e) {
    const Opened* o = record();
    if (!o || !file_entry(o->e)) return false;
    e = o->e;
    return true;
  }

  // The file's clusters in chain_: walked along the FAT unless the FAT is unchanged since the
  // last walk from the same first cluster (a file read piece by piece walks its chain once).
  bool walk(const DirEntry& e) {
    const uint32_t first = e.first_cluster;
    if (walked_ && first == chain_first_ && img_.generation_ == chain_generation_) return true;
    walked_ = img_.chain(first, chain_);
    chain_first_ = first;
    chain_generation_ = img_.generation_;
    return walked_;
  }
  void forget() { walked_ = false; }

  int64_t write_walked(uint32_t pos, const uint8_t* data, uint32_t n) {
    DirEntry e;
    if (img_.read_only_ || !entry(e) || !walk(e)) return -1;
    std::vector<uint32_t>& clusters = chain_;
    const uint32_t size = e.size;
    const uint64_t end = uint64_t(pos) + n;
    const int64_t have = grow(e, clusters, end);
    if (have < 0) return -1;
    const uint64_t stop = std::min<uint64_t>(end, uint64_t(have));
    const uint32_t cs = img_.cluster_bytes();
    // Bytes between the old end and the write read as zeros, not as what the cluster held.
    if (pos > size && !fill(clusters, size, std::min<uint64_t>(pos, stop))) return -1;
    uint32_t done = 0;
    while (pos + uint64_t(done) < stop) {
      const uint32_t at = pos + done, index = at / cs, in = at % cs;
      const uint32_t part = uint32_t(std::min<uint64_t>(stop - at, cs - in));
      if (!img_.write_at(img_.cluster_offset(clusters[index]) + in, data + done, part)) return -1;
      done += part;
    }
    const uint32_t new_size = done > 0 ? std::max<uint32_t>(size, pos + done) : size;
    return finish(e, clusters, new_size) ? done : -1;
  }

  int64_t truncate_walked(uint32_t end) {
    DirEntry e;
    if (img_.read_only_ || !entry(e) || !walk(e)) return -1;
    std::vector<uint32_t>& clusters = chain_;
    const uint32_t size = e.size;
    uint32_t new_size = end;
    if (end > size) {
      const int64_t have = grow(e, clusters, end);
      if (have < 0) return -1;
      new_size = uint32_t(std::min<uint64_t>(end, uint64_t(have)));
      if (!fill(clusters, size, new_size)) return -1;
    }
    return finish(e, clusters, new_size) ? new_size : -1;
  }

  // Lengthens the chain until it holds `end` bytes or the disk is full: the bytes it holds.
  int64_t grow(DirEntry& e, std::vector<uint32_t>& clusters, uint64_t end) {
    const uint64_t cs = img_.cluster_bytes();
    while (uint64_t(clusters.size()) * cs < end) {
      uint32_t c = img_.allocate();
      if (c == 0) break;
      bool linked = clusters.empty() ? true : img_.set_entry(clusters.back(), c);
      if (!linked) return -1;
      if (clusters.empty()) e.first_cluster = uint16_t(c);
      clusters.push_back(c);
    }
    return int64_t(uint64_t(clusters.size()) * cs);
  }

  // Zeros the bytes [from, to) of the file.
  bool fill(const std::vector<uint32_t>& clusters, uint64_t from, uint64_t to) {
    const uint32_t cs = img_.cluster_bytes();
    static const uint8_t zeros[kSector * 8] = {};
    while (from < to) {
      const uint32_t index = uint32_t(from / cs), in = uint32_t(from % cs);
      const uint32_t part = uint32_t(std::min<uint64_t>({to - from, cs - in, sizeof zeros}));
      if (!img_.write_at(img_.cluster_offset(clusters[index]) + in, zeros, part)) return false;
      from += part;
    }
    return true;
  }

  // Keeps exactly the clusters new_size needs, then records the entry's size, first cluster
  // and the time of the change; the archive attribute is due.
  bool finish(DirEntry& e, std::vector<uint32_t>& clusters, uint32_t new_size) {
    const uint32_t cs = img_.cluster_bytes();
    const size_t keep = size_t((uint64_t(new_size) + cs - 1) / cs);
    if (keep < clusters.size()) {
      if (keep == 0) {
        if (!img_.release_chain(clusters[0])) return false;
        e.first_cluster = 0;
      } else {
        if (!img_.release_chain(clusters[keep]) || !img_.set_entry(clusters[keep - 1], img_.eoc())) return false;
      }
      clusters.resize(keep);
    }
    e.size = new_size;
    stamp_now(e);
    chain_first_ = e.first_cluster;
    chain_generation_ = img_.generation_;
    Opened* o = record();
    if (!o) return false;
    o->e = e;
    o->dirty = o->written = true;
    return true;
  }

  FatImage& img_;
  uint64_t where_;
  std::vector<uint32_t> chain_;
  bool walked_ = false;
  uint32_t chain_first_ = 0;
  uint64_t chain_generation_ = 0;
};

std::unique_ptr<FatImage> FatImage::open(const std::string& path, bool read_only, const std::string& key_prefix,
                                         std::string& error, unsigned partition) {
  std::unique_ptr<FatImage> img(new FatImage());
  img->prefix_ = key_prefix;
  if (!img->mount(path, read_only, partition, error)) return nullptr;
  return img;
}

FatImage::~FatImage() {
  if (fd_ >= 0) ::close(fd_);
}

bool FatImage::mount(const std::string& path, bool read_only, unsigned partition, std::string& error) {
  if (!open_image(path, read_only, error)) return false;
  uint8_t boot[kSector];
  if (partition == 0) {
    std::string why;
    if (read_boot_sector(boot, why) && take_geometry(boot, why)) return load_fat(error);
    // No file system at the start of the disk: a partition table may say where one is.
    if (image_bytes_ < kSector || !read_host(0, boot, kSector) || !take_partition(boot, 0, error)) {
      if (error.empty()) error = why;
      return false;
    }
  } else if (image_bytes_ < kSector || !read_host(0, boot, kSector) || !take_partition(boot, partition, error)) {
    if (error.empty()) error = "has no partition table";
    return false;
  }
  if (read_boot_sector(boot, error) && take_geometry(boot, error) && load_fat(error)) return true;
  error = "has a partition " + std::to_string(chosen_) + " that " + error;
  return false;
}

bool FatImage::open_image(const std::string& path, bool read_only, std::string& error) {
  read_only_ = read_only;
  // O_NONBLOCK: a FIFO or device in place of the image must not hold the open up (it is refused
  // below); on a regular file the flag changes nothing.
  fd_ = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    error = read_only ? "cannot be opened" : "cannot be opened for writing (mount it with ,ro)";
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return false;
  }
  image_bytes_ = uint64_t(st.st_size);
  return true;
}

bool FatImage::read_boot_sector(uint8_t* boot, std::string& error) const {
  if (image_bytes_ < kSector || !read_at(0, boot, kSector)) {
    error = "is too small for a boot sector";
    return false;
  }
  // A boot sector starts with a jump over its parameter block and ends with 55h AAh.
  if ((boot[0] != 0xEB && boot[0] != 0xE9) || boot[510] != 0x55 || boot[511] != 0xAA) {
    error = "has no FAT boot sector";
    return false;
  }
  return true;
}

bool FatImage::take_partition(const uint8_t* mbr, unsigned wanted, std::string& error) {
  struct Part {
    uint8_t type;
    uint64_t start, sectors;
  };
  auto entry_at = [](const uint8_t* p) { return Part{p[4], le32(p + 8), le32(p + 12)}; };
  // A partition table: 55h AAh, four entries whose first byte is 00h or 80h (active), one of
  // them a partition. Anything else is no table (error stays empty).
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return false;
  std::vector<Part> parts;  // numbered from 1: the four primary ones, then the logical ones
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    const uint8_t* p = mbr + 446 + 16 * k;
    if (p[0] != 0x00 && p[0] != 0x80) return false;
    parts.push_back(entry_at(p));
    any = any || (parts.back().type != 0 && parts.back().start != 0 && parts.back().sectors != 0);
  }
  if (!any) return false;
  for (int k = 0; k < 4; ++k) {
    if (!extended_partition(parts[size_t(k)].type)) continue;
    // The logical partitions: a chain of tables, each with one partition (from its own sector)
    // and the next table (from the extended partition's start), at most 64 of them.
    const uint64_t ext_start = parts[size_t(k)].start;
    uint64_t table = ext_start;
    for (int n = 0; n < 64; ++n) {
      uint8_t ebr[kSector];
      if ((table + 1) * kSector > image_bytes_ || !read_host(table * kSector, ebr, kSector) || ebr[510] != 0x55 ||
          ebr[511] != 0xAA)
        break;
      const Part logical = entry_at(ebr + 446), next = entry_at(ebr + 462);
      if (logical.type != 0) parts.push_back({logical.type, table + logical.start, logical.sectors});
      if (!extended_partition(next.type) || next.start == 0) break;
      table = ext_start + next.start;
    }
    break;  // one extended partition
  }
  size_t chosen = parts.size();
  if (wanted == 0) {
    for (size_t i = 0; i < parts.size() && chosen == parts.size(); ++i)
      if (fat_partition(parts[i].type)) chosen = i;
    if (chosen == parts.size()) {
      error = "has a partition table without a FAT12 or FAT16 partition";
      return false;
    }
  } else {
    chosen = wanted - 1;
    if (chosen >= parts.size() || parts[chosen].type == 0 || extended_partition(parts[chosen].type)) {
      error = "has no partition " + std::to_string(wanted);
      return false;
    }
  }
  const Part& p = parts[chosen];
  if (p.sectors == 0 || (p.start + p.sectors) * kSector > image_bytes_) {
    error = "is shorter than its partition " + std::to_string(chosen + 1) + " says";
    return false;
  }
  base_ = p.start * kSector;
  image_bytes_ = p.sectors * kSector;
  chosen_ = unsigned(chosen + 1);
  for (Block& b : blocks_) b.at = UINT64_MAX;
  return true;
}
bool FatImage::take_geometry(const uint8_t* boot, std::string& error) {
  const uint32_t bytes_per_sector = le16(boot + 11);
  sectors_per_cluster_ = boot[13];
  reserved_ = le16(boot + 14);
  fats_ = boot[16];
  root_entries_ = le16(boot + 17);
  uint32_t total = le16(boot + 19);
  if (total == 0) total = le32(boot + 32);
  fat_sectors_ = le16(boot + 22);
  if (bytes_per_sector != kSector) {
    error = "has sectors of " + std::to_string(bytes_per_sector) + " bytes (only 512-byte sectors are supported)";
    return false;
  }
  if (root_entries_ == 0 && fat_sectors_ == 0 && le32(boot + 36) != 0) {
    error = "is FAT32, which is not supported";  // its FAT size and root directory are elsewhere
    return false;
  }
  const uint32_t spc = sectors_per_cluster_;
  if (spc == 0 || (spc & (spc - 1)) != 0 || reserved_ == 0 || fats_ == 0 || fats_ > 4 || root_entries_ == 0 ||
      fat_sectors_ == 0 || total == 0) {
    error = "has a boot sector whose parameters are no FAT12 or FAT16 file system";
    return false;
  }
  const uint32_t root_sectors = (root_entries_ * 32 + kSector - 1) / kSector;
  root_start_ = reserved_ + fats_ * fat_sectors_;
  data_start_ = root_start_ + root_sectors;
  if (uint64_t(total) * kSector > image_bytes_) {
    error = "is shorter than its boot sector says";
    return false;
  }
  if (data_start_ >= total) {
    error = "has no room for data after its FATs and root directory";
    return false;
  }
  clusters_ = (total - data_start_) / spc;
  if (clusters_ == 0 || clusters_ >= 65525) {
    error = clusters_ == 0 ? "has no room for data after its FATs and root directory" : "is FAT32, which is not supported";
    return false;
  }
  fat16_ = clusters_ >= 4085;
  if (fat_bytes() > uint64_t(fat_sectors_) * kSector) {
    error = "has a FAT too small for its clusters";
    return false;
  }
  return true;
}

uint64_t FatImage::fat_bytes() const {
  return fat16_ ? uint64_t(clusters_ + 2) * 2 : (uint64_t(clusters_ + 2) * 3 + 1) / 2;
}

bool FatImage::load_fat(std::string& error) {
  fat_.resize(size_t(fat_bytes()));
  if (!read_at(uint64_t(reserved_) * kSector, fat_.data(), fat_.size())) {
    error = "cannot be read";
    return false;
  }
  free_ = 0;
  for (uint32_t c = 2; c < clusters_ + 2; ++c) free_ += entry(c) == 0;
  return true;
}


// --- the FAT ---

uint32_t FatImage::entry(uint32_t c) const {
  if (c >= clusters_ + 2) return 0;
  if (fat16_) return le16(&fat_[size_t(c) * 2]);
  const uint32_t v = le16(&fat_[c + c / 2]);
  return c & 1 ? v >> 4 : v & 0xFFF;
}

bool FatImage::set_entry(uint32_t c, uint32_t value) {
  if (c >= clusters_ + 2 || read_only_) return false;
  ++generation_;
  const uint32_t old = entry(c);
  if (c >= 2) free_ = free_ + (value == 0 ? 1 : 0) - (old == 0 ? 1 : 0);
  size_t at;
  if (fat16_) {
    at = size_t(c) * 2;
    put16(&fat_[at], value);
  } else {
    at = c + c / 2;
    uint32_t v = le16(&fat_[at]);
    v = c & 1 ? (v & 0x000F) | (value & 0xFFF) << 4 : (v & 0xF000) | (value & 0xFFF);
    put16(&fat_[at], v);
  }
  for (uint32_t k = 0; k < fats_; ++k)
    if (!write_at((uint64_t(reserved_) + uint64_t(k) * fat_sectors_) * kSector + at, &fat_[at], 2)) return false;
  return true;
}

bool FatImage::chain(uint32_t first, std::vector<uint32_t>& out) const {
  out.clear();
  if (first == 0) return true;
  uint32_t c = first;
  for (;;) {
    if (!valid_cluster(c) || out.size() >= clusters_) return false;  // off the disk, or a loop
    out.push_back(c);
    const uint32_t next = entry(c);
    if (end_mark(next)) return true;
    c = next;
  }
}

uint32_t FatImage::allocate() {
  if (read_only_ || free_ == 0) return 0;
  for (uint32_t i = 0; i < clusters_; ++i) {
    const uint32_t c = 2 + (next_free_ - 2 + i) % clusters_;
    if (entry(c) != 0) continue;
    if (!zero_cluster(c) || !set_entry(c, eoc())) return 0;
    next_free_ = c + 1 < clusters_ + 2 ? c + 1 : 2;
    return c;
  }
  return 0;
}

bool FatImage::release_chain(uint32_t first) {
  std::vector<uint32_t> clusters;
  if (!chain(first, clusters)) return false;
  for (uint32_t c : clusters)
    if (!set_entry(c, 0)) return false;
  return true;
}

// --- bytes ---

uint64_t FatImage::cluster_offset(uint32_t c) const {
  return (uint64_t(data_start_) + uint64_t(c - 2) * sectors_per_cluster_) * kSector;
}

bool FatImage::read_host(uint64_t off, void* data, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, static_cast<uint8_t*>(data) + done, n - done, off_t(base_ + off + done));
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

bool FatImage::read_at(uint64_t off, void* data, size_t n) const {
  if (off > image_bytes_ || n > image_bytes_ - off) return false;
  if (n >= kBlockBytes) return read_host(off, data, n);
  auto* out = static_cast<uint8_t*>(data);
  while (n > 0) {
    const uint64_t start = off / kBlockBytes * kBlockBytes;
    Block* b = nullptr;
    for (Block& k : blocks_)
      if (k.at == start) b = &k;
    if (!b) {
      b = &blocks_[0];
      for (Block& k : blocks_)
        if (k.used < b->used) b = &k;
      b->at = UINT64_MAX;
      b->bytes.resize(size_t(std::min<uint64_t>(kBlockBytes, image_bytes_ - start)));
      if (!read_host(start, b->bytes.data(), b->bytes.size())) return false;
      b->at = start;
    }
    b->used = ++reads_;
    const size_t in = size_t(off - start), part = std::min(n, b->bytes.size() - in);
    std::memcpy(out, b->bytes.data() + in, part);
    out += part;
    off += part;
    n -= part;
  }
  return true;
}

bool FatImage::write_at(uint64_t off, const void* data, size_t n) {
  if (read_only_ || off > image_bytes_ || n > image_bytes_ - off) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, static_cast<const uint8_t*>(data) + done, n - done, off_t(base_ + off + done));
    if (r <= 0) return false;
    done += size_t(r);
  }
  // What is kept of the image takes the bytes too.
  for (Block& b : blocks_) {
    if (b.at == UINT64_MAX || off >= b.at + b.bytes.size() || off + n <= b.at) continue;
    const uint64_t from = std::max(off, b.at), to = std::min<uint64_t>(off + n, b.at + b.bytes.size());
    std::memcpy(b.bytes.data() + (from - b.at), static_cast<const uint8_t*>(data) + (from - off), size_t(to - from));
  }
  return true;
}

bool FatImage::zero_cluster(uint32_t c) {
  static const uint8_t zeros[kSector * 8] = {};
  const uint64_t bytes = cluster_bytes();
  for (uint64_t at = 0; at < bytes; at += sizeof zeros)
    if (!write_at(cluster_offset(c) + at, zeros, size_t(std::min<uint64_t>(sizeof zeros, bytes - at)))) return false;
  return true;
}

// --- directories ---

std::string FatImage::dir_key(uint32_t dir) const { return prefix_ + "d" + std::to_string(dir); }
std::string FatImage::file_key(uint64_t where) const { return prefix_ + "f" + std::to_string(where); }

bool FatImage::dir_of(const std::string& key, uint32_t& dir) const {
  if (key.compare(0, prefix_.size() + 1, prefix_ + "d") != 0) return false;
  dir = 0;
  for (size_t i = prefix_.size() + 1; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9' || dir > 0x10000) return false;
    dir = dir * 10 + uint32_t(key[i] - '0');
  }
  return dir == 0 || valid_cluster(dir);
}

std::string FatImage::root() const { return dir_key(0); }

bool FatImage::walk(uint32_t dir, uint32_t from, const EntryVisit& visit) const {
  std::vector<uint8_t> buf;
  auto visit_all = [&](uint32_t index, uint64_t at, uint32_t first, uint32_t count, bool& more) {
    buf.resize(size_t(count) * sizeof(DirEntry));
    if (!read_at(at, buf.data(), buf.size())) return false;
    for (uint32_t k = first; k < count && more; ++k) {
      DirEntry e;
      std::memcpy(&e, &buf[size_t(k) * sizeof e], sizeof e);
      more = visit(index + k, at + uint64_t(k) * sizeof e, e);
    }
    return !stopping();
  };
  bool more = true;
  if (dir == 0) {
    const uint32_t count = std::min(root_entries_, kMaxFatDirEntries);
    for (uint32_t i = from / kRootChunk * kRootChunk; i < count && more; i += kRootChunk) {
      const uint32_t n = std::min(count - i, kRootChunk);
      if (!visit_all(i, uint64_t(root_start_) * kSector + uint64_t(i) * sizeof(DirEntry), from > i ? from - i : 0, n,
                     more))
        return false;
    }
    return true;
  }
  // Along the chain, at most as far as Find Next can number, and once around a chain that loops.
  const uint32_t per_cluster = cluster_bytes() / sizeof(DirEntry);
  std::vector<bool> seen(clusters_ + 2);
  uint32_t c = dir;
  for (uint32_t index = 0; more && index < kMaxFatDirEntries; index += per_cluster) {
    if (!valid_cluster(c)) return false;
    if (seen[c]) break;
    seen[c] = true;
    if (index + per_cluster > from && !visit_all(index, cluster_offset(c), from > index ? from - index : 0,
                                                 std::min(per_cluster, kMaxFatDirEntries - index), more))
      return false;
    const uint32_t next = entry(c);
    if (end_mark(next)) break;
    c = next;
  }
  return true;
}

bool FatImage::scan(const std::string& key, uint32_t from, const NameFilter& wanted, const Visit& visit) {
  uint32_t dir;
  if (!dir_of(key, dir)) return false;
  return walk(dir, from, [&](uint32_t index, uint64_t where, const DirEntry& b) {
    if (first_byte(b) == 0) return false;  // the end of the directory
    if (first_byte(b) == kEntryDeleted || long_name(b) || (b.attributes & kAttrVolume) || dot_entry(b)) return true;
    const bool is_dir = b.attributes & kAttrDirectory;
    if (is_dir && !valid_cluster(b.first_cluster)) return true;  // a directory needs a cluster of its own
    DosEntry e;
    e.name = stored_name(b);
    if (e.name.empty() || e.name[0] == '.' || (wanted && !wanted(e.name))) return true;
    e.attr = uint8_t(b.attributes & (kAttrChangeable | kAttrDirectory));
    e.size = is_dir ? 0 : b.size;
    e.time = b.time;
    e.date = b.date;
    e.where = where;
    e.slot = index;
    e.host = is_dir ? dir_key(b.first_cluster) : file_key(where);
    return visit(e);
  });
}

bool FatImage::dir_time(const std::string& key, uint16_t& time, uint16_t& date) {
  uint32_t dir;
  if (!dir_of(key, dir)) return false;
  time = date = 0;
  return walk(dir, 0, [&](uint32_t, uint64_t, const DirEntry& e) {
    if (dot_entry(e)) {
      time = e.time;
      date = e.date;
    }
    return false;
  });
}

std::optional<DosEntry> FatImage::label() {
  std::optional<DosEntry> out;
  walk(0, 0, [&](uint32_t index, uint64_t where, const DirEntry& b) {
    if (first_byte(b) == 0) return false;
    if (first_byte(b) == kEntryDeleted || long_name(b) || !(b.attributes & kAttrVolume)) return true;
    DosEntry e;
    e.name = stored_name(b);
    e.attr = kAttrVolume;
    e.time = b.time;
    e.date = b.date;
    e.where = where;
    e.slot = index;
    out = e;
    return false;
  });
  return out;
}

uint64_t FatImage::free_slot(uint32_t dir) {
  uint64_t found = 0;
  uint32_t entries = 0;
  if (!walk(dir, 0, [&](uint32_t index, uint64_t where, const DirEntry& e) {
        entries = index + 1;
        if (first_byte(e) != 0 && first_byte(e) != kEntryDeleted) return true;
        found = where;
        return false;
      }))
    return 0;
  // A directory whose chain is broken takes no new entry, not even in a free place.
  std::vector<uint32_t> clusters;
  if (dir != 0 && (!chain(dir, clusters) || clusters.empty())) return 0;
  if (found != 0 || dir == 0) return found;  // the root directory has a fixed size
  if (uint64_t(clusters.size() + 1) * (cluster_bytes() / sizeof(DirEntry)) > kMaxFatDirEntries || entries == 0)
    return 0;  // as long as a directory may be
  const uint32_t c = allocate();
  if (c == 0) return 0;
  if (!set_entry(clusters.back(), c)) return 0;
  return cluster_offset(c);
}

uint64_t FatImage::add_entry(uint32_t dir, const DirEntry& e) {
  const uint64_t where = free_slot(dir);
  if (where == 0 || !write_at(where, &e, sizeof e)) return 0;
  return where;
}

bool FatImage::delete_entry(uint32_t dir, uint64_t where) {
  // The long-name entries just before it go with it.
  std::vector<uint64_t> long_names;
  bool found = false;
  walk(dir, 0, [&](uint32_t, uint64_t at, const DirEntry& e) {
    if (at == where) {
      found = true;
      return false;
    }
    if (first_byte(e) == 0) return false;
    if (first_byte(e) != kEntryDeleted && long_name(e))
      long_names.push_back(at);
    else
      long_names.clear();
    return true;
  });
  if (!found) return false;
  const uint8_t mark = kEntryDeleted;
  if (!write_at(where, &mark, 1)) return false;
  for (uint64_t at : long_names)
    if (!write_at(at, &mark, 1)) return false;
  return true;
}

bool FatImage::current_entry(uint64_t where, DirEntry& e) const {
  if (auto it = opened_.find(where); it != opened_.end()) {
    e = it->second.e;
    return true;
  }
  return read_at(where, &e, sizeof e);
}

bool FatImage::flush(uint64_t where) {
  auto it = opened_.find(where);
  if (it == opened_.end() || !it->second.dirty || read_only_) return true;
  Opened& o = it->second;
  DirEntry stored;
  if (!read_at(where, &stored, sizeof stored)) return false;
  o.dirty = false;
  if (!file_entry(stored)) return true;  // the entry is no file's any more
  // The name and attributes stay as the disk has them (they may have changed since the open).
  stored.size = o.e.size;
  stored.first_cluster = o.e.first_cluster;
  stored.time = o.e.time;
  stored.date = o.e.date;
  if (o.written) stored.attributes |= kAttrArchive;
  return write_at(where, &stored, sizeof stored);
}

void FatImage::stamp_now(DirEntry& e) {
  uint16_t time, date;
  dos_time_of(int64_t(std::time(nullptr)), time, date);
  e.time = time;
  e.date = date;
}

DosResult<> FatImage::make_dir(const std::string& key, const std::string& name) {
  uint32_t dir;
  if (read_only_ || !dir_of(key, dir)) return kErrorAccessDenied;
  const uint32_t c = allocate();
  if (c == 0) return kErrorAccessDenied;
  DirEntry dots[2] = {dot_entry_named("."), dot_entry_named("..")};
  for (DirEntry& d : dots) stamp_now(d);
  dots[0].first_cluster = uint16_t(c);
  dots[1].first_cluster = uint16_t(dir);
  DirEntry e{};
  put_name(e, name);
  e.attributes = kAttrDirectory;
  stamp_now(e);
  e.first_cluster = uint16_t(c);
  if (!write_at(cluster_offset(c), dots, sizeof dots) || add_entry(dir, e) == 0) {
    release_chain(c);
    return kErrorAccessDenied;
  }
  return {};
}

DosResult<> FatImage::remove_dir(const std::string& parent_key, const DosEntry& e) {
  uint32_t parent, dir;
  if (read_only_ || !dir_of(parent_key, parent) || !dir_of(e.host, dir) || dir == 0) return kErrorAccessDenied;
  bool empty = true;
  if (!walk(dir, 0, [&](uint32_t, uint64_t, const DirEntry& s) {
        if (first_byte(s) == 0) return false;
        empty = first_byte(s) == kEntryDeleted || dot_entry(s);  // long names count
        return empty;
      }) ||
      !empty)
    return kErrorAccessDenied;
  if (!release_chain(dir) || !delete_entry(parent, e.where)) return kErrorAccessDenied;
  return {};
}

DosResult<> FatImage::remove(const std::string& dir_key, const DosEntry& e) {
  uint32_t dir;
  DirEntry stored;
  if (read_only_ || !dir_of(dir_key, dir) || open_at(e.where) || !read_at(e.where, &stored, sizeof stored))
    return kErrorAccessDenied;
  if (!release_chain(stored.first_cluster) || !delete_entry(dir, e.where)) return kErrorAccessDenied;
  return {};
}

DosResult<std::string> FatImage::rename(const std::string& from_key, const DosEntry& e, const std::string& to_key,
                                        const std::string& name) {
  uint32_t from, to;
  DirEntry stored;
  if (read_only_ || !dir_of(from_key, from) || !dir_of(to_key, to) || !read_at(e.where, &stored, sizeof stored))
    return kErrorAccessDenied;
  put_name(stored, name);
  if (from == to) {
    if (!delete_entry(from, e.where) || !write_at(e.where, &stored, sizeof stored)) return kErrorAccessDenied;
    return e.host;
  }
  if (stored.attributes & kAttrDirectory) return kErrorAccessDenied;
  const uint64_t where = add_entry(to, stored);
  if (where == 0) return kErrorAccessDenied;
  if (!delete_entry(from, e.where)) return kErrorAccessDenied;
  // An open file goes on at its entry's new place.
  if (auto it = opened_.find(e.where); it != opened_.end()) {
    opened_[where] = it->second;
    opened_.erase(e.where);
  }
  for (File* f : files_)
    if (f->where() == e.where) f->moved(where);
  return file_key(where);
}

DosResult<> FatImage::set_attributes(const DosEntry& e, uint8_t attr) {
  DirEntry stored;
  if (read_only_ || !read_at(e.where, &stored, sizeof stored)) return kErrorAccessDenied;
  stored.attributes = uint8_t((stored.attributes & kAttrDirectory) | (attr & kAttrChangeable));
  if (!write_at(e.where, &stored, sizeof stored)) return kErrorAccessDenied;
  return {};
}

std::unique_ptr<DriveFile> FatImage::open(const DosEntry& e, uint8_t) {
  if (e.attr & kAttrDirectory) return nullptr;
  return std::make_unique<File>(*this, e.where);
}

std::unique_ptr<DriveFile> FatImage::create(const std::string& key, const std::string& name, const DosEntry* existing,
                                            uint8_t attr, std::string& out_key) {
  uint32_t dir;
  if (read_only_ || !dir_of(key, dir)) return nullptr;
  const uint8_t kept = uint8_t((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) | kAttrArchive);
  DirEntry stored{};
  if (existing) {
    // Emptied: its clusters go, those an open handle of it added included.
    DirEntry current;
    if (!read_at(existing->where, &stored, sizeof stored) || !current_entry(existing->where, current) ||
        !release_chain(current.first_cluster))
      return nullptr;
    stored.attributes = kept;
    stored.first_cluster = 0;
    stored.size = 0;
    stamp_now(stored);
    if (!write_at(existing->where, &stored, sizeof stored)) return nullptr;
    if (auto it = opened_.find(existing->where); it != opened_.end()) {
      it->second.e = stored;
      it->second.dirty = false;
    }
    out_key = existing->host;
    return std::make_unique<File>(*this, existing->where);
  }
  put_name(stored, name);
  stored.attributes = kept;
  stamp_now(stored);
  const uint64_t where = add_entry(dir, stored);
  if (where == 0) return nullptr;
  out_key = file_key(where);
  return std::make_unique<File>(*this, where);
}

void FatImage::space(DiskSpace& out) {
  out.sectors_per_cluster = uint16_t(sectors_per_cluster_);
  out.bytes_per_sector = uint16_t(kSector);
  out.free_clusters = uint16_t(free_);
  out.total_clusters = uint16_t(clusters_);
}

}  // namespace dospc
