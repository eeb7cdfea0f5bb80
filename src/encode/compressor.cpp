// The static-Huffman compressor: match collection, block splitting, the
// shortest-path parse and the block output.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>

#include "base/crc16.h"
#include "encode/bit_writer.h"
#include "encode/block.h"
#include "encode/encoder.h"
#include "encode/match_finder.h"
#include "platform/platform.h"

namespace tovi::encode {

Tuning tuningForLevel(int level) {
  struct Row {
    bool lazy;
    int depth, niceLength, passes;
    bool resplit;
    uint32_t splitSymbols, chunkSize;
  };
  // Level 6 is what Tuning{} holds.
  static constexpr Row kRows[9] = {
      {true, 8, 32, 1, false, 4096, 256 * 1024},     {true, 32, 64, 1, false, 2048, 256 * 1024},
      {false, 8, 32, 1, false, 2048, 256 * 1024},    {false, 12, 48, 2, true, 1024, 256 * 1024},
      {false, 16, 48, 2, true, 1024, 256 * 1024},    {false, 32, 64, 2, true, 1024, 256 * 1024},
      {false, 32, 128, 3, true, 512, 256 * 1024},    {false, 48, 128, 3, true, 384, 256 * 1024},
      {false, 128, 256, 5, true, 256, 1024 * 1024},
  };
  const Row& r = kRows[std::clamp(level, 1, 9) - 1];
  Tuning t;
  t.lazy = r.lazy;
  t.depth = r.depth;
  t.niceLength = r.niceLength;
  t.passes = r.passes;
  t.resplit = r.resplit;
  t.splitSymbols = r.splitSymbols;
  t.chunkSize = r.chunkSize;
  return t;
}

namespace {

constexpr uint32_t kNoPrice = 0xFFFFFFFFu;
constexpr int kMaxPairsPerPosition = 16;

// Prices of one block's code for the parse, in sixteenths of a bit: the
// first pass prices by the statistics' entropy, which a whole bit would
// round away.
constexpr uint32_t kPriceUnit = 16;

struct Prices {
  uint32_t symbol[kSymbolCount];
  uint32_t position[kMaxPositionCodes];  // code bits plus extra bits
};

// What a code not yet in the block costs: a little more than its longest.
uint32_t unusedPrice(int longestBits) { return static_cast<uint32_t>(std::max(longestBits + 1, 4)) * kPriceUnit; }

void addExtraBits(PositionLayout layout, Prices& prices) {
  for (int p = 2; p < layout.codes; ++p) prices.position[p] += static_cast<uint32_t>(p - 1) * kPriceUnit;
  for (int p = layout.codes; p < kMaxPositionCodes; ++p) prices.position[p] = kNoPrice / 4;
}

// The exact bits of the block's code.
void pricesFrom(const BlockCode& code, PositionLayout layout, Prices& prices) {
  auto fill = [](const uint8_t* lengths, int count, int used, uint32_t* out) {
    int longest = 0;
    for (int i = 0; i < count; ++i) longest = std::max<int>(longest, lengths[i]);
    const uint32_t unused = unusedPrice(longest);
    for (int i = 0; i < count; ++i) {
      out[i] = lengths[i] == 0 ? unused : (used > 1 ? lengths[i] * kPriceUnit : 0);
    }
  };
  fill(code.symbolLengths(), kSymbolCount, code.symbolsUsed(), prices.symbol);
  fill(code.positionLengths(), layout.codes, code.positionsUsed(), prices.position);
  addExtraBits(layout, prices);
}

// Base-2 logarithm of x >= 1 in 1/256 units, by squaring the mantissa:
// integers alone, so every build of the encoder prices alike.
uint32_t log2Fixed(uint64_t x) {
  const int whole = static_cast<int>(std::bit_width(x)) - 1;
  // The mantissa in [1, 2) with 31 fraction bits.
  uint64_t m = whole >= 31 ? x >> (whole - 31) : x << (31 - whole);
  uint32_t fraction = 0;
  for (int bit = 0; bit < 8; ++bit) {
    m = (m * m) >> 31;
    fraction <<= 1;
    if (m >= uint64_t{2} << 31) {
      m >>= 1;
      fraction |= 1;
    }
  }
  return static_cast<uint32_t>(whole) << 8 | fraction;
}

// The information content of each code in the statistics. Whole-bit code
// lengths price many choices alike, and the parse settles among them by
// chance; fractional prices lean towards the codes already frequent, and
// the code built from that parse is a better start for the passes after.
void entropyPrices(const BlockStats& stats, PositionLayout layout, Prices& prices) {
  auto fill = [](const uint32_t* freqs, int count, uint32_t* out) {
    uint64_t total = 0;
    int used = 0;
    for (int i = 0; i < count; ++i) {
      total += freqs[i];
      used += freqs[i] != 0;
    }
    if (used == 0) {
      std::fill(out, out + count, unusedPrice(0));
      return;
    }
    const uint32_t all = log2Fixed(total);
    uint32_t longest = 0;
    for (int i = 0; i < count; ++i) {
      if (freqs[i] == 0) continue;
      out[i] = used > 1 ? ((all - log2Fixed(freqs[i])) * kPriceUnit + 128) / 256 : 0;
      longest = std::max(longest, out[i]);
    }
    const uint32_t unused = unusedPrice(static_cast<int>((longest + kPriceUnit - 1) / kPriceUnit));
    for (int i = 0; i < count; ++i) {
      if (freqs[i] == 0) out[i] = unused;
    }
  };
  fill(stats.symbols, kSymbolCount, prices.symbol);
  fill(stats.positions, layout.codes, prices.position);
  addExtraBits(layout, prices);
}

// Prices before any statistics: literals of eight bits, lengths of about
// five, position codes of four plus their extra bits.
void startingPrices(Prices& prices) {
  for (int c = 0; c < 256; ++c) prices.symbol[c] = 8 * kPriceUnit;
  for (int c = 256; c < kSymbolCount; ++c) prices.symbol[c] = (c - 256 < 16 ? 5 : 8) * kPriceUnit;
  for (int p = 0; p < kMaxPositionCodes; ++p) {
    prices.position[p] = (4 + (p > 1 ? static_cast<uint32_t>(p - 1) : 0)) * kPriceUnit;
  }
}

class Compressor {
 public:
  Compressor(Method method, const Tuning& tuning)
      : tuning_(tuning),
        window_(uint32_t{1} << dictionaryBits(method)),
        layout_(positionLayoutFor(dictionaryBits(method))) {
    if (tuning.lazy) {
      chain_.emplace(dictionaryBits(method), tuning.depth, tuning.niceLength);
    } else {
      finder_.emplace(dictionaryBits(method), tuning.depth);
    }
  }

