// The Deflate decoder: stored, fixed and dynamic blocks, a 32 KiB window that doubles as the
// output buffer. The decoder is one object at a fixed place, so that its loops reach the window
// and the code tables by address alone. The fast path reads the input by bit position and keeps
// its state in registers; the careful path, for the ends of the input, reads it into a bit buffer
// (a local Stream). Only the rare paths (more input, a full window, codes longer than the look-up
// tables) leave the fast loop.
#include "archiver.h"

#define TV4_ALWAYS_INLINE __attribute__((always_inline)) inline
#define TV4_NOINLINE __attribute__((noinline))
// The DOS build optimises for size, which allocates registers by size too and leaves the fast
// loop's state on the stack; that loop is compiled for speed, without padding, and without
// merging the tails of its paths: a jump into a shared tail costs an emulated CPU a jump between
// translated blocks.
#ifdef TV4_DOS
#define TV4_HOT_LOOP                                                                                 \
  __attribute__((noinline, optimize("O2", "no-align-loops", "no-align-jumps", "no-align-labels", \
                                    "no-align-functions", "no-crossjumping")))
#else
#define TV4_HOT_LOOP TV4_NOINLINE
#endif

namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kWindowMask = kWindowSize - 1;
// Past its end the window has room for the fast path's last turn, which need not stop short of
// the end: decode_block hands over the full window and moves what lies beyond it to its start.
constexpr uint32_t kWindowSlack = sizeof inflater.window - kWindowSize;

// The order in which a dynamic header gives the code lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

using DistanceCode = HuffmanCode<8, 32>;

// What a code's table entries say beside the code's length (bits 0-3, see HuffmanCode).
enum class Kind : uint8_t { kLiterals, kDistances, kCodeLengths };

// Literal/length entries: a literal is length | symbol << 8, with bits 4-7 clear, which tells
// it from everything else; a match length is length | kLength | extra bits << 4 | (base - 3) << 8.
// kInvalid with length 0 (from decode_long): no code.
constexpr uint32_t kEndOfBlock = 0x10, kInvalid = 0x20, kLonger = 0x40, kLength = 0x80;
// Distance entries: length | extra bits << 4 | m << 8 for the distance (m << extra) + 1 plus the
// extra bits; symbols 30 and 31 take 15 extra bits after m = 3, a distance beyond any window.
// 0 (from decode_long): no code.
// Code-length entries: length | symbol << 8; 0 as for distances.
// Length 0 in the table: the first bits of a longer code, the k-th such in canonical order, with
// k in the entry (literal/length: kLonger | (k & 3) << 4 | k >> 2 << 8; others: k << 4).
template <Kind K>
TV4_ALWAYS_INLINE uint32_t longer_entry(uint32_t k) {
  return K == Kind::kLiterals ? kLonger | (k & 3) << 4 | (k >> 2) << 8 : k << 4;
}

template <Kind K>
TV4_ALWAYS_INLINE uint32_t longer_index(uint32_t entry) {
  return K == Kind::kLiterals ? (entry >> 8) << 2 | ((entry >> 4) & 3) : entry >> 4;
}

TV4_ALWAYS_INLINE bool is_literal(uint32_t entry) { return !(entry & 0xF0); }

template <Kind K>
TV4_ALWAYS_INLINE uint16_t entry_of(uint16_t symbol, uint32_t length) {
  uint32_t e;
  if (K == Kind::kDistances) {
    const uint32_t extra = symbol < 4 ? 0 : symbol >= 30 ? 15 : symbol / 2u - 1;
    const uint32_t m = symbol < 4 ? symbol : 2 | (symbol & 1);
    e = extra << 4 | m << 8;
  } else if (K == Kind::kLiterals && symbol == 256) {
    e = kEndOfBlock;
  } else if (K == Kind::kLiterals && symbol > 285) {
    e = kInvalid;
  } else if (K == Kind::kLiterals && symbol > 256) {
    // Lengths 3..10 (symbols 257..264) take no extra bits; each later four take one bit more,
    // from 11 on: base (4 + the symbol's place in its four) << extra, plus 3. 285 is 258.
    const uint32_t i = symbol - 257u;
    const uint32_t extra = i < 8 || i == 28 ? 0 : i / 4 - 1;
    const uint32_t base = i < 8 ? i + 3 : i == 28 ? 258 : ((4 | (i & 3)) << extra) + 3;
    e = kLength | extra << 4 | (base - 3) << 8;
  } else {
    e = uint32_t(symbol) << 8;
  }
  return uint16_t(e | length);
}

