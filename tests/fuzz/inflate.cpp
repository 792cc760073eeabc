// The Deflate decoder on arbitrary raw streams, fed whole and in small pieces. Both feeds answer
// alike; where zlib's raw inflate decodes the stream to its end, ours does too with the same
// output, and a stream ours decodes is one zlib accepts.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/zlib_inflate.h"
#include "archiver/archiver.h"
#include "fuzz_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

using tv4test::zlib_inflate;

struct Feed {
  const uint8_t* data;
  size_t size, pos, chunk;
  Bytes out;
};

bool feed_fill(Inflater& z) {
  Feed& f = *static_cast<Feed*>(z.user);
  if (f.pos >= f.size) return false;
  const size_t n = std::min(f.chunk, f.size - f.pos);
  z.next_in = f.data + f.pos;
  z.avail_in = uint32_t(n);
  f.pos += n;
  return true;
}

bool feed_flush(Inflater& z, const uint8_t* data, uint16_t n) {
  Feed& f = *static_cast<Feed*>(z.user);
  fuzz::check(n <= sizeof z.window, "a flush hands over at most the window");
  f.out.insert(f.out.end(), data, data + n);
  return true;
}

InflateResult decode(const uint8_t* data, size_t size, size_t chunk, Bytes& out) {
  Feed f{data, size, 0, chunk, {}};
  inflater.fill = feed_fill;
  inflater.flush = feed_flush;
  inflater.user = &f;
  inflate_reset();
  InflateResult r = inflate();
  fuzz::check(r == kInflateDone || r == kInflateBadData || r == kInflateTruncated, "inflate's answer");
  fuzz::check(inflater.total_out == f.out.size(), "total_out counts the output");
  out = std::move(f.out);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is copied so that a read past its end is caught.
  Bytes input(data, data + size);
  input.shrink_to_fit();
  Bytes whole, pieces;
  const InflateResult r = decode(input.data(), input.size(), input.size() + 1, whole);
  const InflateResult r_pieces = decode(input.data(), input.size(), 1 + size % 7, pieces);
  fuzz::check(r == r_pieces, "whole and in pieces answer alike");
  fuzz::check(whole == pieces, "whole and in pieces give the same output");

  const std::optional<Bytes> reference = zlib_inflate(input.data(), input.size());
  if (reference) {
    fuzz::check(r == kInflateDone, "zlib decodes the stream, ours does not", "answer " + std::to_string(r));
    fuzz::check(whole == *reference, "the output agrees with zlib's",
                std::to_string(whole.size()) + " bytes against " + std::to_string(reference->size()));
  } else {
    fuzz::check(r != kInflateDone, "ours decodes a stream zlib refuses");
  }
  return 0;
}
