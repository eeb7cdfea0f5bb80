// The decode engine's state and the pieces every decoder family shares: bit
// input over a bounded read-ahead buffer, the code tables with their builder,
// the sliding dictionary, and the per-entry loop (decode/loop.h).
//
// One DecodeContext serves one entry at a time. It is allocated once
// (createDecodeContext) with its dictionary and read-ahead buffer, so that
// decoding an entry allocates nothing.
//
// Adding a decoder family
// -----------------------
// A family is a struct of three static operations:
//
//   struct MyFamily {
//     static void start(DecodeContext& c, BitInput& in);        // per entry
//     static uint32_t readSymbol(DecodeContext& c, BitInput& in);
//     static uint32_t readDistance(DecodeContext& c, BitInput& in);
//   };
//
// readSymbol returns 0-255 for a literal, 256 and above for a match of
// (symbol - c.lengthBias) bytes; readDistance is called right after a match
// symbol, while c.dictionaryPos and c.decodedCount still hold their values
// from before the match, and returns d: the copy starts d + 1 bytes back.
// `in` is the bit input of the entry (a local copy kept by the loop; use the
// inline operations below on it, never c.bits, inside a family). start runs
// after the dictionary was filled with spaces and before the first symbol;
// it normally calls resetBitInput(c, in).
//
// In the family's source file:
//
//   #include "decode/loop.h"
//   DecodeResult decodeMyEntry(DecodeContext& c) { return runFamilyLoop<MyFamily>(c); }
//
// declare decodeMyEntry below with the others and put it in the method's row
// of kEntryDecoders (decode.cpp). Damaged data never stops a family by
// itself: set c.fault (markDamaged) and return any in-range value; the loop
// ends the entry after the current symbol.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "decode/decode.h"
#include "decode/legacy.h"

namespace tovi {

// --- Sizes ------------------------------------------------------------------

#if defined(TOVI_COMPACT)
constexpr uint32_t kWindowSize = kMaxDictionarySize;
#else
// The tool build's static decoder writes into a linear window: the
// dictionary, then a chunk of output flushed at once, then room for the last
// match to run past the chunk and for the overrun of word copies.
constexpr uint32_t kOutputChunk = 128u * 1024u;
constexpr uint32_t kWindowSlack = 512;
constexpr uint32_t kWindowSize = kMaxDictionarySize + kOutputChunk + kWindowSlack;
// The slide after a flush copies the dictionary and the bytes past the chunk
// from inside the chunk to the window's start, without overlap.
static_assert(kOutputChunk >= kMaxDictionarySize + kWindowSlack);
#endif
// Read-ahead of packed data: refilled in pieces of at most this size.
constexpr uint32_t kInputBufferSize = 256u * 1024u;
// Static Huffman code tables (-lh4- to -lh7-), shared with -lh1- to -lh3-;
// the code sizes are the format's (base/lzh_format.h), the lookup widths
// this decoder's.
constexpr int kSymbolTableBits = 11;
constexpr int kPositionLengthSlots = 128;
constexpr int kPositionTableBits = 8;
constexpr int kTreeNodes = 2 * kSymbolCount - 1;  // 1,019
// Written into a lookup table that cannot be read: a single symbol beyond
// the alphabet, a code without any length, or lengths no table can take. A
// table value at or above kTreeNodes is no node: the tree walk refuses it and
// the lookup marks the entry damaged. Such a block reads nothing that an
// earlier block left in the tables.
constexpr uint16_t kNoCode = kTreeNodes;
#if !defined(TOVI_COMPACT)
constexpr uint32_t kFastPositionBase = 1u << kSymbolTableBits;
#endif

// --- Bit input ----------------------------------------------------------------

// The unread bit stream, most significant bit first. bitBuffer holds the next
// bitCount bits left-aligned (the earliest in its top bit); the bits below
// them are zeros or already the bits that follow. Its top 16 bits are the
// 16-bit look-ahead window. After every operation below bitCount is at least
// kBitsReady, so up to that many bits can be peeked or consumed at once. Past
// the entry's packed bytes (packedRemaining 0) the stream continues with zero
// bits, so that a look-ahead near the end reads something; taking them makes
// the entry damaged (packedDataOverrun). The compact build keeps 32 bits, filled byte by byte (64-bit shifts
// are long on a 32-bit processor); at least 24 bits are then ready, enough
// for every read of the decoders (at most 16 bits, or a peek of 24).
#if defined(TOVI_COMPACT)
using BitBuffer = uint32_t;
constexpr uint32_t kBitsReady = 25;
#else
using BitBuffer = uint64_t;
constexpr uint32_t kBitsReady = 32;
#endif
constexpr uint32_t kBitBufferBits = sizeof(BitBuffer) * 8;

struct BitInput {
  BitBuffer bitBuffer;
  uint32_t bitCount;
};

struct DecodeContext {
  // The bit input between entries and for callers outside a family loop.
  BitInput bits;