// The code after `reversed`, a code of `len` bits written lowest bit first: the carry runs down
// from the top bit.
TV4_ALWAYS_INLINE uint32_t reversed_increment(uint32_t reversed, uint32_t len) {
  uint32_t bit = 1u << (len - 1);
  while (reversed & bit) {
    reversed ^= bit;
    bit >>= 1;
  }
  return reversed | bit;
}

// Builds a canonical code from code lengths. An over-subscribed set is invalid; so is an
// incomplete one, except a lone code of length 1 where `lone_allowed` (a literal/length or
// distance code). No codes at all is accepted: any attempt to decode with it then fails.
template <Kind K, int Root, int Symbols>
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

  // The stream sends a code's top bit first, so the table is indexed by the code reversed. The
  // codes up to Root bits, in canonical order, each fill the entries their bits begin; `next` is
  // the next code, reversed (a longer code begins with the shorter one's bits and a 0, so it
  // stays the same from one length to the next). The entries left, in the same order, begin the
  // longer codes.
  uint32_t next = 0, filled = 0;
  uint16_t index = 0;
  for (uint32_t len = 1; len <= uint32_t(Root); ++len) {
    for (uint16_t k = h.count[len]; k; --k) {
      const uint16_t entry = entry_of<K>(h.symbol[index++], len);
      uint32_t i = next;
      do {
        h.fast[i] = entry;
        i += 1u << len;
      } while (i < (1u << Root));
      filled += 1u << (Root - len);
      next = reversed_increment(next, len);
    }
  }
  for (uint32_t k = 0; k < (1u << Root) - filled; ++k) {
    h.fast[next] = uint16_t(longer_entry<K>(k));
    next = reversed_increment(next, Root);
  }
  h.count[0] = index;  // for decode_long: the codes up to Root bits
  return true;
}

// A code longer than the look-up table, decoded bit by bit from the bits after the table's:
// its entry, or one of length 0 when the bits are no code. `entry` is the table's for its first
// bits, which tells how far into the longer codes they are: after Root + 1 bits the code is
// `d` places past the first code of that length (canonical codes of one length are consecutive,
// and the first one follows the last of the length before, doubled).
template <Kind K, int Root, int Symbols>
TV4_HOT_PAGE TV4_NOINLINE uint16_t decode_long(const HuffmanCode<Root, Symbols>& h, uint32_t bits, uint32_t entry) {
  uint32_t d = longer_index<K>(entry), index = h.count[0];
  bits >>= Root;
  for (uint32_t len = Root + 1; len < 16; ++len) {
    d = d << 1 | (bits & 1);
    bits >>= 1;
    const uint32_t count = h.count[len];
    if (d < count) return entry_of<K>(h.symbol[index + d], len);
    index += count;
    d -= count;
  }
  return K == Kind::kLiterals ? kInvalid : 0;
}

// The stream as the careful path reads it: whole bytes into a bit buffer. `start` is where the
// bytes at hand begin, for the fast path, which reads the input again from the bit buffer's
// first bit.
struct Stream {
  const uint8_t* start;
  const uint8_t* in;
  const uint8_t* end;
  uint32_t bits;
  uint32_t nbits;
  uint32_t wpos;
  bool ended;
};

// Asks the caller for more input; false at its end.
TV4_HOT_PAGE TV4_NOINLINE bool take_input() {
  inflater.avail_in = 0;
  return inflater.fill(inflater) && inflater.avail_in > 0;
}

// Hands the full window to the caller and starts it again from the top.
TV4_HOT_PAGE TV4_NOINLINE bool flush_window() {
  inflater.wrapped = true;
  inflater.total_out += kWindowSize;
  return inflater.flush(inflater, inflater.window, uint16_t(kWindowSize));
}

