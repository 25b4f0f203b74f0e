// The marker segments of a JPEG file up to its first scan, for the tests
// that read files written by other programs.
#pragma once

#include <string>
#include <vector>

#include "Bytes.h"

namespace kalvoren::test {

struct FileSegment {
  int marker = 0;
  ByteView payload;  // after the length field
};

inline std::vector<FileSegment> SegmentsBeforeScan(const std::string& file) {
  std::vector<FileSegment> out;
  const ByteView b = AsBytes(file);
  if (!b.Matches(0, "\xFF\xD8")) return out;
  std::uint64_t at = 2;
  while (b.U8(at) == 0xFF) {
    const auto marker = b.U8(at + 1);
    const auto length = b.U16(at + 2, kBigEndian);
    if (!marker || !length || *length < 2 || !b.Has(at + 4, *length - 2)) break;
    out.push_back({*marker, b.Sub(at + 4, *length - 2)});
    if (*marker == 0xDA) break;
    at += 2 + *length;
  }
  return out;
}

}  // namespace kalvoren::test