  // Packed input: the job's source and the read-ahead buffer.
  ByteSource packedInput;
  uint8_t* inputBuffer;       // kInputBufferSize bytes (+ 8 for word reads)
  const uint8_t* inputPos;    // next unread byte of inputBuffer
  const uint8_t* inputEnd;    // end of the bytes read into it
  uint64_t packedRemaining;   // packed bytes not yet taken into the bit stream
  uint64_t packedUnread;      // packed bytes of the entry not yet read from the file
  // Zero bits put behind the packed data so far. More of them than the bit
  // buffer still holds means the decoder took bits the entry does not have.
  uint32_t paddingBits;

  uint16_t entryCrc;
  DecodeResult fault;         // Ok until the entry cannot be trusted; the loop stops after the symbol that set it
  bool outputError;           // a write failed or fell short

  // The sliding dictionary, which is also the output buffer (and in the
  // tool build the static decoder's linear window).
  uint8_t* dictionary;        // kWindowSize bytes
  uint32_t dictionarySize;
  uint32_t dictionaryPos;     // for readDistance: the write index of the match
  uint64_t decodedCount;      // for readDistance: bytes produced before the match; then the entry's total
  uint16_t dictionaryBits;
  int32_t lengthBias;         // 253, or 254 for -lzs-
  uint64_t originalSize;
  ByteSink decodedOutput;     // without write: decode without writing
  const std::atomic<int32_t>* proceed;  // the job's abort flag
  ProgressCallback progress;  // the job's progress callback (may be null)
  void* progressContext;
  uint64_t progressNext;      // entry bytes at which progress wants its next call

  // Static Huffman decoder (-lh4- to -lh7-).
  uint16_t blockSymbolsLeft;
  int32_t positionCodeCount;  // 14, 16 or 17
  int32_t positionCountBits;  // 4 or 5
#if !defined(TOVI_COMPACT)
  uint32_t longCode;          // symbol or position found by a tree walk
  // symbolTable and positionTable as entries that carry the literal, the
  // match length or the distance's base with the code's length (static.cpp),
  // so that a short code costs one lookup. The compact build reads the plain
  // tables instead.
  // The symbol entries, then from kFastPositionBase on the position entries:
  // one array, so that the decode loop reaches both from one register.
  uint32_t fastEntries[kFastPositionBase + (1u << kPositionTableBits)];
  // Every symbol through the careful step (the tests and the fuzz target
  // compare the two ways).
  bool carefulOnly;
#endif

  // Code tables shared by the static decoders of every method.
  uint8_t symbolLengths[kSymbolCount];
  uint16_t symbolTable[1 << kSymbolTableBits];
  uint8_t positionLengths[kPositionLengthSlots];
  uint16_t positionTable[1 << kPositionTableBits];
  uint16_t treeLeft[kTreeNodes];
  uint16_t treeRight[kTreeNodes];

  // LZSS decoders (-lzs-, -lz5-).
  int32_t matchRingPos;
  int32_t lz5Flags;           // the group's flags not yet used, above a 1 bit; 1 or 0: none left

  // --- Older methods (-lh1-, -lh2-, -lh3-) ---------------------------------
  // The adaptive trees and the -lh3- block state (decode/legacy.h); each
  // entry's start operation sets them up afresh.
  AdaptiveTrees adaptive;
  OldStaticState oldStatic;
};

// --- Read-ahead buffer (bitinput.cpp) ------------------------------------------

// Starts the packed input of an entry: its first packedSize bytes from
// `input`.
void prepareInputBuffer(DecodeContext& c, ByteSource input, uint64_t packedSize);
// Reads the next piece of the archive into the buffer. When the archive has
// ended, supplies zero bytes and returns false.
bool refillInputBuffer(DecodeContext& c);
// Fills the bit buffer byte by byte (near the end of the buffer or of the
// packed data).
BitInput refillBitsSlowly(DecodeContext& c, BitInput in);

// Next byte of the read-ahead buffer, whatever the packed-byte budget says.
// Past the archive's end the entry has ended (DecodeResult::InputEnded).
inline uint8_t fetchPackedByte(DecodeContext& c) {
  if (c.inputPos == c.inputEnd && !refillInputBuffer(c) && c.fault == DecodeResult::Ok) c.fault = DecodeResult::InputEnded;
  return *c.inputPos++;
}

// Next packed byte of the entry, for byte-oriented decoders. Past the packed
// data the entry is damaged: it ends after the current symbol, and 0 stands
// in for the missing byte.
inline uint8_t takePackedByte(DecodeContext& c) {
  if (c.packedRemaining == 0) {
    if (c.fault == DecodeResult::Ok) c.fault = DecodeResult::InputEnded;
    return 0;
  }
  --c.packedRemaining;
  return fetchPackedByte(c);
}

inline uint64_t loadBigEndian64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__GNUC__)
  return __builtin_bswap64(v);