// Loads whole bytes until at least 24 bits are buffered, or the input has ended: enough for a
// literal/length code with its extra bits, or for a distance code.
TV4_HOT_PAGE void refill(Stream& s) {
  while (s.nbits < 24) {
    if (s.in == s.end) {
      if (s.ended) return;
      inflater.next_in = s.in;
      if (!take_input()) {
        s.ended = true;
        return;
      }
      s.in = s.start = inflater.next_in;
      s.end = s.in + inflater.avail_in;
    }
    s.bits |= uint32_t(*s.in++) << s.nbits;
    s.nbits += 8;
  }
}

TV4_ALWAYS_INLINE void drop(Stream& s, uint32_t n) {
  s.bits >>= n;
  s.nbits -= n;
}

// Takes n (at most 16) bits as a number, first bit lowest; false when the input has ended.
TV4_HOT_PAGE bool take_bits(Stream& s, uint32_t n, uint32_t& value) {
  if (s.nbits < n) refill(s);
  if (s.nbits < n) return false;
  value = s.bits & ((1u << n) - 1);
  drop(s, n);
  return true;
}

// Decodes one code's entry; the bit buffer must have been refilled.
template <Kind K, int Root, int Symbols>
InflateResult decode(const HuffmanCode<Root, Symbols>& h, Stream& s, uint32_t& entry) {
  uint32_t e = h.fast[s.bits & ((1u << Root) - 1)];
  if (!(e & 15)) e = decode_long<K>(h, s.bits, e);
  uint32_t len = e & 15;
  if (len == 0) return s.ended ? kInflateTruncated : kInflateBadData;
  if (len > s.nbits) return kInflateTruncated;
  drop(s, len);
  entry = e;
  return kInflateDone;
}

TV4_ALWAYS_INLINE bool put_byte(Stream& s, uint8_t b) {
  inflater.window[s.wpos] = b;
  if (++s.wpos < kWindowSize) return true;
  s.wpos = 0;
  return flush_window();
}

// The fast path runs while a turn of its loop can neither run out of input nor pass the room
// beyond the window. A turn takes at most 58 bits (a literal, then a length and a distance code
// with their extra bits) and reads the input four bytes at a time, so 12 bytes at hand cover it;
// it writes at most 259 bytes. It starts four bytes into the window, where one comparison tells a
// match that may use four-byte copies.
constexpr uint32_t kFastInput = 12;
constexpr uint32_t kFastRoom = 259;
constexpr uint32_t kFastStart = 4;
static_assert(kWindowSlack >= kFastRoom + 1, "the fast path may go on from the window's last byte");

TV4_ALWAYS_INLINE void copy4(uint8_t* to, const uint8_t* from) {
  uint32_t v;
  __builtin_memcpy(&v, from, 4);
  __builtin_memcpy(to, &v, 4);
}

TV4_ALWAYS_INLINE void copy2(uint8_t* to, const uint8_t* from) {
  uint16_t v;
  __builtin_memcpy(&v, from, 2);
  __builtin_memcpy(to, &v, 2);
}

// Copies a match of 3 to 258 bytes from `from` on, whose last four bytes begin at `last` (one
// before `out` for 3 bytes), and answers its end. Neither end wraps, and the source is not one to
// three bytes behind or ahead of the destination. A forward copy is right however the two
// overlap: a source behind the destination repeats what was just written, one ahead of it (older
// history) is read before it is overwritten, and at distance 32768 each byte is copied onto
// itself. Four bytes at a time, the last four in place over what the loop wrote before, so that
// no byte past the match is touched: the bytes beyond it are still history. (The last four read
// what the loop has written when the source is one to three bytes ahead.)
TV4_ALWAYS_INLINE uint8_t* copy_match(uint8_t* out, const uint8_t* from, uint8_t* const last) {
  if (last < out) {  // 3 bytes
    copy2(out, from);
    copy2(out + 1, from + 1);
    return out + 3;
  }
  const ptrdiff_t back = from - out;
  for (; out + 4 <= last; out += 8) {
    copy4(out, out + back);
    copy4(out + 4, out + 4 + back);
  }
  if (out < last) copy4(out, out + back);
  copy4(last, last + back);
  return last + 4;
}

// Not a result of inflate(): the block goes on.
constexpr InflateResult kInflateMore = InflateResult(0xFF);

