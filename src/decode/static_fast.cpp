// The tool build's static decoder: the block head lays out lookup entries
// that carry a code's whole meaning, and most symbols are decoded by a fast
// stretch that checks no bounds per symbol (see decodeStaticEntry below).
#include "decode/static_block.h"

namespace tovi {

namespace {

using staticblock::layOutCode;
using staticblock::ReadLengths;

// The tool build's lookup entries (fastEntries: the symbol code's, then the
// position code's) carry what the decode loop needs from a code, so that a
// literal, a match length or a position costs one lookup:
//   bits 0-7    the code's length in bits (the bits to drop); in position
//               entries, with the extra bits after the code
//   bits 8-11   position entries: the count of extra bits
//   bit 14      symbol entries: a code longer than the table's bits all the
//               same (in a table left incomplete by damaged data)
//   bit 15      the code is longer than the table's bits: bits 16-30 hold
//               the tree node its first bits lead to
//   bits 16-30  a literal byte, a match length (3-256) or the base of a
//               distance (the position's extra bits are added to it)
//   bit 31      symbol entries: a literal
constexpr uint32_t kLongCode = 0x8000u;
constexpr uint32_t kPastTable = 0x4000u;
constexpr uint32_t kLiteral = 0x80000000u;

inline uint32_t symbolEntry(uint32_t symbol, uint32_t bits) {
  const uint32_t past = bits > kSymbolTableBits ? kPastTable : 0;
  return (symbol < 256 ? kLiteral | symbol << 16 : (symbol - kLengthBias) << 16) | past | bits;
}

// Positions 0 and 1 are distances themselves; position p from 2 on is the
// distance 2^(p-1) plus p - 1 extra bits. A distance reaches back within the
// dictionary (mask: its size - 1), as in a ring: only -lh4-'s position 13
// goes past it, and its base is then exactly the dictionary's size, which
// the mask takes away.
inline uint32_t positionEntry(uint32_t position, uint32_t codeBits, uint32_t mask) {
  if (position <= 1) return position << 16 | codeBits;
  const uint32_t extra = position - 1;
  return ((1u << extra) & mask) << 16 | extra << 8 | (codeBits + extra);
}

// The entry of what a slot of the plain table holds: a symbol, or a tree node.
template <class Entry>
inline uint32_t slotEntry(uint32_t v, uint32_t count, const uint8_t* lengths, Entry entry) {
  return v < count ? entry(v, lengths[v]) : v << 16 | kLongCode;
}

// Builds the entries straight from the lengths: the short codes' slots get
// their entries as the code is laid out, and only the slots after them,
// which lead to longer codes, go through the plain table. For every code the
// table can take, each slot ends up as the entry of what the plain table
// would hold there, incomplete codes included, so that both builds read
// every code alike. Returns false for lengths it refuses (the caller then
// sets every slot to kNoCode).
template <class Entry>
bool buildFastTable(DecodeContext& c, uint32_t count, const uint8_t* lengths, uint32_t tableBits, uint16_t* table,
                    uint32_t* fast, Entry entry, const ReadLengths* read = nullptr) {
  const int32_t k = layOutCode(
      c, static_cast<int>(count), lengths, static_cast<int>(tableBits), table,
      [&](uint32_t s, uint32_t first, uint32_t end) {
        const uint32_t e = entry(s, lengths[s]);
        for (uint32_t i = first; i < end; ++i) fast[i] = e;
      },
      read);
  if (k < 0) return false;
  for (uint32_t i = static_cast<uint32_t>(k); i < (1u << tableBits); ++i) {
    fast[i] = slotEntry(table[i], count, lengths, entry);
  }
  return true;
}

// A code of one symbol and no bits, or kNoCode: every slot holds it.
template <class Entry>
void fillFastTable(uint16_t* table, uint32_t* fast, uint32_t tableBits, uint32_t v, uint32_t count,
                   const uint8_t* lengths, Entry entry) {
  fillTable(table, 1u << tableBits, v);
  const uint32_t e = slotEntry(v, count, lengths, entry);
  for (uint32_t i = 0; i < (1u << tableBits); ++i) fast[i] = e;
}

constexpr auto kSymbolEntry = [](uint32_t s, uint32_t bits) { return symbolEntry(s, bits); };

// The entries of the length code or of the position code, both laid out in
// the place of the position entries: the length code's, which are plain
// symbols with their code's length, are used up before the position code is
// read.
inline auto positionOrLengthEntry(const DecodeContext& c, bool lengthCode) {
  const uint32_t reach = c.dictionarySize - 1;
  return [reach, lengthCode](uint32_t p, uint32_t bits) {
    return lengthCode ? p << 16 | bits : positionEntry(p, bits, reach);
  };
}

struct FastTables {
  using Notes = ReadLengths;
  static bool buildPositions(DecodeContext& c, int count, bool lengthCode) {
    return anyLength(c.positionLengths, count) &&
           buildFastTable(c, static_cast<uint32_t>(count), c.positionLengths, kPositionTableBits, c.positionTable,
                          c.fastEntries + kFastPositionBase, positionOrLengthEntry(c, lengthCode));
  }
  static void fillPositions(DecodeContext& c, int count, uint32_t only, bool lengthCode) {
    fillFastTable(c.positionTable, c.fastEntries + kFastPositionBase, kPositionTableBits, only,
                  static_cast<uint32_t>(count), c.positionLengths, positionOrLengthEntry(c, lengthCode));
  }
  static bool buildSymbols(DecodeContext& c, const Notes& read) {
    return buildFastTable(c, kSymbolCount, c.symbolLengths, kSymbolTableBits, c.symbolTable, c.fastEntries,
                          kSymbolEntry, &read);
  }
  static void fillSymbols(DecodeContext& c, uint32_t only) {
    fillFastTable(c.symbolTable, c.fastEntries, kSymbolTableBits, only, kSymbolCount, c.symbolLengths, kSymbolEntry);
  }
  static bool lookUpLengthCode(DecodeContext& c, BitInput& in, uint32_t& code) {
    const uint32_t e = c.fastEntries[kFastPositionBase + (bitWindow(in) >> (16 - kPositionTableBits))];
    if (!(e & kLongCode)) {
      consumeBits(c, in, e & 0xFF);
      code = e >> 16;
      return true;
    }
    code = e >> 16;
    return false;
  }
};

// A code longer than the table's bits: its first tableBits bits led to node
// j. Leaves the symbol in c.longCode.
[[gnu::noinline]] BitInput readLongCode(DecodeContext& c, BitInput in, uint32_t j, uint32_t tableBits,
                                        const uint8_t* lengths, uint32_t limit) {
  consumeBits(c, in, tableBits);
  j = walkTree(c, j, bitWindow(in), limit);
  if (j >= limit || lengths[j] <= tableBits) {
    markDamaged(c);
    c.longCode = 0;
    return in;
  }
  consumeBits(c, in, lengths[j] - tableBits);
  c.longCode = j;
  return in;
}

struct StaticFamily {
  static void start(DecodeContext& c, BitInput& in) { startStaticEntry(c, in); }

