// The Deflate decoder and CRC-32 natively, with zlib as the reference: streams made by zlib's
// deflate in each of its modes, and hand-built streams for what zlib never writes (distance 32768,
// codes longer than the look-up tables, invalid codes). Each stream is also fed in small pieces,
// so every refill path is crossed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/zlib_inflate.h"
#include "archiver/archiver.h"
#include "support/archiver.h"

namespace {


// --- zlib: the reference ---

Bytes zlib_deflate(const Bytes& data, int level, int strategy) {
  z_stream s = {};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  Bytes out(deflateBound(&s, uLong(data.size())) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::optional<Bytes> zlib_inflate(const Bytes& stream) { return tv4test::zlib_inflate(stream.data(), stream.size()); }

// --- our decoder, fed `chunk` bytes at a time ---

struct Feed {
  const Bytes* stream;
  size_t pos, chunk;
  Bytes out;
  size_t refuse_after;  // the flush callback fails once this much has been written
};

bool feed_fill(Inflater& z) {
  Feed& f = *static_cast<Feed*>(z.user);
  if (f.pos >= f.stream->size()) return false;
  size_t n = std::min(f.chunk, f.stream->size() - f.pos);
  z.next_in = f.stream->data() + f.pos;
  z.avail_in = uint32_t(n);
  f.pos += n;
  return true;
}

bool feed_flush(Inflater& z, const uint8_t* data, uint16_t n) {
  Feed& f = *static_cast<Feed*>(z.user);
  if (f.out.size() + n > f.refuse_after) return false;
  f.out.insert(f.out.end(), data, data + n);
  return true;
}

struct Decoded {
  InflateResult result;
  Bytes out;
  uint32_t total_out;
};

Decoded ours(const Bytes& stream, size_t chunk, size_t refuse_after = SIZE_MAX) {
  Inflater* z = &inflater;
  Feed f{&stream, 0, chunk, {}, refuse_after};
  z->fill = feed_fill;
  z->flush = feed_flush;
  z->user = &f;
  inflate_reset();
  InflateResult r = inflate();
  return Decoded{r, std::move(f.out), z->total_out};
}

const size_t kChunks[] = {1, 3, 4096, SIZE_MAX};

// Decodes `stream` in every chunking and compares with zlib's result.
void expect_like_zlib(const Bytes& stream, const Bytes* expected = nullptr) {
  std::optional<Bytes> ref = zlib_inflate(stream);
  ASSERT_TRUE(ref) << "zlib rejects the test's own stream";
  if (expected) {
    ASSERT_EQ(*ref, *expected);
  }
  for (size_t chunk : kChunks) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    Decoded d = ours(stream, chunk);
    ASSERT_EQ(d.result, kInflateDone);
    ASSERT_EQ(d.out.size(), ref->size());
    EXPECT_TRUE(d.out == *ref);
    EXPECT_EQ(d.total_out, ref->size());
  }
}

// --- data ---

Bytes random_bytes(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) c = uint8_t(xorshift(x) >> 24);
  return b;
}

Bytes words(size_t n, uint32_t seed) {
  static const char* vocabulary[] = {"window ", "tarnvelle ", "demo ", "install ", "the ", "of ",
                                     "disk ", "a ", "menu\r\n", "drive ", "files ", "copy "};
  Bytes b;
  uint32_t x = seed;
  while (b.size() < n) {
    const char* w = vocabulary[xorshift(x) % 12];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

// Repeats of one random block: long matches of 258.
Bytes repeats(size_t n, size_t period) {
  Bytes block = random_bytes(period, 7), b;
  while (b.size() < n) b.insert(b.end(), block.begin(), block.end());
  b.resize(n);
  return b;
}

// Mostly one byte, rarely others: skewed frequencies give long codes.
Bytes skewed(size_t n) {
  Bytes b(n);
  uint32_t x = 99;
  for (auto& c : b) {
    uint32_t r = xorshift(x);
    c = (r & 0xFF) < 200 ? 'A' : uint8_t(r >> 8 & 0x3F);
  }
  return b;
}

struct ZlibCase {
  const char* name;
  Bytes data;
  int level;
  int strategy;
};

TEST(Inflate, StreamsMadeByZlib) {
  const ZlibCase cases[] = {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"empty stored", {}, 0, Z_DEFAULT_STRATEGY},
      {"one byte", {'x'}, 9, Z_DEFAULT_STRATEGY},
      {"one byte stored", {0}, 0, Z_DEFAULT_STRATEGY},
      {"stored, several blocks across window wraps", random_bytes(200000, 1), 0, Z_DEFAULT_STRATEGY},
      {"fixed codes", words(70000, 2), 9, Z_FIXED},
      {"dynamic codes", words(300000, 3), 9, Z_DEFAULT_STRATEGY},
      {"dynamic codes, fast level", words(300000, 4), 1, Z_DEFAULT_STRATEGY},
      {"Huffman only", words(50000, 5), 6, Z_HUFFMAN_ONLY},
      {"run lengths", skewed(90000), 6, Z_RLE},
      {"long codes", skewed(200000), 9, Z_HUFFMAN_ONLY},
      {"long matches", repeats(150000, 1000), 9, Z_DEFAULT_STRATEGY},
      {"matches near the window's size", repeats(200000, 32000), 9, Z_DEFAULT_STRATEGY},
      {"incompressible", random_bytes(100000, 6), 9, Z_DEFAULT_STRATEGY},
      {"all zeros", Bytes(100000, 0), 9, Z_DEFAULT_STRATEGY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_like_zlib(zlib_deflate(c.data, c.level, c.strategy), &c.data);
  }
}

// The fixed codes stay built from one stream to the next (an archive of small files has a fixed
// block in each) until a dynamic block builds over them, also one that fails half-way.
TEST(Inflate, FixedCodesKeptOnlyUntilADynamicBlock) {
  const Bytes fixed_data = words(3000, 8), dynamic_data = words(40000, 9);
  const Bytes fixed = zlib_deflate(fixed_data, 9, Z_FIXED);
  const Bytes dynamic = zlib_deflate(dynamic_data, 9, Z_DEFAULT_STRATEGY);
  ASSERT_EQ(dynamic[0] >> 1 & 3, 2) << "the test's stream starts with a dynamic block";
  const Bytes cut(dynamic.begin(), dynamic.begin() + 20);  // ends inside its code lengths
  const struct {
    const char* name;
    const Bytes& stream;
    InflateResult result;
    const Bytes* out;
  } steps[] = {
      {"fixed", fixed, kInflateDone, &fixed_data},
      {"fixed again", fixed, kInflateDone, &fixed_data},
      {"dynamic", dynamic, kInflateDone, &dynamic_data},
      {"fixed after dynamic", fixed, kInflateDone, &fixed_data},
      {"a dynamic header cut short", cut, kInflateTruncated, nullptr},
      {"fixed after the cut one", fixed, kInflateDone, &fixed_data},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Decoded d = ours(step.stream, SIZE_MAX);
    EXPECT_EQ(d.result, step.result);
    if (step.out) {
      EXPECT_TRUE(d.out == *step.out);
    }
  }
}

// --- hand-built streams ---

struct Item {
  int literal;  // -1: a match
  int length, distance;
};
Item lit(int c) { return Item{c, 0, 0}; }
Item match(int length, int distance) { return Item{-1, length, distance}; }

class StreamWriter {
 public:
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bit((value >> i) & 1);
  }
  // A Huffman code, top bit first.
  void code(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) bit((code >> i) & 1);
  }
  void align() {
    while (nbits_) bit(0);
  }
  void byte(uint8_t b) { out_.push_back(b); }
  Bytes finish() {
    align();
    return out_;
  }

  // A stored block of `data` (at most 65535 bytes).
  void stored(bool final, const Bytes& data) {
    bits(final, 1);
    bits(0, 2);
    align();
    uint16_t n = uint16_t(data.size());
    for (uint16_t v : {n, uint16_t(~n)}) {
      byte(uint8_t(v));
      byte(uint8_t(v >> 8));
    }
    out_.insert(out_.end(), data.begin(), data.end());
  }

  void fixed(bool final, const std::vector<Item>& items) {
    std::vector<int> litlen(288), distlen(30, 5);
    for (int s = 0; s < 288; ++s) litlen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    bits(final, 1);
    bits(1, 2);
    symbols(litlen, distlen, items);
  }

  // A dynamic block whose code lengths are sent with a plain code-length code: symbols 0..15,
  // four bits each.
  void dynamic(bool final, const std::vector<int>& litlen, const std::vector<int>& distlen,
               const std::vector<Item>& items, bool end_of_block = true) {
    bits(final, 1);
    bits(2, 2);
    bits(uint32_t(litlen.size() - 257), 5);
    bits(uint32_t(distlen.size() - 1), 5);
    bits(19 - 4, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int s : order) bits(s < 16 ? 4 : 0, 3);
    for (int l : litlen) code(uint32_t(l), 4);
    for (int l : distlen) code(uint32_t(l), 4);
    symbols(litlen, distlen, items, end_of_block);
  }

 private:
  void bit(uint32_t b) {
    if (nbits_ == 0) out_.push_back(0);
    out_.back() |= uint8_t(b << nbits_);
    nbits_ = (nbits_ + 1) & 7;
  }

  static std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
      for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == len) codes[s] = code++;
      code <<= 1;
    }
    return codes;
  }

  void symbols(const std::vector<int>& litlen, const std::vector<int>& distlen, const std::vector<Item>& items,
               bool end_of_block = true) {
    static const int lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    auto lc = canonical(litlen), dc = canonical(distlen);
    auto put = [&](const std::vector<uint32_t>& c, const std::vector<int>& l, int s) { code(c[s], l[s]); };
    for (const Item& it : items) {
      if (it.literal >= 0) {
        put(lc, litlen, it.literal);
        continue;
      }
      int ls = 28;
      while (lbase[ls] > it.length) --ls;
      put(lc, litlen, 257 + ls);
      bits(uint32_t(it.length - lbase[ls]), lextra[ls]);
      int ds = 0, base = 1;
      for (int s = 0;; ++s) {
        int extra = s < 4 ? 0 : s / 2 - 1;
        if (it.distance < base + (1 << extra)) {
          ds = s;
          break;
        }
        base += 1 << extra;
      }
      put(dc, distlen, ds);
      bits(uint32_t(it.distance - base), ds < 4 ? 0 : ds / 2 - 1);
    }
    if (end_of_block) put(lc, litlen, 256);
  }

  Bytes out_;
  int nbits_ = 0;
};

