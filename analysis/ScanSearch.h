// Byte searches of the marker walk. They are the only loops that touch every
// byte of a file (the entropy-coded data above all), so they run on memchr,
// which the C library vectorises, rather than on a per-byte loop.
#pragma once

#include <cstddef>
#include <cstring>

namespace kalvoren {

// First position i in [0, count) with p[i] == 0xFF and p[i + 1] == second,
// or count when there is none. p[count] must be readable.
inline std::size_t FindFfPair(const unsigned char* p, std::size_t count, unsigned char second) {
  std::size_t i = 0;
  while (i < count) {
    const void* hit = std::memchr(p + i, 0xFF, count - i);
    if (hit == nullptr) return count;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if (p[i + 1] == second) return i;
    ++i;
  }
  return count;
}

// First position i in [0, count) with p[i] == 0xFF and p[i + 1] != 0xFF: the
// last 0xFF of a run of fill bytes. count when there is none; p[count] must
// be readable.
inline std::size_t FindMarker(const unsigned char* p, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    const void* hit = std::memchr(p + i, 0xFF, count - i);
    if (hit == nullptr) return count;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if (p[i + 1] != 0xFF) return i;
    ++i;
  }
  return count;
}

// First position i in [0, count) with p[i] == 0xFF and p[i + 1] being 0xD8
// (SOI) or 0xD9 (EOI): where a scan ends. count when there is none; p[count]
// must be readable.
inline std::size_t FindScanEnd(const unsigned char* p, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    const void* hit = std::memchr(p + i, 0xFF, count - i);
    if (hit == nullptr) return count;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if ((p[i + 1] & 0xFE) == 0xD8) return i;
    ++i;
  }
  return count;
}

}  // namespace kalvoren