  // The next symbol's entry, its code taken (its length bits then say 0).
  static uint32_t readSymbolEntry(DecodeContext& c, BitInput& in) {
    if (c.blockSymbolsLeft == 0) in = readBlockHead<FastTables>(c, in);
    --c.blockSymbolsLeft;
    const uint32_t e = c.fastEntries[bitWindow(in) >> (16 - kSymbolTableBits)];
    if (!(e & kLongCode)) {
      consumeBits(c, in, e & 0xFF);
      return e & ~0xFFu;
    }
    in = readLongCode(c, in, e >> 16, kSymbolTableBits, c.symbolLengths, kSymbolCount);
    return symbolEntry(c.longCode, 0);
  }

  static uint32_t readDistance(DecodeContext& c, BitInput& in) {
    uint32_t e = c.fastEntries[kFastPositionBase + (bitWindow(in) >> (16 - kPositionTableBits))];
    if (!(e & kLongCode)) {
      consumeBits(c, in, (e & 0xFF) - ((e >> 8) & 0xF));
    } else {
      in = readLongCode(c, in, e >> 16, kPositionTableBits, c.positionLengths,
                        static_cast<uint32_t>(c.positionCodeCount));
      e = positionEntry(c.longCode, 0, c.dictionarySize - 1);
    }
    return (e >> 16) + readBits(c, in, (e >> 8) & 0xF);
  }
};

// The tool build decodes into a linear window instead of the ring: the
// dictionary's bytes lie right before the write position, so a match is one
// forward copy by words, never split at the ring's end. Output is flushed
// (CRC and write) in chunks of kOutputChunk bytes, after which the last
// dictionary's worth, and what was written past the chunk, slides down to the
// window's start.
//
// Most symbols are decoded by the fast stretch below, which checks no bounds
// per symbol: it runs only while the input, the output room, the block, the
// entry's end and the next progress report are all far enough off for
// whatever one step can take or write. Every other symbol, and every symbol
// of a damaged code, goes through the careful step, which checks everything.

inline void copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t word;
  memcpy(&word, src, 8);
  memcpy(dst, &word, 8);
}

inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t words[16];
  memcpy(words, src, 16);
  memcpy(dst, words, 16);
}