std::vector<Item> literals(const Bytes& b) {
  std::vector<Item> items;
  for (uint8_t c : b) items.push_back(lit(c));
  return items;
}

// Lengths 1, 2, ..., 15, 15 for the given symbols: a complete code reaching 15 bits.
std::vector<int> deep_code(size_t size, const std::vector<int>& symbols) {
  std::vector<int> lengths(size, 0);
  for (size_t i = 0; i < symbols.size(); ++i) lengths[symbols[i]] = i + 1 < symbols.size() ? int(i + 1) : 15;
  return lengths;
}

TEST(Inflate, HandBuiltStreams) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  std::vector<Case> cases;
  {
    // A full window of history, then the farthest match there is.
    StreamWriter w;
    auto items = literals(random_bytes(32768, 11));
    items.push_back(match(258, 32768));
    items.push_back(match(258, 32768));
    items.push_back(match(3, 1));
    w.fixed(true, items);
    cases.push_back({"distance 32768", w.finish()});
  }
  {
    // A match that starts just before the window wraps and reads across its end.
    StreamWriter w;
    auto items = literals(random_bytes(32760, 12));
    items.push_back(match(258, 32000));
    items.push_back(match(258, 300));
    items.push_back(match(100, 32768));
    w.fixed(true, items);
    cases.push_back({"matches across the window's end", w.finish()});
  }
  {
    // Once the window has wrapped, matches whose source lies one to three bytes ahead of the
    // output position: a copy four bytes at a time would read bytes it has just overwritten.
    StreamWriter w;
    auto items = literals(random_bytes(32800, 14));
    for (int length : {5, 6, 7, 9})
      for (int distance : {32767, 32766, 32765}) items.push_back(match(length, distance));
    auto tail = literals(random_bytes(100, 15));
    items.insert(items.end(), tail.begin(), tail.end());
    w.fixed(true, items);
    cases.push_back({"matches from just ahead of the output, the window wrapped", w.finish()});
  }
  {
    StreamWriter w;
    w.stored(false, {});
    w.stored(false, random_bytes(65535, 13));
    w.fixed(false, {lit('a'), match(258, 1), match(10, 65535 % 32768 + 1)});
    w.stored(true, {'z'});
    cases.push_back({"stored and fixed blocks mixed, an empty stored block", w.finish()});
  }
  {
    // Codes of 1 to 15 bits in both codes: the longer ones miss the look-up tables.
    std::vector<int> litsyms, distsyms;
    for (int c = 'a'; c <= 'n'; ++c) litsyms.push_back(c);
    litsyms.insert(litsyms.begin() + 2, 285);  // match length 258, three bits
    litsyms.push_back(256);                    // end of block, fifteen bits
    for (int d = 0; d < 16; ++d) distsyms.push_back(d);
    std::vector<Item> items;
    for (int c = 'a'; c <= 'n'; ++c) items.push_back(lit(c));
    items.push_back(match(258, 14));
    const int distance_base[16] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};
    for (int d : distance_base) {
      items.push_back(match(258, d));
      items.push_back(lit('n'));
    }
    StreamWriter w;
    w.dynamic(true, deep_code(286, litsyms), deep_code(30, distsyms), items);
    cases.push_back({"codes up to 15 bits", w.finish()});
  }
  {
    // A distance code of a single code of length 1 is allowed.
    std::vector<int> litlen(258, 0), distlen(1, 1);
    litlen['a'] = 1;
    litlen[256] = 2;
    litlen[257] = 2;  // length 3
    StreamWriter w;
    w.dynamic(true, litlen, distlen, {lit('a'), match(3, 1), lit('a')});
    cases.push_back({"a lone distance code", w.finish()});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_like_zlib(c.stream);
    // The same stream inflated by TV4DEMLZ.EXE on the emulated CPU: the DOS build's 16-bit
    // pointers wrap where the native build's do not.
    std::optional<Bytes> ref = zlib_inflate(c.stream);
    ASSERT_TRUE(ref);
    tv4test::TempDir root;
    fs::create_directories(root.path() / "A");
    fs::create_directories(root.path() / "C");
    const ZipItem item{.name = "STREAM.BIN", .data = *ref, .deflated = c.stream};
    write_bytes(root.path() / "A" / "TV4DEMLZ.EXE", self_extractor(make_zip({item}), true));
    ExtractResult r = run_extractor(root.path(), Build::Dos);
    EXPECT_EQ(r.result.status, 0) << r.result.message;
    EXPECT_TRUE(read_bytes(root.path() / "C" / "OUT" / "STREAM.BIN") == *ref);
  }
}

