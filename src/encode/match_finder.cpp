#include "encode/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/lzh_format.h"

namespace tovi::encode {

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kMaxLength = kMaxMatch;
// Positions are kept as 32-bit numbers that start at the window size (so
// that 0 means "none"); far before they would wrap, all are moved down.
constexpr uint32_t kRebaseAt = 0xF0000000u;

inline uint32_t hash3(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t hash4(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Length of the common prefix of a and b, at least `from` (whose bytes
// before it are known to agree) and at most `limit`; eight bytes at a time.
// Both may be read up to `limit` bytes on.
inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t len = from;
  while (len + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + len, 8);
    memcpy(&y, b + len, 8);
    if (x != y) {
      // The first differing byte: the lowest set bit on a little-endian machine.
      if constexpr (std::endian::native == std::endian::little) {
        return len + static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8;
      } else {
        return len + static_cast<uint32_t>(std::countl_zero(x ^ y)) / 8;
      }
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// Moves every position down by `shift` (those that fall out become "none").
void moveDown(std::vector<uint32_t>& positions, uint32_t shift) {
  for (uint32_t& v : positions) v = v > shift ? v - shift : 0;
}

}  // namespace

MatchFinder::MatchFinder(int dictionaryBits, int depth)
    : window_(uint32_t{1} << dictionaryBits),
      mask_(window_ - 1),
      depth_(depth),
      pos_(window_),
      head_(size_t{1} << kHashBits, 0),
      tree_(size_t{2} * window_, 0) {}

void MatchFinder::reset() {
  pos_ = window_;
  std::fill(head_.begin(), head_.end(), 0u);
  std::fill(tree_.begin(), tree_.end(), 0u);
}

void MatchFinder::advance() {
  ++pos_;
  if (pos_ < kRebaseAt) return;
  const uint32_t shift = pos_ - window_;
  moveDown(head_, shift);
  moveDown(tree_, shift);
  pos_ -= shift;
}

template <bool kReport>
int MatchFinder::insert(const uint8_t* cur, uint32_t avail, MatchPair* out) {
  const uint32_t limit = std::min(avail, kMaxLength);
  if (limit < 3) {
    // Too near the end for any match; nothing will look back at it.
    advance();
    return 0;
  }
  const uint32_t h = hash3(cur);
  uint32_t candidate = head_[h];
  head_[h] = pos_;
  uint32_t* smaller = &tree_[2 * (pos_ & mask_)];
  uint32_t* larger = smaller + 1;
  uint32_t smallerLen = 0, largerLen = 0;
  uint32_t best = 2;
  int found = 0;
  int budget = kReport ? depth_ : std::max(depth_ / 2, 4);
  for (;;) {
    const uint32_t delta = pos_ - candidate;
    if (budget-- == 0 || delta >= window_) {
      *smaller = 0;
      *larger = 0;
      break;
    }
    uint32_t* node = &tree_[2 * ((pos_ - delta) & mask_)];
    const uint8_t* past = cur - delta;
    uint32_t len = std::min(smallerLen, largerLen);
    if (past[len] == cur[len]) {
      len = matchLength(past, cur, len + 1, limit);
      if (len > best) {
        best = len;
        if (kReport) out[found++] = MatchPair{static_cast<uint16_t>(len), static_cast<uint16_t>(delta - 1)};
        if (len == limit) {
          // The same string: the new position takes over the old one's place.
          *smaller = node[0];
          *larger = node[1];
          break;
        }
      }
    }
    if (past[len] < cur[len]) {
      *smaller = candidate;
      smaller = node + 1;
      candidate = *smaller;
      smallerLen = len;
    } else {
      *larger = candidate;
      larger = node;
      candidate = *larger;
      largerLen = len;
    }
  }
  advance();
  return found;
}

int MatchFinder::find(const uint8_t* cur, uint32_t avail, MatchPair* out) { return insert<true>(cur, avail, out); }

void MatchFinder::skip(const uint8_t* cur, uint32_t avail) { insert<false>(cur, avail, nullptr); }

ChainFinder::ChainFinder(int dictionaryBits, int chain, int niceLength)
    : window_(uint32_t{1} << dictionaryBits),
      mask_(window_ - 1),
      chain_(std::max(chain, 1)),
      nice_(static_cast<uint32_t>(std::clamp(niceLength, 3, static_cast<int>(kMaxLength)))),
      pos_(window_),
      head_(size_t{1} << kHashBits, 0),
      prev_(window_, 0) {}

void ChainFinder::reset() {
  pos_ = window_;
  std::fill(head_.begin(), head_.end(), 0u);
  std::fill(prev_.begin(), prev_.end(), 0u);
}

void ChainFinder::advance() {
  ++pos_;
  if (pos_ < kRebaseAt) return;
  const uint32_t shift = pos_ - window_;
  moveDown(head_, shift);
  moveDown(prev_, shift);
  pos_ -= shift;
}

// Puts the position at the head of its bucket; returns the one before it.
uint32_t ChainFinder::link(const uint8_t* cur) {
  const uint32_t h = hash4(cur);
  const uint32_t older = head_[h];
  head_[h] = pos_;
  prev_[pos_ & mask_] = older;
  return older;
}

int ChainFinder::find(const uint8_t* cur, uint32_t avail, MatchPair* out) {
  const uint32_t limit = std::min(avail, kMaxLength);
  if (limit < 4) {
    advance();
    return 0;
  }
  uint32_t candidate = link(cur);
  uint32_t best = 2;
  int found = 0;
  const uint32_t nice = std::min(nice_, limit);
  for (int left = chain_; left > 0; --left) {
    // Positions along a chain only get older, so the first one out of the
    // window ends it (its slot may already hold a newer position).
    const uint32_t delta = pos_ - candidate;
    if (candidate == 0 || delta >= window_) break;
    const uint8_t* past = cur - delta;
    // The byte just past the best length decides most candidates at once.
    if (past[best] == cur[best] && past[0] == cur[0] && past[1] == cur[1]) {
      const uint32_t len = matchLength(past, cur, 2, limit);
      if (len > best) {
        best = len;
        out[found++] = MatchPair{static_cast<uint16_t>(len), static_cast<uint16_t>(delta - 1)};
        if (len >= nice) break;
      }
    }
    candidate = prev_[candidate & mask_];
  }
  advance();
  return found;
}

void ChainFinder::skip(const uint8_t* cur, uint32_t avail) {
  if (avail >= 4) link(cur);
  advance();
}

}  // namespace tovi::encode