// Writes the length (1-256) bytes that start `back` (1 to the dictionary's
// size) bytes behind out, by 8- or 16-byte words: a source that overlaps the
// bytes being written repeats them, as a byte-by-byte copy would. Up to 15
// bytes past the match are overwritten (kWindowSlack leaves room for them).
inline void copyWindowMatch(uint8_t* out, uint32_t back, uint32_t length) {
  const uint8_t* src = out - back;
  uint8_t* const end = out + length;
  if (back >= 16) {
    do {
      copy16(out, src);
      out += 16;
      src += 16;
    } while (out < end);
  } else if (back >= 8) {
    do {
      copy8(out, src);
      out += 8;
      src += 8;
    } while (out < end);
  } else if (back == 1) {
    const uint64_t word = src[0] * 0x0101010101010101ull;
    do {
      memcpy(out, &word, 8);
      out += 8;
    } while (out < end);
  } else {
    // A short period: its first eight bytes one by one, then words copied
    // from a whole number of periods (at least eight bytes) back.
    static constexpr uint8_t kStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    for (int i = 0; i < 8; ++i) out[i] = src[i];
    out += 8;
    while (out < end) {
      copy8(out, out - kStride[back]);
      out += 8;
    }
  }
}

// The entry of a symbol code longer than the table's bits, its first bits
// led to the node in e; e itself when the trees hold no such code (the
// careful step then reads it and marks the entry damaged).
inline uint32_t longSymbolEntry(const DecodeContext& c, uint32_t e, uint64_t buffer) {
  const uint32_t j = walkTree(c, e >> 16, static_cast<uint32_t>(buffer >> (48 - kSymbolTableBits)) & 0xFFFFu,
                              kSymbolCount);
  if (j >= static_cast<uint32_t>(kSymbolCount) || c.symbolLengths[j] <= kSymbolTableBits) return e;
  return symbolEntry(j, c.symbolLengths[j]);
}

inline uint32_t longPositionEntry(const DecodeContext& c, uint32_t e, uint64_t buffer) {
  const uint32_t limit = static_cast<uint32_t>(c.positionCodeCount);
  const uint32_t j = walkTree(c, e >> 16, static_cast<uint32_t>(buffer >> (48 - kPositionTableBits)) & 0xFFFFu,
                              limit);
  if (j >= limit || c.positionLengths[j] <= kPositionTableBits) return e;
  return positionEntry(j, c.positionLengths[j], c.dictionarySize - 1);
}

// One step of the fast stretch takes at most three symbols: up to three
// literals, or a literal and a match. It writes at most this many bytes (plus the copy's
// overrun, inside kWindowSlack) and reads at most 16 bytes of input (two
// refills, each taking at most 7 bytes and loading 8).
constexpr uint32_t kFastStepOutput = 1 + kMaxMatch;
constexpr uint32_t kFastStepInput = 16;

