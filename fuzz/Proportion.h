// Steers the search towards inputs whose outputs are large beside them:
// each output's bytes per input byte, in steps of half a power of two, is a
// feature of the fuzzer's (its extra counters, cleared before every run), so
// that an input making more of an output a byte than any before it is kept
// and mutated further. A growth faster than the input's own is climbed to
// rather than waited for. Include from one source file of a target.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kalvoren::fuzz {

enum class Output : unsigned {
  kReport,
  kMapJson,
  kMapListing,
  kDocumentJson,
  kDocumentListing,
  kHeap,
  kCount
};

namespace proportion {
constexpr unsigned kSteps = 64;
__attribute__((used, section("__libfuzzer_extra_counters"))) static std::uint8_t
    counters[static_cast<unsigned>(Output::kCount) * kSteps];
}  // namespace proportion

inline void NoteProportion(Output what, std::size_t bytes, std::size_t size) {
  // Sixteenths of a byte a byte, so that small outputs count too.
  const std::uint64_t q = (std::uint64_t{bytes} << 4) / (std::uint64_t{size} + 1);
  const unsigned width = static_cast<unsigned>(std::bit_width(q));
  const unsigned half = width >= 2 && (q >> (width - 2) & 1) != 0 ? 1 : 0;
  unsigned step = 2 * width + half;
  if (step >= proportion::kSteps) step = proportion::kSteps - 1;
  proportion::counters[static_cast<unsigned>(what) * proportion::kSteps + step] = 1;
}

}  // namespace kalvoren::fuzz
