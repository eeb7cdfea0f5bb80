// The sliding-dictionary loop, instantiated once per decoder family so that
// the family's operations are inlined into it (see context.h). The compact
// build (TOVI_COMPACT, the Windows stub) has a single loop instead, which
// reaches each family's operations through function pointers and copies
// matches byte by byte.
#pragma once

#include <atomic>

#include "decode/context.h"

namespace tovi {

// Copies a match that wraps neither its source nor its destination, with the
// byte-by-byte meaning: a source that overlaps the bytes being written from
// behind repeats them.
inline void copyMatch(uint8_t* dst, const uint8_t* src, uint32_t length) {
  if (src + 8 <= dst || src >= dst) {
    // Eight bytes at a time never read a byte this copy has yet to write.
    while (length >= 8) {
      uint64_t word;
      memcpy(&word, src, 8);
      memcpy(dst, &word, 8);
      src += 8;
      dst += 8;
      length -= 8;
    }
  } else if (src + 1 == dst) {
    memset(dst, *src, length);
    return;
  }
  while (length != 0) {
    *dst++ = *src++;
    --length;
  }
}

// A family's operations as pointers, for the compact build's single loop.
struct FamilyOps {
  void (*start)(DecodeContext& c, BitInput& in);
  uint32_t (*readSymbol)(DecodeContext& c, BitInput& in);
  uint32_t (*readDistance)(DecodeContext& c, BitInput& in);
};

#if defined(TOVI_COMPACT)
constexpr bool kCompactLoop = true;
#else
constexpr bool kCompactLoop = false;
#endif

// The loop over the operations of `ops`: a family type (static operations,
// inlined) or a FamilyOps (called through its pointers). Aborted when the
// run's abort flag was cleared, else c.fault (Ok: complete).
template <class Ops>
inline DecodeResult runSymbolLoop(DecodeContext& c, const Ops& ops) {
  BitInput in = c.bits;
  ops.start(c, in);
  uint8_t* const dictionary = c.dictionary;
  const uint32_t size = c.dictionarySize;
  const uint32_t mask = size - 1;
  const uint64_t target = c.originalSize;
  const uint32_t bias = static_cast<uint32_t>(c.lengthBias);
  const std::atomic<int32_t>& proceed = *c.proceed;
  uint64_t progressNext = c.progressNext;
  uint64_t limit = 0;  // the smaller of progressNext and target (not in the compact loop)
  uint32_t pos = 0;
  uint64_t count = 0;
  bool aborted = false;
  while (count < target) {
    const uint32_t symbol = ops.readSymbol(c, in);
    if (symbol < 256) {
      dictionary[pos] = static_cast<uint8_t>(symbol);
      if (++pos == size) {
        writeDecoded(c, dictionary, size);
        pos = 0;
      }
      ++count;
    } else {
      uint32_t length = symbol - bias;
      c.dictionaryPos = pos;
      c.decodedCount = count;
      uint32_t source = (pos - ops.readDistance(c, in) - 1) & mask;
      // The entry holds exactly the original size: a last match that runs
      // past it is cut there, so neither the file nor the CRC gets bytes
      // that were never in the original.
      if (length > target - count) length = static_cast<uint32_t>(target - count);
      count += length;
      if (!kCompactLoop && pos + length < size && source + length <= size) {
        copyMatch(dictionary + pos, dictionary + source, length);
        pos += length;
      } else {
        for (; length != 0; --length) {
          dictionary[pos] = dictionary[source];
          source = (source + 1) & mask;
          if (++pos == size) {
            writeDecoded(c, dictionary, size);
            pos = 0;
          }
        }
      }
    }
    noteOverrun(c, in);
    // Progress first, then the abort flag, then the end of the entry.
    if constexpr (kCompactLoop) {
      // The same order in fewer steps, with a few more comparisons (the end
      // of the entry is the loop's condition).
      if (count >= progressNext) progressNext = reportLoopProgress(c, count);
      if (proceed.load(std::memory_order_relaxed) == 0) {
        aborted = true;
        break;
      }
      if (c.fault != DecodeResult::Ok) break;
    } else {
      if (count >= limit) {
        if (count >= progressNext) progressNext = reportLoopProgress(c, count);
        if (proceed.load(std::memory_order_relaxed) == 0) {
          aborted = true;
          break;
        }
        if (count >= target) break;
        limit = progressNext < target ? progressNext : target;
      }
      if (proceed.load(std::memory_order_relaxed) == 0) {
        aborted = true;
        break;
      }
      if (c.fault != DecodeResult::Ok) break;
    }
  }
  // Bits taken beyond the packed data were judged after each symbol
  // (noteOverrun), and start takes none.
  if (!aborted && pos != 0) writeDecoded(c, dictionary, pos);
  c.bits = in;
  c.dictionaryPos = pos;
  c.decodedCount = count;
  return aborted ? DecodeResult::Aborted : c.fault;
}

// The compact build's one instance of the loop (decode.cpp).
DecodeResult runCompactLoop(DecodeContext& c, const FamilyOps& ops);

// Decodes the entry prepared by runDecodeLoop with Family's operations;
// returns as runSymbolLoop.
template <class Family>
DecodeResult runFamilyLoop(DecodeContext& c) {
  if constexpr (kCompactLoop) {
    static constexpr FamilyOps ops{&Family::start, &Family::readSymbol, &Family::readDistance};
    return runCompactLoop(c, ops);
  } else {
    return runSymbolLoop(c, Family{});
  }
}

}  // namespace tovi
