// Helpers of the decoder tests: a bit writer, a writer of static Huffman
// blocks from chosen code lengths, and a runner that decodes a packed stream
// through the engine's public interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "decode/decode.h"
#include "lzh_builder.h"
#include "sfx/session.h"
#include "test_support.h"

namespace tovi::test {

// Bits most significant first, as the decoders read them.
class BitWriter {
 public:
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) putBit((value >> i) & 1u);
  }
  void putBit(uint32_t bit) {
    acc_ = static_cast<uint8_t>((acc_ << 1) | (bit & 1u));
    if (++used_ == 8) {
      bytes_ += static_cast<char>(acc_);
      acc_ = 0;
      used_ = 0;
    }
  }
  // The bytes written, the last one padded with zero bits.
  std::string bytes() const {
    std::string out = bytes_;
    if (used_ != 0) out += static_cast<char>(acc_ << (8 - used_));
    return out;
  }
  size_t bitCount() const { return bytes_.size() * 8 + used_; }

 private:
  std::string bytes_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

// Canonical codes for the lengths (0 = unused): shorter codes first, within a
// length in increasing symbol order.
inline std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == len) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// One item of a static block: a symbol (0-509) and, for a match, its
// distance (the copy starts distance + 1 bytes back).
struct Item {
  uint32_t symbol;
  uint32_t distance = 0;
};
inline Item lit(char c) { return {static_cast<uint8_t>(c)}; }
inline Item match(uint32_t length, uint32_t distance) { return {length + 253, distance}; }

// A block of -lh4- to -lh7-, written with codes of chosen lengths.
struct StaticBlock {
  int positionCodes = 14;  // 14 (-lh4-, -lh5-), 16 (-lh6-), 17 (-lh7-)
  std::vector<uint8_t> symbolLengths = std::vector<uint8_t>(510, 9);    // default: every symbol 9 bits
  std::vector<uint8_t> positionLengths;                                 // default: every code 5 bits
  std::vector<uint8_t> lengthCodeLengths = std::vector<uint8_t>(19, 5);  // code of the symbol lengths
  int singleSymbol = -1;    // >= 0: the symbol code is this one symbol (no bits)
  int singlePosition = -1;  // >= 0: the position code is this one code
  int sizeField = -1;       // -1: items.size()
  std::vector<Item> items;
};

inline int positionCountBits(int positionCodes) { return positionCodes <= 14 ? 4 : 5; }

// A code description in the form of the length code and the position code:
// 3-bit lengths, 7 and more in unary, and (for the length code) the 2-bit run
// of zeros after the third length.
inline void writeLengthList(BitWriter& w, const std::vector<uint8_t>& lengths, int countBits, bool zeroRun) {
  size_t n = lengths.size();
  while (n > 0 && lengths[n - 1] == 0) --n;
  if (zeroRun && n < 3) n = 3;
  w.put(static_cast<uint32_t>(n), countBits);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t len = lengths[i];
    if (len < 7) {
      w.put(len, 3);
    } else {
      w.put(7, 3);
      for (uint32_t k = 7; k < len; ++k) w.putBit(1);
      w.putBit(0);
    }
    if (zeroRun && i == 2) {
      uint32_t run = 0;
      while (run < 3 && i + 1 + run < n && lengths[i + 1 + run] == 0) ++run;
      w.put(run, 2);
      i += run;
    }
  }
}