#else
  return (v >> 56) | ((v >> 40) & 0xFF00u) | ((v >> 24) & 0xFF0000u) | ((v >> 8) & 0xFF000000u) |
         ((v & 0xFF000000u) << 8) | ((v & 0xFF0000u) << 24) | ((v & 0xFF00u) << 40) | (v << 56);
#endif
}

// The compact build (TOVI_COMPACT) keeps one copy of refillBits, consumeBits
// and readBits, in bitinput.cpp, instead of inlining them into every decoder.
#if defined(TOVI_COMPACT) && !defined(TOVI_DEFINE_BIT_OPERATIONS)
void refillBits(DecodeContext& c, BitInput& in);
void consumeBits(DecodeContext& c, BitInput& in, uint32_t n);
uint32_t readBits(DecodeContext& c, BitInput& in, uint32_t n);
#else
#if defined(TOVI_COMPACT)
// One out-of-line copy of each, the refill included.
#define TOVI_BIT_OPERATION [[gnu::noinline]]
#else
#define TOVI_BIT_OPERATION inline
#endif

// Brings bitCount to at least kBitBufferBits - 8 (kBitBufferBits past the end
// of the packed data).
TOVI_BIT_OPERATION void refillBits(DecodeContext& c, BitInput& in) {
#if defined(TOVI_COMPACT)
  in = refillBitsSlowly(c, in);
#else
  const uint8_t* p = c.inputPos;
  if (c.inputEnd - p >= 8 && c.packedRemaining >= 8) {
    in.bitBuffer |= loadBigEndian64(p) >> in.bitCount;
    const uint32_t take = (63 - in.bitCount) >> 3;
    c.inputPos = p + take;
    c.packedRemaining -= take;
    in.bitCount += take << 3;
  } else {
    in = refillBitsSlowly(c, in);
  }
#endif
}

// Drops the next n bits (0 to kBitsReady).
TOVI_BIT_OPERATION void consumeBits(DecodeContext& c, BitInput& in, uint32_t n) {
  in.bitBuffer <<= n;
  in.bitCount -= n;
  if (in.bitCount < kBitsReady) refillBits(c, in);
}

// Takes the next n bits (0 to kBitsReady), most significant first; 0 when n
// is 0.
TOVI_BIT_OPERATION uint32_t readBits(DecodeContext& c, BitInput& in, uint32_t n) {
#if defined(TOVI_COMPACT)
  const uint32_t v = (in.bitBuffer >> 1) >> (31 - n);
#else
  const uint32_t v = static_cast<uint32_t>((in.bitBuffer >> 32) >> (32 - n));
#endif
  consumeBits(c, in, n);
  return v;
}
#undef TOVI_BIT_OPERATION
#endif

// The 16-bit look-ahead window.
inline uint32_t bitWindow(const BitInput& in) { return static_cast<uint32_t>(in.bitBuffer >> (kBitBufferBits - 16)); }
// The next n bits (1 to kBitsReady) without taking them.
inline uint32_t peekBits(const BitInput& in, uint32_t n) {
  return static_cast<uint32_t>(in.bitBuffer >> (kBitBufferBits - n));
}

// Starts the bit stream at the next packed byte.
inline void resetBitInput(DecodeContext& c, BitInput& in) {
  in.bitBuffer = 0;
  in.bitCount = 0;
  refillBits(c, in);
}

// Whether the decoder has consumed bits beyond the entry's packed data (the
// zero bits behind it may be looked at, not taken).
inline bool packedDataOverrun(const DecodeContext& c, const BitInput& in) {
  return c.packedRemaining == 0 && c.paddingBits > in.bitCount;
}

// Ends a symbol that took bits past the packed data as input that ended,
// whatever those bits looked like (damage read from them included): each
// build then stops at the same symbol, however far it reads ahead.
inline void noteOverrun(DecodeContext& c, const BitInput& in) {
  if (packedDataOverrun(c, in) && c.fault != DecodeResult::OutputFailed) c.fault = DecodeResult::InputEnded;
}

inline void markDamaged(DecodeContext& c) {
  if (c.fault == DecodeResult::Ok) c.fault = DecodeResult::BadData;
}

// --- Code tables (static.cpp) ---------------------------------------------------

