// zlib's raw inflate as the reference our Deflate decoder is held to.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tv4test {

// The raw stream's contents, or nothing when zlib finds it invalid or incomplete.
inline std::optional<std::vector<uint8_t>> zlib_inflate(const uint8_t* data, size_t size) {
  z_stream s = {};
  if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out, buf(65536);
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = uInt(size);
  int r;
  do {
    s.next_out = buf.data();
    s.avail_out = uInt(buf.size());
    r = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), buf.data(), buf.data() + (buf.size() - s.avail_out));
  } while (r == Z_OK);
  inflateEnd(&s);
  if (r != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace tv4test
