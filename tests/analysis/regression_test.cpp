// Inputs that once crashed the analysis, read past its data, hung it or cost
// work out of proportion to their size, each cut down to what shows the
// fault. Every row runs at all 27 level settings under the invariants that
// the fuzz targets check; a row that pins the report chosen for its broken
// structure gives that report at detail level too.
#include <optional>

#include "Analyze.h"
#include "App12Builder.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"
#include "KnownScans.h"

namespace kalvoren::test {
namespace {

using namespace jpeg;

struct Case {
  const char* name;
  Bytes file;
  std::optional<std::string> detail;  // report body at detail level, when pinned
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class RegressionTest : public ::testing::TestWithParam<Case> {};

TEST_P(RegressionTest, InvariantsAtEveryLevel) {
  const Case& c = GetParam();
  const std::string first = ToCp932("解析ＪＰＥＧファイル名 = t.jpg\r\n");
  for (int jpeg_level = 0; jpeg_level < 3; ++jpeg_level)
    for (int exif_level = 0; exif_level < 3; ++exif_level)
      for (int maker_level = 0; maker_level < 3; ++maker_level) {
        SCOPED_TRACE(testing::Message() << "levels " << jpeg_level << exif_level << maker_level);
        CAnalysisContext ctx;
        Load(ctx, c.file, {jpeg_level, exif_level, maker_level});
        ctx.AnalyzeFile();
        const std::string& r = ctx.Report();
        EXPECT_EQ(r.substr(0, first.size()), first);
        EXPECT_EQ(r.substr(r.size() - 2), "\r\n");
        // The line ends the report records are its own CR LF, in order, the
        // last one included; no row copies a CR or LF from its file.
        const std::vector<std::size_t>& ends = ctx.LineEnds();
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), r.size() - 2);
        std::size_t crlf = 0;
        for (auto at = r.find("\r\n"); at != r.npos; at = r.find("\r\n", at + 2)) ++crlf;
        EXPECT_EQ(ends.size(), crlf);
        for (std::size_t i = 0; i < ends.size(); ++i) {
          EXPECT_EQ(r.compare(ends[i], 2, "\r\n"), 0);
          if (i > 0) {
            EXPECT_LT(ends[i - 1], ends[i]);
          }
        }
        // Output, like work, stays within a fixed multiple of the input.
        EXPECT_LE(r.size(), 64 * 1024 + 512 * c.file.size());
        const ByteView file = ctx.FileBytes();
        EXPECT_TRUE(ctx.m_pThumbData == nullptr || file.Contains(ctx.m_pThumbData, 0));
        const ByteView thumb = ctx.ThumbnailBytes();
        EXPECT_TRUE(thumb.size == 0 || file.Contains(thumb.data, thumb.size));
        // The walk told the decode's entropy-coded data, as the report
        // rendered from a document runs, writes the same bytes.
        const Document doc = Decode(file.data, file.size);
        const KnownScans scans = KnownScans::Of(doc);
        CAnalysisContext told;
        Load(told, c.file, {jpeg_level, exif_level, maker_level});
        told.MapRecorder().SetNodeLimit(0);
        told.SetKnownScans(&scans);
        told.SetFileView(doc.Bytes().data, static_cast<std::uint32_t>(doc.Bytes().size));
        told.AnalyzeFile();
        EXPECT_EQ(told.Report(), r);
      }
}

TEST_P(RegressionTest, DetailReport) {
  const Case& c = GetParam();
  if (!c.detail) return;
  EXPECT_TRUE(SameReport(ReportBody(c.file, kDetail), *c.detail));
}

// 16-bit table elements of every width "%5d" can meet, in the first row of
// the natural order (zig-zag positions 0, 1, 5, 6, 14, 15, 27, 28).
Bytes WideDqt() {
  std::array<std::uint32_t, 64> zigzag{};
  zigzag.fill(7);
  const std::pair<int, std::uint32_t> first_row[] = {
      {0, 0}, {1, 9}, {5, 10}, {6, 99}, {14, 100}, {15, 9999}, {27, 10000}, {28, 65535}};
  for (auto [at, v] : first_row) zigzag[static_cast<std::size_t>(at)] = v;
  Bytes p;
  p.u8(0x12);
  for (std::uint32_t v : zigzag) p.be16(v);
  return Segment(0xDB, p);
}

// One APP12 record of 25 "ColorModel=" keys (275 bytes): each key moves the
// scan 11 bytes on, to a record of its own that is echoed. Every echo once
// searched for the record's end, however far; it needs no more than what
// the line buffer holds.
const std::string kKeysInOneRecord = [] {
  std::string r;
  for (int i = 0; i < 25; ++i) r += "ColorModel=";
  return r;
}();

Bytes App12KeysInOneRecord() {
  app12::Text t = app12::Text::Olympus();
  t.PictureInfo().Record(kKeysInOneRecord);
  return Soi() + t.Segment() + Eoi();
}

std::string App12KeysInOneRecordReport() {
  std::string r = Lines({"JPEG >>> SOI:", "JPEG >>> APP12:"});
  for (std::size_t at = 0; at < kKeysInOneRecord.size(); at += 11)
    r += Lines({"Maker >>> " + kKeysInOneRecord.substr(at, 259)});
  return r + Lines({"JPEG >>> EOI:", "ERROR >>> 画像のないデータです"});
}

// 5000 IFDs of 1667 entries, 4 bytes apart, whose tables overlap: every
// table runs from the counts at the front over the links at the back, and
// each link leads to the next IFD. Read whole, that is 8.3 million entries
// for 40 KB (330 MB of report at detail level); an entry budget keeps it to
// a quarter of the segment's size.
Bytes OverlappingIfdChain() {
  constexpr std::uint32_t kIfds = 5000, kCount = 1667, kFirst = 8;
  constexpr std::uint32_t kLinks = kFirst + 2 + 12 * kCount;  // link of the first IFD
  Bytes tiff = Bytes{}.str("II").le16(42).le32(kFirst);
  for (std::uint32_t i = 0; i < kIfds; ++i) tiff.le16(kCount).le16(0);
  while (tiff.size() < kLinks) tiff.u8(0);
  for (std::uint32_t i = 1; i <= kIfds; ++i) tiff.le32(i < kIfds ? kFirst + 4 * i : 0);
  return jpeg::Image(exif::ExifApp1(tiff));
}

const char kSevens[] = "JPEG >>>       7    7    7    7    7    7    7    7";

INSTANTIATE_TEST_SUITE_P(
    Found, RegressionTest,
    ::testing::Values(
        // A segment packed with tables printed each element through printf:
        // 16 ms per 100 KB. The rows are now formatted by hand, to the same
        // bytes.
        Case{"DqtElementWidths", Soi() + WideDqt() + Eoi(),
             Lines({"JPEG >>> SOI:", "JPEG >>> DQT:", "JPEG >>> 量子化テーブル ID = 2",
                    "JPEG >>>       0    9   10   99  100 99991000065535", kSevens, kSevens,
                    kSevens, kSevens, kSevens, kSevens, kSevens,
                    "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        // 110 ms for 64 KB of such keys at maker detail level: the work grew
        // with the square of the record's length.
        Case{"App12EchoOfLongRecord", App12KeysInOneRecord(), App12KeysInOneRecordReport()},
        Case{"ExifOverlappingIfdChain", OverlappingIfdChain(), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kalvoren::test