  // Packs data[history, size) with data[0, history) as the window's
  // history; the bits go to out(), whose last byte may be partial.
  void encodeSegment(const uint8_t* data, size_t history, size_t size);
  BitWriter& out() { return out_; }

 private:
  uint32_t collectMatches(const uint8_t* base, uint32_t least, uint32_t avail);
  uint32_t longestAt(uint32_t i) const {
    return firstPair_[i + 1] > firstPair_[i] ? pairs_[firstPair_[i + 1] - 1].length : 0;
  }
  void greedyParse(const uint8_t* base, uint32_t n);
  uint32_t lazyParse(const uint8_t* base, uint32_t least, uint32_t avail);
  void splitBlocks();
  void shortestPath(const uint8_t* base, uint32_t n, const std::vector<Prices>& prices);
  void encodeChunk(const uint8_t* base, uint32_t n, bool last);
  void blockStats(std::vector<BlockStats>& stats, std::vector<size_t>& firstSymbol) const;
  // Writes the chunk's blocks: symbols[firstSymbol[b], firstSymbol[b + 1]) each.
  void writeBlocks(const std::vector<Symbol>& symbols, const std::vector<size_t>& firstSymbol, bool last);
  // Writes a block, in parts when it holds too many symbols; with `hold`
  // the last part becomes the carried block instead.
  void writeBlock(const Symbol* symbols, size_t count, bool hold);