// Decodes symbols while every step stays inside the limits: out below
// outLimit, at least kFastStepInput packed bytes of the entry in the buffer,
// three symbols left in the block. The bit buffer is refilled a whole word at
// a time without a branch: after a refill at least 56 bits are ready, enough
// for a literal and a further symbol's lookup, or a match (16 + 16 + 15 bits,
// and 24 bits looked at for a long position code). Stops before a symbol it
// cannot take (a code the trees do not hold). The abort flag is left to the
// careful step, which comes at least once per output chunk.
[[gnu::always_inline]] inline void fastStretch(DecodeContext& c, BitInput& in, uint8_t*& outRef,
                                               const uint8_t* outLimit) {
  const uint8_t* p = c.inputPos;
  const uint64_t buffered = static_cast<uint64_t>(c.inputEnd - p);
  const uint64_t available = buffered < c.packedRemaining ? buffered : c.packedRemaining;
  if (available < kFastStepInput || in.bitCount > 63) return;
  const uint8_t* const inLimit = p + (available - kFastStepInput);
  // Locals throughout: every byte written to the window may alias the context.
  const uint32_t* const symbols = c.fastEntries;  // and the position entries after them
  uint64_t buffer = in.bitBuffer;
  uint32_t bits = in.bitCount;
  uint32_t left = c.blockSymbolsLeft;
  uint8_t* out = outRef;
  // Between steps the buffer has just been refilled and e holds the next
  // symbol's entry, looked up before the refill and the last match's copy,
  // so that neither waits for the other.
  buffer |= loadBigEndian64(p) >> bits;
  p += (63 - bits) >> 3;
  bits |= 56;
  uint32_t e = symbols[buffer >> (64 - kSymbolTableBits)];
  while (p <= inLimit && out < outLimit && left >= 3) {
    if (e & kLongCode) {
      e = longSymbolEntry(c, e, buffer);
      if (e & kLongCode) break;
    }
    if (e & kLiteral) {
      buffer <<= e & 0xFF;
      bits -= e & 0xFF;
      *out++ = static_cast<uint8_t>(e >> 16);
      --left;
      e = symbols[buffer >> (64 - kSymbolTableBits)];
      if (e & kLongCode) {
        e = longSymbolEntry(c, e, buffer);
        if (e & kLongCode) break;
      }
      if (e & kLiteral) {
        buffer <<= e & 0xFF;
        bits -= e & 0xFF;
        *out++ = static_cast<uint8_t>(e >> 16);
        --left;
        // At least 24 bits are left: enough for a third literal whose code
        // fits the table.
        e = symbols[buffer >> (64 - kSymbolTableBits)];
        if ((e & (kLiteral | kLongCode | kPastTable)) == kLiteral) {
          buffer <<= e & 0xFF;
          bits -= e & 0xFF;
          *out++ = static_cast<uint8_t>(e >> 16);
          --left;
          e = symbols[buffer >> (64 - kSymbolTableBits)];
        }
        buffer |= loadBigEndian64(p) >> bits;
        p += (63 - bits) >> 3;
        bits |= 56;
        continue;
      }
      buffer |= loadBigEndian64(p) >> bits;
      p += (63 - bits) >> 3;
      bits |= 56;
    }
    // A match: its position looked up before either code is taken, so that
    // a position code the trees do not hold leaves the whole symbol to the
    // careful step.
    const uint32_t codeBits = e & 0xFF;
    const uint64_t afterSymbol = buffer << codeBits;
    uint32_t f = symbols[kFastPositionBase + (afterSymbol >> (64 - kPositionTableBits))];
    if (f & kLongCode) {
      f = longPositionEntry(c, f, afterSymbol);
      if (f & kLongCode) break;
    }
    // The position's code and extra bits go at once; the extra bits are the
    // low ones of what they take.
    const uint32_t positionBits = f & 0xFF;
    const auto taken = static_cast<uint32_t>((afterSymbol >> 1) >> (63 - positionBits));
    const uint32_t distance = (f >> 16) + (taken & ((1u << ((f >> 8) & 0xF)) - 1));
    buffer = afterSymbol << positionBits;
    bits -= codeBits + positionBits;
    --left;
    const uint32_t length = e >> 16;
    // The next entry from the bits still in hand, so that the lookup does
    // not wait for the refill's load; looked up again in the rare case that
    // fewer bits than the table's are left.
    e = symbols[buffer >> (64 - kSymbolTableBits)];
    const bool fewBits = bits < kSymbolTableBits;
    buffer |= loadBigEndian64(p) >> bits;
    p += (63 - bits) >> 3;
    bits |= 56;
    if (fewBits) e = symbols[buffer >> (64 - kSymbolTableBits)];
    copyWindowMatch(out, distance + 1, length);
    out += length;
  }
  c.packedRemaining -= static_cast<uint64_t>(p - c.inputPos);
  c.inputPos = p;
  c.blockSymbolsLeft = static_cast<uint16_t>(left);
  in.bitBuffer = buffer;
  in.bitCount = bits;
  if (bits < kBitsReady) refillBits(c, in);
  outRef = out;
}

