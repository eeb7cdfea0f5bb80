// CRC-16/ARC. The tool build folds sixteen bytes per step through sixteen
// tables (each step's lookups are independent of each other) and, on x86-64
// processors with carry-less multiplication, folds 64 bytes per step (128
// with the 256-bit form of it); the compact build keeps one table and goes
// byte by byte.
#include "base/crc16.h"

#include <atomic>
#include <cstring>

#if !defined(TOVI_COMPACT) && defined(__x86_64__) && defined(__GNUC__)
#define TOVI_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace tovi {
namespace {

constexpr uint32_t kReflectedPolynomial = 0xA001u;

#if defined(TOVI_COMPACT)
constexpr int kTableCount = 1;
#else
constexpr int kTableCount = 16;
#endif

// tables[k][b]: the CRC of byte b followed by k zero bytes, so that k bytes
// further on a byte's effect is one lookup.
uint16_t tables[kTableCount][256];
std::atomic<int> tablesState{0};  // 0 not built, 1 being built, 2 built

void buildTables() {
  int expected = 0;
  if (tablesState.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ kReflectedPolynomial : v >> 1;
      tables[0][i] = static_cast<uint16_t>(v);
    }
    for (int t = 1; t < kTableCount; ++t) {
      for (uint32_t i = 0; i < 256; ++i) {
        const uint16_t prev = tables[t - 1][i];
        tables[t][i] = static_cast<uint16_t>((prev >> 8) ^ tables[0][prev & 0xFF]);
      }
    }
    tablesState.store(2, std::memory_order_release);
    return;
  }
  while (tablesState.load(std::memory_order_acquire) != 2) {
  }
}

uint32_t crcBytewise(uint32_t v, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) v = tables[0][(v ^ bytes[i]) & 0xFF] ^ (v >> 8);
  return v;
}

#if !defined(TOVI_COMPACT)
uint32_t crcSliced(uint32_t v, const uint8_t* p, size_t length) {
  while (length >= 16) {
    const uint32_t b0 = (p[0] ^ v) & 0xFF;
    const uint32_t b1 = (p[1] ^ (v >> 8)) & 0xFF;
    v = static_cast<uint32_t>(tables[15][b0] ^ tables[14][b1] ^ tables[13][p[2]] ^ tables[12][p[3]] ^
                              tables[11][p[4]] ^ tables[10][p[5]] ^ tables[9][p[6]] ^ tables[8][p[7]] ^
                              tables[7][p[8]] ^ tables[6][p[9]] ^ tables[5][p[10]] ^ tables[4][p[11]] ^
                              tables[3][p[12]] ^ tables[2][p[13]] ^ tables[1][p[14]] ^ tables[0][p[15]]);
    p += 16;
    length -= 16;
  }
  return crcBytewise(v, p, length);
}
#endif

#if defined(TOVI_CRC_CLMUL)
// Folding with carry-less multiplication. A 128-bit lane loaded from memory
// holds a piece of the message as a polynomial with the first bit (bit 0 of
// byte 0) as its highest term. A lane L followed by n more bits of message
// is worth L * x^n; that product, reduced modulo the polynomial, is a 16-bit
// polynomial times each 64-bit half of L, and the carry-less product of two
// such reflected values carries one extra factor x, which the constants
// absorb (they are x^(n-1) and x^(n+63) modulo the polynomial). The lanes
// stay congruent to the message, not reduced; the table CRC of the last
// lane's 16 bytes is the CRC of everything folded into it.

// x^n modulo x^16 + x^15 + x^2 + 1, as 16 coefficients (bit d: x^d).
constexpr uint32_t powerModulo(uint32_t n) {
  uint32_t r = 1;
  for (uint32_t i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000u) r ^= 0x18005u;
  }
  return r;
}
// A 16-bit polynomial as a reflected 64-bit half: x^d at bit 63 - d.
constexpr uint64_t reflected(uint32_t poly) {
  uint64_t v = 0;
  for (int d = 0; d < 16; ++d) {
    if (poly & (1u << d)) v |= uint64_t{1} << (63 - d);
  }
  return v;
}
// Multipliers that move a lane n bits on: the low half (the earlier bits)
// by n + 64, the high half by n.
constexpr uint64_t kFold512Low = reflected(powerModulo(512 + 64 - 1));
constexpr uint64_t kFold512High = reflected(powerModulo(512 - 1));
constexpr uint64_t kFold128Low = reflected(powerModulo(128 + 64 - 1));
constexpr uint64_t kFold128High = reflected(powerModulo(128 - 1));
constexpr uint64_t kFold256Low = reflected(powerModulo(256 + 64 - 1));
constexpr uint64_t kFold256High = reflected(powerModulo(256 - 1));
constexpr uint64_t kFold1024Low = reflected(powerModulo(1024 + 64 - 1));
constexpr uint64_t kFold1024High = reflected(powerModulo(1024 - 1));