  Tuning tuning_;
  uint32_t window_;
  PositionLayout layout_;
  std::optional<MatchFinder> finder_;  // the optimal parse's
  std::optional<ChainFinder> chain_;   // the lazy parse's
  BitWriter out_;

  // Per chunk.
  std::vector<MatchPair> pairs_;
  std::vector<uint32_t> firstPair_;  // pairs of position i: [firstPair_[i], firstPair_[i + 1])
  std::vector<Symbol> symbols_;      // a parse of the chunk
  std::vector<uint32_t> starts_;     // input offset of each symbol
  std::vector<uint32_t> bounds_;     // block boundaries (input offsets), first 0, last n
  // The last block of the previous chunk, not yet written: the next chunk's
  // first block may join it.
  std::vector<Symbol> carry_;
  BlockStats carryStats_;
  bool carryJoined_ = false;  // the carried block is part of block 0
  // The cheapest way found to reach each input offset of the chunk.
  struct Step {
    uint32_t price;
    uint16_t length;  // of the last symbol: 1 a literal, else a match
    uint16_t dist;
  };
  std::vector<Step> steps_;
  // The lazy parse's prices and the running sum of its chunk's literal prices.
  Prices lazyPrices_;
  std::vector<uint32_t> literalSum_;
  // The statistics of the last block of the previous chunk's parse.
  BlockStats lastStats_;
};

// Lists the matches of the chunk's positions. The chunk runs at least
// `least` bytes (fewer only at the end of the input) and then on to the
// next place where a greedy parse would start a symbol, so that a long run
// of matches is not cut in the middle. Returns the chunk's length.
uint32_t Compressor::collectMatches(const uint8_t* base, uint32_t least, uint32_t avail) {
  pairs_.clear();
  firstPair_.clear();
  MatchPair found[kMaxMatch];
  uint32_t skipUntil = 0;
  uint32_t greedyEnd = 0;  // where the greedy symbol covering i ends
  uint32_t i = 0;
  for (; i < avail && (i < least || i < greedyEnd); ++i) {
    firstPair_.push_back(static_cast<uint32_t>(pairs_.size()));
    uint32_t longest = 0;
    if (i < skipUntil) {
      finder_->skip(base + i, avail - i);
    } else {
      const int count = finder_->find(base + i, avail - i, found);
      // The longest few are kept: a longer match serves every shorter
      // length too, so this only bounds the memory a chunk can take.
      const int kept = std::min(count, kMaxPairsPerPosition);
      pairs_.insert(pairs_.end(), found + (count - kept), found + count);
      if (count > 0) longest = found[count - 1].length;
      if (longest >= static_cast<uint32_t>(tuning_.niceLength)) skipUntil = i + longest;
    }
    if (i >= greedyEnd) greedyEnd = i + std::max<uint32_t>(longest, 1);
  }
  const uint32_t n = i;
  firstPair_.push_back(static_cast<uint32_t>(pairs_.size()));
  // Matches end inside the chunk: shorten those of the last positions.
  for (uint32_t j = n > kMaxMatch ? n - kMaxMatch : 0; j < n; ++j) {
    const uint32_t room = n - j;
    for (uint32_t k = firstPair_[j]; k < firstPair_[j + 1]; ++k) {
      if (pairs_[k].length > room) pairs_[k].length = static_cast<uint16_t>(room < kMinMatch ? 0 : room);
    }
  }
  return n;
}

void Compressor::greedyParse(const uint8_t* base, uint32_t n) {
  symbols_.clear();
  starts_.clear();
  uint32_t i = 0;
  while (i < n) {
    const uint32_t len = longestAt(i);
    if (len >= kMinMatch && !(i + 1 < n && longestAt(i + 1) > len)) {
      symbols_.push_back(match(static_cast<int>(len), pairs_[firstPair_[i + 1] - 1].dist));
      starts_.push_back(i);
      i += len;
    } else {
      symbols_.push_back(literal(base[i]));
      starts_.push_back(i);
      ++i;
    }
  }
}

// The fast levels' parse of a chunk of at least `least` bytes (fewer only
// at the end of the input), ending where a symbol ends: the longest match at
// each position, unless the next position has a longer one. Returns the
// chunk's length.
uint32_t Compressor::lazyParse(const uint8_t* base, uint32_t least, uint32_t avail) {
  symbols_.clear();
  starts_.clear();
  ChainFinder& chain = *chain_;
  // Priced by the previous chunk's last block: a match is worth its bits
  // when its literals would cost more; of two, the one that saves more wins.
  const Prices& pr = lazyPrices_;
  const uint32_t reach = std::min(avail, least + kMaxMatch + 1);
  literalSum_.resize(reach + 1);
  literalSum_[0] = 0;
  for (uint32_t k = 0; k < reach; ++k) literalSum_[k + 1] = literalSum_[k] + pr.symbol[base[k]];
  auto saving = [&](uint32_t at, MatchPair m) -> int64_t {
    if (m.length < kMinMatch) return 0;
    const uint32_t price = pr.symbol[m.length + kLengthBias] + pr.position[positionCode(m.dist)];
    return static_cast<int64_t>(literalSum_[at + m.length] - literalSum_[at]) - price;
  };
  // The match at `at` that saves the most: a nearer, shorter one may.
  MatchPair found[kMaxMatch];
  auto bestAt = [&](uint32_t at) {
    const int count = chain.find(base + at, avail - at, found);
    MatchPair best{0, 0};
    int64_t most = 0;
    for (int k = 0; k < count; ++k) {
      const int64_t s = saving(at, found[k]);
      if (s > most) {
        most = s;
        best = found[k];
      }
    }
    return best;
  };
  uint32_t i = 0;
  bool pending = false;  // m is the match of position i, already inserted
  MatchPair m{0, 0};
  while (i < avail) {
    if (!pending) {
      if (i >= least) break;
      m = bestAt(i);
    }
    pending = false;
    const int64_t saves = saving(i, m);
    if (saves <= 0) {
      symbols_.push_back(literal(base[i]));
      starts_.push_back(i);
      ++i;
      continue;
    }
    uint32_t inserted = i + 1;
    if (m.length < tuning_.niceLength && i + 1 < least) {
      const MatchPair next = bestAt(i + 1);
      inserted = i + 2;
      if (saving(i + 1, next) > saves) {
        symbols_.push_back(literal(base[i]));
        starts_.push_back(i);
        ++i;
        m = next;
        pending = true;
        continue;
      }
    }
    symbols_.push_back(match(m.length, m.dist));
    starts_.push_back(i);
    i += m.length;
    for (uint32_t j = inserted; j < i; ++j) chain.skip(base + j, avail - j);
  }
  return i;
}

// Cuts the chunk into blocks: start from short runs of the parse, merge
// neighbours while one code for both costs less than two, then move each
// boundary while the blocks beside it cost less.
void Compressor::splitBlocks() {
  struct Candidate {
    BlockStats stats;
    size_t first = 0;  // the block's first symbol of this chunk
    uint64_t bits;
  };
  std::vector<Candidate> blocks;
  if (!carry_.empty()) {
    Candidate c;
    c.stats = carryStats_;
    c.bits = BlockCode(c.stats, layout_).bits();
    blocks.push_back(c);
  }
  const size_t split = std::max<uint32_t>(tuning_.splitSymbols, 16);
  for (size_t k = 0; k < symbols_.size(); k += split) {
    Candidate c;
    c.first = k;
    const size_t end = std::min(symbols_.size(), k + split);
    for (size_t j = k; j < end; ++j) c.stats.add(symbols_[j]);
    c.bits = BlockCode(c.stats, layout_).bits();
    blocks.push_back(c);
  }
  // gain[k]: bits saved by merging blocks k and k + 1 (negative: none).
  std::vector<int64_t> gain(blocks.size(), -1);
  auto mergeGain = [&](size_t k) -> int64_t {
    if (k + 1 >= blocks.size()) return -1;
    if (blocks[k].stats.count + blocks[k + 1].stats.count > kMaxBlockSymbols) return -1;
    BlockStats merged = blocks[k].stats;
    merged.add(blocks[k + 1].stats);
    const uint64_t bits = BlockCode(merged, layout_).bits();
    return static_cast<int64_t>(blocks[k].bits + blocks[k + 1].bits) - static_cast<int64_t>(bits);
  };
  for (size_t k = 0; k + 1 < blocks.size(); ++k) gain[k] = mergeGain(k);
  for (;;) {
    size_t best = 0;
    int64_t bestGain = 0;
    for (size_t k = 0; k + 1 < blocks.size(); ++k) {
      if (gain[k] > bestGain) {
        bestGain = gain[k];
        best = k;
      }
    }
    if (bestGain <= 0) break;
    blocks[best].stats.add(blocks[best + 1].stats);
    blocks[best].bits = BlockCode(blocks[best].stats, layout_).bits();
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    gain.erase(gain.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    gain[best] = mergeGain(best);
    if (best > 0) gain[best - 1] = mergeGain(best - 1);
  }
  // Merged blocks end where candidates did, up to half a candidate from
  // where the statistics change: move each boundary by smaller and smaller
  // steps, each way, as long as the two blocks cost less.
  for (size_t step = split / 2; step > 0; step /= 4) {
    for (size_t k = 1; k < blocks.size(); ++k) {
      Candidate& left = blocks[k - 1];
      Candidate& right = blocks[k];
      const size_t end = k + 1 < blocks.size() ? blocks[k + 1].first : symbols_.size();
      // Neither block may lose its last symbol of this chunk, except the
      // carried block, which has none.
      const size_t least = left.first + (k == 1 && !carry_.empty() ? 0 : 1);
      for (const bool back : {true, false}) {
        bool moved = false;
        for (;;) {
          const size_t from = right.first;
          if (back ? from < least + step : from + step >= end) break;
          const size_t to = back ? from - step : from + step;
          BlockStats a = left.stats;
          BlockStats b = right.stats;
          for (size_t j = std::min(from, to); j < std::max(from, to); ++j) {
            BlockStats& gains = back ? b : a;
            BlockStats& loses = back ? a : b;
            gains.add(symbols_[j]);
            loses.remove(symbols_[j]);
          }
          if (a.count > kMaxBlockSymbols || b.count > kMaxBlockSymbols) break;
          const uint64_t aBits = BlockCode(a, layout_).bits();
          const uint64_t bBits = BlockCode(b, layout_).bits();
          if (aBits + bBits >= left.bits + right.bits) break;
          left = Candidate{a, left.first, aBits};
          right = Candidate{b, to, bBits};
          moved = true;
        }
        if (moved) break;
      }
    }
  }
  // The carried block either joined the first block of this chunk or stays
  // a block of its own.
  carryJoined_ = !carry_.empty() && blocks.front().stats.count > carryStats_.count;
  const size_t first = !carry_.empty() && !carryJoined_ ? 1 : 0;
  bounds_.clear();
  for (size_t k = first; k < blocks.size(); ++k) bounds_.push_back(k == 0 ? 0 : starts_[blocks[k].first]);
  if (bounds_.empty()) bounds_.push_back(0);
}

// Cheapest parse of the chunk for the given prices; a symbol is priced by
// the block in which it starts.
void Compressor::shortestPath(const uint8_t* base, uint32_t n, const std::vector<Prices>& prices) {
  steps_.assign(n + 1, Step{kNoPrice, 0, 0});
  Step* const steps = steps_.data();
  const MatchPair* const pairs = pairs_.data();
  const uint32_t* const firstPair = firstPair_.data();
  steps[0].price = 0;
  size_t block = 0;
  const Prices* pr = &prices[0];
  for (uint32_t i = 0; i < n; ++i) {
    while (block + 1 < bounds_.size() - 1 && i >= bounds_[block + 1]) pr = &prices[++block];
    const uint32_t here = steps[i].price;
    const uint32_t lit = here + pr->symbol[base[i]];
    if (lit < steps[i + 1].price) steps[i + 1] = Step{lit, 1, 0};
    uint32_t len = kMinMatch;
    const uint32_t* const lengthPrice = pr->symbol + kLengthBias;
    for (uint32_t k = firstPair[i]; k < firstPair[i + 1]; ++k) {
      const MatchPair p = pairs[k];
      const uint32_t withDist = here + pr->position[positionCode(p.dist)];
      Step* const to = steps + i;
      for (; len <= p.length; ++len) {
        const uint32_t c = withDist + lengthPrice[len];
        if (c < to[len].price) to[len] = Step{c, static_cast<uint16_t>(len), p.dist};
      }
    }
  }
  // Walk back from the end.
  symbols_.clear();
  starts_.clear();
  uint32_t pos = n;
  while (pos > 0) {
    const Step step = steps[pos];
    pos -= step.length;
    symbols_.push_back(step.length == 1 ? literal(base[pos]) : match(step.length, step.dist));
    starts_.push_back(pos);
  }
  std::reverse(symbols_.begin(), symbols_.end());
  std::reverse(starts_.begin(), starts_.end());
}

void Compressor::writeBlock(const Symbol* symbols, size_t count, bool hold) {
  const size_t parts = (count + kMaxBlockSymbols - 1) / kMaxBlockSymbols;
  for (size_t part = 0; part < parts; ++part) {
    const size_t from = count * part / parts;
    const size_t to = count * (part + 1) / parts;
    BlockStats s;
    for (size_t k = from; k < to; ++k) s.add(symbols[k]);
    if (hold && part + 1 == parts) {
      carry_.assign(symbols + from, symbols + to);
      carryStats_ = s;
    } else {
      BlockCode(s, layout_).write(out_, symbols + from, to - from);
    }
  }
}

// Statistics of the current parse, block by block, and where each block's
// symbols start.
void Compressor::blockStats(std::vector<BlockStats>& stats, std::vector<size_t>& firstSymbol) const {
  const size_t blockCount = bounds_.size() - 1;
  stats.assign(blockCount, BlockStats{});
  firstSymbol.assign(blockCount + 1, symbols_.size());
  size_t b = 0;
  firstSymbol[0] = 0;
  for (size_t k = 0; k < symbols_.size(); ++k) {
    while (b + 1 < blockCount && starts_[k] >= bounds_[b + 1]) firstSymbol[++b] = k;
    stats[b].add(symbols_[k]);
  }
  while (b + 1 < blockCount) firstSymbol[++b] = symbols_.size();
  if (carryJoined_) stats[0].add(carryStats_);
}

void Compressor::encodeChunk(const uint8_t* base, uint32_t n, bool last) {
  greedyParse(base, n);
  splitBlocks();
  bounds_.push_back(n);
  size_t blockCount = bounds_.size() - 1;

  std::vector<BlockStats> stats;
  std::vector<size_t> firstSymbol;
  blockStats(stats, firstSymbol);
  std::vector<Prices> prices(blockCount);
  // The first pass is priced by the greedy parse's statistics, which lean
  // towards long matches, and the previous chunk's last block, which the
  // passes settled.
  for (size_t b = 0; b < blockCount; ++b) {
    BlockStats both = stats[b];
    both.add(lastStats_);
    entropyPrices(both, layout_, prices[b]);
  }

  std::vector<Symbol> bestSymbols;
  std::vector<size_t> bestFirst;
  uint64_t bestBits = UINT64_MAX;
  bool byEntropy = true;  // this pass's prices
  for (int pass = 0; pass < std::max(1, tuning_.passes); ++pass) {
    shortestPath(base, n, prices);
    if (pass == 0 && tuning_.resplit) {
      // The greedy parse only guessed where the statistics change: cut
      // again along the cheaper parse.
      splitBlocks();
      bounds_.push_back(n);
      blockCount = bounds_.size() - 1;
      prices.resize(blockCount);
    }
    blockStats(stats, firstSymbol);
    // With passes to spare, every other one is priced by entropy again: a
    // parse by exact code lengths settles where they round alike, and the
    // entropy pass moves it on for the exact pass after it.
    const bool nextByEntropy = pass % 2 == 1 && pass + 2 < tuning_.passes;
    uint64_t bits = 0;
    for (size_t b = 0; b < blockCount; ++b) {
      if (stats[b].count == 0) continue;
      BlockCode code(stats[b], layout_);
      bits += code.bits();
      if (nextByEntropy) {
        entropyPrices(stats[b], layout_, prices[b]);
      } else {
        pricesFrom(code, layout_, prices[b]);
      }
    }
    if (bits < bestBits) {
      bestBits = bits;
      bestSymbols = symbols_;
      bestFirst = firstSymbol;
      if (stats[blockCount - 1].count > 0) lastStats_ = stats[blockCount - 1];
    } else if (!byEntropy) {
      // An entropy pass may cost more and still lead somewhere; an exact
      // one that does not gain has converged.
      break;
    }
    byEntropy = nextByEntropy;
  }

  writeBlocks(bestSymbols, bestFirst, last);
}

// Unless this is the end of the input, the last block is held back: the
// next chunk's first block may join it.
void Compressor::writeBlocks(const std::vector<Symbol>& symbols, const std::vector<size_t>& firstSymbol, bool last) {
  const size_t blockCount = firstSymbol.size() - 1;
  std::vector<Symbol> carried;
  carried.swap(carry_);
  if (!carried.empty() && !carryJoined_) writeBlock(carried.data(), carried.size(), false);
  size_t lastFilled = 0;
  for (size_t b = 0; b < blockCount; ++b) {
    if (firstSymbol[b + 1] > firstSymbol[b] || (b == 0 && carryJoined_)) lastFilled = b;
  }
  for (size_t b = 0; b < blockCount; ++b) {
    const Symbol* from = symbols.data() + firstSymbol[b];
    size_t count = firstSymbol[b + 1] - firstSymbol[b];
    if (b == 0 && carryJoined_) {
      carried.insert(carried.end(), from, from + count);
      from = carried.data();
      count = carried.size();
    }
    if (count > 0) writeBlock(from, count, !last && b == lastFilled);
  }
}

void Compressor::encodeSegment(const uint8_t* data, size_t history, size_t size) {
  carry_.clear();
  lastStats_ = BlockStats{};
  if (finder_) {
    finder_->reset();
    for (size_t i = 0; i < history; ++i) finder_->skip(data + i, static_cast<uint32_t>(size - i));
  } else {
    chain_->reset();
    startingPrices(lazyPrices_);
    for (size_t i = 0; i < history; ++i) chain_->skip(data + i, static_cast<uint32_t>(size - i));
  }
  const uint32_t chunk = std::max<uint32_t>(tuning_.chunkSize, 4096);
  size_t cur = history;
  std::vector<BlockStats> stats;
  std::vector<size_t> firstSymbol;
  while (cur < size) {
    const uint32_t avail = static_cast<uint32_t>(size - cur);
    uint32_t n;
    if (finder_) {
      n = collectMatches(data + cur, std::min(chunk, avail), avail);
      encodeChunk(data + cur, n, cur + n == size);
    } else {
      n = lazyParse(data + cur, std::min(chunk, avail), avail);
      splitBlocks();
      bounds_.push_back(n);
      blockStats(stats, firstSymbol);
      writeBlocks(symbols_, firstSymbol, cur + n == size);
      pricesFrom(BlockCode(stats.back(), layout_), layout_, lazyPrices_);
    }
    cur += n;
  }
  if (!carry_.empty()) {
    writeBlock(carry_.data(), carry_.size(), false);
    carry_.clear();
  }
}

// One segment: its input (history first) and, once packed, its bits.
struct Segment {
  std::vector<uint8_t> data;
  size_t history = 0;
  BitWriter bits;
};

// What the threads of one round share.
struct Round {
  Method method;
  const Tuning* tuning;
  std::vector<Segment>* segments;
  size_t count;                     // segments filled this round
  std::atomic<size_t> next{0};      // next segment to take
};

void packSegments(void* arg) {
  Round& round = *static_cast<Round*>(arg);
  std::unique_ptr<Compressor> compressor;
  for (;;) {
    const size_t k = round.next.fetch_add(1);
    if (k >= round.count) break;
    if (!compressor) compressor = std::make_unique<Compressor>(round.method, *round.tuning);
    Segment& s = (*round.segments)[k];
    compressor->encodeSegment(s.data.data(), s.history, s.data.size());
    s.bits = BitWriter();
    std::swap(s.bits, compressor->out());
  }
}

}  // namespace

CompressResult compress(Method method, const ReadFn& read, const WriteFn& write, const ProgressFn& progress,
                        const Tuning& tuning) {
  CompressResult result;
  const Method m = method == Method::Lh0 ? Method::Lh5 : method;
  const size_t window = size_t{1} << dictionaryBits(m);
  const size_t segmentSize = std::max<size_t>(tuning.segmentSize, 4096);
  const int threads = std::clamp(tuning.threads, 1, 64);
  // Two segments per thread, so that a thread that finishes early finds work.
  std::vector<Segment> segments(threads == 1 ? 1 : 2 * static_cast<size_t>(threads));
  std::vector<uint8_t> history;  // the last window of input before the next segment
  BitWriter out;
  std::vector<uint8_t> pending;
  bool end = false;
  while (!end) {
    Round round{m, &tuning, &segments, 0};
    for (Segment& s : segments) {
      s.data.assign(history.begin(), history.end());
      s.history = history.size();
      s.data.resize(s.history + segmentSize);
      size_t filled = s.history;
      while (filled < s.data.size()) {
        const size_t got = read(s.data.data() + filled, s.data.size() - filled);
        if (got == 0) {
          end = true;
          break;
        }
        result.crc = updateCrc(result.crc, s.data.data() + filled, got);
        result.inputSize += got;
        filled += got;
      }
      s.data.resize(filled);
      if (filled == s.history) break;
      ++round.count;
      const size_t keep = std::min(filled, window);
      history.assign(s.data.end() - static_cast<std::ptrdiff_t>(keep), s.data.end());
      if (end) break;
    }
    if (round.count == 0) break;
    platform::runOnThreads(std::min<int>(threads, static_cast<int>(round.count)), packSegments, &round);
    uint64_t consumed = result.inputSize;
    for (size_t k = round.count; k-- > 0;) consumed -= segments[k].data.size() - segments[k].history;
    for (size_t k = 0; k < round.count; ++k) {
      out.append(segments[k].bits);
      segments[k].bits = BitWriter();
      out.take(pending);
      result.outputSize += pending.size();
      if (!pending.empty() && !write(pending.data(), pending.size())) return result;
      consumed += segments[k].data.size() - segments[k].history;
      if (progress) progress(consumed);
    }
  }
  out.flush();
  out.take(pending);
  result.outputSize += pending.size();
  if (!pending.empty() && !write(pending.data(), pending.size())) return result;
  result.ok = true;
  return result;
}

std::vector<uint8_t> compressBuffer(Method method, const uint8_t* data, size_t size, const Tuning& tuning) {
  std::vector<uint8_t> out;
  size_t offset = 0;
  compress(
      method,
      [&](uint8_t* buffer, size_t want) {
        const size_t n = std::min(want, size - offset);
        if (n) std::memcpy(buffer, data + offset, n);
        offset += n;
        return n;
      },
      [&](const uint8_t* bytes, size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        return true;
      },
      {}, tuning);
  return out;
}

}  // namespace tovi::encode
