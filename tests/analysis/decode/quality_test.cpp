// The quality estimate against libjpeg's own scaling, as cjpeg writes it,
// and on tables no quality setting makes.
#include "decode/Quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "JpegSegments.h"
#include "TempDir.h"

namespace kalvoren::test {
namespace {

using namespace kalvoren::decode;

bool HaveCjpeg() {
  return std::system("cjpeg -version >/dev/null 2>&1 </dev/null") == 0;
}

// A 32 x 32 colour picture in binary PPM.
std::string Picture(const TempDir& dir) {
  std::string ppm = "P6\n32 32\n255\n";
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ppm += {static_cast<char>(8 * x), static_cast<char>(8 * y), 'z'};
  return dir.WriteText("in.ppm", ppm);
}

// The tables of the file cjpeg writes with `options`.
std::vector<QuantTable> CjpegTables(const TempDir& dir, const std::string& in,
                                    const std::string& options) {
  const std::string out = dir.Path("out.jpg");
  const std::string command =
      "cjpeg " + options + " -outfile '" + out + "' '" + in + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string file = ReadFile(out);
  std::vector<QuantTable> tables;
  for (const FileSegment& s : SegmentsBeforeScan(file)) {
    if (s.marker != 0xDB) continue;
    bool complete = false;
    for (const QuantTable& t : ParseDqtPayload(s.payload, &complete)) tables.push_back(t);
    EXPECT_TRUE(complete);
  }
  return tables;
}

TEST(Quality, CjpegEveryQualityIsExact) {
  if (!HaveCjpeg()) GTEST_SKIP() << "cjpeg not found: libjpeg-turbo's scaling not compared";
  TempDir dir;
  const std::string in = Picture(dir);
  // Without -baseline, low qualities give 16-bit tables; with it, 8-bit
  // tables clamped at 255 (where Q 1 to 3 give the same chrominance table).
  for (const char* baseline : {"", "-baseline "}) {
    for (int q = 1; q <= 100; ++q) {
      SCOPED_TRACE(std::string(baseline) + "-quality " + std::to_string(q));
      const auto tables =
          CjpegTables(dir, in, baseline + std::string("-quality ") + std::to_string(q));
      ASSERT_EQ(tables.size(), 2u);
      const auto image = EstimateImage(tables);
      ASSERT_TRUE(image);
      EXPECT_TRUE(image->overall.exact());
      EXPECT_EQ(image->luminance->quality, q);
      EXPECT_EQ(image->luminance->quality_high, q);
      EXPECT_LE(image->overall.quality, q);
      EXPECT_GE(image->overall.quality_high, q);
      if (*baseline == '\0') {
        EXPECT_EQ(image->overall.quality_high, q);
      }
      EXPECT_EQ(image->overall.distance, 0);
    }
  }
}

TEST(Quality, CjpegSeparateQualitiesGiveBoth) {
  if (!HaveCjpeg()) GTEST_SKIP() << "cjpeg not found: libjpeg-turbo's scaling not compared";
  TempDir dir;
  const auto tables = CjpegTables(dir, Picture(dir), "-quality 90,70");
  const auto image = EstimateImage(tables);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->luminance->exact());
  EXPECT_EQ(image->luminance->quality, 90);
  EXPECT_TRUE(image->chrominance->exact());
  EXPECT_EQ(image->chrominance->quality, 70);
  EXPECT_FALSE(image->overall.exact());
  EXPECT_GT(image->overall.distance, 0);
  EXPECT_GT(image->overall.quality, 70);
  EXPECT_LT(image->overall.quality, 90);
}

struct Handmade {
  const char* name;
  QuantTable table;
  int low, high;  // where the nearest Q may lie
  double max_distance;
  int equal;  // equal elements, -1 to leave unchecked
};

void PrintTo(const Handmade& h, std::ostream* os) {
  *os << h.name;
}

QuantTable Luminance(QuantValues v, int precision = 0) {
  QuantTable t;
  t.values = v;
  t.precision = precision;
  return t;
}

QuantValues Times(QuantValues v, int k) {
  for (auto& e : v) e = static_cast<std::uint16_t>(e * k);
  return v;
}

QuantValues Touched(int q) {
  QuantValues v = ScaledTable(TableRole::kLuminance, q, false);
  v[0] += 1;
  v[9] += 2;
  v[63] -= 3;
  return v;
}

class HandmadeTables : public ::testing::TestWithParam<Handmade> {};

TEST_P(HandmadeTables, NearestScalingWithDistance) {
  const Handmade& h = GetParam();
  const QualityEstimate e = EstimateTable(h.table);
  EXPECT_FALSE(e.exact());
  EXPECT_EQ(Name(e.method), "nearest-scaling");
  EXPECT_GE(e.quality, h.low);
  EXPECT_LE(e.quality, h.high);
  EXPECT_EQ(e.quality_high, e.quality);
  EXPECT_GT(e.distance, 0);
  EXPECT_LE(e.distance, h.max_distance);
  if (h.equal >= 0) {
    EXPECT_EQ(e.equal_elements, h.equal);
  }
}

// Three times the standard table (16-bit) lies between Q 16 (scale 312) and 17 (294);
// a flat table is far from every scaling.
INSTANTIATE_TEST_SUITE_P(
    Tables, HandmadeTables,
    ::testing::Values(Handmade{"ThreeElementsOff", Luminance(Touched(75)), 75, 75, 0.05, 61},
                      Handmade{"ThreeTimesStandard",
                               Luminance(Times(StandardTable(TableRole::kLuminance), 3), 1), 16, 17,
                               0.05, -1},
                      Handmade{"Flat", Luminance(QuantValues{[] {
                                 QuantValues v{};
                                 v.fill(4);
                                 return v;
                               }()}),
                               1, 100, 10, -1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Quality, AllOnesIsQualityHundredForEitherRole) {
  EXPECT_EQ(ScaledTable(TableRole::kLuminance, 0, false),
            ScaledTable(TableRole::kLuminance, 1, false));
  EXPECT_EQ(ScaledTable(TableRole::kLuminance, 101, false)[0], 1);
  QuantTable t;
  t.values.fill(1);
  for (TableRole role : {TableRole::kLuminance, TableRole::kChrominance}) {
    t.role = role;
    const QualityEstimate e = EstimateTable(t);
    EXPECT_TRUE(e.exact());
    EXPECT_EQ(e.quality, 100);
  }
}

// A later table of the same id replaces the earlier one.
TEST(Quality, LastTableOfAnIdCounts) {
  QuantTable first, second;
  first.values = ScaledTable(TableRole::kLuminance, 50, false);
  second.values = ScaledTable(TableRole::kLuminance, 80, false);
  const auto image = EstimateImage({first, second});
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->overall.exact());
  EXPECT_EQ(image->overall.quality, 80);
  EXPECT_FALSE(image->chrominance);
  EXPECT_FALSE(EstimateImage({}));
}

// The frame's first component names the luminance table, whatever its id.
TEST(Quality, RolesFromTheFrame) {
  std::vector<QuantTable> tables(3);
  for (int id = 0; id < 3; ++id) {
    tables[static_cast<std::size_t>(id)].id = id;
    tables[static_cast<std::size_t>(id)].role = TableRole::kChrominance;
  }
  AssignRoles(tables, {1, 0, 0});
  EXPECT_EQ(tables[1].role, TableRole::kLuminance);
  EXPECT_EQ(tables[0].role, TableRole::kChrominance);
  EXPECT_EQ(tables[2].role, TableRole::kChrominance);  // unused: left alone
}

// The search skips settings it can rule out; it must still land where the
// least cost of all 100 lies. Random tables near a scaling and far from
// any, both roles and precisions, alone and in pairs, against a plain
// weighing of every setting.
double LeastSquaresCost(const std::vector<QuantTable>& tables, int q) {
  double cost = 0;
  for (const QuantTable& t : tables) {
    const QuantValues s = ScaledTable(t.role, q, t.precision != 0);
    for (std::size_t i = 0; i < 64; ++i) {
      const double d = std::log(std::max<double>(t.values[i], 1) / s[i]);
      cost += d * d;
    }
  }
  return cost;
}

TEST(Quality, NearestScalingHasTheLeastCostOfAll) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<QuantTable> tables(static_cast<std::size_t>(1 + round % 2));
    for (std::size_t n = 0; n < tables.size(); ++n) {
      QuantTable& t = tables[n];
      t.id = static_cast<int>(n);
      t.role = n == 0 ? TableRole::kLuminance : TableRole::kChrominance;
      t.precision = round % 5 == 0 ? 1 : 0;
      const int near = std::uniform_int_distribution<int>(1, 100)(random);
      const QuantValues base = ScaledTable(t.role, near, t.precision != 0);
      const int top = t.precision != 0 ? 2000 : 255;
      for (std::size_t i = 0; i < 64; ++i) {
        // Every third round any values at all, else the scaling moved a little.
        const int v = round % 3 == 0 ? std::uniform_int_distribution<int>(0, top)(random)
                                     : base[i] + std::uniform_int_distribution<int>(-3, 3)(random);
        t.values[i] = static_cast<std::uint16_t>(std::clamp(v, 0, top));
      }
    }
    const auto image = EstimateImage(tables);
    ASSERT_TRUE(image);
    if (image->overall.exact()) continue;
    double least = LeastSquaresCost(tables, 1);
    for (int q = 2; q <= 100; ++q) least = std::min(least, LeastSquaresCost(tables, q));
    EXPECT_LE(LeastSquaresCost(tables, image->overall.quality), least * (1 + 1e-9));
  }
}