// Decodes one literal, length/distance pair or the end of the block with a bit buffer that takes
// the input byte by byte: where the input is about to end, and in the window's first four bytes.
InflateResult decode_symbol(Stream& s) {
  refill(s);
  uint32_t e, value;
  InflateResult r = decode<Kind::kLiterals>(inflater.lit, s, e);
  if (r != kInflateDone) return r;
  if (is_literal(e)) return put_byte(s, uint8_t(e >> 8)) ? kInflateMore : kInflateOutputFailed;
  if (!(e & kLength)) return e & kEndOfBlock ? kInflateDone : kInflateBadData;
  if (!take_bits(s, (e >> 4) & 7, value)) return kInflateTruncated;
  uint32_t length = (e >> 8) + 3 + value;

  refill(s);
  r = decode<Kind::kDistances>(inflater.dist, s, e);
  if (r != kInflateDone) return r;
  const uint32_t extra = (e >> 4) & 15;
  if (extra > 13) return kInflateBadData;  // symbols 30 and 31
  if (!take_bits(s, extra, value)) return kInflateTruncated;
  const uint32_t distance = ((e >> 8) << extra | value) + 1;
  if (distance > (inflater.wrapped ? kWindowSize : s.wpos)) return kInflateBadData;  // before the start
  uint32_t from = (s.wpos - distance) & kWindowMask;
  if (s.wpos >= kFastStart && s.wpos + length < kWindowSize && from + length <= kWindowSize && s.wpos - from - 1 >= 3 &&
      from - s.wpos - 1 >= 3) {
    uint8_t* const out = inflater.window + s.wpos;  // neither end wraps, no overlap of one to three
    copy_match(out, inflater.window + from, out + length - 4);
    s.wpos += length;
    return kInflateMore;
  }
  while (length--) {
    if (!put_byte(s, inflater.window[from])) return kInflateOutputFailed;
    from = (from + 1) & kWindowMask;
  }
  return kInflateMore;
}

// Whether the fast path may run: input for a turn, four bytes of output behind it, and the bit
// buffer's bits still in memory before `in` (right after new input they may have come from the
// bytes before it).
TV4_ALWAYS_INLINE bool fast_room(const Stream& s) {
  return uint32_t(s.end - s.in) >= kFastInput && s.wpos >= kFastStart && uint32_t(s.in - s.start) * 8 >= s.nbits;
}

// The fast path reads the input by bit position: an address times 8 plus the bit. peek() answers
// the next 25 bits or more (a four-byte load shifted by up to 7).
TV4_ALWAYS_INLINE uint32_t peek(uintptr_t pos) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pos >> 3);
  const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return word >> (pos & 7);
}

// Keeps the compiler from reusing what it computed from `v` before: recomputing costs less than
// holding it in a register through the loop, or on the stack.
template <typename T>
TV4_ALWAYS_INLINE void forget(T& v) {
  asm("" : "+r"(v));
}

// The two literal/length table entries at pos: the second as if the first were a literal.
struct Entries {
  uint32_t first, second;
};

TV4_ALWAYS_INLINE Entries look(uintptr_t pos) {
  const uint32_t w = peek(pos);
  const uint32_t first = inflater.lit.fast[w & 0x3FF];
  return {first, inflater.lit.fast[(w >> (first & 15)) & 0x3FF]};
}

constexpr unsigned kSignBit = sizeof(uintptr_t) * 8 - 1;

// Symbols on the fast path while there is room for them; the stream comes and goes through
// run_state at a fixed place. Two literals take a turn of the inner loop: two table entries from
// one load, one store, one branch, its state in registers (the bit position, the output pointer
// and a bound of the bit position that keeps both the input and the window in theirs, for every
// literal takes a bit or more). Anything else (a match, a single literal, a code longer than the
// table, the end of the block) takes a turn of the outer loop, which reads the stream again from
// the bit position. Few branches: each one costs an emulated CPU a jump between translated
// blocks, about what a memory access costs it.
Stream run_state;

