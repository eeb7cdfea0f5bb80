// Binary-tree match finder over a sliding window.
//
// Every position is inserted into a binary search tree of the strings that
// start at the window's positions (one tree per 3-byte hash bucket), newest
// at the root. A search walks from the root towards older positions and
// reports, for each length it is the first to reach, the nearest match; on
// the way it re-roots the tree at the new position. Memory: two links per
// window position and the hash heads, whatever the input size.
#pragma once

#include <cstdint>
#include <vector>

namespace tovi::encode {

struct MatchPair {
  uint16_t length;  // 3..256
  uint16_t dist;    // the copy starts dist + 1 bytes back
};

class MatchFinder {
 public:
  // Matches reach at most 2^dictionaryBits - 1 bytes back. `depth` bounds
  // the nodes visited per position.
  MatchFinder(int dictionaryBits, int depth);

  void reset();

  // Inserts the position at `cur` and lists its matches in order of
  // increasing length (each with the smallest distance for that length).
  // `avail` bytes are readable from cur; the window's bytes before cur must
  // be in the same buffer. Returns the number of pairs (at most 254).
  int find(const uint8_t* cur, uint32_t avail, MatchPair* out);
  // Inserts the position without listing matches.
  void skip(const uint8_t* cur, uint32_t avail);

 private:
  template <bool kReport>
  int insert(const uint8_t* cur, uint32_t avail, MatchPair* out);
  void advance();

  uint32_t window_;
  uint32_t mask_;
  int depth_;
  uint32_t pos_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> tree_;  // per window slot: smaller link, larger link
};

// Hash-chain match finder for the fast levels' lazy parse: the positions of
// one bucket are linked newest first, so a walk meets the nearer candidates
// first, and inserting costs two stores where the tree re-roots. Buckets
// hash four bytes: with three, the short chain fills with 3-byte matches,
// which are seldom worth their distance, and the long ones go unseen.
class ChainFinder {
 public:
  // `chain` bounds the candidates compared per position; a match of
  // `niceLength` ends the walk.
  ChainFinder(int dictionaryBits, int chain, int niceLength);

  void reset();

  // Inserts the position at `cur` and lists its matches as
  // MatchFinder::find does, among the candidates compared (at most `chain`).
  int find(const uint8_t* cur, uint32_t avail, MatchPair* out);
  void skip(const uint8_t* cur, uint32_t avail);

 private:
  uint32_t link(const uint8_t* cur);
  void advance();

  uint32_t window_;
  uint32_t mask_;
  int chain_;
  uint32_t nice_;
  uint32_t pos_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;  // per window slot: the previous position of its bucket
};

}  // namespace tovi::encode
