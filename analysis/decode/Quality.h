// What "quality" a JPEG's quantization tables correspond to.
//
// Our number is a libjpeg quality setting Q (1 to 100): the standard example
// tables of the JPEG standard (Annex K: one for luminance, one for
// chrominance) scaled by Q the way libjpeg scales them, scale = 5000 / Q for
// Q below 50 and 200 - 2 Q from 50, each element (v * scale + 50) / 100 in
// integers, then clamped to 1..255 for an 8-bit table and 1..32767 for a
// 16-bit one.
//
// - "exact": the table is, element for element, the standard table scaled
//   at Q. Where several Q give the same table (the clamp makes all 8-bit
//   chrominance tables of Q 1 to 3 equal) the range is given.
// - "nearest-scaling": any other table. Q is the scaling whose table lies
//   nearest in the sense of least squares of log(element ratio): tables
//   differ from one another by a factor, so a table twice as coarse
//   everywhere is equally far from its neighbours wherever Q lies. The
//   distance is the mean relative difference, mean(|t - s| / s) over the 64
//   elements (0.05: 5 % off on average), with the count of equal elements.
//
// Other tools estimate with other methods (sums of elements, interpolations,
// the luminance table alone) and so give other numbers for camera tables;
// for tables made by libjpeg at one setting every method agrees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "ZigZag.h"

namespace kalvoren::decode {

// The 64 elements in the natural (row by row) order of the 8 x 8 block.
using QuantValues = std::array<std::uint16_t, 64>;

enum class TableRole { kLuminance, kChrominance };

struct QuantTable {
  int id = 0;         // Tq, 0 to 3
  int precision = 0;  // Pq: 0 for 8-bit elements, 1 for 16-bit
  QuantValues values{};
  // Which standard table it is compared with. libjpeg puts the luminance
  // table at id 0 and the chrominance table at id 1; the frame header's
  // first component says better where one is known.
  TableRole role = TableRole::kLuminance;
};

// The zig-zag order of a DQT segment, as the report's reader uses it.
using kalvoren::kNaturalToZigzag;

// Roles as the frame header gives them: the table of the first component
// (Y) is compared with the luminance table, those only other components use
// with the chrominance table. Tables no component uses keep their role.
void AssignRoles(std::vector<QuantTable>& tables, const std::vector<int>& component_tables);

// The standard example table of the role, natural order.
const QuantValues& StandardTable(TableRole role);

// The standard table of `role` scaled at quality q (taken into 1 to 100)
// and clamped to 1..255 (8-bit) or 1..32767 (16-bit).
QuantValues ScaledTable(TableRole role, int q, bool sixteen_bit);

enum class QualityMethod { kExact, kNearestScaling };
std::string_view Name(QualityMethod m);

struct QualityEstimate {
  QualityMethod method = QualityMethod::kNearestScaling;
  int quality = 0;         // Q, or the lowest of an exact range
  int quality_high = 0;    // the highest Q of an exact range (== quality otherwise)
  double distance = 0;     // mean(|t - s| / s) to the scaling at `quality`; 0 when exact
  int equal_elements = 0;  // of the 64 of each table, how many equal that scaling's

  bool exact() const { return method == QualityMethod::kExact; }
};

QualityEstimate EstimateTable(const QuantTable& table);

struct ImageQuality {
  // The whole image: exact when every table is exactly one scaling at a Q
  // common to all of them; else the Q nearest over all tables together.
  QualityEstimate overall;
  // By role: the luminance tables together, the chrominance tables together
  // (absent where the image has none of that role). `-quality 90,70` gives
  // luminance exact 90, chrominance exact 70, overall an estimate.
  std::optional<QualityEstimate> luminance;
  std::optional<QualityEstimate> chrominance;
};

// No value for an empty list. Of tables with the same id only the last
// counts, as a later DQT replaces a table: at most 16 are weighed.
std::optional<ImageQuality> EstimateImage(const std::vector<QuantTable>& tables);

// Each table's estimate (in the order given) and the image's, each table
// weighed once against every Q. The results of a thread's last few inputs
// are kept: the same tables again give the same result without the search.
struct TablesQuality {
  std::vector<QualityEstimate> tables;
  std::optional<ImageQuality> image;
};
TablesQuality EstimateTables(const std::vector<QuantTable>& tables);

// The tables of one DQT segment's payload (after the length field), the
// elements turned from zig-zag into natural order, roles by id. Stops at the
// first table that is cut short or has a precision above 1; `complete`
// tells whether the payload was read to its end.
std::vector<QuantTable> ParseDqtPayload(ByteView payload, bool* complete = nullptr);

}  // namespace kalvoren::decode
