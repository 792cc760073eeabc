// Helpers of the archive program's tests and faults: data, ZIP archives written byte by byte, the extractor
// program put in front of them, and runs of it on a fresh machine over real host directories.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/machine.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A small deterministic generator for test data.
inline uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

Bytes random_data(size_t n, uint32_t seed);
Bytes text_data(size_t n, uint32_t seed);  // words and line breaks
Bytes bytes_of(const std::string& s);

Bytes read_bytes(const fs::path& p);
void write_bytes(const fs::path& p, const Bytes& data);

// Raw Deflate by zlib at level 9.
Bytes deflate_raw(const Bytes& data);
uint32_t crc_of(const Bytes& data);

// DOS time and date of 14 March 1995, 10:00:00.
constexpr uint16_t kDosTime = 10 << 11, kDosDate = 15 << 9 | 3 << 5 | 14;

// One entry of an archive written by make_zip: the defaults make a sound deflated file.
struct ZipItem {
  std::string name{};
  Bytes data{};
  uint16_t method = 8;            // 0 stored, 8 deflated, anything else as it is
  uint16_t flags = 0;
  uint16_t time = kDosTime, date = kDosDate;
  std::optional<uint32_t> crc{};  // instead of the data's own
  std::optional<uint32_t> size{}; // instead of the data's own
  bool damage = false;            // the compressed data starts with an invalid block type
  std::optional<size_t> cut{};    // the compressed data ends after this many bytes
  std::optional<Bytes> deflated{};  // a Deflate stream of data's own making, instead of zlib's
};
Bytes make_zip(const std::vector<ZipItem>& items, const std::string& comment = "");

// The extractor program alone: TV4DEMLZ.EXE of the build up to the end of its load image.
Bytes extractor_program();
// The program followed by `zip`; with `adjust`, the archive's offsets count from the file's start.
Bytes self_extractor(const Bytes& zip, bool adjust);

enum class Build { Native, Dos };
const char* build_name(Build b);

// A run of the extractor on a fresh machine: A: is root/A (holding TV4DEMLZ.EXE), C: is root/C.
struct ExtractRun {
  std::string tail = " /eC:\\OUT";
  std::optional<dospc::FreeSpace> free_c{};
  uint8_t dos_major = 5;
  std::string cwd = "A:\\";
  std::string program = "A:\\TV4DEMLZ.EXE";
  std::function<void(dospc::Machine&)> prepare{};  // e.g. keys to come during the run
  std::string trace_file{};                         // the machine's trace, when given
};

struct ExtractResult {
  dospc::RunResult result;
  std::vector<std::string> lines;  // the screen's non-empty lines
};

ExtractResult run_extractor(const fs::path& root, Build b, const ExtractRun& r = {});

// Every file below dir (relative path, contents), and every directory (relative path).
// tv4test::files_below and tv4test::tree as bytes.
std::map<std::string, Bytes> files_below(const fs::path& dir);
std::set<std::string> directories_below(const fs::path& dir);

using tv4test::shell_quote;
