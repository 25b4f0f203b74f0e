// The driver's image search and the marker scanner's table.
#include "Analyze.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using namespace jpeg;

using Case = ReportCase;

// Each row instantiated below carries a name, the input bytes, an output level and the exact
// report expected. The test body hands the current row to CheckReport, so a new case needs a new
// row and no new code.
class DriverTest : public ReportCaseTest {};
TEST_P(DriverTest, Report) {
  CheckReport();
}

const char kNoJpeg[] = "ERROR >>> ＪＰＥＧデータが見つかりません";
const char kNoFrame[] = "ERROR >>> フレームが見つかりません";
// A code with no row in the marker table, such as 01, C8 or F0 after SOI, gives this line followed
// by kNoFrame, and does so at the hidden level too.
const char kUnrecognised[] = "ERROR >>> 解釈できないマーカーが現れました";
// Expected for SOF2, SOF3 and SOF7, without kNoFrame after it. SOF9 and SOF15 give kNoFrame
// instead. The search goes on afterwards: an image following the refused frame is still reported.
const char kUnsupported[] = "ERROR >>> 未サポートのＪＰＥＧフォーマットです";
// Expected when EOI arrives before a frame, even if skipped segments such as DHT or APP2 stood
// between SOI and EOI.
const char kNoImage[] = "ERROR >>> 画像のないデータです";

