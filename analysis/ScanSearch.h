// Byte searches of the marker walk. They are the only loops that touch every
// byte of a file (the entropy-coded data above all). Each looks for a 0xFF
// whose next byte passes a test. Where SSE2 is there (every x86-64), both
// bytes of a pair are tested for 64 positions at a time, so the speed does
// not depend on how often 0xFF occurs; elsewhere a memchr loop, which the C
// library vectorises, finds each 0xFF and the next byte is tested by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KALVOREN_SCAN_SSE2 1
#endif

namespace kalvoren {
namespace scan {

// Tests on the byte after a 0xFF, for one byte and for 16 bytes at once.

// RST0 to RST7, SOI or EOI: 0xD0 to 0xD9.
struct SecondIsRestartSoiOrEoi {
  bool operator()(unsigned char b) const { return static_cast<unsigned char>(b - 0xD0) < 10; }
#ifdef KALVOREN_SCAN_SSE2
  __m128i operator()(__m128i b) const {
    const __m128i d = _mm_sub_epi8(b, _mm_set1_epi8(static_cast<char>(0xD0)));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  }
#endif
};
struct SecondIs {
  unsigned char value;
  bool operator()(unsigned char b) const { return b == value; }
#ifdef KALVOREN_SCAN_SSE2
  __m128i operator()(__m128i b) const {
    return _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(value)));
  }
#endif
};

struct SecondNotFf {
  bool operator()(unsigned char b) const { return b != 0xFF; }
#ifdef KALVOREN_SCAN_SSE2
  __m128i operator()(__m128i b) const {
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
    return _mm_andnot_si128(_mm_cmpeq_epi8(b, ff), ff);
  }
#endif
};

// A marker code: 0x01 (TEM) or 0xC0 to 0xFE; not 0x00 (a stuffed byte),
// 0xFF (fill) or the reserved 0x02 to 0xBF.
struct SecondIsMarkerCode {
  bool operator()(unsigned char b) const {
    return b == 0x01 || static_cast<unsigned char>(b - 0xC0) < 0x3F;
  }
#ifdef KALVOREN_SCAN_SSE2
  __m128i operator()(__m128i b) const {
    const __m128i d = _mm_sub_epi8(b, _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i high = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(0x3E)), d);
    return _mm_or_si128(high, _mm_cmpeq_epi8(b, _mm_set1_epi8(1)));
  }
#endif
};

struct SecondIsSoiOrEoi {
  bool operator()(unsigned char b) const { return (b & 0xFE) == 0xD8; }
#ifdef KALVOREN_SCAN_SSE2
  __m128i operator()(__m128i b) const {
    const __m128i masked = _mm_and_si128(b, _mm_set1_epi8(static_cast<char>(0xFE)));
    return _mm_cmpeq_epi8(masked, _mm_set1_epi8(static_cast<char>(0xD8)));
  }
#endif
};

// First i in [0, count) with p[i] == 0xFF and second(p[i + 1]), or count.
// p[count] must be readable.
template <class Second>
std::size_t FindPortable(const unsigned char* p, std::size_t count, Second second) {
  std::size_t i = 0;
  while (i < count) {
    const void* hit = std::memchr(p + i, 0xFF, count - i);
    if (hit == nullptr) return count;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if (second(p[i + 1])) return i;
    ++i;
  }
  return count;
}

#ifdef KALVOREN_SCAN_SSE2
// Bit k set when position at + k starts a matching pair. Reads p[at] to
// p[at + 16]: the load one byte on holds each position's next byte.
template <class Second>
inline unsigned PairMask16(const unsigned char* p, std::size_t at, Second second) {
  const __m128i first =
      _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p + at)));
  const __m128i next =
      _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p + at + 1)));
  const __m128i ff = _mm_cmpeq_epi8(first, _mm_set1_epi8(static_cast<char>(0xFF)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(ff, second(next))));
}

inline unsigned Bits16(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}

