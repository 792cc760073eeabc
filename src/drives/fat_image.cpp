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

// Serves a FAT12 or FAT16 disk image as a drive, working straight on the image file with pread and
// pwrite. Mounting checks the boot sector, derives where the FATs, the root directory and the data
// clusters lie, and loads the first FAT into fat_. From then on FAT lookups come from that copy,
// while directories and file data are read from the image on each call. An open File holds just
// the byte offset of its directory entry plus a remembered cluster chain; generation_, which
// set_entry raises, tells it when that chain may be stale. The set open_ lets remove and rename
// find the handles that sit on an entry.
constexpr uint32_t kSector = 512;

// Goes byte by byte because the fields read need not be aligned: FAT12 entries and the boot sector
// field at byte 11 can start at odd offsets.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Takes 32 bits and drops all but the low 16.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The first byte of an entry's name: 0 ends the directory, kEntryDeleted marks a free entry.
uint8_t first_byte(const DirEntry& e) { return uint8_t(e.name[0]); }
// The mask leaves the six defined attribute bits. A VFAT long-name piece has the volume bit set
// among them, so code looking for a volume label must rule these out first.
bool long_name(const DirEntry& e) { return (e.attributes & 0x3F) == kAttrLongName; }
// Compares all eleven stored bytes, padding included, so a longer name that merely starts with a
// dot does not match.
bool dot_entry(const DirEntry& e) {
  const std::string stored = std::string(e.name, 8) + std::string(e.ext, 3);
  return stored == ".          " || stored == "..         ";
}

// The 8.3 name of a stored entry, as stored: "NAME.EXT", "NAME".
std::string stored_name(const DirEntry& e) {
  // "README  " with "TXT" gives "README.TXT"; "DATA    " with a blank extension gives "DATA",
  // without a dot.
  std::string base(e.name, 8), ext(e.ext, 3);
  // Undoes the substitution put_name makes for a name whose real first character equals the
  // deleted mark.
  if (uint8_t(base[0]) == kEntryE5) base[0] = char(kEntryDeleted);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

// An 8.3 name into the name and extension of an entry.
void put_name(DirEntry& e, const std::string& name) {
  // Eleven bytes are copied from the result whatever the name, so it must hold the blank-padded
  // base and extension back to back.
  const std::string fcb = fcb_name(name);
  std::memcpy(e.name, fcb.data(), sizeof e.name);
  std::memcpy(e.ext, fcb.data() + sizeof e.name, sizeof e.ext);
  // Stored as it is, this character would make the entry look free to list, free_slot and
  // remove_dir.
  if (first_byte(e) == kEntryDeleted) e.name[0] = char(kEntryE5);
}

// The entry with "." or ".." as its name, for a new directory.
DirEntry dot_entry_named(const char* dots) {
  DirEntry e{};
  // Stored names are padded with blanks, not zeros; dot_entry compares against exactly this form.
  std::memset(e.name, ' ', sizeof e.name);
  std::memset(e.ext, ' ', sizeof e.ext);
  std::memcpy(e.name, dots, std::strlen(dots));
  e.attributes = kAttrDirectory;
  return e;
}

}  // namespace