void ExpectSame(const QualityEstimate& a, const QualityEstimate& b) {
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.quality, b.quality);
  EXPECT_EQ(a.quality_high, b.quality_high);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.distance), std::bit_cast<std::uint64_t>(b.distance));
  EXPECT_EQ(a.equal_elements, b.equal_elements);
}

void ExpectSame(const std::optional<QualityEstimate>& a, const std::optional<QualityEstimate>& b) {
  ASSERT_EQ(a.has_value(), b.has_value());
  if (a) ExpectSame(*a, *b);
}

// Results kept from earlier inputs are those the estimate gives afresh. The
// inputs differ from a camera-like pair in one field each, so that a lookup
// blind to any field returns the wrong result; there are more than are
// kept, so that inputs are met again both kept and dropped.
TEST(Quality, KeptResultsEqualFreshOnes) {
  std::vector<QuantTable> pair(2);
  pair[0].values = Touched(92);
  pair[1].id = 1;
  pair[1].role = TableRole::kChrominance;
  pair[1].values = ScaledTable(TableRole::kChrominance, 10, false);  // clamped at 255
  pair[1].values[1] += 1;
  std::vector<std::vector<QuantTable>> inputs{pair, {pair[0]}, {pair[1], pair[0]}};
  for (int change = 0; change < 6; ++change) {
    std::vector<QuantTable> v = pair;
    QuantTable& t = v[1];
    switch (change) {
      case 0:
        t.id = 0;
        break;
      case 1:
        t.precision = 1;
        break;
      case 2:
        t.role = TableRole::kLuminance;
        break;
      case 3:
        t.values[63] -= 1;
        break;
      case 4:
        t.values[0] -= 1;
        break;
      case 5:  // the same id again: the last one counts
        v.push_back(pair[1]);
        break;
    }
    inputs.push_back(v);
  }
  inputs.push_back({});
  const std::size_t order[] = {0, 0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 0, 5, 1, 2, 3, 9, 9, 0, 4};
  for (const std::size_t n : order) {
    SCOPED_TRACE("input " + std::to_string(n));
    const std::vector<QuantTable>& tables = inputs[n];
    const TablesQuality q = EstimateTables(tables);
    ASSERT_EQ(q.tables.size(), tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i)
      ExpectSame(q.tables[i], EstimateTable(tables[i]));
    const auto fresh = EstimateImage(tables);
    ASSERT_EQ(q.image.has_value(), fresh.has_value());
    if (!fresh) continue;
    ExpectSame(q.image->overall, fresh->overall);
    ExpectSame(q.image->luminance, fresh->luminance);
    ExpectSame(q.image->chrominance, fresh->chrominance);
  }
}

