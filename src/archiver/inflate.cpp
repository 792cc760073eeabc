// The Deflate decoder: stored, fixed and dynamic blocks, a 32 KiB window that doubles as the
// output buffer. The decoder is one object at a fixed place, so that the inner loop reaches the
// window and the code tables by address alone; the stream's hot state (input pointers, bit
// buffer, window position) is a local Stream, for the compiler to keep what fits in registers.
// Only the rare paths (more input, a full window, codes longer than the look-up tables) leave
// the loop.
#include "archiver.h"

#define TV4_ALWAYS_INLINE __attribute__((always_inline)) inline
#define TV4_NOINLINE __attribute__((noinline))
// The DOS build optimises for size, which allocates registers by size too and leaves the fast
// loop's state on the stack; that loop is compiled for speed, without padding.
#ifdef TV4_DOS
#define TV4_HOT_LOOP \
  __attribute__((noinline, optimize("O2", "no-align-loops", "no-align-jumps", "no-align-labels", "no-align-functions")))
#else
#define TV4_HOT_LOOP TV4_NOINLINE
#endif

namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// Lengths 3..258 (symbols 257..285) and distances 1..32768 (symbols 0..29): base and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

using LiteralCode = HuffmanCode<10, 288>;
using DistanceCode = HuffmanCode<8, 32>;

// Builds a canonical code from code lengths. An over-subscribed set is invalid; so is an
// incomplete one, except a lone code of length 1 where `lone_allowed` (a literal/length or
// distance code). No codes at all is accepted: any attempt to decode with it then fails.
template <int Root, int Symbols>
bool build_code(HuffmanCode<Root, Symbols>& h, const uint8_t* lengths, uint16_t n, bool lone_allowed) {
  for (int len = 0; len < 16; ++len) h.count[len] = 0;
  for (uint16_t s = 0; s < n; ++s) ++h.count[lengths[s]];
  h.count[0] = 0;

  int32_t left = 1;
  uint16_t codes = 0;
  int max = 0;
  for (int len = 1; len < 16; ++len) {
    left = left * 2 - h.count[len];
    if (left < 0) return false;
    codes = uint16_t(codes + h.count[len]);
    if (h.count[len]) max = len;
  }
  if (left > 0 && codes > 0 && !(lone_allowed && max == 1)) return false;

  uint16_t offset[16];
  offset[1] = 0;
  for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + h.count[len]);
  for (uint16_t s = 0; s < n; ++s)
    if (lengths[s]) h.symbol[offset[lengths[s]]++] = s;

  for (int i = 0; i < (1 << Root); ++i) h.fast[i] = 0;
  uint32_t code = 0;
  uint16_t index = 0;
  for (int len = 1; len <= Root; ++len) {
    for (uint16_t k = 0; k < h.count[len]; ++k, ++code) {
      // The stream sends a code's top bit first, so the table is indexed by the reversed code.
      uint32_t reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
      uint16_t entry = uint16_t(len | h.symbol[index++] << 4);
      for (uint32_t i = reversed; i < (1u << Root); i += 1u << len) h.fast[i] = entry;
    }
    code <<= 1;
  }
  return true;
}

// A code longer than the look-up table, decoded bit by bit: length | symbol << 4, or 0 when the
// bits are no code.
template <int Root, int Symbols>
TV4_NOINLINE uint16_t decode_long(const HuffmanCode<Root, Symbols>& h, uint32_t bits) {
  int32_t code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    code |= int32_t(bits & 1);
    bits >>= 1;
    int32_t count = h.count[len];
    if (code - first < count) return uint16_t(len | h.symbol[index + code - first] << 4);
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return 0;
}

struct Stream {
  const uint8_t* in;
  const uint8_t* end;
  uint32_t bits;
  uint32_t nbits;
  uint32_t wpos;
  bool ended;
};

