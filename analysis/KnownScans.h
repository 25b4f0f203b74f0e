// The searches of the marker walk, told where a decode has already delimited
// entropy-coded data, so that they pass over it instead of reading it again.
//
// Why passing over is exact: the decode ends a stretch of entropy-coded data
// that starts at s at the first 0xFF, looking from s, followed by a marker
// code (0x01, 0xC0 to 0xFE) that is not RSTn, moved back over the 0xFF fill
// bytes before it; at the end of the data when there is none. So no position
// from s to the stretch's last byte starts 0xFF + a marker code other than
// RSTn: before the ending marker every such pair was an RSTn, whose second
// byte is no 0xFF either, and the last byte is not 0xFF (the fill went back
// as far as it reached). At the end of the data the last byte's pair would
// need a byte past the data, which no search reads. This depends on the
// bytes from s alone, not on how the walk came to s, so it holds wherever a
// search starts or ends. A search for a pair whose second byte is a marker
// code other than RSTn (SOI, EOI) therefore finds nothing inside a stretch,
// and its bytes need not be read; a pair straddling a stretch's first byte
// (0xFF just before it) is found by the bytes searched before the stretch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ScanSearch.h"
#include "kalvoren/Document.h"

namespace kalvoren {

class KnownScans {
 public:
  struct Range {
    std::uint64_t begin = 0;  // file offsets; ascending, not overlapping
    std::uint64_t end = 0;
  };

  // `data`/`size`: the bytes the ranges were found in. A search is helped
  // only on those very bytes (the same pointer), so a walk over other bytes
  // searches them byte by byte.
  KnownScans(const unsigned char* data, std::uint64_t size, std::vector<Range> ranges)
      : data_(data), size_(size), ranges_(std::move(ranges)) {
    // Ranges not inside, not ascending or overlapping come from no decode:
    // none is used then.
    std::uint64_t last = 0;
    for (const Range& r : ranges_) {
      if (r.begin < last || r.end <= r.begin || r.end > size_) {
        ranges_.clear();
        break;
      }
      last = r.end;
    }
  }

  // The entropy-coded data that `doc` delimited, in its bytes.
  static KnownScans Of(const Document& doc) {
    std::vector<Range> ranges;
    for (const Node& n : doc.Nodes())
      if (n.kind == NodeKind::kEntropyData && n.length != 0) ranges.push_back({n.offset, n.End()});
    return {doc.Bytes().data, doc.Bytes().size, std::move(ranges)};
  }

  const std::vector<Range>& Ranges() const { return ranges_; }

  // scan::Find over [p, p + count) (p[count] readable), with the ranges'
  // bytes passed over. `second` must accept no byte but marker codes other
  // than RSTn (see above).
  template <class Second>
  std::size_t Find(const unsigned char* p, std::size_t count, Second second) const {
    if (ranges_.empty() || p < data_ || p > data_ + size_ ||
        static_cast<std::uint64_t>(p - data_) + count >= size_ + 1)
      return scan::Find(p, count, second);
    const std::uint64_t from = static_cast<std::uint64_t>(p - data_);
    const std::uint64_t limit = from + count;
    std::uint64_t at = from;
    auto r = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                              [](std::uint64_t v, const Range& x) { return v < x.end; });
    for (; r != ranges_.end() && r->begin < limit; ++r) {
      if (r->begin > at) {
        const auto n = static_cast<std::size_t>(r->begin - at);
        const std::size_t i = scan::Find(data_ + at, n, second);
        if (i < n) return static_cast<std::size_t>(at + i - from);
      }
      at = std::max(at, r->end);
      if (at >= limit) return count;
    }
    const auto n = static_cast<std::size_t>(limit - at);
    return static_cast<std::size_t>(at + scan::Find(data_ + at, n, second) - from);
  }

  std::size_t FindScanEnd(const unsigned char* p, std::size_t count) const {
    return Find(p, count, scan::SecondIsSoiOrEoi{});
  }
  std::size_t FindSoi(const unsigned char* p, std::size_t count) const {
    return Find(p, count, scan::SecondIs{0xD8});
  }

 private:
  const unsigned char* data_;
  std::uint64_t size_;
  std::vector<Range> ranges_;
};

}  // namespace kalvoren
