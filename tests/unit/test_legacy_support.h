// Helpers for the tests of the old methods: hand-written bit streams (decoded
// with decodeStream and decodeArchive of test_support.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace tovi::test::legacy {

// Packs bits most significant first; spaces in a pattern are ignored.
class Bits {
 public:
  Bits& bits(const std::string& pattern) {
    for (char ch : pattern)
      if (ch == '0' || ch == '1') push(ch == '1');
    return *this;
  }
  Bits& value(uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) push(((v >> i) & 1u) != 0);
    return *this;
  }
  // The packed bytes, the last one padded with zero bits.
  std::string bytes() const {
    std::string out((count_ + 7) / 8, '\0');
    for (size_t i = 0; i < count_; ++i)
      if (bits_[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
  }

 private:
  void push(bool b) {
    bits_.push_back(b);
    ++count_;
  }
  std::vector<bool> bits_;
  size_t count_ = 0;
};

}  // namespace tovi::test::legacy
