// Bounded views of untrusted bytes. Every read of a file's bytes checks its
// own bound: a view's reads answer "not there" for a range that does not lie
// inside it, with arithmetic that cannot wrap, so no reader forms a pointer
// from an unchecked offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvoren {

// True when [off, off + n) lies inside [0, size), without computing off + n.
constexpr bool InRange(std::uint64_t off, std::uint64_t n, std::uint64_t size) {
  return off <= size && n <= size - off;
}

// Byte orders as the analysis holds them: 1 for "II", -1 for "MM"; any other
// value is no order at all.
constexpr int kLittleEndian = 1;
constexpr int kBigEndian = -1;

// The thin byte-order readers under every checked read: p must hold two
// (four) bytes; without a byte order they read nothing and give 0.
constexpr std::uint32_t LoadU16(const unsigned char* p, int order) {
  if (order == kLittleEndian) return p[0] + 256u * p[1];
  if (order == kBigEndian) return 256u * p[0] + p[1];
  return 0;
}
constexpr std::uint32_t LoadU32(const unsigned char* p, int order) {
  if (order == kLittleEndian)
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  if (order == kBigEndian)
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  return 0;
}

// Lower-case hex of n bytes, two digits a byte, appended to `out`: maker
// notes of several KiB are shown this way, so where SSE2 is there 16 bytes
// are turned at once.
inline void AppendHex(std::string& out, const unsigned char* p, std::size_t n) {
  constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t at = out.size();
  out.resize(at + 2 * n);
  char* o = out.data() + at;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letters = _mm_set1_epi8('a' - '0' - 10);
  // A nibble 0 to 15 as its digit: '0' + d, and 'a' - 10 + d above 9.
  const auto digits = [&](__m128i d) {
    return _mm_add_epi8(_mm_add_epi8(d, zero), _mm_and_si128(_mm_cmpgt_epi8(d, nine), letters));
  };
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    const __m128i low = _mm_and_si128(v, nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16),
                     digits(_mm_unpackhi_epi8(high, low)));
  }
#endif
  for (; i < n; ++i) {
    o[2 * i] = kDigits[p[i] >> 4];
    o[2 * i + 1] = kDigits[p[i] & 0x0F];
  }
}

struct ByteView {
  const unsigned char* data = nullptr;
  std::size_t size = 0;

  constexpr bool Has(std::uint64_t off, std::uint64_t n) const { return InRange(off, n, size); }
  // The sub-range [off, off + n), or an empty view when it does not fit.
  constexpr ByteView Sub(std::uint64_t off, std::uint64_t n) const {
    if (!Has(off, n)) return {};
    return {data + off, static_cast<std::size_t>(n)};
  }
  // The bytes from off to the end, or an empty view when off lies beyond it.
  constexpr ByteView From(std::uint64_t off) const {
    return Has(off, 0) ? Sub(off, size - off) : ByteView{};
  }
  // The bytes before the first NUL among them.
  ByteView UpToNul() const {
    const void* nul = size == 0 ? nullptr : std::memchr(data, 0, size);
    if (nul == nullptr) return *this;
    return {data, static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data)};
  }

  constexpr std::optional<unsigned char> U8(std::uint64_t off) const {
    if (!Has(off, 1)) return std::nullopt;
    return data[off];
  }
  constexpr std::optional<std::uint32_t> U16(std::uint64_t off, int order) const {
    if (!Has(off, 2)) return std::nullopt;
    return LoadU16(data + off, order);
  }
  constexpr std::optional<std::uint32_t> U32(std::uint64_t off, int order) const {
    if (!Has(off, 4)) return std::nullopt;
    return LoadU32(data + off, order);
  }
  // Whether `text` stands at off, wholly inside the view.
  bool Matches(std::uint64_t off, std::string_view text) const {
    return Has(off, text.size()) && std::memcmp(data + off, text.data(), text.size()) == 0;
  }

  constexpr const unsigned char* begin() const { return data; }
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

// The bytes of a string, as a view.
inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Reads in sequence through a view, for records of fixed layout. After the
// first read that does not fit, every read gives 0 (or an empty view) and
// the offset stays, so a record is read whole and ok() tested once.
class ByteCursor {
 public:
  ByteCursor(ByteView view, int order, std::uint64_t offset = 0)
      : view_(view), order_(order), offset_(offset), ok_(view.Has(offset, 0)) {}

  std::uint32_t U8() { return Take(1) ? view_.data[offset_ - 1] : 0; }
  std::uint32_t U16() { return Take(2) ? LoadU16(view_.data + offset_ - 2, order_) : 0; }
  std::uint32_t U32() { return Take(4) ? LoadU32(view_.data + offset_ - 4, order_) : 0; }
  ByteView Bytes(std::uint64_t n) { return Take(n) ? view_.Sub(offset_ - n, n) : ByteView{}; }

  bool ok() const { return ok_; }
  std::uint64_t offset() const { return offset_; }

 private:
  bool Take(std::uint64_t n) {
    if (!ok_ || !view_.Has(offset_, n)) return ok_ = false;
    offset_ += n;
    return true;
  }

  ByteView view_;
  int order_;
  std::uint64_t offset_;
  bool ok_;
};

}  // namespace kalvoren
