// make_payload DIR: writes the demo's files into DIR (emptied first). Everything is generated from
// fixed seeds, file times included, so each build makes the same bytes: about 2 MB of text,
// pictures, sound and tables of mixed compressibility, under 8.3 names in a few subdirectories.
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct Random {
  uint32_t x;
  uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char kReadme[] =
    "TARNVELLE 4 WINDOWS DEMO\r\n"
    "========================\r\n"
    "\r\n"
    "This directory holds the Tarnvelle 4 Windows Demo, a self-running product\r\n"
    "demonstration. It shows, slide by slide and with spoken notes, what the full\r\n"
    "Tarnvelle 4 package does: the desktop, the window manager, the file tools and\r\n"
    "the sample documents. Nothing in the demo changes your computer; it only reads\r\n"
    "the files in this directory.\r\n"
    "\r\n"
    "The demo was copied here by INSTALL.COM from the distribution disk. To remove\r\n"
    "it, delete this directory and everything in it.\r\n"
    "\r\n"
    "Files\r\n"
    "-----\r\n"
    "README.TXT          this file\r\n"
    "SCRIPT\\DEMO.SCR     the order of the slides and how long each one stays\r\n"
    "SCRIPT\\NOTES.TXT    the narrator's notes, one paragraph a slide\r\n"
    "SLIDES\\SLIDEnn.IMG  the slides: 320 x 200 pictures, 256 colours, 64,000 bytes\r\n"
    "SOUND\\*.SND         8-bit sound, 11,025 samples a second\r\n"
    "DATA\\INDEX.DAT      the table of slides, notes and sounds\r\n"
    "DATA\\PALETTE.DAT    the colour palettes of the slides\r\n"
    "\r\n"
    "Requirements\r\n"
    "------------\r\n"
    "An IBM PC compatible with a 386 or better, MS-DOS 3.3 or later, a VGA display\r\n"
    "and 2.2 MB of free disk space.\r\n";

void write_file(const fs::path& path, const Bytes& data, int index) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_payload: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  // 14 March 1995, 10:00 local time, two minutes apart: DOS keeps local times in 2-second steps.
  std::tm t = {};
  t.tm_year = 95;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 10;
  t.tm_min = 2 * index;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  utimbuf times{when, when};
  utime(path.c_str(), &times);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Prose from a small vocabulary: compresses about three to one.
std::string prose(Random& r, size_t size) {
  static const char* words[] = {
      "the",      "window",  "desktop", "Tarnvelle", "file",    "manager", "document", "opens",
      "shows",    "you",     "can",     "a",         "with",    "and",     "of",       "menu",
      "drag",     "icon",    "folder",  "printer",   "settings", "each",   "slide",    "now",
      "program",  "runs",    "in",      "its",       "own",     "frame",   "fonts",    "colour",
      "keyboard", "mouse",   "select",  "to",        "from",    "new",     "tools",    "help"};
  const size_t n = sizeof words / sizeof *words;
  std::string out;
  size_t sentence = 0;
  while (out.size() < size) {
    std::string w = words[r.below(n)];
    if (sentence == 0) w[0] = char(std::toupper(w[0]));
    out += w;
    ++sentence;
    if (sentence > 6 + r.below(10)) {
      out += r.below(5) == 0 ? ".\r\n\r\n" : ". ";
      sentence = 0;
    } else {
      out += ' ';
    }
  }
  out.resize(size);
  return out;
}

std::string script(Random& r, int slides) {
  std::string s = "; Tarnvelle 4 Windows Demo: slide order\r\n";
  char line[96];
  for (int pass = 0; pass < 40; ++pass)
    for (int i = 1; i <= slides; ++i) {
      std::snprintf(line, sizeof line, "SHOW  SLIDES\\SLIDE%02d.IMG  FADE %u\r\nSAY   %u\r\nWAIT  %u\r\n", i,
                    r.below(4), r.below(400), 2 + r.below(9));
      s += line;
    }
  return s + "END\r\n";
}

// A 320 x 200 picture: gradients, bands and boxes, some noise; compresses well but not away.
Bytes slide(Random& r, int index) {
  const int w = 320, h = 200;
  Bytes p(w * h);
  int bands = 4 + index % 5;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y * w + x] = uint8_t(16 + (y * bands / h) * 16 + x * 15 / w);
  for (int box = 0; box < 6 + index; ++box) {
    int x0 = int(r.below(w - 40)), y0 = int(r.below(h - 30)), bw = 20 + int(r.below(80)), bh = 10 + int(r.below(60));
    uint8_t c = uint8_t(r.below(256));
    for (int y = y0; y < std::min(h, y0 + bh); ++y)
      for (int x = x0; x < std::min(w, x0 + bw); ++x) p[y * w + x] = c;
  }
  // A photograph-like patch: noisy, the hardest part to compress.
  int px = int(r.below(w - 160)), py = int(r.below(h - 120));
  for (int y = py; y < py + 120; ++y)
    for (int x = px; x < px + 160; ++x) p[y * w + x] = uint8_t(64 + (x - px) / 2 + (y - py) / 4 + r.below(24));
  return p;
}

