// What the heap walker and the record interpreter share about one entry of a
// heap's offset table.
#pragma once

#include <cstdint>
#include <string_view>

#include "AnalysisContext.h"

namespace kalvoren::ciff {

struct Entry {
  std::uint16_t type = 0;
  std::uint32_t length = 0;  // entry bytes 2-5
  std::uint32_t offset = 0;  // entry bytes 6-9, counted from the heap's first byte
  std::uint32_t word = 0;    // the 16-bit number at entry bytes 2-3
};

// Appends prefix, the heap-stored text of `e` up to its first NUL (cut to the
// line buffer), and CR LF. A value that does not lie inside `heap` writes
// nothing at all.
void AppendText(CAnalysisContext& ctx, std::string_view prefix, const Entry& e, ByteView heap);

// Reports a camera or shooting record. Returns false for a type that is not
// one of them, so that the walker applies its generic rule.
bool InterpretRecord(CAnalysisContext& ctx, const Entry& e, ByteView heap);

}  // namespace kalvoren::ciff