// Each kind of marker-table row met right after SOI, at detail level.
INSTANTIATE_TEST_SUITE_P(
    Search, DriverTest,
    ::testing::Values(
        Case{"NoFfByte", Bytes{1, 2, 3, 4, 5}, kDetail, Lines({kNoJpeg})},
        Case{"SoiAsLastTwoBytes", Bytes{0, 0, 0xFF, 0xD8}, kDetail, Lines({kNoJpeg})},
        Case{"EmptyImage", Soi() + Eoi(), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> EOI:", kNoImage})},
        Case{"EmptyImageHidden", Soi() + Eoi(), kHidden, Lines({kNoImage})},
        Case{"Unrecognised01", Soi() + Marker(0x01) + Bytes{0}, kDetail,
             Lines({"JPEG >>> SOI:", kUnrecognised, kNoFrame})},
        Case{"UnrecognisedHidden", Soi() + Marker(0xC8) + Bytes{0}, kHidden,
             Lines({kUnrecognised, kNoFrame})},
        Case{"UnrecognisedF0", Soi() + Marker(0xF0) + Bytes{0}, kSummary,
             Lines({kUnrecognised, kNoFrame})},
        Case{"LastByteTakenAsCode", Soi() + Bytes{0x00, 0xFF}, kSummary,
             Lines({kUnrecognised, kNoFrame})},
        Case{"Progressive", Soi() + Sof(0xC2, 8, 8) + Eoi(), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF2:", kUnsupported})},
        Case{"ProgressiveHidden", Soi() + Sof(0xC2, 8, 8) + Eoi(), kHidden, Lines({kUnsupported})},
        Case{"Lossless", Soi() + Sof(0xC3, 8, 8), kSummary, Lines({kUnsupported})},
        Case{"Hierarchical7", Soi() + Sof(0xC7, 8, 8), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF7:", kUnsupported})},
        Case{"Arithmetic", Soi() + Sof(0xC9, 8, 8), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF9:", kNoFrame})},
        Case{"Arithmetic15", Soi() + Sof(0xCF, 8, 8), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF15:", kNoFrame})},
        Case{"RestartFirst", Soi() + Marker(0xD3) + Bytes{0}, kDetail,
             Lines({"JPEG >>> SOI:", kNoFrame})},
        Case{"SecondSoi", Soi() + Soi() + Eoi(), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOI:", kNoFrame})},
        Case{"SosFirst", Soi() + Sos(), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOS:", kNoFrame})},
        Case{"SkippedSegments",
             Soi() + Dht() + Segment(0xDD, Bytes{0, 4}) + Segment(0xDC, Bytes{0, 1}) +
                 Segment(0xE3, Bytes{1}) + Segment(0xEB, Bytes{}) + Segment(0xED, Bytes{}) +
                 Segment(0xEE, Bytes{}) + Segment(0xEF, Bytes{}) + Segment(0xE2, Bytes{7}) + Eoi(),
             kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> DHT:", "JPEG >>> DRI:", "JPEG >>> DNL:",
                    "JPEG >>> APP3:", "JPEG >>> APP11:", "JPEG >>> APP13:", "JPEG >>> APP14:",
                    "JPEG >>> APP15:", "JPEG >>> APP2:", "JPEG >>> EOI:", kNoImage})},
        Case{"FillBytesAndStuffedZero",
             Soi() + Bytes{0xFF, 0xFF, 0xFF} + Dht() + Bytes{0xFF, 0x00} + Eoi(), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> DHT:", "JPEG >>> EOI:", kNoImage})},
        Case{"SkippedSegmentTooLong", Soi() + SegmentWithLength(0xDD, 0xFFFF, Bytes{0, 0}), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> DRI:", kNoFrame})},
        Case{"App2TooLongGoesOn", Soi() + SegmentWithLength(0xE2, 0xFFFF, Bytes{0, 0}), kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP2:", kNoFrame})},
        Case{"DataEndsInsideMarker", Soi() + Bytes{0xFF}, kSummary, Lines({kNoFrame})},
        Case{"LengthFieldCut", Soi() + Bytes{0xFF, 0xDD, 0x00}, kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> DRI:", kNoFrame})},
        Case{"TwoImages", Image() + Image(), kSummary,
             Lines({"JPEG >>> 画像サイズ = 640 x 480", "JPEG >>> 画像サイズ = 640 x 480"})},
        Case{"GarbageBeforeSoi", Bytes{0x00, 0xFF, 0x12, 0xFF} + Soi() + Eoi(), kSummary,
             Lines({kNoImage})},
        Case{"SoiAfterUnsupportedFrame", Soi() + Sof(0xC2, 8, 8) + Image(), kSummary,
             Lines({kUnsupported, "JPEG >>> 画像サイズ = 640 x 480"})}),
    RowName);

TEST(Driver, BaselineAtEachLevel) {
  const Bytes file = Image(Com("hello") + Dht(), 640, 480);
  // At detail level the marker lines follow the byte order of the file, with the values of a
  // segment right after its marker line.
  EXPECT_TRUE(
      SameReport(ReportBody(file, kDetail),
                 Lines({"JPEG >>> SOI:", "JPEG >>> COM:", "JPEG >>> コメント = hello",
                        "JPEG >>> DHT:", "JPEG >>> SOF0:", "JPEG >>> データ精度 =  8",
                        "JPEG >>> 画像サイズ = 640 x 480", "JPEG >>> コンポーネント数 =  3",
                        "JPEG >>> サンプリング比 = 2 x 2", "JPEG >>> SOS:", "JPEG >>> EOI:"})));
  EXPECT_TRUE(SameReport(ReportBody(file, kSummary),
                         Lines({"JPEG >>> コメント = hello", "JPEG >>> 画像サイズ = 640 x 480"})));
  // A baseline image gives an empty body at the hidden level, whereas the error lines in the rows
  // above still appear there.
  EXPECT_TRUE(SameReport(ReportBody(file, kHidden), ""));
}

TEST(Driver, FirstLineAndRerun) {
  CAnalysisContext ctx;
  const Bytes file = Image();
  ctx.Run(kSummary, "C:\\photo.jpg", Copy(file), static_cast<std::uint32_t>(file.size()));
  const std::string first = ctx.Report();
  // The + 2 keeps the line end in the comparison. If no line end were found, npos + 2 would wrap
  // to 1 and the single character left could not match.
  EXPECT_EQ(first.substr(0, first.find("\r\n") + 2),
            ToCp932("解析ＪＰＥＧファイル名 = C:\\photo.jpg\r\n"));
  // The second run works on what the context kept from Run. Equality requires the report to start
  // afresh, since appended text would make it longer than the first.
  ctx.AnalyzeFile();
  EXPECT_EQ(ctx.Report(), first);
}

TEST(Driver, ReadWordAndDWord) {
  CAnalysisContext ctx;
  const unsigned char w[] = {0x12, 0x34};
  const unsigned char d[] = {0x01, 0x02, 0x03, 0x04};
  // Order 1 is little-endian, so 12 34 reads as 0x3412; order -1 is big-endian and gives 0x1234.
  ctx.m_nByteOrder = 1;
  EXPECT_EQ(ctx.ReadWord(w), 0x3412u);
  EXPECT_EQ(ctx.ReadDWord(d), 0x04030201u);
  ctx.m_nByteOrder = -1;
  EXPECT_EQ(ctx.ReadWord(w), 0x1234u);
  EXPECT_EQ(ctx.ReadDWord(d), 0x01020304u);
  // With no byte order set, both readers return 0 whatever the bytes hold.
  ctx.m_nByteOrder = 0;
  EXPECT_EQ(ctx.ReadWord(w), 0u);
  EXPECT_EQ(ctx.ReadDWord(d), 0u);
}

TEST(Driver, SegmentLongerThanDataLeavesCursorOnLength) {
  CAnalysisContext ctx;
  // The length field FF FF claims 65535 bytes, but just three bytes remain from offset 4 on.
  const Bytes file = Soi() + Bytes{0xFF, 0xE0, 0xFF, 0xFF, 0x00};
  Load(ctx, file, kDetail);
  // Offset 4 is past SOI and the APP0 marker, because ParseAPP0 expects the cursor on the length
  // field.
  ctx.BeginWalk(4);
  ctx.ParseAPP0();
  EXPECT_EQ(ctx.CursorOffset(), 4u);
  // Remaining turns negative although the cursor has not moved, so the end of the walk must be
  // judged by Remaining and not by the offset.
  EXPECT_LT(ctx.Remaining(), 0);
  EXPECT_EQ(ctx.Report(), "");
}

}  // namespace
}  // namespace kalvoren::test
