// archiver_bench: the archive program's figures, as rows of a table.
//  1. Our Deflate decoder's native throughput on the payload as packed in TV4DEMLZ.EXE, as a ratio
//     to zlib's inflate on the same streams (both into memory, best of several rounds).
//  2. The guest instructions TV4DEMLZ.EXE takes to extract the payload on the emulated CPU.
// (The whole installation against unzip is bench/figures.py's, run side by side in pairs.)
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archiver/archiver.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

struct Stream {
  Bytes compressed;
  size_t size;
};

uint16_t get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | uint32_t(get16(b, at + 2)) << 16; }

// The deflated entries of the archive at the end of `file` (no comment, offsets adjusted).
std::vector<Stream> deflated_entries(const Bytes& file) {
  std::vector<Stream> out;
  size_t end = file.size() - 22;
  uint16_t entries = get16(file, end + 10);
  size_t at = get32(file, end + 16);
  for (uint16_t i = 0; i < entries; ++i) {
    uint16_t method = get16(file, at + 10);
    uint32_t csize = get32(file, at + 20), usize = get32(file, at + 24), local = get32(file, at + 42);
    if (method == 8) {
      size_t data = local + 30 + get16(file, local + 26) + get16(file, local + 28);
      out.push_back({Bytes(file.begin() + long(data), file.begin() + long(data + csize)), usize});
    }
    at += 46 + get16(file, at + 28) + get16(file, at + 30) + get16(file, at + 32);
  }
  return out;
}

struct Sink {
  const Stream* stream;
  bool given;
  uint8_t* out;
};

bool sink_fill(Inflater& z) {
  Sink& s = *static_cast<Sink*>(z.user);
  if (s.given) return false;
  s.given = true;
  z.next_in = s.stream->compressed.data();
  z.avail_in = uint32_t(s.stream->compressed.size());
  return true;
}

bool sink_flush(Inflater& z, const uint8_t* data, uint16_t n) {
  Sink& s = *static_cast<Sink*>(z.user);
  std::memcpy(s.out, data, n);
  s.out += n;
  return true;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void decoder_figure(const Bytes& exe) {
  std::vector<Stream> streams = deflated_entries(exe);
  size_t total = 0, largest = 0;
  for (const auto& s : streams) {
    total += s.size;
    largest = std::max(largest, s.size);
  }
  Bytes out(largest);
  Inflater* z = &inflater;
  const int rounds = 7, repeats = 10;
  double best_zlib = 1e9, best_ours = 1e9;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point t = Clock::now();
    for (int r = 0; r < repeats; ++r)
      for (const auto& s : streams) {
        z_stream zs = {};
        inflateInit2(&zs, -15);
        zs.next_in = const_cast<Bytef*>(s.compressed.data());
        zs.avail_in = uInt(s.compressed.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END || zs.total_out != s.size) std::exit(1);
        inflateEnd(&zs);
      }
    best_zlib = std::min(best_zlib, seconds_since(t));
    t = Clock::now();
    for (int r = 0; r < repeats; ++r)
      for (const auto& s : streams) {
        Sink sink{&s, false, out.data()};
        z->fill = sink_fill;
        z->flush = sink_flush;
        z->user = &sink;
        inflate_reset();
        if (inflate() != kInflateDone || z->total_out != s.size) std::exit(1);
      }
    best_ours = std::min(best_ours, seconds_since(t));
  }
  double mb = double(total) * repeats / 1e6;
  std::printf("| Deflate decoder, native, on the payload (%zu streams, %.1f MB) | %.2f x zlib inflate | | ours %.0f MB/s, zlib %.0f MB/s |\n",
              streams.size(), double(total) / 1e6, best_zlib / best_ours, mb / best_ours, mb / best_zlib);
}

// The archive program alone on the emulated CPU, extracting the payload into an empty
// directory: the guest instructions it takes (a count, so the machine's speed does not enter).
void guest_instructions_figure() {
  fs::path tmp = fs::temp_directory_path() / ("tv4bench-count-" + std::to_string(getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp / "C");
  std::string cmd = std::string(DOSPC_PATH) + " --headless --count-instructions --drive A=" + TV4_FLOPPY_DIR +
                    " --drive C=" + (tmp / "C").string() + " 'A:\\TV4DEMLZ.EXE' '/eC:\\TV4DEMO' 2>&1 >/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  char text[256] = {};
  size_t n = p ? std::fread(text, 1, sizeof text - 1, p) : 0;
  int status = p ? pclose(p) : -1;
  fs::remove_all(tmp);
  unsigned long long count = 0;
  if (status != 0 || std::sscanf(std::string(text, n).c_str(), "dospc: %llu instructions", &count) != 1) std::exit(1);
  std::string digits = std::to_string(count), grouped;
  for (size_t i = 0; i < digits.size(); ++i) grouped += (i && (digits.size() - i) % 3 == 0 ? "," : "") + digits.substr(i, 1);
  std::printf("| TV4DEMLZ.EXE on the emulated CPU, the whole payload | %s guest instructions | | /eC:\\TV4DEMO into an empty drive |\n",
              grouped.c_str());
}

}  // namespace

int main() {
  std::ifstream in(std::string(TV4_FLOPPY_DIR) + "/TV4DEMLZ.EXE", std::ios::binary);
  Bytes exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (exe.size() < 22) {
    std::fprintf(stderr, "archiver_bench: build TV4DEMLZ.EXE first\n");
    return 1;
  }
  decoder_figure(exe);
  guest_instructions_figure();
  return 0;
}