// Asks the caller for more input; false at its end.
TV4_NOINLINE bool take_input() {
  inflater.avail_in = 0;
  return inflater.fill(inflater) && inflater.avail_in > 0;
}

// Hands the full window to the caller and starts it again from the top.
TV4_NOINLINE bool flush_window() {
  inflater.wrapped = true;
  inflater.total_out += kWindowSize;
  return inflater.flush(inflater, inflater.window, uint16_t(kWindowSize));
}

// Loads whole bytes until at least 24 bits are buffered, or the input has ended: enough for a
// literal/length code with its extra bits, or for a distance code.
TV4_ALWAYS_INLINE void refill_slow(Stream& s) {
  while (s.nbits < 24) {
    if (s.in == s.end) {
      if (s.ended) return;
      inflater.next_in = s.in;
      if (!take_input()) {
        s.ended = true;
        return;
      }
      s.in = inflater.next_in;
      s.end = s.in + inflater.avail_in;
    }
    s.bits |= uint32_t(*s.in++) << s.nbits;
    s.nbits += 8;
  }
}

// The same with at least four bytes at hand: one 32-bit load, and as many whole bytes counted as
// fit. The bits above nbits then hold the start of the next byte, which the next load puts in
// the same place again.
TV4_ALWAYS_INLINE void refill_fast(Stream& s) {
  uint32_t word = uint32_t(s.in[0]) | uint32_t(s.in[1]) << 8 | uint32_t(s.in[2]) << 16 | uint32_t(s.in[3]) << 24;
  s.bits |= word << s.nbits;
  uint32_t bytes = (31 - s.nbits) >> 3;
  s.in += bytes;
  s.nbits += bytes * 8;
}

// The fast path runs while a symbol can neither run out of input nor fill the window. The
// longest symbol takes 48 bits (6 bytes); 12 bytes at hand cover it with the look-ahead of the
// loads. It writes at most 258 bytes, and must leave the window one byte short of full.
constexpr uint32_t kFastInput = 12;
constexpr uint32_t kFastRoom = 259;

// Before a code: the fast path loads only when the buffer may hold less than the longest code.
template <bool Fast>
TV4_ALWAYS_INLINE void refill(Stream& s) {
  if (!Fast)
    refill_slow(s);
  else if (s.nbits < 15)
    refill_fast(s);
}

TV4_ALWAYS_INLINE void drop(Stream& s, uint32_t n) {
  s.bits >>= n;
  s.nbits -= n;
}

// Takes n (at most 16) bits as a number, first bit lowest; false when the input has ended. A
// fast refill always leaves at least 24 bits.
template <bool Fast = false>
TV4_ALWAYS_INLINE bool take_bits(Stream& s, uint32_t n, uint32_t& value) {
  if (s.nbits < n) Fast ? refill_fast(s) : refill_slow(s);
  if (!Fast && s.nbits < n) return false;
  value = s.bits & ((1u << n) - 1);
  drop(s, n);
  return true;
}

// Decodes one symbol; the bit buffer must have been refilled (on the fast path it then holds
// more bits than the longest code).
template <bool Fast, int Root, int Symbols>
TV4_ALWAYS_INLINE InflateResult decode(const HuffmanCode<Root, Symbols>& h, Stream& s, uint32_t& symbol) {
  uint32_t e = h.fast[s.bits & ((1u << Root) - 1)];
  if (!(e & 15)) e = decode_long(h, s.bits);
  uint32_t len = e & 15;
  if (len == 0) return s.ended ? kInflateTruncated : kInflateBadData;
  if (!Fast && len > s.nbits) return kInflateTruncated;
  drop(s, len);
  symbol = e >> 4;
  return kInflateDone;
}

// On the fast path the window cannot fill.
template <bool Fast>
TV4_ALWAYS_INLINE bool put_byte(Stream& s, uint8_t b) {
  inflater.window[s.wpos] = b;
  if (++s.wpos < kWindowSize || Fast) return true;
  s.wpos = 0;
  return flush_window();
}

