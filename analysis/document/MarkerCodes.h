// The decode's search for the next marker: a 0xFF followed by a marker code
// (0x01, 0xC0 to 0xFE). It runs over every byte of the entropy-coded data,
// where a 0xFF comes once in some hundred bytes and is nearly always a
// stuffed 0xFF 0x00. So 128 bytes at a time are first tested for any 0xFF
// at all (one test for most of them); in a block of 64 with one or two,
// each 0xFF's next byte is tested by hand; in a block with more (fill
// runs, dense or crafted data) all are tested as pairs, 64 at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ScanSearch.h"

namespace kalvoren {
namespace document {

#ifdef KALVOREN_SCAN_SSE2
namespace detail {

inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p)));
}

// The first position of the 64 bytes at q whose 0xFF is followed by a code
// (q[64] the last one's next byte), or 64.
inline std::size_t BlockOf64(const unsigned char* q) {
  const scan::SecondIsMarkerCode code;
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i a0 = Load(q), a1 = Load(q + 16), a2 = Load(q + 32), a3 = Load(q + 48);
  std::uint64_t firsts = std::uint64_t{scan::Bits16(_mm_cmpeq_epi8(a0, ff))} |
                         std::uint64_t{scan::Bits16(_mm_cmpeq_epi8(a1, ff))} << 16 |
                         std::uint64_t{scan::Bits16(_mm_cmpeq_epi8(a2, ff))} << 32 |
                         std::uint64_t{scan::Bits16(_mm_cmpeq_epi8(a3, ff))} << 48;
  if (firsts == 0) return 64;  // the 0xFF was in the other half
  const std::uint64_t second_on = firsts & (firsts - 1);  // without the first 0xFF
  if ((second_on & (second_on - 1)) == 0) {  // one or two: by hand
    const auto k = static_cast<std::size_t>(__builtin_ctzll(firsts));
    if (code(q[k + 1])) return k;
    if (second_on == 0) return 64;
    const auto l = static_cast<std::size_t>(__builtin_ctzll(second_on));
    return code(q[l + 1]) ? l : 64;
  }
  std::uint64_t seconds = std::uint64_t{scan::Bits16(code(a0))} |
                          std::uint64_t{scan::Bits16(code(a1))} << 16 |
                          std::uint64_t{scan::Bits16(code(a2))} << 32 |
                          std::uint64_t{scan::Bits16(code(a3))} << 48;
  seconds = seconds >> 1 | std::uint64_t{code(q[64])} << 63;
  const std::uint64_t pairs = firsts & seconds;
  return pairs != 0 ? static_cast<std::size_t>(__builtin_ctzll(pairs)) : 64;
}

}  // namespace detail
#endif

// First i in [0, count) with p[i] == 0xFF and p[i + 1] a marker code, or
// count. p[count] must be readable.
inline std::size_t FindMarkerCode(const unsigned char* p, std::size_t count) {
#ifdef KALVOREN_SCAN_SSE2
  using detail::Load;
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const unsigned char* q = p;
  for (const unsigned char* const stop = p + (count - count % 128); q != stop; q += 128) {
    // A lane's largest byte is 0xFF when one of the eight holds 0xFF there.
    const __m128i low = _mm_max_epu8(_mm_max_epu8(Load(q), Load(q + 16)),
                                     _mm_max_epu8(Load(q + 32), Load(q + 48)));
    const __m128i high = _mm_max_epu8(_mm_max_epu8(Load(q + 64), Load(q + 80)),
                                      _mm_max_epu8(Load(q + 96), Load(q + 112)));
    if (scan::Bits16(_mm_cmpeq_epi8(_mm_max_epu8(low, high), ff)) == 0) continue;
    std::size_t k = detail::BlockOf64(q);
    if (k == 64) k += detail::BlockOf64(q + 64);
    if (k < 128) return static_cast<std::size_t>(q - p) + k;
  }
  const auto done = static_cast<std::size_t>(q - p);
  return done + scan::FindSse2(q, count - done, scan::SecondIsMarkerCode{});
#else
  return scan::Find(p, count, scan::SecondIsMarkerCode{});
#endif
}

}  // namespace document
}  // namespace kalvoren
