// The LZH encoder: -lh5-, -lh6- and -lh7- (static Huffman over an LZ77
// parse) and -lh0- (stored).
//
// Compression streams: the input is cut into segments that are packed on
// their own (with the window before them as history) by up to
// Tuning::threads threads, and the output is pushed segment by segment, so
// memory stays bounded whatever the input size. The parse is optimal for the block's own
// code lengths (a shortest path over all matches the binary-tree finder
// reports, refined over a few passes), or at the fast levels lazy over a
// hash chain; blocks are cut where separate codes pay for their
// descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/lzh_format.h"

namespace tovi::encode {

// The methods this encoder writes, by their index in the method table.
enum class Method : int32_t { Lh0 = kLh0, Lh5 = kLh5, Lh6 = kLh6, Lh7 = kLh7 };
inline constexpr Method kWrittenMethods[] = {Method::Lh0, Method::Lh5, Method::Lh6, Method::Lh7};

inline const MethodRow& methodRow(Method method) { return kMethods[static_cast<int32_t>(method)]; }
// "-lh5-" etc.
inline const char* methodId(Method method) { return methodRow(method).id; }
// Base-2 logarithm of the window: 13, 15, 16 (0 for -lh0-).
inline int dictionaryBits(Method method) { return methodRow(method).dictionaryBits; }

struct Tuning {
  // The fast levels parse lazily (the longest match from a hash chain, taken
  // unless the next position has a longer one) instead of the optimal parse.
  bool lazy = false;
  int depth = 32;         // tree nodes (lazy: chain links) visited per position
  int niceLength = 64;    // a match this long is taken at once
  int passes = 2;         // shortest-path passes per chunk
  bool resplit = true;    // cut the blocks again after the first pass
  uint32_t splitSymbols = 1024;     // symbols per block candidate before merging
  uint32_t chunkSize = 256 * 1024;  // input bytes parsed together
  // Input bytes packed on their own, with the window before them as
  // history: the unit of work that threads share. The output depends on it
  // but not on the number of threads.
  uint32_t segmentSize = 1024 * 1024;
  int threads = 1;        // at most this many segments at once
};

// Settings for the levels 1 (fastest) to 9 (smallest); 6 is the default.
Tuning tuningForLevel(int level);

// Reads up to `size` bytes into `buffer`; 0 ends the input.
using ReadFn = std::function<size_t(uint8_t* buffer, size_t size)>;
// Takes `size` packed bytes; false stops the compression.
using WriteFn = std::function<bool(const uint8_t* bytes, size_t size)>;
// Told the input bytes consumed so far, after every chunk.
using ProgressFn = std::function<void(uint64_t consumed)>;

struct CompressResult {
  bool ok = false;          // false: the output refused bytes
  uint64_t inputSize = 0;
  uint64_t outputSize = 0;
  uint16_t crc = 0;         // CRC-16 of the input
};

// Compresses the whole input with a static-Huffman method (not -lh0-).
CompressResult compress(Method method, const ReadFn& read, const WriteFn& write,
                        const ProgressFn& progress = {}, const Tuning& tuning = {});

// In-memory convenience for small inputs and tests.
std::vector<uint8_t> compressBuffer(Method method, const uint8_t* data, size_t size, const Tuning& tuning = {});

}  // namespace tovi::encode
