// The searches told of the decode's entropy-coded data find what the byte
// searches find, from every start, on streams built to trip them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "ByteBuilder.h"
#include "JpegBuilder.h"
#include "KnownScans.h"

namespace kalvoren::test {
namespace {

using namespace jpeg;

// Every position of `file` as a search start, to its end (the pair's second
// byte inside), against the byte searches.
void ExpectSameFinds(const Bytes& file) {
  const Document doc = Decode(file.data(), file.size());
  const KnownScans scans = KnownScans::Of(doc);
  const unsigned char* p = doc.Bytes().data;
  const std::size_t size = doc.Bytes().size;
  for (std::size_t from = 0; from + 1 < size; ++from) {
    const std::size_t count = size - 1 - from;
    ASSERT_EQ(scans.FindScanEnd(p + from, count), FindScanEnd(p + from, count)) << "from " << from;
    ASSERT_EQ(scans.FindSoi(p + from, count), FindFfPair(p + from, count, 0xD8)) << "from " << from;
    // A search that stops short of the end, inside data or not.
    const std::size_t half = count / 2;
    ASSERT_EQ(scans.FindScanEnd(p + from, half), FindScanEnd(p + from, half)) << "from " << from;
  }
}

Bytes Head() {
  return Soi() + Dht() + Sof0(16, 16) + Sos();
}

// The tests passed to the searches accept marker codes other than RSTn alone:
// what passing over the data rests on.
TEST(KnownScans, SearchedCodesAreMarkersOtherThanRestarts) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    const bool allowed = c == 0x01 || (c >= 0xC0 && c <= 0xFE && (c < 0xD0 || c > 0xD7));
    EXPECT_TRUE(!scan::SecondIsSoiOrEoi{}(c) || allowed) << b;
    EXPECT_TRUE(!scan::SecondIs{0xD8}(c) || allowed) << b;
  }
}

struct Stream {
  const char* name;
  Bytes file;
};

class KnownScansStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(KnownScansStreams, FindWhatTheByteSearchFinds) {
  const Bytes& file = GetParam().file;
  // The streams hold data the decode delimits, or the test shows nothing.
  const Document doc = Decode(file.data(), file.size());
  ASSERT_FALSE(KnownScans::Of(doc).Ranges().empty());
  ExpectSameFinds(file);
}

INSTANTIATE_TEST_SUITE_P(
    Built, KnownScansStreams,
    ::testing::Values(
        Stream{"StuffedAndRestarts", Head() + ScanData() + Bytes{0xFF, 0xD1, 0x01} + Eoi()},
        Stream{"RestartsOutOfOrder", Head() + Bytes{1, 0xFF, 0xD5, 2, 0xFF, 0xD2, 3} + Eoi()},
        // Bytes that are no marker (0xFF 0x02 to 0xBF) inside the data.
        Stream{"Damaged", Head() + Bytes{1, 0xFF, 0x02, 0xFF, 0xBF, 0xFF, 0x7F, 4} + Eoi()},
        Stream{"FillBeforeEoi", Head() + Bytes{1, 2, 0xFF, 0xFF, 0xFF} + Eoi()},
        Stream{"FillAfterStuffed", Head() + Bytes{1, 0xFF, 0x00, 0xFF, 0xFF} + Eoi()},
        // The scan header's last byte 0xFF and the data's first 0xD8: a pair
        // across the data's first byte.
        Stream{"PairAcrossTheStart", Soi() + Sof0(8, 8) +
                                         Segment(0xDA, Bytes{1, 1, 0, 0, 63, 0xFF}) +
                                         Bytes{0xD8, 0xFF, 0xD9, 5} + Eoi()},
        Stream{"PairAcrossTheEndOfData", Head() + Bytes{7, 0xFF, 0xD9}},
        Stream{"FfLastByte", Head() + Bytes{7, 8, 0xFF}},
        // Scans with tables between them, an EOI inside a table's bytes.
        Stream{"TablesBetweenScans",
               Head() + Bytes{1, 2, 3} + Segment(0xC4, Bytes{0xFF, 0xD9, 0xFF, 0xD8}) + Sos() +
                   Bytes{4, 0xFF, 0x00} + Sos() + Bytes{0xFF, 0xD8} + Eoi()},
        // A second image after EOI, and one inside a trailer.
        Stream{"ImagesAfterEoi", Head() + ScanData() + Eoi() + Bytes{0, 0xFF} + Head() +
                                     ScanData() + Eoi() + Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 1}},
        Stream{"DataRunsToTheEnd", Head() + ScanData() + ScanData()}),
    [](const auto& row) { return std::string(row.param.name); });

// Random streams heavy in 0xFF and marker codes, cut anywhere.
TEST(KnownScans, RandomStreams) {
  std::mt19937 random(7);
  const unsigned char kPicks[] = {0xFF, 0xFF, 0xFF, 0x00, 0xD0, 0xD3, 0xD7, 0xD8,
                                  0xD9, 0xC4, 0xDA, 0x01, 0x02, 0x55, 0xC0, 0xFE};
  for (int round = 0; round < 200; ++round) {
    Bytes file = Head();
    const int scans = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < scans; ++s) {
      const std::size_t n = random() % 300;
      for (std::size_t i = 0; i < n; ++i) file.u8(kPicks[random() % sizeof kPicks]);
      if (random() % 2) file.add(Sos());
    }
    if (random() % 2) file.add(Eoi());
    SCOPED_TRACE(round);
    ExpectSameFinds(file);
    if (HasFatalFailure()) return;
  }
}

// Bytes the ranges were not found in are searched byte by byte.
TEST(KnownScans, OtherBytesAreSearchedWhole) {
  const Bytes file = Head() + Bytes{1, 2, 3, 4} + Eoi();
  const Document doc = Decode(file.data(), file.size());
  const KnownScans scans = KnownScans::Of(doc);
  ASSERT_FALSE(scans.Ranges().empty());
  const Bytes other = Head() + Bytes{1, 0xFF, 0xD9, 4} + Eoi();
  const std::size_t start = Head().size();
  EXPECT_EQ(scans.FindScanEnd(other.data() + start, other.size() - 1 - start), 1u);
  // Ranges that no decode makes are not used.
  const KnownScans bad(file.data(), file.size(), {{4, 2}});
  EXPECT_TRUE(bad.Ranges().empty());
}

}  // namespace
}  // namespace kalvoren::test
