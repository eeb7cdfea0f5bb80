// Our encoder and decoders against each other: any bytes, packed with every
// compressed method the encoder writes at a level picked from the input,
// decode to exactly those bytes, and every side agrees on their CRC-16.
// The first byte picks the level (1-9) and, with its top bits, smaller
// blocks, chunks and segments, so that short inputs reach the block
// splitting and the joins of chunks and segments too; the rest is the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crc16.h"
#include "encode/encoder.h"
#include "fuzz_support.h"

namespace {

// Decodes `packed` as an entry of `method` and `originalSize` bytes.
std::vector<uint8_t> decodePacked(int32_t method, const std::vector<uint8_t>& packed, size_t originalSize,
                                  uint16_t* crc) {
  std::vector<uint8_t> decoded(originalSize);
  size_t actual = 0;
  const tovi::DecodeOutcome outcome = tovi::decodeBuffer(*tovi::fuzz::sharedContext(), method, packed.data(),
                                                         packed.size(), decoded.data(), decoded.size(), &actual);
  if (outcome.result != tovi::DecodeResult::Ok || actual != originalSize) abort();
  *crc = outcome.crc;
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint8_t* input = data + 1;
  const size_t inputSize = size - 1;
  tovi::encode::Tuning tuning = tovi::encode::tuningForLevel(1 + control % 9);
  if (control & 0x10) tuning.splitSymbols = 16 + (control >> 5) * 8;
  if (control & 0x80) tuning.chunkSize = tuning.segmentSize = 4096;  // the smallest either takes
  const uint16_t expectCrc = tovi::updateCrc(0, input, inputSize);

  for (const auto method : {tovi::encode::Method::Lh5, tovi::encode::Method::Lh6, tovi::encode::Method::Lh7}) {
    std::vector<uint8_t> packed;
    size_t offset = 0;
    const tovi::encode::CompressResult r = tovi::encode::compress(
        method,
        [&](uint8_t* buffer, size_t want) {
          const size_t n = inputSize - offset < want ? inputSize - offset : want;
          if (n) memcpy(buffer, input + offset, n);
          offset += n;
          return n;
        },
        [&](const uint8_t* bytes, size_t n) {
          packed.insert(packed.end(), bytes, bytes + n);
          return true;
        },
        {}, tuning);
    if (!r.ok || r.inputSize != inputSize || r.outputSize != packed.size() || r.crc != expectCrc) abort();
    uint16_t decodedCrc = 0;
    const std::vector<uint8_t> decoded =
        decodePacked(static_cast<int32_t>(method), packed, inputSize, &decodedCrc);
    if (decoded.size() != inputSize || (inputSize && memcmp(decoded.data(), input, inputSize) != 0)) abort();
    if (decodedCrc != expectCrc) abort();
  }
  return 0;
}
