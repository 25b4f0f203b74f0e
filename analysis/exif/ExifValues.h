// Values that an IFD entry reaches through its fetched value. Each helper
// answers "not there" for a value that does not lie wholly inside the
// segment, so no caller forms a pointer from an unchecked offset.
#pragma once

#include <cstdint>

#include "AnalysisContext.h"

namespace kalvoren::exif {

// TIFF field types that the reader and the tag table know.
enum FieldType : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSLong = 9,
  kSRational = 10,
};

// Texts longer than this are never copied: with their NUL they must fit
// the line buffer.
constexpr std::int32_t kMaxTextCount = 255;

// The count bytes of a text: in the value field for counts 1 to 4, else at
// TIFF base + value. Empty when the count is outside 1 to 255 or the bytes
// do not lie inside the segment.
inline ByteView TextBytes(ByteView tiff, std::int32_t count, std::uint32_t value,
                          ByteView value_field) {
  if (count < 1 || count > kMaxTextCount) return {};
  if (count <= 4) return value_field.Sub(0, static_cast<std::uint64_t>(count));
  return tiff.Sub(value, static_cast<std::uint64_t>(count));
}

struct Rational {
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;
  // Computed in double: a zero denominator gives an infinity or a NaN.
  double Quotient() const {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
};

// The numerator and denominator at TIFF base + value, both signed; false
// when the eight bytes do not lie inside the segment.
inline bool ReadRational(const CAnalysisContext& ctx, ByteView tiff, std::uint32_t value,
                         Rational& out) {
  ByteCursor c(tiff, ctx.m_nByteOrder, value);
  out.numerator = static_cast<std::int32_t>(c.U32());
  out.denominator = static_cast<std::int32_t>(c.U32());
  return c.ok();
}

}  // namespace kalvoren::exif