// An open file: it knows where its directory entry is and reads the entry afresh for every
// access, so that every handle of a file sees the same size and clusters.
class FatImage::File final : public DriveFile {
 public:
  // Registration in open_ makes remove refuse the file and rename carry the handle along. The
  // image must outlive its files, as the destructor still reaches into it.
  File(FatImage& img, uint64_t where) : img_(img), where_(where) { img_.open_.insert(this); }
  ~File() override { img_.open_.erase(this); }
  uint64_t where() const { return where_; }
  // rename calls this after the entry has gone to another directory; the clusters stay the same,
  // so the remembered chain remains usable.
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
    // Stops at the recorded size, so the unused tail of the last cluster is not handed out.
    n = std::min(n, size - pos);
    const uint32_t cs = img_.cluster_bytes();
    uint32_t done = 0;
    while (done < n) {
      // With 1024-byte clusters, 1000 bytes from 1500 start in chain index 1 at offset 476: 548
      // bytes come from there, then 452 from the start of index 2.
      const uint32_t at = pos + done, index = at / cs, in = at % cs;
      if (index >= clusters.size()) return -1;  // the size claims more than the chain holds
      const uint32_t part = std::min(n - done, cs - in);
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

  // The offset of the directory entry is the file's identity. A rename within a directory keeps
  // it, and a move to another one updates where_.
  bool is(const DosEntry& e) override { return e.where == where_; }

  // Rewrites the whole entry but leaves the archive bit alone. A later write or truncate sets the
  // time anew through finish.
  bool stamp(uint16_t time, uint16_t date) override {
    DirEntry e;
    if (img_.read_only_ || !entry(e)) return false;
    e.time = time;
    e.date = date;
    return img_.write_at(where_, &e, sizeof e);
  }

 private:
  // The file's clusters in chain_: walked along the FAT unless the FAT is unchanged since the
  // last walk from the same first cluster (a file read piece by piece walks its chain once).
  bool walk(const DirEntry& e) {
    const uint32_t first = e.first_cluster;
    // generation_ belongs to the whole image, so a FAT change made through another file also
    // forces a new walk. The first cluster is compared too, because the entry may have been given
    // a different chain.
    if (walked_ && first == chain_first_ && img_.generation_ == chain_generation_) return true;
    // A damaged chain leaves chain_ partly filled; walked_ is then false and the callers give up
    // before using it.
    walked_ = img_.chain(first, chain_);
    chain_first_ = first;
    chain_generation_ = img_.generation_;
    return walked_;
  }
  // Makes the next walk follow the FAT, whatever first cluster and generation are remembered.
  void forget() { walked_ = false; }

  // Works in this order: lengthen the chain, zero any gap, write the data, then store the entry in
  // finish. The new size and first cluster live in the local copy e until that last step.
  int64_t write_walked(uint32_t pos, const uint8_t* data, uint32_t n) {
    DirEntry e;
    if (img_.read_only_ || !entry(e) || !walk(e)) return -1;
    std::vector<uint32_t>& clusters = chain_;
    const uint32_t size = e.size;
    // Computed in 64 bits, since pos + n can pass 4 GiB. The chain itself cannot: at most 65524
    // clusters of 64 KiB stay below it, so offsets under stop fit 32 bits.
    const uint64_t end = uint64_t(pos) + n;
    const int64_t have = grow(e, clusters, end);
    if (have < 0) return -1;
    // On a full disk the write is cut to what the chain holds. With 1024-byte clusters, pos 3000,
    // n 2000 and room for 4096 bytes, stop is 4096 and 1096 bytes are written.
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
    // If no byte was placed (n is 0, or the disk filled up before pos), the size stays and finish
    // gives back the clusters grow added past it.
    const uint32_t new_size = done > 0 ? std::max<uint32_t>(size, pos + done) : size;
    return finish(e, clusters, new_size) ? done : -1;
  }

  int64_t truncate_walked(uint32_t end) {
    DirEntry e;
    if (img_.read_only_ || !entry(e) || !walk(e)) return -1;
    std::vector<uint32_t>& clusters = chain_;
    const uint32_t size = e.size;
    uint32_t new_size = end;
    // Growing zeros the new bytes, including the rest of the old last cluster, which may hold
    // stale data. Shrinking needs no data written; finish cuts the chain.
    if (end > size) {
      const int64_t have = grow(e, clusters, end);
      if (have < 0) return -1;
      new_size = uint32_t(std::min<uint64_t>(end, uint64_t(have)));
      if (!fill(clusters, size, new_size)) return -1;
    }
    return finish(e, clusters, new_size) ? new_size : -1;
  }

  // The file's directory entry, read afresh: false when it is no file's entry any more.
  bool entry(DirEntry& e) {
    if (!img_.read_at(where_, &e, sizeof e)) return false;
    return first_byte(e) != 0 && first_byte(e) != kEntryDeleted && !(e.attributes & (kAttrDirectory | kAttrVolume));
  }

  // Lengthens the chain until it holds `end` bytes or the disk is full: the bytes it holds.
  int64_t grow(DirEntry& e, std::vector<uint32_t>& clusters, uint64_t end) {
    // The result can exceed `end`, being whole clusters, or fall short of it on a full disk.
    // Callers must clamp to it before indexing the chain.
    const uint64_t cs = img_.cluster_bytes();
    while (uint64_t(clusters.size()) * cs < end) {
      uint32_t c = img_.allocate();
      if (c == 0) break;
      // An empty file has no last cluster to link from; its directory entry takes the link
      // instead, in the caller's copy that finish stores.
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
      // Each piece ends at the cluster's end or after 4096 bytes. With 2048-byte clusters, zeroing
      // 3000 to 5000 writes 1096 bytes in index 1 and 904 in index 2.
      const uint32_t part = uint32_t(std::min<uint64_t>({to - from, cs - in, sizeof zeros}));
      if (!img_.write_at(img_.cluster_offset(clusters[index]) + in, zeros, part)) return false;
      from += part;
    }
    return true;
  }

  // Keeps exactly the clusters new_size needs, then writes the entry: size, first cluster, the
  // time of the change, the archive bit.
  bool finish(DirEntry& e, std::vector<uint32_t>& clusters, uint32_t new_size) {
    const uint32_t cs = img_.cluster_bytes();
    // Rounds up: with 2048-byte clusters, size 4096 keeps 2, 4097 keeps 3 and 0 keeps none.
    const size_t keep = size_t((uint64_t(new_size) + cs - 1) / cs);
    if (keep < clusters.size()) {
      if (keep == 0) {
        // An empty file owns no cluster and has first cluster 0, which chain reads as an empty
        // chain.
        if (!img_.release_chain(clusters[0])) return false;
        e.first_cluster = 0;
      } else {
        // The tail is freed first, while its links are still in the FAT; then the last kept
        // cluster becomes the end of the chain.
        if (!img_.release_chain(clusters[keep]) || !img_.set_entry(clusters[keep - 1], img_.eoc())) return false;
      }
      clusters.resize(keep);
    }
    e.size = new_size;
    e.attributes |= kAttrArchive;
    stamp_now(e);
    // chain_ has been changed in step with the FAT, so recording the present generation spares the
    // next access a walk. Without this, each write that allocates would force one.
    chain_first_ = e.first_cluster;
    chain_generation_ = img_.generation_;
    return img_.write_at(where_, &e, sizeof e);
  }

  FatImage& img_;
  uint64_t where_;
  std::vector<uint32_t> chain_;
  bool walked_ = false;
  uint32_t chain_first_ = 0;
  uint64_t chain_generation_ = 0;
};

// Gives nullptr on failure, with error holding a phrase to follow the image's name, such as "is
// not a regular file". A mount that stops halfway leaves the descriptor to the destructor.
std::unique_ptr<FatImage> FatImage::open(const std::string& path, bool read_only, const std::string& key_prefix,
                                         std::string& error) {
  std::unique_ptr<FatImage> img(new FatImage());
  img->prefix_ = key_prefix;
  if (!img->mount(path, read_only, error)) return nullptr;
  return img;
}

FatImage::~FatImage() {
  if (fd_ >= 0) ::close(fd_);
}

// The order matters: the first step sets image_bytes_, which bounds read_at; the geometry sets the
// FAT's place and size, which load_fat needs. The first failing step ends the chain and its error
// stands.
bool FatImage::mount(const std::string& path, bool read_only, std::string& error) {
  uint8_t boot[kSector];
  return open_image(path, read_only, error) && read_boot_sector(boot, error) && take_geometry(boot, error) &&
         load_fat(error);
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
  // Asks about the descriptor, not the path, so the check is about the very file that was opened.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file";
    return false;
  }
  // The limit for read_at and write_at: the image is not extended after mounting.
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

bool FatImage::take_geometry(const uint8_t* boot, std::string& error) {
  const uint32_t bytes_per_sector = le16(boot + 11);
  sectors_per_cluster_ = boot[13];
  reserved_ = le16(boot + 14);
  fats_ = boot[16];
  root_entries_ = le16(boot + 17);
  uint32_t total = le16(boot + 19);
  // The 16-bit count is 0 when the volume has too many sectors for it; the 32-bit field then holds
  // the count.
  if (total == 0) total = le32(boot + 32);
  fat_sectors_ = le16(boot + 22);
  if (bytes_per_sector != kSector) {
    error = "has sectors of " + std::to_string(bytes_per_sector) + " bytes (only 512-byte sectors are supported)";
    return false;
  }
  // Must come before the general check below, which would reject the same zero fields with a less
  // telling message.
  if (root_entries_ == 0 && fat_sectors_ == 0 && le32(boot + 36) != 0) {
    error = "is FAT32, which is not supported";  // its FAT size and root directory are elsewhere
    return false;
  }
  const uint32_t spc = sectors_per_cluster_;
  // Zero values here would later mean division by zero, empty regions or a FAT over the boot
  // sector. Sectors per cluster must be a power of two, which in one byte means at most 128.
  if (spc == 0 || (spc & (spc - 1)) != 0 || reserved_ == 0 || fats_ == 0 || fats_ > 4 || root_entries_ == 0 ||
      fat_sectors_ == 0 || total == 0) {
    error = "has a boot sector whose parameters are no FAT12 or FAT16 file system";
    return false;
  }
  // Rounded up to whole sectors. A 1.44 MB floppy with 1 reserved sector, two FATs of 9 and 224
  // root entries has 14 root sectors, the root at sector 19 and data from 33.
  const uint32_t root_sectors = (root_entries_ * 32 + kSector - 1) / kSector;
  root_start_ = reserved_ + fats_ * fat_sectors_;
  data_start_ = root_start_ + root_sectors;
  // Checked before the data area is used, so cluster offsets computed from this geometry stay
  // inside the image.
  if (uint64_t(total) * kSector > image_bytes_) {
    error = "is shorter than its boot sector says";
    return false;
  }
  // Also keeps the unsigned subtraction below from wrapping around.
  if (data_start_ >= total) {
    error = "has no room for data after its FATs and root directory";
    return false;
  }
  // A remainder too small for a full cluster is left unused. For the floppy above: (2880 - 33) / 1
  // = 2847 clusters.
  clusters_ = (total - data_start_) / spc;
  if (clusters_ == 0 || clusters_ >= 65525) {
    error = clusters_ == 0 ? "has no room for data after its FATs and root directory" : "is FAT32, which is not supported";
    return false;
  }
  // FAT defines the type by the cluster count alone, not by any label in the boot sector: below
  // 4085 is FAT12, so 2847 clusters are FAT12. The cap above also keeps cluster numbers within the
  // entry's 16 bits.
  fat16_ = clusters_ >= 4085;
  if (fat_bytes() > uint64_t(fat_sectors_) * kSector) {
    error = "has a FAT too small for its clusters";
    return false;
  }
  return true;
}

uint64_t FatImage::fat_bytes() const {
  // Two entries more than there are clusters, since numbering starts at 2. FAT12 packs 1.5 bytes
  // per entry, rounded up so that the two-byte access to the last one stays in the buffer: 5
  // entries take 8 bytes, the last read from bytes 6 and 7.
  return fat16_ ? uint64_t(clusters_ + 2) * 2 : (uint64_t(clusters_ + 2) * 3 + 1) / 2;
}

// Loads the first copy only; set_entry keeps the others in step when it changes something.
bool FatImage::load_fat(std::string& error) {
  fat_.resize(size_t(fat_bytes()));
  if (!read_at(uint64_t(reserved_) * kSector, fat_.data(), fat_.size())) {
    error = "cannot be read";
    return false;
  }
  return true;
}

// --- the FAT ---

uint32_t FatImage::entry(uint32_t c) const {
  if (c >= clusters_ + 2) return 0;
  if (fat16_) return le16(&fat_[size_t(c) * 2]);
  // Two FAT12 entries share three bytes: cluster 2 is the low 12 bits of the word at byte 3,
  // cluster 3 the high 12 bits of the word at byte 4.
  const uint32_t v = le16(&fat_[c + c / 2]);
  return c & 1 ? v >> 4 : v & 0xFFF;
}

bool FatImage::set_entry(uint32_t c, uint32_t value) {
  if (c >= clusters_ + 2 || read_only_) return false;
  // Raised before anything is changed, so remembered chains are dropped even if writing to the
  // image fails afterwards.
  ++generation_;
  size_t at;
  if (fat16_) {
    at = size_t(c) * 2;
    put16(&fat_[at], value);
  } else {
    at = c + c / 2;
    uint32_t v = le16(&fat_[at]);
    // Four bits of the word belong to the neighbouring entry and must survive. Setting cluster 3
    // to 005h where the word is ABCDh keeps the D and gives 005Dh.
    v = c & 1 ? (v & 0x000F) | (value & 0xFFF) << 4 : (v & 0xF000) | (value & 0xFFF);
    put16(&fat_[at], v);
  }
  // The same two bytes go to each FAT copy in the image, at the same offset within each.
  for (uint32_t k = 0; k < fats_; ++k)
    if (!write_at((uint64_t(reserved_) + uint64_t(k) * fat_sectors_) * kSector + at, &fat_[at], 2)) return false;
  return true;
}

bool FatImage::chain(uint32_t first, std::vector<uint32_t>& out) const {
  out.clear();
  // First cluster 0 is how an empty file is stored: an empty chain, not an error.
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

// Gives a cluster already zeroed and marked as the end of a chain, ready to be linked by the
// caller. The result is 0 when the disk is full, read-only or a write fails; 0 is no data cluster,
// so it cannot be mistaken for one.
uint32_t FatImage::allocate() {
  if (read_only_) return 0;
  for (uint32_t i = 0; i < clusters_; ++i) {
    // Searches from where the last allocation left off and wraps around: with 2847 clusters and
    // next_free_ 2848, it tries 2848, then 2.
    const uint32_t c = 2 + (next_free_ - 2 + i) % clusters_;
    if (entry(c) != 0) continue;
    // Zeroed before it is claimed, so a failed write leaves it free. Directories depend on the
    // zeros, which mark their end.
    if (!zero_cluster(c) || !set_entry(c, eoc())) return 0;
    next_free_ = c + 1 < clusters_ + 2 ? c + 1 : 2;
    return c;
  }
  return 0;
}

bool FatImage::release_chain(uint32_t first) {
  std::vector<uint32_t> clusters;
  // The whole chain is collected before anything is freed, as freeing wipes the links. A damaged
  // chain thus frees nothing, and first cluster 0 succeeds without doing anything.
  if (!chain(first, clusters)) return false;
  for (uint32_t c : clusters)
    if (!set_entry(c, 0)) return false;
  return true;
}

uint32_t FatImage::free_count() const {
  uint32_t n = 0;
  for (uint32_t c = 2; c < clusters_ + 2; ++c) n += entry(c) == 0;
  return n;
}

// --- bytes ---

uint64_t FatImage::cluster_offset(uint32_t c) const {
  // Cluster 2 is the first in the data area. With data from sector 33 and one sector per cluster,
  // cluster 5 starts at sector 36, byte 18432.
  return (uint64_t(data_start_) + uint64_t(c - 2) * sectors_per_cluster_) * kSector;
}

bool FatImage::read_at(uint64_t off, void* data, size_t n) const {
  // Reads all n bytes or fails. The loop is there because pread may return fewer than asked; 0
  // means the file has ended early.
  if (off + n > image_bytes_) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, static_cast<uint8_t*>(data) + done, n - done, off_t(off + done));
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

bool FatImage::write_at(uint64_t off, const void* data, size_t n) {
  // Same all-or-fail rule as read_at, though a failure midway leaves the earlier bytes written.
  // This check also stops writes to a read-only mount that reach this point.
  if (read_only_ || off + n > image_bytes_) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, static_cast<const uint8_t*>(data) + done, n - done, off_t(off + done));
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

bool FatImage::zero_cluster(uint32_t c) {
  static const uint8_t zeros[kSector] = {};
  for (uint32_t s = 0; s < sectors_per_cluster_; ++s)
    if (!write_at(cluster_offset(c) + uint64_t(s) * kSector, zeros, kSector)) return false;
  return true;
}

// --- directories ---

std::string FatImage::dir_key(uint32_t dir) const { return prefix_ + "d" + std::to_string(dir); }
// A file is keyed by its entry's offset because an empty one has no cluster to go by; a directory
// is keyed by its first cluster, 0 standing for the root. Moving a file to another directory
// therefore changes its key.
std::string FatImage::file_key(uint64_t where) const { return prefix_ + "f" + std::to_string(where); }

bool FatImage::dir_of(const std::string& key, uint32_t& dir) const {
  if (key.compare(0, prefix_.size() + 1, prefix_ + "d") != 0) return false;
  dir = 0;
  for (size_t i = prefix_.size() + 1; i < key.size(); ++i) {
    // The bound is tested before each multiplication, so a long run of digits cannot overflow dir.
    if (key[i] < '0' || key[i] > '9' || dir > 0x10000) return false;
    dir = dir * 10 + uint32_t(key[i] - '0');
  }
  return dir == 0 || valid_cluster(dir);
}

std::string FatImage::root() const { return dir_key(0); }

// Returns the raw slots, with deleted entries, long-name pieces and whatever follows the end mark.
// Callers stop at a zero first byte themselves, while free_slot and delete_entry need the raw
// form.
bool FatImage::slots(uint32_t dir, std::vector<Slot>& out) const {
  out.clear();
  std::vector<uint8_t> buf;
  auto take = [&](uint64_t off, size_t bytes) {
    buf.resize(bytes);
    if (!read_at(off, buf.data(), bytes)) return false;
    for (size_t i = 0; i + sizeof(DirEntry) <= bytes; i += sizeof(DirEntry)) {
      Slot s;
      s.where = off + i;
      std::memcpy(&s.e, &buf[i], sizeof s.e);
      out.push_back(s);
    }
    return true;
  };
  // The FAT12/16 root is a fixed region before the data area and has no chain.
  if (dir == 0) return take(uint64_t(root_start_) * kSector, size_t(root_entries_) * sizeof(DirEntry));
  std::vector<uint32_t> clusters;
  if (!chain(dir, clusters)) return false;
  for (uint32_t c : clusters)
    if (!take(cluster_offset(c), cluster_bytes())) return false;
  return true;
}

// An unknown key or an unreadable directory gives an empty list, the same as an empty directory.
std::vector<DosEntry> FatImage::list(const std::string& key) {
  std::vector<DosEntry> entries;
  uint32_t dir;
  std::vector<Slot> all;
  if (!dir_of(key, dir) || !slots(dir, all)) return entries;
  for (const Slot& s : all) {
    const DirEntry& b = s.e;
    if (first_byte(b) == 0) break;  // the end of the directory
    if (first_byte(b) == kEntryDeleted || long_name(b) || (b.attributes & kAttrVolume) || dot_entry(b)) continue;
    const bool is_dir = b.attributes & kAttrDirectory;
    // Its key would be that of cluster 0, the root, or of no cluster on the disk.
    if (is_dir && !valid_cluster(b.first_cluster)) continue;  // a directory needs a cluster of its own
    DosEntry e;
    e.name = stored_name(b);
    if (e.name.empty() || e.name[0] == '.') continue;
    e.attr = uint8_t(b.attributes & (kAttrChangeable | kAttrDirectory));
    e.size = is_dir ? 0 : b.size;
    e.time = b.time;
    e.date = b.date;
    e.where = s.where;
    e.host = is_dir ? dir_key(b.first_cluster) : file_key(s.where);
    entries.push_back(std::move(e));
  }
  return entries;
}

// The time comes from the directory's own first slot. One without a dot entry there, such as the
// root, reports zeros and still succeeds.
bool FatImage::dir_time(const std::string& key, uint16_t& time, uint16_t& date) {
  uint32_t dir;
  std::vector<Slot> all;
  if (!dir_of(key, dir) || !slots(dir, all)) return false;
  time = date = 0;
  if (!all.empty() && dot_entry(all[0].e)) {
    time = all[0].e.time;
    date = all[0].e.date;
  }
  return true;
}

std::optional<DosEntry> FatImage::label() {
  std::vector<Slot> all;
  if (!slots(0, all)) return std::nullopt;
  for (const Slot& s : all) {
    const DirEntry& b = s.e;
    if (first_byte(b) == 0) break;
    // Long-name pieces must be skipped explicitly, since the volume bit is set in them too.
    if (first_byte(b) == kEntryDeleted || long_name(b) || !(b.attributes & kAttrVolume)) continue;
    DosEntry out;
    // A label goes through the 8.3 form, so "MYDISKLABEL" comes out as "MYDISKLA.BEL".
    out.name = stored_name(b);
    out.attr = kAttrVolume;
    out.time = b.time;
    out.date = b.date;
    out.where = s.where;
    return out;
  }
  return std::nullopt;
}

// The slot's byte offset, or 0 for none: offset 0 is the boot sector and can never be a slot.
uint64_t FatImage::free_slot(uint32_t dir) {
  std::vector<Slot> all;
  if (!slots(dir, all)) return 0;
  for (const Slot& s : all)
    if (first_byte(s.e) == 0 || first_byte(s.e) == kEntryDeleted) return s.where;
  if (dir == 0) return 0;  // the root directory has a fixed size
  std::vector<uint32_t> clusters;
  if (!chain(dir, clusters) || clusters.empty()) return 0;
  // A full subdirectory grows by one cluster. allocate has zeroed it, so the slots after the new
  // entry read as the directory's end.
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

// Overwrites just the first byte of the entry. Long-name pieces lie directly before their entry,
// so the walk goes backwards: for an entry in slot 6 with pieces in 4 and 5 it marks 6, 5, 4.
bool FatImage::delete_entry(uint32_t dir, uint64_t where) {
  std::vector<Slot> all;
  if (!slots(dir, all)) return false;
  size_t i = 0;
  while (i < all.size() && all[i].where != where) ++i;
  // The offset must be a slot of this very directory; otherwise nothing is touched.
  if (i == all.size()) return false;
  const uint8_t mark = kEntryDeleted;
  if (!write_at(where, &mark, 1)) return false;
  // Its long name goes with it.
  while (i > 0 && first_byte(all[i - 1].e) != kEntryDeleted && first_byte(all[i - 1].e) != 0 && long_name(all[i - 1].e)) {
    --i;
    if (!write_at(all[i].where, &mark, 1)) return false;
  }
  return true;
}

bool FatImage::open_at(uint64_t where) const {
  for (const File* f : open_)
    if (f->where() == where) return true;
  return false;
}

void FatImage::stamp_now(DirEntry& e) {
  uint16_t time, date;
  dos_time_of(int64_t(std::time(nullptr)), time, date);
  e.time = time;
  e.date = date;
}

// Does not look for an entry already called name; the caller has to rule out duplicates.
DosResult<> FatImage::make_dir(const std::string& key, const std::string& name) {
  uint32_t dir;
  if (read_only_ || !dir_of(key, dir)) return kErrorAccessDenied;
  const uint32_t c = allocate();
  if (c == 0) return kErrorAccessDenied;
  DirEntry dots[2] = {dot_entry_named("."), dot_entry_named("..")};
  for (DirEntry& d : dots) stamp_now(d);
  dots[0].first_cluster = uint16_t(c);
  // For a directory made in the root this is 0, which is how FAT writes the root in "..".
  dots[1].first_cluster = uint16_t(dir);
  DirEntry e{};
  put_name(e, name);
  e.attributes = kAttrDirectory;
  stamp_now(e);
  e.first_cluster = uint16_t(c);
  // The new cluster gets its dot entries before the parent refers to it. If either step fails, the
  // cluster is freed again.
  if (!write_at(cluster_offset(c), dots, sizeof dots) || add_entry(dir, e) == 0) {
    release_chain(c);
    return kErrorAccessDenied;
  }
  return {};
}

DosResult<> FatImage::remove_dir(const std::string& parent_key, const DosEntry& e) {
  uint32_t parent, dir;
  std::vector<Slot> all;
  // Cluster 0 is refused because the root cannot be removed.
  if (read_only_ || !dir_of(parent_key, parent) || !dir_of(e.host, dir) || dir == 0 || !slots(dir, all))
    return kErrorAccessDenied;
  for (const Slot& s : all) {
    if (first_byte(s.e) == 0) break;
    if (first_byte(s.e) != kEntryDeleted && !dot_entry(s.e)) return kErrorAccessDenied;  // not empty (long names count)
  }
  if (!release_chain(dir) || !delete_entry(parent, e.where)) return kErrorAccessDenied;
  return {};
}

DosResult<> FatImage::remove(const std::string& dir_key, const DosEntry& e) {
  uint32_t dir;
  DirEntry stored;
  // An open file is refused, since its handle would go on using an entry and clusters that could
  // be given to another file. The entry is read afresh because DosEntry does not carry the first
  // cluster.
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
    // delete_entry marks the slot and drops the old long name, which no longer fits; the renamed
    // entry then overwrites the same slot. The offset stays, so the key and open handles remain
    // valid.
    if (!delete_entry(from, e.where) || !write_at(e.where, &stored, sizeof stored)) return kErrorAccessDenied;
    return e.host;
  }
  // Its ".." entry holds the parent's cluster, which would be wrong after a move and is not
  // rewritten here.
  if (stored.attributes & kAttrDirectory) return kErrorAccessDenied;
  // Added at the target before the source is deleted, so a full target directory leaves the file
  // where it was.
  const uint64_t where = add_entry(to, stored);
  if (where == 0) return kErrorAccessDenied;
  if (!delete_entry(from, e.where)) return kErrorAccessDenied;
  // Open handles follow the entry to its new offset; the old slot may soon hold another file.
  for (File* f : open_)
    if (f->where() == e.where) f->moved(where);
  return file_key(where);
}

DosResult<> FatImage::set_attributes(const DosEntry& e, uint8_t attr) {
  DirEntry stored;
  if (read_only_ || !read_at(e.where, &stored, sizeof stored)) return kErrorAccessDenied;
  // The directory bit comes from the stored entry, not from the caller, so a file cannot be turned
  // into a directory or back.
  stored.attributes = uint8_t((stored.attributes & kAttrDirectory) | (attr & kAttrChangeable));
  if (!write_at(e.where, &stored, sizeof stored)) return kErrorAccessDenied;
  return {};
}

// The access mode is not used here; on a read-only mount the File's own methods refuse changes.
// The entry and its chain are first read when the file is used.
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
    // A damaged chain fails here, before the entry is changed. Other handles on the same entry
    // read it afresh, so they see the file emptied too.
    if (!read_at(existing->where, &stored, sizeof stored) || !release_chain(stored.first_cluster)) return nullptr;
    stored.attributes = kept;
    stored.first_cluster = 0;
    stored.size = 0;
    stamp_now(stored);
    if (!write_at(existing->where, &stored, sizeof stored)) return nullptr;
    out_key = existing->host;
    return std::make_unique<File>(*this, existing->where);
  }
  // The new entry has size 0 and first cluster 0; clusters come with the first write that needs
  // them.
  put_name(stored, name);
  stored.attributes = kept;
  stamp_now(stored);
  const uint64_t where = add_entry(dir, stored);
  if (where == 0) return nullptr;
  out_key = file_key(where);
  return std::make_unique<File>(*this, where);
}

// Counts free clusters by a scan of the FAT on each call. The counts fit 16 bits because mounting
// refuses 65525 clusters or more.
void FatImage::space(DiskSpace& out) {
  out.sectors_per_cluster = uint16_t(sectors_per_cluster_);
  out.bytes_per_sector = uint16_t(kSector);
  out.free_clusters = uint16_t(free_count());
  out.total_clusters = uint16_t(clusters_);
}

}  // namespace dospc
