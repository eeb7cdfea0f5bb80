// Fuzz target for the -lh1-, -lh2- and -lh3- decoders: any packed bytes and
// original size must decode without reading or writing outside the tables,
// and end. Input: 1 byte method choice, 3 bytes original size (little
// endian, at most 256 KiB), then the packed data. One decoder context serves
// every input, as one run serves every entry, so tables left by an earlier
// entry (also of -lh5-) are part of what is tried.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "decode/decode.h"
#include "sfx/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tovi::SfxSession session;
  static tovi::DecodeContext* context = tovi::createDecodeContext();
  if (size < 4 || !context) return 0;
  static const int32_t kMethods[] = {tovi::kLh1, tovi::kLh2, tovi::kLh3, tovi::kLh5};
  const int32_t method = kMethods[data[0] % 4];
  const uint32_t originalSize = data[1] | (data[2] << 8) | ((data[3] & 0x03) << 16);
  const uint8_t* packed = data + 4;
  const size_t packedSize = size - 4;
  FILE* input = fmemopen(const_cast<uint8_t*>(packed), packedSize ? packedSize : 1, "rb");
  if (!input) return 0;
  session.decoder = context;
  session.archiveFile = input;
  tovi::DecodeJob job{input, nullptr, originalSize, static_cast<uint32_t>(packedSize), tovi::dictionaryBitsFor(method),
                      method};
  tovi::runDecodeLoop(session, job);
  session.archiveFile = nullptr;
  fclose(input);
  return 0;
}