// 8-bit unsigned sound: a few tones with noise; compresses poorly.
Bytes sound(Random& r, size_t samples, double base) {
  Bytes s(samples);
  for (size_t i = 0; i < samples; ++i) {
    double t = double(i) / 11025.0;
    double v = 40 * std::sin(2 * M_PI * base * t) + 20 * std::sin(2 * M_PI * base * 1.5 * t) +
               10 * std::sin(2 * M_PI * base * 2.01 * t);
    s[i] = uint8_t(128 + int(v) + int(r.below(9)) - 4);
  }
  return s;
}

// Fixed-size records: a number, a name, offsets and flags.
Bytes index_table(Random& r, int records) {
  Bytes b;
  char name[13];
  for (int i = 0; i < records; ++i) {
    uint32_t fields[6] = {uint32_t(i), r.below(64000), r.below(2000000), r.below(16), 0x4D44u, r.next()};
    for (uint32_t f : fields)
      for (int k = 0; k < 4; ++k) b.push_back(uint8_t(f >> (8 * k)));
    std::snprintf(name, sizeof name, "REC%05d.DAT", i % 100000);
    b.insert(b.end(), name, name + 12);
  }
  return b;
}

Bytes palettes(Random& r, int count) {
  Bytes b;
  for (int p = 0; p < count; ++p)
    for (int c = 0; c < 256; ++c)
      for (int k = 0; k < 3; ++k) b.push_back(uint8_t((c * (k + 1 + p % 3) / 4 + r.below(3)) & 63));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_payload DIR\n");
    return 2;
  }
  fs::path dir = argv[1];
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);

  Random r{0x54563444};
  int n = 0;
  write_file(dir / "README.TXT", text(kReadme), n++);
  const int slides = 16;
  write_file(dir / "SCRIPT" / "DEMO.SCR", text(script(r, slides)), n++);
  write_file(dir / "SCRIPT" / "NOTES.TXT", text(prose(r, 340000)), n++);
  for (int i = 1; i <= slides; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "SLIDE%02d.IMG", i);
    write_file(dir / "SLIDES" / name, slide(r, i), n++);
  }
  write_file(dir / "SOUND" / "INTRO.SND", sound(r, 300000, 220), n++);
  write_file(dir / "SOUND" / "CHIME.SND", sound(r, 40000, 660), n++);
  write_file(dir / "SOUND" / "CLICK.SND", sound(r, 2000, 1500), n++);
  write_file(dir / "DATA" / "INDEX.DAT", index_table(r, 6000), n++);
  write_file(dir / "DATA" / "PALETTE.DAT", palettes(r, slides), n++);
  return 0;
}
