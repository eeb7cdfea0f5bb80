// Packed input through a bounded read-ahead buffer, CRC-16/ARC and the output
// sink of the decoders.
#include <atomic>

// The compact build's single copy of the bit operations is defined here.
#define TOVI_DEFINE_BIT_OPERATIONS
#include "decode/context.h"

namespace tovi {
namespace {

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial value 0, no final
// XOR. crcTables[k][b] is the effect of byte b followed by k zero bytes, so
// eight bytes fold in with eight lookups that do not depend on each other.
// The compact build goes byte by byte with the first table only.
#if defined(TOVI_COMPACT)
constexpr int kCrcTableCount = 1;
#else
constexpr int kCrcTableCount = 8;
#endif
uint16_t crcTables[kCrcTableCount][256];
std::atomic<int> crcTablesState{0};  // 0 not built, 1 being built, 2 built

void buildCrcTables() {
  int expected = 0;
  if (crcTablesState.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
      crcTables[0][i] = static_cast<uint16_t>(v);
    }
    for (int t = 1; t < kCrcTableCount; ++t) {
      for (uint32_t i = 0; i < 256; ++i) {
        const uint16_t prev = crcTables[t - 1][i];
        crcTables[t][i] = static_cast<uint16_t>((prev >> 8) ^ crcTables[0][prev & 0xFF]);
      }
    }
    crcTablesState.store(2, std::memory_order_release);
    return;
  }
  while (crcTablesState.load(std::memory_order_acquire) != 2) {
  }
}

}  // namespace

uint16_t updateCrc(uint16_t crc, const uint8_t* bytes, uint32_t length) {
  if (crcTablesState.load(std::memory_order_acquire) != 2) buildCrcTables();
  uint32_t v = crc;
  if constexpr (kCrcTableCount == 8) {
    while (length >= 8) {
      uint32_t lo;
      uint32_t hi;
      memcpy(&lo, bytes, 4);
      memcpy(&hi, bytes + 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
#endif
      lo ^= v;
      v = static_cast<uint32_t>(crcTables[7][lo & 0xFF] ^ crcTables[6][(lo >> 8) & 0xFF] ^
                                crcTables[5][(lo >> 16) & 0xFF] ^ crcTables[4][lo >> 24] ^
                                crcTables[3][hi & 0xFF] ^ crcTables[2][(hi >> 8) & 0xFF] ^
                                crcTables[1][(hi >> 16) & 0xFF] ^ crcTables[0][hi >> 24]);
      bytes += 8;
      length -= 8;
    }
  }
  while (length != 0) {
    v = crcTables[0][(v ^ *bytes++) & 0xFF] ^ (v >> 8);
    --length;
  }
  return static_cast<uint16_t>(v);
}

void prepareCrc() {
  if (crcTablesState.load(std::memory_order_acquire) != 2) buildCrcTables();
}

void prepareInputBuffer(DecodeContext& c, FILE* input, uint64_t packedSize) {
  c.packedInput = input;
  c.packedRemaining = packedSize;
  c.packedUnread = packedSize;
  c.paddingBits = 0;
  // Nothing is read until a decoder asks for a byte.
  c.inputPos = c.inputBuffer;
  c.inputEnd = c.inputBuffer;
}

void refillInputBuffer(DecodeContext& c) {
  // The entry's packed data in pieces of the buffer's size; past it (a
  // byte-oriented decoder reading on) small pieces of what follows.
  uint64_t want = c.packedUnread != 0 ? c.packedUnread : 4096;
  if (want > kInputBufferSize) want = kInputBufferSize;
  size_t got = c.packedInput ? fread(c.inputBuffer, 1, static_cast<size_t>(want), c.packedInput) : 0;
  if (got == 0) {
    // The archive ends here: the entry cannot be complete. Zero bytes keep the
    // decoder going until the loop stops after the current symbol.
    if (c.fault == kFaultNone) c.fault = kFaultInputEnd;
    got = 64;
    memset(c.inputBuffer, 0, got);
  }
  c.packedUnread -= got < c.packedUnread ? got : c.packedUnread;
  c.inputPos = c.inputBuffer;
  c.inputEnd = c.inputBuffer + got;
}

BitInput refillBitsSlowly(DecodeContext& c, BitInput in) {
  while (in.bitCount <= kBitBufferBits - 8) {
    if (c.packedRemaining == 0) {
      // Past the packed data the stream goes on with zero bits, which are
      // already in place below the valid ones. A decoder that has taken some
      // of those put there before has run out of data: the entry ends as
      // damaged after the current symbol, so claimed sizes cost no work.
      if (packedDataOverrun(c, in) && c.fault == kFaultNone) c.fault = kFaultInputEnd;
      c.paddingBits += kBitBufferBits - in.bitCount;
      in.bitCount = kBitBufferBits;
      break;
    }
    --c.packedRemaining;
    in.bitBuffer |= static_cast<BitBuffer>(fetchPackedByte(c)) << (kBitBufferBits - 8 - in.bitCount);
    in.bitCount += 8;
  }
  return in;
}

void writeDecoded(DecodeContext& c, const uint8_t* bytes, uint32_t length) {
  c.entryCrc = updateCrc(c.entryCrc, bytes, length);
  if (c.decodedOutput && !c.outputError) {
    if (fwrite(bytes, 1, length, c.decodedOutput) != length) {
      // Whatever else went wrong, the output is not whole: that fault wins.
      c.outputError = true;
      c.fault = kFaultOutput;
    }
  }
}

}  // namespace tovi
