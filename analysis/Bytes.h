// Bounded views of untrusted bytes. Every offset and count read from a file
// goes through Has() before a pointer is formed, with arithmetic that cannot
// wrap: a view never yields a pointer outside the bytes it was made from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvoren {

// True when [off, off + n) lies inside [0, size), without computing off + n.
constexpr bool InRange(std::uint64_t off, std::uint64_t n, std::uint64_t size) {
  return off <= size && n <= size - off;
}

struct ByteView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;

  constexpr bool Has(std::uint64_t off, std::uint64_t n) const { return InRange(off, n, size); }
  // Only for offsets already known to satisfy Has(off, 0).
  constexpr const unsigned char* At(std::uint64_t off) const {
    return data + static_cast<std::size_t>(off);
  }
  // The sub-range [off, off + n), or an empty view when it does not fit.
  constexpr ByteView Sub(std::uint64_t off, std::uint64_t n) const {
    if (!Has(off, n)) return {};
    return {At(off), static_cast<std::size_t>(n)};
  }
  constexpr const unsigned char* end() const { return data + size; }
  // Whether p (a pointer into the same buffer, or any pointer) lies inside.
  bool Contains(const unsigned char* p, std::uint64_t n) const {
    auto base = reinterpret_cast<std::uintptr_t>(data);
    auto q = reinterpret_cast<std::uintptr_t>(p);
    return q >= base && InRange(q - base, n, size);
  }
  // Offset of p inside this view; p must satisfy Contains(p, 0).
  std::uint64_t OffsetOf(const unsigned char* p) const {
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(data);
  }
};

inline std::uint32_t Be16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

}  // namespace kalvoren