inline void writeStaticBlock(BitWriter& w, const StaticBlock& b) {
  const int countBits = positionCountBits(b.positionCodes);
  std::vector<uint8_t> positionLengths = b.positionLengths;
  if (positionLengths.empty()) positionLengths.assign(static_cast<size_t>(b.positionCodes), 5);
  w.put(static_cast<uint32_t>(b.sizeField >= 0 ? b.sizeField : static_cast<int>(b.items.size())), 16);

  std::vector<uint32_t> symbolCodes;
  if (b.singleSymbol >= 0) {
    // Any length code will do; the symbol count field 0 then names the symbol.
    w.put(0, 5);
    w.put(0, 5);
    w.put(0, 9);
    w.put(static_cast<uint32_t>(b.singleSymbol), 9);
  } else {
    writeLengthList(w, b.lengthCodeLengths, 5, true);
    const std::vector<uint32_t> lengthCodes = canonicalCodes(b.lengthCodeLengths);
    auto putLengthCode = [&](uint32_t c) { w.put(lengthCodes[c], b.lengthCodeLengths[c]); };
    size_t n = b.symbolLengths.size();
    while (n > 0 && b.symbolLengths[n - 1] == 0) --n;
    w.put(static_cast<uint32_t>(n), 9);
    for (size_t i = 0; i < n;) {
      if (b.symbolLengths[i] != 0) {
        putLengthCode(b.symbolLengths[i] + 2u);
        ++i;
        continue;
      }
      size_t run = 0;
      while (i + run < n && b.symbolLengths[i + run] == 0) ++run;
      if (run >= 20) {
        run = run > 531 ? 531 : run;
        putLengthCode(2);
        w.put(static_cast<uint32_t>(run - 20), 9);
      } else if (run >= 3) {
        run = run > 18 ? 18 : run;
        putLengthCode(1);
        w.put(static_cast<uint32_t>(run - 3), 4);
      } else {
        run = 1;
        putLengthCode(0);
      }
      i += run;
    }
    symbolCodes = canonicalCodes(b.symbolLengths);
  }

  std::vector<uint32_t> positionCodes;
  if (b.singlePosition >= 0) {
    w.put(0, countBits);
    w.put(static_cast<uint32_t>(b.singlePosition), countBits);
  } else {
    writeLengthList(w, positionLengths, countBits, false);
    positionCodes = canonicalCodes(positionLengths);
  }

  for (const Item& it : b.items) {
    if (b.singleSymbol < 0) w.put(symbolCodes[it.symbol], b.symbolLengths[it.symbol]);
    if (it.symbol < 256) continue;
    uint32_t p = 0;
    if (it.distance != 0) {
      p = 1;
      while ((it.distance >> p) != 0) ++p;
    }
    if (b.singlePosition < 0) w.put(positionCodes[p], positionLengths[p]);
    if (b.singlePosition >= 0) p = static_cast<uint32_t>(b.singlePosition);
    if (p > 1) w.put(it.distance - (1u << (p - 1)), static_cast<int>(p - 1));
  }
}

// Records what the engine reports; optionally clears the abort flag at the
// n-th progress value.
struct RecordingHost : ExtractionHost {
  std::vector<uint32_t> progress;
  SfxSession* session = nullptr;
  size_t abortAt = 0;  // 0: never
  void setProgress(uint32_t position) override {
    progress.push_back(position);
    if (abortAt != 0 && progress.size() == abortAt && session) session->continueExtraction.store(0);
  }
};

// The result of decoding one entry.
struct Decoded {
  DecodeResult result = DecodeResult::Ok;
  std::string output;
  uint16_t crc = 0;
  bool failed = false;
  bool outputFailed = false;
  long inputPosition = 0;  // of the archive file afterwards
};

// How DecodeRunner::run lays out the archive file and the job; by default the
// packed data alone, all of it the entry's, decoded into an output file.
struct RunOptions {
  std::string trailing;              // what follows the packed data in the file
  bool writeOutput = true;           // false: decode without an output file
  uint32_t packedSize = UINT32_MAX;  // the entry's packed size (UINT32_MAX: all of `packed`)

  RunOptions& followedBy(std::string bytes) {
    trailing = std::move(bytes);
    return *this;
  }
  RunOptions& withoutOutput() {
    writeOutput = false;
    return *this;
  }
  RunOptions& packedBytes(uint32_t size) {
    packedSize = size;
    return *this;
  }
};

// Runs the engine on one entry whose packed data is `packed` (followed in
// the file by `trailing`), with the given progress counters.
class DecodeRunner {
 public:
  DecodeRunner() {
    session.host = &host;
    host.session = &session;
    session.decoder = createDecodeContext();
  }
  ~DecodeRunner() {
    destroyDecodeContext(session.decoder);
    session.decoder = nullptr;
  }
  DecodeRunner(const DecodeRunner&) = delete;
  DecodeRunner& operator=(const DecodeRunner&) = delete;

  // One entry of `methodIndex` (kLh0 / kLz4: the stored copy) with
  // originalSize bytes, with the session's abort flag and progress.
  Decoded run(int32_t methodIndex, const std::string& packed, uint32_t originalSize, const RunOptions& options = RunOptions()) {
    Decoded d;
    std::string file = packed;
    file.append(options.trailing);
    const auto* start = reinterpret_cast<const uint8_t*>(file.data());
    MemorySource in{start, start + file.size()};
    ByteSink out{};
    if (options.writeOutput) out = stringSink(d.output);
    DecodeJob job{memorySource(in), out, originalSize,
                  options.packedSize == UINT32_MAX ? static_cast<uint32_t>(packed.size()) : options.packedSize,
                  methodIndex, &session.continueExtraction};
    job.progress = reportRunProgress;
    job.progressContext = static_cast<ExtractionRun*>(&session);
    const DecodeOutcome outcome = decodeEntryData(*session.decoder, job);
    d.result = outcome.result;
    d.crc = outcome.crc;
    d.failed = outcome.result != DecodeResult::Ok && outcome.result != DecodeResult::Aborted;
    d.outputFailed = outcome.result == DecodeResult::OutputFailed;
    d.inputPosition = in.next - start;
    return d;
  }

  SfxSession session;
  RecordingHost host;
};

}  // namespace tovi::test