// Copies `length` bytes from `distance` back in the window.
template <bool Fast>
TV4_ALWAYS_INLINE bool copy_match(Stream& s, uint32_t distance, uint32_t length) {
  uint32_t from = (s.wpos - distance) & kWindowMask;
  if ((Fast || s.wpos + length < kWindowSize) && from + length <= kWindowSize) {
    // Neither end wraps. A forward byte copy is right however the two overlap: a source behind
    // the destination repeats what was just written, one ahead of it (older history) is read
    // before it is overwritten, and at distance 32768 each byte is copied onto itself.
    // Four bytes at a time when they cannot overlap, then two and one, never past the end of the
    // copy: the bytes beyond it are still history.
    uint8_t* out = inflater.window + s.wpos;
    const uint8_t* src = inflater.window + from;
    uint8_t* const end = out + length;
    if (distance >= 4) {
      for (; end - out >= 4; out += 4, src += 4) __builtin_memcpy(out, src, 4);
      if (end - out >= 2) {
        __builtin_memcpy(out, src, 2);
        out += 2;
        src += 2;
      }
      if (out != end) *out = *src;
    } else {
      for (; out != end; ++out, ++src) *out = *src;
    }
    s.wpos += length;
    return true;
  }
  while (length--) {
    if (!put_byte<Fast>(s, inflater.window[from])) return false;
    from = (from + 1) & kWindowMask;
  }
  return true;
}

// Not a result of inflate(): the block goes on.
constexpr InflateResult kInflateMore = InflateResult(0xFF);

// Decodes one literal, length/distance pair or the end of the block.
template <bool Fast>
TV4_ALWAYS_INLINE InflateResult decode_symbol(Stream& s) {
  refill<Fast>(s);
  uint32_t symbol;
  InflateResult r = decode<Fast>(inflater.lit, s, symbol);
  if (r != kInflateDone) return r;
  if (symbol < 256) return put_byte<Fast>(s, uint8_t(symbol)) ? kInflateMore : kInflateOutputFailed;
  if (symbol == 256) return kInflateDone;
  symbol -= 257;
  if (symbol >= 29) return kInflateBadData;
  uint32_t length = kLengthBase[symbol], extra = kLengthExtra[symbol], value;
  if (extra) {
    if (!take_bits<Fast>(s, extra, value)) return kInflateTruncated;
    length += value;
  }

  refill<Fast>(s);
  r = decode<Fast>(inflater.dist, s, symbol);
  if (r != kInflateDone) return r;
  if (symbol >= 30) return kInflateBadData;
  uint32_t distance = kDistanceBase[symbol];
  extra = kDistanceExtra[symbol];
  if (extra) {
    if (!take_bits<Fast>(s, extra, value)) return kInflateTruncated;
    distance += value;
  }
  if (distance > (inflater.wrapped ? kWindowSize : s.wpos)) return kInflateBadData;  // before the start
  return copy_match<Fast>(s, distance, length) ? kInflateMore : kInflateOutputFailed;
}

// Whether the next symbol may take the fast path: it can neither run out of input nor fill the
// window.
TV4_ALWAYS_INLINE bool fast_room(const Stream& s) {
  return uint32_t(s.end - s.in) >= kFastInput && s.wpos <= kWindowSize - kFastRoom;
}

// Symbols on the fast path while there is room for them. Literals, most of what a stream holds,
// take a loop of their own, two to a turn: a load leaves at least 24 bits, and a code in the
// table takes at most 10. Every other symbol takes decode_symbol. A function of its own, whose
// stream comes and goes through run_state at a fixed place, so that the compiler keeps the loop's
// state in registers and no pointer to it takes one; few branches, for each one costs an emulated
// CPU a jump between translated blocks.
Stream run_state;