// On x86-64 processors with BMI2 the stretch is the same code compiled to
// shift by any register without moving the count to CL first, which
// shortens every step.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("bmi2")]] void fastStretchBmi2(DecodeContext& c, BitInput& in, uint8_t*& out, const uint8_t* outLimit) {
  fastStretch(c, in, out, outLimit);
}
#endif

void runFastStretch(DecodeContext& c, BitInput& in, uint8_t*& out, const uint8_t* outLimit) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool hasBmi2 = __builtin_cpu_supports("bmi2");
  if (hasBmi2) return fastStretchBmi2(c, in, out, outLimit);
#endif
  fastStretch(c, in, out, outLimit);
}

}  // namespace

DecodeResult decodeStaticEntry(DecodeContext& c) {
  BitInput in = c.bits;
  StaticFamily::start(c, in);
  const uint32_t size = c.dictionarySize;
  uint8_t* const window = c.dictionary;
  // The chunk being produced starts at origin, a dictionary's worth of
  // earlier bytes (spaces at first) before it.
  uint8_t* const origin = window + size;
  uint8_t* const flushPoint = origin + kOutputChunk;
  uint8_t* out = origin;
  uint64_t flushedCount = 0;  // entry bytes before origin
  const uint64_t target = c.originalSize;
  const std::atomic<int32_t>& proceed = *c.proceed;
  uint64_t progressNext = c.progressNext;
  bool aborted = false;
  uint64_t count = 0;
  while (count < target) {
    if (out >= flushPoint) {
      // Whole chunks, wherever the symbols end: the bytes past the chunk
      // move down with the dictionary before them.
      writeDecoded(c, origin, kOutputChunk);
      flushedCount += kOutputChunk;
      const auto over = static_cast<uint32_t>(out - flushPoint);
      memcpy(window, flushPoint - size, size + over);
      out = origin + over;
    }
    // The fast stretch, while the step after it still ends before the entry's
    // end and the next progress report.
    const uint64_t stop = progressNext < target ? progressNext : target;
    if (!c.carefulOnly && c.fault == DecodeResult::Ok && stop - count > kFastStepOutput) {
      const uint64_t room = stop - count - kFastStepOutput;
      const uint8_t* outLimit = room < static_cast<uint64_t>(flushPoint - out) ? out + room : flushPoint;
      runFastStretch(c, in, out, outLimit);
      count = flushedCount + static_cast<uint64_t>(out - origin);
      if (out >= flushPoint) continue;
    }

    // The careful step: one symbol, every bound checked.
    const uint32_t e = StaticFamily::readSymbolEntry(c, in);
    if (e & kLiteral) {
      *out++ = static_cast<uint8_t>(e >> 16);
      ++count;
    } else {
      const uint32_t distance = StaticFamily::readDistance(c, in);
      uint32_t length = e >> 16;
      // The entry holds exactly the original size: a last match that runs
      // past it is cut there, so neither the file nor the CRC gets bytes
      // that were never in the original.
      if (length > target - count) length = static_cast<uint32_t>(target - count);
      copyWindowMatch(out, distance + 1, length);
      out += length;
      count += length;
    }
    noteOverrun(c, in);
    // Progress first, then the abort flag, then the end of the entry.
    if (count >= progressNext) progressNext = reportLoopProgress(c, count);
    if (proceed.load(std::memory_order_relaxed) == 0) {
      aborted = true;
      break;
    }
    if (c.fault != DecodeResult::Ok) break;
  }
  // Bits taken beyond the packed data are bits the entry does not have.
  if (packedDataOverrun(c, in) && c.fault == DecodeResult::Ok) c.fault = DecodeResult::InputEnded;
  if (!aborted && out != origin) writeDecoded(c, origin, static_cast<uint32_t>(out - origin));
  c.bits = in;
  c.decodedCount = count;
  return aborted ? DecodeResult::Aborted : c.fault;
}

}  // namespace tovi
