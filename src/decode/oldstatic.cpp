// Old static Huffman decoder of -lh3- and the fixed position codes that
// -lh1- shares with it.
#include "decode/legacy.h"

namespace tovi {

namespace {

// A row: the length of code 0, then ascending code numbers at each of which
// the length grows by one (a number listed twice grows it by two); 0 ends it.
constexpr int kFixedRowLength = 16;
constexpr int32_t kFixedPositionRows[2][kFixedRowLength] = {
    {3, 1, 4, 12, 24, 48, 0},
    {2, 1, 1, 3, 6, 13, 31, 78, 0},
};

}  // namespace

void buildFixedPositionLengths(uint8_t* lengths, uint32_t count, int row) {
  const int32_t* values = kFixedPositionRows[row != 0 ? 1 : 0];
  int32_t length = values[0];
  int cursor = 1;
  if (count > kLh3PositionCount) count = kLh3PositionCount;
  for (uint32_t i = 0; i < count; ++i) {
    while (cursor < kFixedRowLength && values[cursor] == static_cast<int32_t>(i)) {
      ++length;
      ++cursor;
    }
    lengths[i] = static_cast<uint8_t>(length);
  }
}

}  // namespace tovi