TEST(Inflate, InvalidStreamsRejectedLikeZlib) {
  struct Case {
    const char* name;
    Bytes stream;
    InflateResult expected;
  };
  std::vector<Case> cases;
  cases.push_back({"block type 3", {0x07, 0x00}, kInflateBadData});
  cases.push_back({"stored length check wrong", {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}, kInflateBadData});
  {
    StreamWriter w;
    w.fixed(true, {lit('a'), match(3, 2)});
    cases.push_back({"distance before the start", w.finish(), kInflateBadData});
  }
  {
    StreamWriter w;
    w.fixed(true, {lit('a'), lit(286)});
    cases.push_back({"length symbol 286", w.finish(), kInflateBadData});
  }
  {
    // Fixed codes: 'a', length symbol 257, distance symbol 30.
    StreamWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.code(0x30 + 'a', 8);
    w.code(1, 7);
    w.code(30, 5);
    w.code(0, 7);
    cases.push_back({"distance symbol 30", w.finish(), kInflateBadData});
  }
  {
    StreamWriter w;
    w.fixed(true, {lit('a')});
    Bytes s = w.finish();
    s.pop_back();
    cases.push_back({"fixed block without its end", s, kInflateTruncated});
  }
  {
    std::vector<int> litlen(257, 0), distlen(1, 1);
    litlen['a'] = 1;
    litlen['b'] = 1;
    StreamWriter w;
    w.dynamic(true, litlen, distlen, {lit('a')}, false);
    cases.push_back({"no end-of-block code", w.finish(), kInflateBadData});
  }
  {
    std::vector<int> litlen(257, 0), distlen(1, 1);
    litlen['a'] = 1;
    litlen['b'] = 1;
    litlen[256] = 1;
    StreamWriter w;
    w.dynamic(true, litlen, distlen, {lit('a')});
    cases.push_back({"over-subscribed literal code", w.finish(), kInflateBadData});
  }
  {
    std::vector<int> litlen(257, 0), distlen(1, 1);
    litlen['a'] = 2;
    litlen[256] = 2;
    StreamWriter w;
    w.dynamic(true, litlen, distlen, {lit('a')});
    cases.push_back({"incomplete literal code", w.finish(), kInflateBadData});
  }
  {
    std::vector<int> litlen(257, 0), distlen(2, 2);
    litlen['a'] = 1;
    litlen[256] = 1;
    StreamWriter w;
    w.dynamic(true, litlen, distlen, {lit('a')});
    cases.push_back({"incomplete distance code", w.finish(), kInflateBadData});
  }
  {
    // Header: HLIT 257, HDIST 1, all 19 code-length codes one bit long.
    StreamWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    for (int i = 0; i < 19; ++i) w.bits(1, 3);
    cases.push_back({"over-subscribed code-length code", w.finish(), kInflateBadData});
  }
  {
    // The code-length code has symbols 0 and 16; the first length sent is a repeat (16).
    StreamWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    for (int len : {1, 0, 0, 1}) w.bits(uint32_t(len), 3);
    for (int i = 4; i < 19; ++i) w.bits(0, 3);
    w.code(1, 1);
    w.bits(0, 2);
    cases.push_back({"repeat with no length before it", w.finish(), kInflateBadData});
  }
  {
    // HLIT 287 is more than there are symbols.
    StreamWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(30, 5);
    w.bits(0, 5);
    w.bits(0, 4);
    for (int i = 0; i < 4; ++i) w.bits(0, 3);
    cases.push_back({"too many literal/length codes", w.finish(), kInflateBadData});
  }
  {
    Bytes s = zlib_deflate(words(20000, 21), 9, Z_DEFAULT_STRATEGY);
    s.resize(s.size() / 2);
    cases.push_back({"dynamic stream cut in half", s, kInflateTruncated});
  }
  {
    Bytes s = zlib_deflate(random_bytes(1000, 22), 0, Z_DEFAULT_STRATEGY);
    s.resize(s.size() - 1);
    cases.push_back({"stored stream one byte short", s, kInflateTruncated});
  }
  cases.push_back({"no input at all", {}, kInflateTruncated});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(zlib_inflate(c.stream)) << "zlib accepts the case";
    for (size_t chunk : kChunks) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      EXPECT_EQ(ours(c.stream, chunk).result, c.expected);
    }
  }
}

TEST(Inflate, RefusedOutputStopsTheDecoder) {
  Bytes data = words(100000, 31);
  Bytes stream = zlib_deflate(data, 9, Z_DEFAULT_STRATEGY);
  for (size_t refuse_after : {size_t(0), size_t(32768), size_t(65536)}) {
    SCOPED_TRACE(refuse_after);
    Decoded d = ours(stream, 4096, refuse_after);
    EXPECT_EQ(d.result, kInflateOutputFailed);
    EXPECT_EQ(d.out.size(), refuse_after);
    EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), data.begin()));
  }
}

TEST(Crc32, MatchesZlib) {
  const Bytes cases[] = {{}, {'a'}, words(1000, 41), random_bytes(70000, 42)};
  for (const auto& data : cases) {
    SCOPED_TRACE(data.size());
    uLong ref = crc32(0, data.data(), uInt(data.size()));
    EXPECT_EQ(crc32_update(0, data.data(), uint32_t(data.size())), ref);
    // Continued over two pieces.
    size_t half = data.size() / 3;
    uint32_t c = crc32_update(0, data.data(), uint32_t(half));
    EXPECT_EQ(crc32_update(c, data.data() + half, uint32_t(data.size() - half)), ref);
  }
}

}  // namespace