// Whether any of the lengths is non-zero.
inline bool anyLength(const uint8_t* lengths, int count) {
  bool any = false;
  for (int s = 0; s < count; ++s) any |= lengths[s] != 0;
  return any;
}

// Canonical-code lookup table: table (2^tableBits entries) gets, for every
// code of up to tableBits bits, its symbol in all entries it prefixes; a
// longer code's entry holds a node index (symbolCount and above) whose
// treeLeft (bit 0) / treeRight (bit 1) children lead on to the symbol.
// symbolCount 1-510, lengths 0-16, tableBits 1-15. Only zero lengths leave the
// table unchanged. Returns false, with every write kept inside the arrays,
// when a length exceeds 16 or the lengths over-fill the code space.
bool buildDecodeTable(DecodeContext& c, int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table);

// The same for a code that may hold no length at all: lengths that leave no
// code to read, or that buildDecodeTable refuses, leave a table in which
// every entry is kNoCode. Returns whether a code was laid out.
bool setUpDecodeTable(DecodeContext& c, int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table);

// Sets all `size` entries of a lookup table to value (a code of no bits, or
// no code at all).
void fillTable(uint16_t* table, uint32_t size, uint32_t value);

// Follows treeLeft/treeRight from node j using the bits of `bits` from bit 15
// down, until j is below `limit`. Returns kTreeNodes when the walk does not
// reach a symbol within 16 steps or meets a value that is no node (tables
// left by another method's damaged entry).
inline uint32_t walkTree(const DecodeContext& c, uint32_t j, uint32_t bits, uint32_t limit) {
  for (uint32_t mask = 0x8000; j >= limit; mask >>= 1) {
    if (mask == 0 || j >= static_cast<uint32_t>(kTreeNodes)) return kTreeNodes;
    j = (bits & mask) ? c.treeRight[j] : c.treeLeft[j];
  }
  return j;
}

// Reads one code through a lookup table built by buildDecodeTable: codes of
// up to tableBits bits in one lookup, longer ones on through the trees.
// Returns the symbol (below limit), or marks the entry damaged and returns 0
// when the table holds no usable code there. Shared by the static decoders
// of every method; the compact build keeps one copy of it, in static.cpp.
#if defined(TOVI_COMPACT) && !defined(TOVI_DEFINE_TABLE_CODE)
uint32_t readTableCode(DecodeContext& c, BitInput& in, const uint16_t* table, uint32_t tableBits,
                       const uint8_t* lengths, uint32_t limit);
#else
#if defined(TOVI_COMPACT)
#define TOVI_TABLE_CODE
#else
#define TOVI_TABLE_CODE inline
#endif
TOVI_TABLE_CODE uint32_t readTableCode(DecodeContext& c, BitInput& in, const uint16_t* table, uint32_t tableBits,
                                       const uint8_t* lengths, uint32_t limit) {
  uint32_t j = table[bitWindow(in) >> (16 - tableBits)];
  if (j < limit) {
    consumeBits(c, in, lengths[j]);
    return j;
  }
  // Past the table's bits: a node of the trees, or (kTreeNodes and above)
  // no code at all, which the walk turns away.
  consumeBits(c, in, tableBits);
  j = walkTree(c, j, bitWindow(in), limit);
  if (j >= limit || lengths[j] <= tableBits) {
    markDamaged(c);
    return 0;
  }
  consumeBits(c, in, lengths[j] - tableBits);
  return j;
}
#undef TOVI_TABLE_CODE
#endif

// --- Output (bitinput.cpp) ---------------------------------------------------------

// CRC-16 over the bytes, then one write to the output (unless there is none).
void writeDecoded(DecodeContext& c, const uint8_t* bytes, uint32_t length);

// Calls the job's progress callback for entryBytes and returns the entry byte
// count at which it wants the next call.
uint64_t reportLoopProgress(DecodeContext& c, uint64_t entryBytes);

// --- Entry decoders, one per family (bound in kEntryDecoders, decode.cpp) ------

// How the entry ended: Aborted when the abort flag stopped it, else c.fault.
using EntryDecoder = DecodeResult (*)(DecodeContext& c);

DecodeResult decodeStaticEntry(DecodeContext& c);    // -lh4- to -lh7- (static.cpp)
DecodeResult decodeLzsEntry(DecodeContext& c);       // -lzs- (lzss.cpp)
DecodeResult decodeLz5Entry(DecodeContext& c);       // -lz5- (lzss.cpp)
DecodeResult decodeAdaptiveEntry(DecodeContext& c);  // -lh1-, -lh2- (adaptive.cpp)
DecodeResult decodeLh3Entry(DecodeContext& c);       // -lh3- (oldstatic.cpp)

}  // namespace tovi
