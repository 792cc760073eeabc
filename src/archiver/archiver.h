// The demo's archive program: a Deflate decoder, CRC-32, and the extractor that unpacks the ZIP
// archive appended to its own file.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The routines the decoder runs every few bytes, linked first in the DOS image, right after the
// start-up code (dos.ld): the loader starts an image at a 4 KiB page, so they share that one page
// (an emulated CPU chains no jump into a translated block that spans two pages).
#ifdef TV4_DOS
#define TV4_HOT_PAGE __attribute__((section(".text.hot")))
#else
#define TV4_HOT_PAGE
#endif

// --- CRC-32 (the ZIP polynomial, reflected 0xEDB88320) ---

// crc: 0 to start, the previous result to go on.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t n);

// --- Deflate decoder ---

// A canonical Huffman code: codes up to Root bits long decode with one look-up in `fast`, longer
// ones bit by bit from the counts. A fast entry holds the code's length in bits 0-3 and beside it
// what decoding the symbol needs (length 0: the first bits of a longer code; inflate.cpp).
template <int Root, int Symbols>
struct HuffmanCode {
  uint16_t fast[1 << Root];
  uint16_t count[16];         // codes of each length; [0], for no code has length 0: those of up to Root
  uint16_t symbol[Symbols];   // symbols in canonical order
};

enum InflateResult : uint8_t {
  kInflateDone = 0,
  kInflateBadData,      // not a valid Deflate stream
  kInflateTruncated,    // the input ended before the final block did
  kInflateOutputFailed  // the flush callback refused the output
};

// The decoder's whole state. The 32 KiB window is also the output buffer: it is handed to
// `flush` each time it fills, and once more at the end; the decoder's fast path may write up to
// 260 bytes past its end, which then move to its start. Everything is plain data, so the global
// Inflater needs no constructor.
struct Inflater {
  // Input: `next_in` and `avail_in` describe the bytes at hand; when they are used up the decoder
  // calls `fill`, which provides more and answers false at the end of the input.
  const uint8_t* next_in;
  uint32_t avail_in;
  bool (*fill)(Inflater&);
  // Output: answers false to stop the decoder (kInflateOutputFailed).
  bool (*flush)(Inflater&, const uint8_t* data, uint16_t n);
  void* user;

  uint32_t bits;   // bit buffer, next bit lowest
  uint8_t nbits;
  bool input_ended;
  bool wrapped;    // the window has filled at least once: all of it is history
  bool fixed;      // lit and dist hold the fixed codes, built by an earlier fixed block
  uint16_t wpos;   // next write position in the window
  uint32_t total_out;

  HuffmanCode<10, 288> lit;
  HuffmanCode<8, 32> dist;  // also holds the code-length code while a dynamic header is read
  uint8_t lengths[288 + 32];
  uint8_t window[32768 + 260];
};

// The one decoder. A fixed address lets its inner loop reach the window and the tables without a
// pointer, for which the 386 has no register to spare.
extern Inflater inflater;

// Prepares `inflater` for a new stream; the callbacks and `user` are kept, the input is empty.
void inflate_reset();
// Decodes one raw Deflate stream (no zlib or gzip wrapper) to its end.
InflateResult inflate();

// --- The extractor ---

// Exit codes: 2 when Ctrl-C (or a machine that stops it) ended the program, the entry under way
// put right first.
constexpr uint8_t kExitOk = 0, kExitFailed = 1, kExitStopped = 2;

// Extracts every entry of the ZIP archive at the end of the file `archive` into `directory`,
// creating it and any subdirectories; writes one line per file and, on failure, one line naming
// the file and the reason. A break (Ctrl-C) ends it with kExitStopped. Answers the exit code.
uint8_t extract_archive(const char* archive, const char* directory);
// The whole program: reads "/e<directory>" from the command tail, finds its own file and extracts.
uint8_t extract_main();
