// Most-significant-bit-first bit output into a growing byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovi::encode {

class BitWriter {
 public:
  // Appends the low n bits of value (n 0..24), highest first.
  void put(uint32_t value, int n) {
    acc_ = (acc_ << n) | (value & ((uint32_t{1} << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      bytes_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
    acc_ &= (uint64_t{1} << count_) - 1;
  }
  // Pads the last partial byte with zero bits.
  void flush() {
    if (count_ > 0) put(0, 8 - count_);
  }
  // Appends everything another writer holds, its partial byte included.
  void append(const BitWriter& other) {
    if (count_ == 0) {
      bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    } else {
      for (const uint8_t b : other.bytes_) put(b, 8);
    }
    put(static_cast<uint32_t>(other.acc_), other.count_);
  }
  uint64_t bitCount() const { return bytes_.size() * 8 + static_cast<uint64_t>(count_); }
  // Whole bytes written so far; take() hands them over and keeps the
  // partial byte.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void take(std::vector<uint8_t>& out) {
    out.swap(bytes_);
    bytes_.clear();
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

}  // namespace tovi::encode
