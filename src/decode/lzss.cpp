// LZSS decoders without entropy coding: -lzs- (2,048-byte ring, bit-packed
// items) and -lz5- (4,096-byte ring, byte-packed items in groups of eight,
// the ring starting out with fixed patterns).
#include "decode/loop.h"

namespace tovi {
namespace {

// -lzs-: a 1 bit and 8 bits for a literal; a 0 bit, an 11-bit ring position
// and a 4-bit length field (2-17 bytes) for a match. Stream position p is
// ring index (p + 17) mod 2,048.
struct LzsFamily {
  static void start(DecodeContext& c, BitInput& in) { resetBitInput(c, in); }

  static uint32_t readSymbol(DecodeContext& c, BitInput& in) {
    // A whole item is at most 16 bits: one look at the window.
    const uint32_t window = bitWindow(in);
    if (window & 0x8000) {
      consumeBits(c, in, 9);
      return (window >> 7) & 0xFF;
    }
    consumeBits(c, in, 16);
    c.matchRingPos = static_cast<int32_t>(window >> 4);
    return 256 + (window & 0x0F);
  }

  static uint32_t readDistance(DecodeContext& c, BitInput&) {
    return (c.dictionaryPos - static_cast<uint32_t>(c.matchRingPos) - 18) & 0x7FF;
  }
};

// -lz5-: a flag byte for each group of eight items (bit k for item k, 1 a
// literal byte, 0 a two-byte match A, B: position A + (B & 0xF0) << 4, length
// field B & 0x0F, 3-18 bytes). Stream position p is ring index (p + 18) mod
// 4,096, so the patterns written at the start begin at stream position 0.
struct Lz5Family {
  static void start(DecodeContext& c, BitInput&) {
    c.lz5Flags = 0;
    uint8_t* ring = c.dictionary;
    // Ring indexes 0-17 hold zeros (archives whose matches reach back there
    // check out only so); then 13 copies of every byte value, the values
    // rising, the values falling, 128 zeros; the rest stay spaces.
    memset(ring, 0, 18);
    for (int v = 0; v < 256; ++v) memset(ring + 18 + 13 * v, v, 13);
    for (int v = 0; v < 256; ++v) {
      ring[3346 + v] = static_cast<uint8_t>(v);
      ring[3857 - v] = static_cast<uint8_t>(v);
    }
    memset(ring + 3858, 0, 128);
  }

  static uint32_t readSymbol(DecodeContext& c, BitInput&) {
    // The flags of the group, above a marker bit that ends it.
    if (c.lz5Flags <= 1) c.lz5Flags = takePackedByte(c) | 0x100;
    uint32_t result = takePackedByte(c);
    if ((c.lz5Flags & 1) == 0) {
      const uint32_t b = takePackedByte(c);
      c.matchRingPos = static_cast<int32_t>(result + ((b & 0xF0) << 4));
      result = 256 + (b & 0x0F);
    }
    c.lz5Flags >>= 1;
    return result;
  }

  static uint32_t readDistance(DecodeContext& c, BitInput&) {
    return (c.dictionaryPos - static_cast<uint32_t>(c.matchRingPos) - 19) & 0xFFF;
  }
};

}  // namespace

DecodeResult decodeLzsEntry(DecodeContext& c) { return runFamilyLoop<LzsFamily>(c); }
DecodeResult decodeLz5Entry(DecodeContext& c) { return runFamilyLoop<Lz5Family>(c); }

}  // namespace tovi
