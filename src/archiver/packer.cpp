// tv4pack IMAGE DIR OUT: builds the self-extracting archive program. OUT is the extractor's flat
// DOS image behind an MZ header whose load image ends with the program, followed by a ZIP archive
// of everything under DIR (written by libzip, Deflate level 9 through zlib). The archive's offsets
// count from the start of OUT, so desktop tools list and test it without complaint.
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "tv4pack: %s\n", why.c_str());
  std::exit(1);
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint16_t get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | uint32_t(get16(b, at + 2)) << 16; }
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The MZ header for a flat image linked at 100h whose first bytes carry the start-up signature
// with the image and memory ends: CS = SS = the program segment prefix, as for a .COM.
Bytes exe_header(const Bytes& image) {
  if (image.size() < 8 || image[2] != 'T' || image[3] != 'V') die("the image has no start-up signature");
  unsigned image_end = get16(image, 4), memory_end = get16(image, 6);
  if (image_end != 0x100 + image.size() || memory_end < image_end) die("the image's size disagrees with its signature");
  const unsigned header = 32;
  unsigned total = header + unsigned(image.size());  // the load image: the archive is not loaded
  Bytes h(header, 0);
  h[0] = 'M';
  h[1] = 'Z';
  put16(h, 2, total % 512);
  put16(h, 4, (total + 511) / 512);
  put16(h, 6, 0);                                         // relocations
  put16(h, 8, header / 16);                               // header paragraphs
  put16(h, 10, (memory_end - image_end + 15) / 16 + 1);   // minimum extra paragraphs
  put16(h, 12, 0xFFFF);                                   // maximum: all free memory
  put16(h, 14, 0xFFF0);                                   // SS = PSP
  put16(h, 16, memory_end & 0xFFFE);                      // SP
  put16(h, 20, 0x100);                                    // IP
  put16(h, 22, 0xFFF0);                                   // CS = PSP
  put16(h, 24, 0x1C);                                     // relocation table offset
  return h;
}

bool name_8_3(const std::string& component) {
  size_t dot = component.find('.');
  std::string base = component.substr(0, dot), ext = dot == std::string::npos ? "" : component.substr(dot + 1);
  auto ok = [](const std::string& s, size_t max) {
    if (s.size() > max) return false;
    for (unsigned char c : s)
      if (!(std::isupper(c) || std::isdigit(c) || std::string("!#$%&'()-@^_`{}~").find(char(c)) != std::string::npos))
        return false;
    return true;
  };
  return !base.empty() && ok(base, 8) && ok(ext, 3) && (dot == std::string::npos || !ext.empty());
}

// DOS date and time of a host file time, in local time as DOS keeps it.
void dos_time(fs::file_time_type t, uint16_t& time, uint16_t& date) {
  auto sys = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t));
  std::time_t when = std::chrono::system_clock::to_time_t(sys);
  std::tm tm = {};
  localtime_r(&when, &tm);
  if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

struct Item {
  fs::path path;
  bool directory;
  fs::file_time_type time;
};

// Writes the ZIP of DIR with libzip and returns its bytes.
Bytes make_zip(const fs::path& dir, const fs::path& scratch) {
  std::map<std::string, Item> items;  // sorted by archive name
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).generic_string();
    std::string component;
    for (size_t start = 0; start <= rel.size();) {
      size_t slash = std::min(rel.find('/', start), rel.size());
      if (!name_8_3(rel.substr(start, slash - start))) die(rel + " is not a DOS 8.3 name in upper case");
      start = slash + 1;
    }
    if (e.is_directory())
      items[rel + "/"] = Item{e.path(), true, {}};
    else if (e.is_regular_file())
      items[rel] = Item{e.path(), false, e.last_write_time()};
    else
      die(rel + " is neither a file nor a directory");
  }
  // A directory entry carries the time of the newest file below it.
  for (auto& [name, item] : items) {
    if (!item.directory) continue;
    item.time = fs::file_time_type::min();
    for (const auto& [other, inner] : items)
      if (!inner.directory && other.compare(0, name.size(), name) == 0) item.time = std::max(item.time, inner.time);
    if (item.time == fs::file_time_type::min()) item.time = fs::last_write_time(item.path);
  }

  fs::remove(scratch);
  int error = 0;
  zip_t* za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!za) die("cannot create " + scratch.string());
  for (const auto& [name, item] : items) {
    zip_int64_t index;
    if (item.directory) {
      index = zip_dir_add(za, name.c_str(), 0);
    } else {
      zip_source_t* src = zip_source_file(za, item.path.c_str(), 0, -1);
      if (!src) die("cannot read " + item.path.string());
      index = zip_file_add(za, name.c_str(), src, 0);
      if (index < 0) zip_source_free(src);
      if (index >= 0 && zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0) index = -1;
    }
    uint16_t time, date;
    dos_time(item.time, time, date);
    if (index < 0 || zip_file_set_dostime(za, zip_uint64_t(index), time, date, 0) < 0)
      die("cannot add " + name + ": " + zip_strerror(za));
  }
  if (zip_close(za) < 0) die(std::string("cannot write the archive: ") + zip_strerror(za));
  Bytes zip = read_file(scratch);
  fs::remove(scratch);
  return zip;
}

// Moves every offset of the archive by `shift`, the bytes that will come before it.
void shift_offsets(Bytes& zip, uint32_t shift) {
  if (zip.size() < 22) die("libzip wrote no archive");
  size_t end = zip.size() - 22;
  if (get32(zip, end) != 0x06054B50) die("the archive ends without an end record");
  uint16_t entries = get16(zip, end + 10);
  uint32_t directory = get32(zip, end + 16);
  if (entries == 0xFFFF || directory == 0xFFFFFFFF) die("the archive needs ZIP64 records");
  size_t at = directory;
  for (uint16_t i = 0; i < entries; ++i) {
    if (at + 46 > end || get32(zip, at) != 0x02014B50) die("the central directory is damaged");
    uint32_t local = get32(zip, at + 42);
    if (local == 0xFFFFFFFF) die("the archive needs ZIP64 records");
    put32(zip, at + 42, local + shift);
    at += 46 + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
  }
  put32(zip, end + 16, directory + shift);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tv4pack IMAGE DIR OUT\n");
    return 2;
  }
  Bytes image = read_file(argv[1]);
  Bytes header = exe_header(image);
  fs::path out = argv[3];
  Bytes zip = make_zip(argv[2], out.string() + ".zip.tmp");
  shift_offsets(zip, uint32_t(header.size() + image.size()));

  fs::path temp = out.string() + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    for (const Bytes* part : {&header, &image, &zip}) f.write(reinterpret_cast<const char*>(part->data()), std::streamsize(part->size()));
    if (!f) die("cannot write " + temp.string());
  }
  fs::rename(temp, out);
  return 0;
}