TV4_HOT_PAGE TV4_HOT_LOOP InflateResult fast_run() {
  Stream s = run_state;
  uintptr_t pos = uintptr_t(s.in) * 8 - s.nbits;
  const uintptr_t pos_last = uintptr_t(s.end - kFastInput) * 8;
  uint8_t* out = inflater.window + s.wpos;
  uint8_t* const out_last = inflater.window + (kWindowSize + kWindowSlack - kFastRoom);
  InflateResult r = kInflateMore;
  for (;;) {
    // The nearer of the two bounds, below pos once either has been passed.
    const intptr_t input = intptr_t(pos_last - pos), room = out_last - out, nearer = input - room;
    const uintptr_t pos_bound = pos + uintptr_t(room + (nearer & (nearer >> kSignBit)));
    Entries two = look(pos);
    // Bits 4-7 are clear in both literals' entries, and in bits 28-31 of the distance to the bound.
    while (!((two.first | two.second | (pos_bound - pos) >> 24) & 0xF0)) {
      pos += (two.first & 15) + (two.second & 15);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      const uint16_t pair = uint16_t(two.first >> 8 | (two.second & 0xFF00));
      __builtin_memcpy(out, &pair, 2);
#else
      out[0] = uint8_t(two.first >> 8);
      out[1] = uint8_t(two.second >> 8);
#endif
      out += 2;
      two = look(pos);
    }
    // One branch for whatever is not a match length first, or the inner loop's bound passed.
    uint32_t e = two.first;
    if (__builtin_expect((uintptr_t(intptr_t(int32_t(e & kLength) - 1)) | (pos_bound - pos)) >> kSignBit, 0)) {
      if ((pos_bound - pos) >> kSignBit) {
        if (((pos_last - pos) | uintptr_t(out_last - out)) >> kSignBit) break;
        continue;  // a bound of the inner loop's own: the next one is farther
      }
      if (is_literal(e)) {  // a literal, then the entry after it
        *out++ = uint8_t(e >> 8);
        pos += e & 15;
        e = two.second;
      }
      if (!(e & kLength)) {
        if (!(e & 15)) e = decode_long<Kind::kLiterals>(inflater.lit, peek(pos), e);  // longer than the table
        if (is_literal(e)) {
          *out++ = uint8_t(e >> 8);
          pos += e & 15;
          continue;
        }
        if (!(e & kLength)) {
          r = e & kEndOfBlock ? kInflateDone : kInflateBadData;
          pos += e & 15;
          break;
        }
      }
    }
    // A match. The stream is read again from its length code (recomputing costs less than
    // holding the inner loop's load in a register through it).
    forget(pos);
    uint32_t w = peek(pos) >> (e & 15);
    pos += e & 15;
    uint32_t n = (e >> 4) & 7;
    pos += n;
    // The match's last four bytes begin at `last` (one before out for a length of 3).
    uint8_t* const last = out + ((e >> 8) + (w & ((1u << n) - 1))) - 1;

    w = peek(pos);
    e = inflater.dist.fast[w & 0xFF];
    if (__builtin_expect(e & 15, 1)) {
      pos += e & 15;
      w >>= e & 15;
    } else {  // longer than the table: its extra bits are loaded again
      e = decode_long<Kind::kDistances>(inflater.dist, w, e);
      if (!e) {
        r = kInflateBadData;
        break;
      }
      pos += e & 15;
      w = peek(pos);
    }
    n = (e >> 4) & 15;
    pos += n;
    const uint32_t distance = ((e >> 8) << n | (w & ((1u << n) - 1))) + 1;
    // As a number, for before the window it is no pointer (and may be below 0).
    intptr_t from = intptr_t(out) - intptr_t(distance);
    // One branch for a distance below 4 or beyond the window position (4 or more on the fast
    // path); most take neither.
    if (__builtin_expect(uintptr_t(from - intptr_t(inflater.window)) > uintptr_t(out - 4 - inflater.window), 0)) {
      const uint32_t length = uint32_t(last + 4 - out);
      if (from < intptr_t(inflater.window)) {  // from the window's end, or before the start
        if (!inflater.wrapped || distance > kWindowSize) {
          r = kInflateBadData;
          break;
        }
        from += kWindowSize;
        // A source that wraps, or one to three bytes ahead: byte by byte.
        if (from + intptr_t(length) > intptr_t(inflater.window + kWindowSize) || kWindowSize - distance - 1 < 3) {
          const uint32_t start = uint32_t(from - intptr_t(inflater.window));
          for (uint32_t i = 0; i < length; ++i) *out++ = inflater.window[(start + i) & kWindowMask];
          continue;
        }
      } else {  // each byte repeats one just written
        for (const uint8_t* f = reinterpret_cast<const uint8_t*>(from); out != last + 4; ++out, ++f) *out = *f;
        continue;
      }
    }
    out = copy_match(out, reinterpret_cast<const uint8_t*>(from), last);
  }
  s.in = reinterpret_cast<const uint8_t*>((pos + 7) >> 3);
  s.nbits = uint32_t(-pos) & 7;
  s.bits = s.nbits ? uint32_t(s.in[-1]) >> (8 - s.nbits) : 0;
  s.wpos = uint32_t(out - inflater.window);
  run_state = s;
  return r;
}