// Zig-zag order in the segment, natural order out; both precisions; a
// table cut by the end or of precision 2 ends the reading.
TEST(Quality, DqtPayloadInNaturalOrder) {
  Bytes p;
  p.u8(0x00);
  for (int k = 0; k < 64; ++k) p.u8(k);
  p.u8(0x11);
  for (int k = 0; k < 64; ++k) p.be16(static_cast<std::uint32_t>(1000 + k));
  bool complete = false;
  const auto tables = ParseDqtPayload({p.data(), p.size()}, &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].id, 0);
  EXPECT_EQ(tables[0].precision, 0);
  EXPECT_EQ(tables[0].role, TableRole::kLuminance);
  // Row 0: 0 1 5 6 ...; row 1 starts with zig-zag element 2; the last is 63.
  EXPECT_EQ(tables[0].values[1], 1);
  EXPECT_EQ(tables[0].values[2], 5);
  EXPECT_EQ(tables[0].values[8], 2);
  EXPECT_EQ(tables[0].values[63], 63);
  EXPECT_EQ(tables[1].id, 1);
  EXPECT_EQ(tables[1].precision, 1);
  EXPECT_EQ(tables[1].role, TableRole::kChrominance);
  EXPECT_EQ(tables[1].values[8], 1002);

  for (const Bytes& bad : {Bytes{0x00}.fill(63, 1), Bytes{0x20}.fill(128, 1),
                           Bytes{0x01}.fill(64, 1).u8(0x10).fill(127, 1)}) {
    const auto some = ParseDqtPayload({bad.data(), bad.size()}, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(some.size(), bad[0] == 0x01 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kalvoren::test