TV4_HOT_LOOP InflateResult fast_run() {
  Stream s = run_state;
  const uint8_t* const in_last = s.end - kFastInput;
  InflateResult r;
  for (;;) {
    for (;;) {
      refill_fast(s);
      const uint32_t first = inflater.lit.fast[s.bits & ((1u << 10) - 1)];
      if (first - 1 >= 0xFFF) break;  // not a literal in the table
      drop(s, first & 15);
      const uint32_t second = inflater.lit.fast[s.bits & ((1u << 10) - 1)];
      if (second - 1 >= 0xFFF) {
        inflater.window[s.wpos++] = uint8_t(first >> 4);
        break;
      }
      drop(s, second & 15);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // Both bytes with one store.
      const uint16_t pair = uint16_t(first >> 4 | (second & 0xFF0) << 4);
      __builtin_memcpy(inflater.window + s.wpos, &pair, 2);
#else
      inflater.window[s.wpos] = uint8_t(first >> 4);
      inflater.window[s.wpos + 1] = uint8_t(second >> 4);
#endif
      s.wpos += 2;
      // Both bounds at once: either difference below zero ends the run.
      if (int32_t(uint32_t(in_last - s.in) | (kWindowSize - kFastRoom - s.wpos)) < 0) {
        r = kInflateMore;
        goto done;
      }
    }
    if (!fast_room(s)) {
      r = kInflateMore;
      break;
    }
    r = decode_symbol<true>(s);
    if (r != kInflateMore || !fast_room(s)) break;
  }
done:
  run_state = s;
  return r;
}

// Decodes the symbols of one fixed or dynamic block up to its end-of-block code: runs on the fast
// path, and single careful symbols where the input or the window is about to end. The stream is
// copied into a local so that it stays in registers.
InflateResult decode_block(Stream& stream) {
  Stream s = stream;
  InflateResult r;
  do {
    if (fast_room(s)) {
      run_state = s;
      r = fast_run();
      s = run_state;
    } else {
      r = decode_symbol<false>(s);
    }
  } while (r == kInflateMore);
  stream = s;
  return r;
}

InflateResult stored_block(Stream& s) {
  drop(s, s.nbits & 7);
  uint32_t len, nlen;
  if (!take_bits(s, 16, len) || !take_bits(s, 16, nlen)) return kInflateTruncated;
  if (len != (~nlen & 0xFFFF)) return kInflateBadData;
  // Whole bytes already in the bit buffer come first; the rest is copied from the input, so
  // what the buffer holds beyond its count is stale.
  while (len && s.nbits >= 8) {
    if (!put_byte<false>(s, uint8_t(s.bits))) return kInflateOutputFailed;
    drop(s, 8);
    --len;
  }
  if (len) s.bits = 0;
  while (len) {
    if (s.in == s.end) {
      inflater.next_in = s.in;
      if (s.ended || !take_input()) {
        s.ended = true;
        return kInflateTruncated;
      }
      s.in = inflater.next_in;
      s.end = s.in + inflater.avail_in;
    }
    uint32_t n = uint32_t(s.end - s.in);
    if (n > len) n = len;
    if (n > kWindowSize - s.wpos) n = kWindowSize - s.wpos;
    for (uint32_t i = 0; i < n; ++i) inflater.window[s.wpos + i] = s.in[i];
    s.in += n;
    s.wpos += n;
    len -= n;
    if (s.wpos == kWindowSize) {
      s.wpos = 0;
      if (!flush_window()) return kInflateOutputFailed;
    }
  }
  return kInflateDone;
}

void fixed_codes() {
  uint8_t* l = inflater.lengths;
  uint16_t s = 0;
  for (; s < 144; ++s) l[s] = 8;
  for (; s < 256; ++s) l[s] = 9;
  for (; s < 280; ++s) l[s] = 7;
  for (; s < 288; ++s) l[s] = 8;
  build_code(inflater.lit, l, 288, true);
  for (s = 0; s < 32; ++s) l[s] = 5;
  build_code(inflater.dist, l, 32, true);
}