// Decodes the symbols of one fixed or dynamic block up to its end-of-block code: runs on the fast
// path, and single careful symbols where the input is about to end or the window has just begun.
// The stream is copied into a local so that it stays in registers.
TV4_HOT_PAGE InflateResult decode_block(Stream& stream) {
  Stream s = stream;
  InflateResult r;
  do {
    if (fast_room(s)) {
      run_state = s;
      r = fast_run();
      s = run_state;
      if (s.wpos >= kWindowSize) {  // the full window goes, and what lies beyond it to its start
        if (!flush_window()) {
          r = kInflateOutputFailed;
          break;
        }
        s.wpos -= kWindowSize;
        for (uint32_t i = 0; i < s.wpos; ++i) inflater.window[i] = inflater.window[kWindowSize + i];
      }
    } else {
      r = decode_symbol(s);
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
    if (!put_byte(s, uint8_t(s.bits))) return kInflateOutputFailed;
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
      s.in = s.start = inflater.next_in;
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

// The fixed codes, built once and kept until a dynamic block builds its own: an archive of many
// small files has a fixed block in each, and building the literal code costs far more than
// decoding such a file.
void fixed_codes() {
  if (inflater.fixed) return;
  inflater.fixed = true;
  uint8_t* l = inflater.lengths;
  uint16_t s = 0;
  for (; s < 144; ++s) l[s] = 8;
  for (; s < 256; ++s) l[s] = 9;
  for (; s < 280; ++s) l[s] = 7;
  for (; s < 288; ++s) l[s] = 8;
  build_code<Kind::kLiterals>(inflater.lit, l, 288, true);
  for (s = 0; s < 32; ++s) l[s] = 5;
  build_code<Kind::kDistances>(inflater.dist, l, 32, true);
}

InflateResult dynamic_codes(Stream& s) {
  uint32_t hlit, hdist, hclen;
  if (!take_bits(s, 5, hlit) || !take_bits(s, 5, hdist) || !take_bits(s, 4, hclen))
    return kInflateTruncated;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 286 || hdist > 30) return kInflateBadData;

  inflater.fixed = false;  // the tables are this block's from here on
  uint8_t* l = inflater.lengths;
  for (int i = 0; i < 19; ++i) l[i] = 0;
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!take_bits(s, 3, v)) return kInflateTruncated;
    l[kCodeLengthOrder[i]] = uint8_t(v);
  }
  // The code-length code borrows the distance code's room until the real one is built.
  DistanceCode& clen = inflater.dist;
  if (!build_code<Kind::kCodeLengths>(clen, l, 19, false)) return kInflateBadData;

  uint32_t total = hlit + hdist, i = 0;
  while (i < total) {
    refill(s);
    uint32_t symbol, repeat, value;
    uint8_t fill = 0;
    InflateResult r = decode<Kind::kCodeLengths>(clen, s, symbol);
    if (r != kInflateDone) return r;
    symbol >>= 8;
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
  if (!build_code<Kind::kLiterals>(inflater.lit, l, uint16_t(hlit), true)) return kInflateBadData;
  if (!build_code<Kind::kDistances>(inflater.dist, l + hlit, uint16_t(hdist), true)) return kInflateBadData;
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
  s.start = s.in = inflater.next_in;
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
