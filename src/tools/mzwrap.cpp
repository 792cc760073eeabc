// mzwrap IMAGE OUT: puts an MZ header in front of a flat DOS image linked at 100h. The header
// sets CS = SS = the program segment prefix (segment -10h relative to the load module), so the
// image runs exactly as a .COM would, and asks for all free memory.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mzwrap IMAGE OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < 8 || image[2] != 'T' || image[3] != 'V') {
    std::fprintf(stderr, "mzwrap: %s has no start-up signature\n", argv[1]);
    return 1;
  }
  unsigned image_end = image[4] | image[5] << 8;
  unsigned memory_end = image[6] | image[7] << 8;
  if (image_end != 0x100 + image.size() || memory_end < image_end) {
    std::fprintf(stderr, "mzwrap: %s: image size disagrees with its signature\n", argv[1]);
    return 1;
  }
  const unsigned header = 32;
  unsigned total = header + unsigned(image.size());
  uint8_t h[header] = {};
  auto put16 = [&](unsigned at, unsigned v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
  };
  h[0] = 'M';
  h[1] = 'Z';
  put16(2, total % 512);
  put16(4, (total + 511) / 512);
  put16(6, 0);                                            // relocations
  put16(8, header / 16);                                  // header paragraphs
  put16(10, (memory_end - image_end + 15) / 16 + 1);      // minimum extra paragraphs
  put16(12, 0xFFFF);                                      // maximum: all free memory
  put16(14, 0xFFF0);                                      // SS = PSP
  put16(16, memory_end & 0xFFFE);                         // SP
  put16(20, 0x100);                                       // IP
  put16(22, 0xFFF0);                                      // CS = PSP
  put16(24, 0x1C);                                        // relocation table offset
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(h), header);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return out ? 0 : 1;
}
