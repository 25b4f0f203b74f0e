// Quantization tables, printed in the natural order of the 8 x 8 block.
#include <array>

#include "AnalysisContext.h"
#include "ZigZag.h"

namespace {

// What "%5d" writes for a table element (0 to 65535, never wider than
// five), into the five blanks at p. A segment packed with tables makes tens
// of thousands of these, and printf made them cost more than 10 ms per
// 100 KB of such a segment.
void PutWidth5(char* p, int v) {
  int i = 4;
  do {
    p[i--] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && i >= 0);
}

}  // namespace

void CAnalysisContext::ParseDQT() {
  kalvoren::ByteView seg;
  if (!EnterSegment(seg)) return;

  std::size_t q = 2;
  std::uint32_t n = static_cast<std::uint32_t>(seg.size);  // still counts the length bytes
  std::array<int, 64> elements{};
  while (n > 64) {
    kalvoren::ByteCursor table(seg, kalvoren::kBigEndian, q);
    const std::uint32_t pq_tq = table.U8();
    if (!table.ok()) return;
    const auto pq = static_cast<int>(pq_tq >> 4);
    const auto tq = static_cast<int>(pq_tq & 0x0F);
    if (pq > 1) {
      AppendError(kalvoren::map::ErrorId::kBadQuantizationPrecision, seg.Sub(q, 1).data);
      return;
    }
    for (int& element : elements) element = static_cast<int>(pq == 0 ? table.U8() : table.U16());
    // A table cut by the end of its segment is not printed, and nothing
    // after it can be read.
    if (!table.ok()) return;
    const std::size_t size = pq == 0 ? 65 : 129;
    q += size;
    n = n > size ? n - static_cast<std::uint32_t>(size) : 0;

    if (JpegDetail()) {
      AppendFormat(KTEXT("JPEG >>> 量子化テーブル ID = %d\r\n"), tq);
      for (std::size_t r = 0; r < 8; ++r) {
        char row[] = "JPEG >>>                                           \r\n";
        for (std::size_t c = 0; c < 8; ++c)
          PutWidth5(row + 11 + 5 * c,
                    elements[static_cast<std::size_t>(kalvoren::kNaturalToZigzag[8 * r + c])]);
        Append({row, sizeof row - 1});
      }
    }
  }
}