InflateResult dynamic_codes(Stream& s) {
  uint32_t hlit, hdist, hclen;
  if (!take_bits(s, 5, hlit) || !take_bits(s, 5, hdist) || !take_bits(s, 4, hclen))
    return kInflateTruncated;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 286 || hdist > 30) return kInflateBadData;

  uint8_t* l = inflater.lengths;
  for (int i = 0; i < 19; ++i) l[i] = 0;
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!take_bits(s, 3, v)) return kInflateTruncated;
    l[kCodeLengthOrder[i]] = uint8_t(v);
  }
  // The code-length code borrows the distance code's room until the real one is built.
  DistanceCode& clen = inflater.dist;
  if (!build_code(clen, l, 19, false)) return kInflateBadData;

  uint32_t total = hlit + hdist, i = 0;
  while (i < total) {
    refill_slow(s);
    uint32_t symbol, repeat, value;
    uint8_t fill = 0;
    InflateResult r = decode<false>(clen, s, symbol);
    if (r != kInflateDone) return r;
    if (symbol < 16) {
      l[i++] = uint8_t(symbol);
      continue;
    }
    if (symbol == 16) {
      if (i == 0) return kInflateBadData;  // nothing to repeat
      fill = l[i - 1];
      if (!take_bits(s, 2, value)) return kInflateTruncated;
      repeat = 3 + value;
    } else if (symbol == 17) {
      if (!take_bits(s, 3, value)) return kInflateTruncated;
      repeat = 3 + value;
    } else {
      if (!take_bits(s, 7, value)) return kInflateTruncated;
      repeat = 11 + value;
    }
    if (i + repeat > total) return kInflateBadData;
    while (repeat--) l[i++] = fill;
  }
  if (l[256] == 0) return kInflateBadData;  // no end-of-block code
  if (!build_code(inflater.lit, l, uint16_t(hlit), true)) return kInflateBadData;
  if (!build_code(inflater.dist, l + hlit, uint16_t(hdist), true)) return kInflateBadData;
  return kInflateDone;
}

}  // namespace

Inflater inflater;

void inflate_reset() {
  inflater.next_in = nullptr;
  inflater.avail_in = 0;
  inflater.bits = 0;
  inflater.nbits = 0;
  inflater.input_ended = false;
  inflater.wrapped = false;
  inflater.wpos = 0;
  inflater.total_out = 0;
}

InflateResult inflate() {
  Stream s;
  s.in = inflater.next_in;
  s.end = inflater.next_in + inflater.avail_in;
  s.bits = inflater.bits;
  s.nbits = inflater.nbits;
  s.wpos = inflater.wpos;
  s.ended = inflater.input_ended;

  InflateResult r = kInflateDone;
  uint32_t final = 0;
  while (r == kInflateDone && !final) {
    uint32_t type;
    if (!take_bits(s, 1, final) || !take_bits(s, 2, type)) {
      r = kInflateTruncated;
    } else if (type == 0) {
      r = stored_block(s);
    } else if (type == 1) {
      fixed_codes();
      r = decode_block(s);
    } else if (type == 2) {
      r = dynamic_codes(s);
      if (r == kInflateDone) r = decode_block(s);
    } else {
      r = kInflateBadData;
    }
  }
  if (r == kInflateDone && s.wpos) {
    inflater.total_out += s.wpos;
    if (!inflater.flush(inflater, inflater.window, uint16_t(s.wpos))) r = kInflateOutputFailed;
  }

  inflater.next_in = s.in;
  inflater.avail_in = uint32_t(s.end - s.in);
  inflater.bits = s.bits;
  inflater.nbits = uint8_t(s.nbits);
  inflater.wpos = uint16_t(s.wpos);
  inflater.input_ended = s.ended;
  return r;
}