template <class Second>
std::size_t FindSse2(const unsigned char* p, std::size_t count, Second second) {
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  std::size_t i = 0;
  // 64 positions a step. Most steps of real data hold no 0xFF at all and
  // cost one test; otherwise the pairs come from the masks of the same
  // loads, the last position's next byte being p[i + 64] <= p[count].
  for (; count - i >= 64; i += 64) {
    const auto* v = static_cast<const __m128i*>(static_cast<const void*>(p + i));
    const __m128i a0 = _mm_loadu_si128(v);
    const __m128i a1 = _mm_loadu_si128(v + 1);
    const __m128i a2 = _mm_loadu_si128(v + 2);
    const __m128i a3 = _mm_loadu_si128(v + 3);
    const __m128i e0 = _mm_cmpeq_epi8(a0, ff);
    const __m128i e1 = _mm_cmpeq_epi8(a1, ff);
    const __m128i e2 = _mm_cmpeq_epi8(a2, ff);
    const __m128i e3 = _mm_cmpeq_epi8(a3, ff);
    if (Bits16(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))) == 0) continue;
    const std::uint64_t firsts = std::uint64_t{Bits16(e0)} | std::uint64_t{Bits16(e1)} << 16 |
                                 std::uint64_t{Bits16(e2)} << 32 | std::uint64_t{Bits16(e3)} << 48;
    std::uint64_t seconds =
        std::uint64_t{Bits16(second(a0))} | std::uint64_t{Bits16(second(a1))} << 16 |
        std::uint64_t{Bits16(second(a2))} << 32 | std::uint64_t{Bits16(second(a3))} << 48;
    seconds = seconds >> 1 | std::uint64_t{second(p[i + 64])} << 63;
    const std::uint64_t pairs = firsts & seconds;
    if (pairs != 0) return i + static_cast<std::size_t>(__builtin_ctzll(pairs));
  }
  for (; count - i >= 16; i += 16) {
    const unsigned m = PairMask16(p, i, second);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  for (; i < count; ++i)
    if (p[i] == 0xFF && second(p[i + 1])) return i;
  return count;
}
#endif

template <class Second>
std::size_t Find(const unsigned char* p, std::size_t count, Second second) {
#ifdef KALVOREN_SCAN_SSE2
  return FindSse2(p, count, second);
#else
  return FindPortable(p, count, second);
#endif
}

}  // namespace scan

// First position i in [0, count) with p[i] == 0xFF and p[i + 1] == second,
// or count when there is none. p[count] must be readable.
inline std::size_t FindFfPair(const unsigned char* p, std::size_t count, unsigned char second) {
  return scan::Find(p, count, scan::SecondIs{second});
}

// First position i in [0, count) with p[i] == 0xFF and p[i + 1] != 0xFF: the
// last 0xFF of a run of fill bytes. count when there is none; p[count] must
// be readable.
inline std::size_t FindMarker(const unsigned char* p, std::size_t count) {
  return scan::Find(p, count, scan::SecondNotFf{});
}

// First position i in [0, count) with p[i] == 0xFF and p[i + 1] being 0xD8
// (SOI) or 0xD9 (EOI): where a scan ends. count when there is none; p[count]
// must be readable.
inline std::size_t FindScanEnd(const unsigned char* p, std::size_t count) {
  return scan::Find(p, count, scan::SecondIsSoiOrEoi{});
}

// FindScanEnd that also counts the restart markers (0xFF 0xD0 to 0xD7) met
// before the end it returns.
inline std::size_t FindScanEndCountingRestarts(const unsigned char* p, std::size_t count,
                                               std::uint64_t& restarts) {
  std::size_t i = 0;
  for (;;) {
    i += scan::Find(p + i, count - i, scan::SecondIsRestartSoiOrEoi{});
    if (i == count || p[i + 1] >= 0xD8) return i;
    ++restarts;
    ++i;
  }
}

}  // namespace kalvoren