[[gnu::target("pclmul,sse2")]] inline __m128i fold(__m128i lane, __m128i multipliers, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, multipliers, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, multipliers, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

inline __m128i load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

[[gnu::target("sse2")]] inline __m128i by128() {
  return _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
}

// Folds the lane on through the whole 16-byte pieces of what is left, then
// takes the CRC of the lane and of the last bytes.
[[gnu::target("pclmul,sse2")]] uint32_t finishFolding(__m128i lane, const uint8_t* p, size_t length) {
  while (length >= 16) {
    lane = fold(lane, by128(), load128(p));
    p += 16;
    length -= 16;
  }
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), lane);
  return crcSliced(crcSliced(0, last, 16), p, length);
}

// length >= 64.
[[gnu::target("pclmul,sse2")]] uint32_t crcFolded(uint32_t v, const uint8_t* p, size_t length) {
  // The CRC so far enters as the first 16 bits of the message.
  __m128i a = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(v)));
  __m128i b = load128(p + 16);
  __m128i c = load128(p + 32);
  __m128i d = load128(p + 48);
  p += 64;
  length -= 64;
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  while (length >= 64) {
    a = fold(a, by512, load128(p));
    b = fold(b, by512, load128(p + 16));
    c = fold(c, by512, load128(p + 32));
    d = fold(d, by512, load128(p + 48));
    p += 64;
    length -= 64;
  }
  return finishFolding(fold(fold(fold(a, by128(), b), by128(), c), by128(), d), p, length);
}

// The same with two lanes in each 256-bit register: four registers fold 128
// bytes per step. length >= 128.
[[gnu::target("vpclmulqdq,avx2")]] inline __m256i fold2(__m256i lanes, __m256i multipliers, __m256i next) {
  const __m256i low = _mm256_clmulepi64_epi128(lanes, multipliers, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(lanes, multipliers, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

[[gnu::target("avx2")]] inline __m256i load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2")]] inline __m256i pair(uint64_t high, uint64_t low) {
  return _mm256_set_epi64x(static_cast<long long>(high), static_cast<long long>(low), static_cast<long long>(high),
                           static_cast<long long>(low));
}

[[gnu::target("vpclmulqdq,avx2,pclmul")]] uint32_t crcFoldedWide(uint32_t v, const uint8_t* p, size_t length) {
  __m256i a = _mm256_xor_si256(load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(v)));
  __m256i b = load256(p + 32);
  __m256i c = load256(p + 64);
  __m256i d = load256(p + 96);
  p += 128;
  length -= 128;
  const __m256i by1024 = pair(kFold1024High, kFold1024Low);
  while (length >= 128) {
    a = fold2(a, by1024, load256(p));
    b = fold2(b, by1024, load256(p + 32));
    c = fold2(c, by1024, load256(p + 64));
    d = fold2(d, by1024, load256(p + 96));
    p += 128;
    length -= 128;
  }
  // Each register's lanes move 32 bytes on into the next register's.
  const __m256i by256 = pair(kFold256High, kFold256Low);
  d = fold2(fold2(fold2(a, by256, b), by256, c), by256, d);
  return finishFolding(fold(_mm256_castsi256_si128(d), by128(), _mm256_extracti128_si256(d, 1)), p, length);
}

bool hasWideClmul() {
  static const bool has = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("pclmul");
  return has;
}

bool hasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}
#endif

}  // namespace

void prepareCrc() {
  if (tablesState.load(std::memory_order_acquire) != 2) buildTables();
}

// The compact build keeps one copy: link-time inlining would put the table
// check and the loop into each of its callers.
#if defined(TOVI_COMPACT)
[[gnu::noinline]]
#endif
uint16_t updateCrc(uint16_t crc, const uint8_t* bytes, size_t length) {
  prepareCrc();
#if defined(TOVI_CRC_CLMUL)
  if (length >= 128 && hasWideClmul()) return static_cast<uint16_t>(crcFoldedWide(crc, bytes, length));
  if (length >= 64 && hasClmul()) return static_cast<uint16_t>(crcFolded(crc, bytes, length));
#endif
#if defined(TOVI_COMPACT)
  return static_cast<uint16_t>(crcBytewise(crc, bytes, length));
#else
  return static_cast<uint16_t>(crcSliced(crc, bytes, length));
#endif
}

}  // namespace tovi
