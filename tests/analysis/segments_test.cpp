// Frame header, scan, quantization tables, APP0 (JFIF, JFXX) and COM.
#include <numeric>

#include "Analyze.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using namespace jpeg;

using Case = ReportCase;

// Carries the rows of the Frame, Dqt and App0Com suites through one shared test body. A row gives
// a name, the bytes of a file, the levels to run at and the lines the report must then hold, so a
// new case needs a new row and no new test.
class SegmentTest : public ReportCaseTest {};
TEST_P(SegmentTest, Report) {
  CheckReport();
}

// The levels stand in the order JPEG, Exif, maker. With the last two at 0, a row pins the JPEG
// lines in full without lines of the other two readers; ERROR lines still appear, as the rows at
// hidden level show.
constexpr Levels kJpegDetailOnly{2, 0, 0};

// The standard luminance table of T.81 Annex K, as stored (zig-zag order).
constexpr std::array<int, 64> kLuminanceZigzag = {
    16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
    26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
    56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

// Each value equals its own zig-zag index. A table filled this way prints, at each place of the 8
// x 8 grid, the index it was read from, so a wrong entry in the reordering shows up as a wrong
// number at that place.
std::array<int, 64> Iota() {
  std::array<int, 64> a{};
  std::iota(a.begin(), a.end(), 0);
  return a;
}

// What the table of Iota() looks like once put in natural order. The value stored third (index 2)
// belongs at the start of the second row, and index 9 starts the fourth. A number is right-aligned
// in five columns, which is why the gaps shrink as values gain digits.
const char* const kIdentityRows[] = {
    "JPEG >>>       0    1    5    6   14   15   27   28",
    "JPEG >>>       2    4    7   13   16   26   29   42",
    "JPEG >>>       3    8   12   17   25   30   41   43",
    "JPEG >>>       9   11   18   24   31   40   44   53",
    "JPEG >>>      10   19   23   32   39   45   52   54",
    "JPEG >>>      20   22   33   38   46   51   55   60",
    "JPEG >>>      21   34   37   47   50   56   59   61",
    "JPEG >>>      35   36   48   49   57   58   62   63",
};

// The expected block for one table of Iota() values: the heading with its ID, then the eight rows.
// Blocks can be joined with + when a segment holds several tables.
std::string IdentityTable(int id) {
  std::string s = Lines({std::string("JPEG >>> 量子化テーブル ID = ") + std::to_string(id)});
  for (const char* row : kIdentityRows) s += Lines({row});
  return s;
}

// A DQT segment with one 16-bit table. The high half of the leading byte is the precision (1 for
// 16 bits) and the low half the ID, so id 3 gives 0x13; an id above 15 would spill into the
// precision. Entry 0 is `first` and the others equal their index, so the printed rows differ from
// kIdentityRows in the first number alone.
Bytes Dqt16(int id, int first) {
  Bytes p;
  // Elements are stored high byte first. With `first` = 0x0100 the report must say 256; a reader
  // that swapped the bytes would say 1.
  p.u8(0x10 | id).be16(static_cast<std::uint32_t>(first));
  for (int i = 1; i < 64; ++i) p.be16(static_cast<std::uint32_t>(i));
  return Segment(0xDB, p);
}

// Two 8-bit tables, IDs 0 and 1, in a single segment: the reader has to loop until the segment is
// used up instead of stopping after one table.
Bytes TwoTables() {
  Bytes p;
  for (int id = 0; id < 2; ++id) {
    // The precision half of this byte stays 0, meaning 8-bit elements, because the IDs are below
    // 16.
    p.u8(id);
    for (int v : Iota()) p.u8(v);
  }
  // The length counts its own two bytes and two tables of 1 + 64 bytes: 2 + 2 * 65.
  return Segment(0xDB, p);  // L = 132
}

// Frame headers and scans. Height is stored before width, so the bytes 0, 16, 0, 32 are reported
// as 32 x 16. The sampling ratio is that of the first component, high half first: 0x21 gives 2 x 1
// although the other components have 0x11. An image closed by EOI after its frame but before a
// scan ends in its own error line. A new SOI ends an open scan, and the image after it is reported
// as well.
INSTANTIATE_TEST_SUITE_P(
    Frame, SegmentTest,
    ::testing::Values(
        Case{"Baseline420", Image({}, 640, 480), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> データ精度 =  8",
                    "JPEG >>> 画像サイズ = 640 x 480", "JPEG >>> コンポーネント数 =  3",
                    "JPEG >>> サンプリング比 = 2 x 2", "JPEG >>> SOS:", "JPEG >>> EOI:"})},
        Case{"Sampling21AndGrey12Bit",
             Soi() + Sof(0xC1, 8, 8, {{1, 0x21, 0}, {2, 0x11, 0}, {3, 0x11, 0}}) + Sos() + Eoi() +
                 Soi() + Sof(0xC0, 8, 8, {{1, 0x11, 0}}, 12) + Sos() + Eoi(),
             kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF1:", "JPEG >>> SOF1:", "JPEG >>> データ精度 =  8",
                    "JPEG >>> 画像サイズ = 8 x 8", "JPEG >>> コンポーネント数 =  3",
                    "JPEG >>> サンプリング比 = 2 x 1", "JPEG >>> SOS:", "JPEG >>> EOI:",
                    "JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> データ精度 = 12",
                    "JPEG >>> 画像サイズ = 8 x 8", "JPEG >>> コンポーネント数 =  1",
                    "JPEG >>> サンプリング比 = 1 x 1", "JPEG >>> SOS:", "JPEG >>> EOI:"})},
        Case{"NoComponents", Soi() + Sof(0xC0, 1, 1, {}) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> データ精度 =  8",
                    "JPEG >>> 画像サイズ = 1 x 1", "JPEG >>> コンポーネント数 =  0",
                    "JPEG >>> サンプリング比 = 0 x 0",
                    "JPEG >>> EOI:", "ERROR >>> スキャンがありません"})},
        // A header shorter than its fields reports what it holds; the
        // component count claims 3 but only one component is inside.
        Case{"HeaderCutShort", Soi() + Segment(0xC0, Bytes{8, 0, 16, 0, 32, 3, 1, 0x31}) + Eoi(),
             kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> データ精度 =  8",
                    "JPEG >>> 画像サイズ = 32 x 16", "JPEG >>> コンポーネント数 =  3",
                    "JPEG >>> サンプリング比 = 3 x 1",
                    "JPEG >>> EOI:", "ERROR >>> スキャンがありません"})},
        Case{"HeaderOfLengthTwo", Soi() + Segment(0xC0, Bytes{}) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> EOI:",
                    "ERROR >>> スキャンがありません"})},
        Case{"HeaderLongerThanData", Soi() + SegmentWithLength(0xC0, 0x4000, Bytes{8, 0, 1}),
             kDetail, Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:"})},
        Case{"SummaryLevelSizeOnly", Image({}, 17, 5), kSummary,
             Lines({"JPEG >>> 画像サイズ = 17 x 5"})},
        Case{"UnexpectedMarker", Soi() + Sof0(8, 8) + Sof0(8, 8), kSummary,
             Lines({"JPEG >>> 画像サイズ = 8 x 8", "ERROR >>> 予期しないマーカーが現れました"})},
        Case{"UnexpectedHidden", Soi() + Sof0(8, 8) + Marker(0x05) + Bytes{0}, kHidden,
             Lines({"ERROR >>> 解釈できないマーカーが現れました",
                    "ERROR >>> 予期しないマーカーが現れました"})},
        Case{"TablesBeforeScan",
             Soi() + Sof0(8, 8) + Dht() + Segment(0xDD, Bytes{0, 8}) + Sos() + Eoi(),
             kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> データ精度 =  8",
                    "JPEG >>> 画像サイズ = 8 x 8", "JPEG >>> コンポーネント数 =  3",
                    "JPEG >>> サンプリング比 = 2 x 2",
                    "JPEG >>> DHT:", "JPEG >>> DRI:", "JPEG >>> SOS:", "JPEG >>> EOI:"})},
        Case{"ScanWithoutEoi", Soi() + Sof0(8, 8) + Sos() + ScanData(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> SOF0:", "JPEG >>> データ精度 =  8",
                    "JPEG >>> 画像サイズ = 8 x 8", "JPEG >>> コンポーネント数 =  3",
                    "JPEG >>> サンプリング比 = 2 x 2", "JPEG >>> SOS:"})},
        Case{"ScanCutByNewImage", Soi() + Sof0(8, 8) + Sos() + ScanData() + Image({}, 4, 4),
             kSummary, Lines({"JPEG >>> 画像サイズ = 8 x 8", "JPEG >>> 画像サイズ = 4 x 4"})},
        Case{"ScanSegmentTooLong",
             Soi() + Sof0(8, 8) + SegmentWithLength(0xDA, 0x7000, Bytes{1}) + Image(), kSummary,
             Lines({"JPEG >>> 画像サイズ = 8 x 8"})}),
    RowName);

// Quantization tables. An 8-bit table takes 65 bytes, and the short rows sit on both sides of the
// point where the reader starts one: 62 bytes after the length do not start a table, 63 do, and
// neither prints anything. A precision half of 2 is an error that shows even at hidden level,
// after which the walk still reaches EOI. Rows closed by EOI without a frame end with a different
// error from those whose bytes simply run out.
INSTANTIATE_TEST_SUITE_P(
    Dqt, SegmentTest,
    ::testing::Values(
        Case{"TwoEightBitTables", Soi() + TwoTables() + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> DQT:"}) + IdentityTable(0) + IdentityTable(1) +
                 Lines({"JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        Case{"LuminanceNaturalOrder", Soi() + Dqt8(0, kLuminanceZigzag), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> DQT:", "JPEG >>> 量子化テーブル ID = 0",
                    "JPEG >>>      16   11   10   16   24   40   51   61",
                    "JPEG >>>      12   12   14   19   26   58   60   55",
                    "JPEG >>>      14   13   16   24   40   57   69   56",
                    "JPEG >>>      14   17   22   29   51   87   80   62",
                    "JPEG >>>      18   22   37   56   68  109  103   77",
                    "JPEG >>>      24   35   55   64   81  104  113   92",
                    "JPEG >>>      49   64   78   87  103  121  120  101",
                    "JPEG >>>      72   92   95   98  112  100  103   99", "ERROR >>> フレームが見つかりません"})},
        Case{"SixteenBit", Soi() + Dqt16(3, 0x0100), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> DQT:", "JPEG >>> 量子化テーブル ID = 3",
                    "JPEG >>>     256    1    5    6   14   15   27   28"}) +
                 [] {
                   std::string rest;
                   // Starts at 1 because the changed entry 0 lies in the first row, which is
                   // spelled out above; the other seven rows are those of the identity table.
                   for (int r = 1; r < 8; ++r) rest += Lines({kIdentityRows[r]});
                   return rest;
                 }() + Lines({"ERROR >>> フレームが見つかりません"})},
        Case{"SummaryPrintsNothing", Soi() + TwoTables() + Eoi(), kSummary,
             Lines({"ERROR >>> 画像のないデータです"})},
        Case{"BadPrecisionThenNextMarker", Soi() + Segment(0xDB, Bytes{0x20}.fill(64, 1)) + Eoi(), kHidden,
             Lines({"ERROR >>> 量子化テーブルの精度が異常です", "ERROR >>> 画像のないデータです"})},
        Case{"ShortSegmentHoldsNoTable", Soi() + Segment(0xDB, Bytes{0}.fill(61, 1)) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> DQT:", "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        // 63 bytes after the length: the loop starts a table the segment
        // cannot hold; it is not printed, and the walk goes on.
        Case{"TableCutBySegmentEnd", Soi() + Segment(0xDB, Bytes{0}.fill(62, 1)) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> DQT:", "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        Case{"SecondTableCut", Soi() + Segment(0xDB, Bytes{0}.add(Bytes{}.fill(64, 7)).u8(1).fill(62, 7)) + Eoi(),
             kJpegDetailOnly,
             [] {
               // The first table is complete and must be printed in full. The second has 62 of its
               // 64 elements, so not even its ID heading may appear.
               std::string s = Lines({"JPEG >>> SOI:", "JPEG >>> DQT:", "JPEG >>> 量子化テーブル ID = 0"});
               // All 64 elements are 7, so the eight rows are alike whatever the order of the
               // elements.
               for (int r = 0; r < 8; ++r) s += Lines({"JPEG >>>       7    7    7    7    7    7    7    7"});
               return s + Lines({"JPEG >>> EOI:", "ERROR >>> 画像のないデータです"});
             }()}),
    RowName);

// Holds an SOI and an EOI of its own. A walk that searched the segment's payload for markers,
// instead of passing over it by its length, would take these for markers of the file.
const Bytes kThumb{0xFF, 0xD8, 0xAA, 0xBB, 0xFF, 0xD9};

// APP0 and COM segments. Density units 1 and 2 print a resolution, 0 and 3 print none, and the
// minor version is a plain number, so 10 gives 2.10. A comment is split at its line ends with
// empty lines dropped, and a NUL ends it. Control bytes are removed one by one: of an escape
// sequence only the ESC goes and "[31m" stays. Literals with a NUL inside are given an explicit
// length, as they would otherwise be cut there.
INSTANTIATE_TEST_SUITE_P(
    App0Com, SegmentTest,
    ::testing::Values(
        Case{"JfifInch", Soi() + Jfif(1, 2, 1, 300, 72) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> JFIF Version 1.2",
                    "JPEG >>> 解像度 = 300 x 72 (per inch)",
                    "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        Case{"JfifCm", Soi() + Jfif(1, 1, 2, 28, 28) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> JFIF Version 1.1",
                    "JPEG >>> 解像度 = 28 x 28 (per cm)",
                    "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        Case{"JfifAspectOnly", Soi() + Jfif(2, 10, 0) + Jfif(1, 2, 3) + Eoi(), kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> JFIF Version 2.10",
                    "JPEG >>> APP0:", "JPEG >>> JFIF Version 1.2",
                    "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        Case{"JfifSummarySilent", Soi() + Jfif() + Eoi(), kSummary,
             Lines({"ERROR >>> 画像のないデータです"})},
        // Cut headers report the fields they hold.
        Case{"JfifCutBeforeUnits",
             Soi() + Segment(0xE0, Bytes{}.str(std::string_view("JFIF\0", 5)).u8(1).u8(2)) + Eoi(),
             kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> JFIF Version 1.2",
                    "JPEG >>> EOI:", "ERROR >>> 画像のないデータです"})},
        Case{"JfifSignatureOnly",
             Soi() + Segment(0xE0, Bytes{}.str(std::string_view("JFIF\0", 5))) + Eoi(),
             kJpegDetailOnly,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> EOI:",
                    "ERROR >>> 画像のないデータです"})},
        Case{"JfxxAtMakerLevel", Soi() + Jfxx(kThumb, 0x13) + Eoi(), Levels{0, 0, 1},
             Lines({"Maker >>> ＪＰＥＧ圧縮サムネイルあり", "ERROR >>> 画像のないデータです"})},
        Case{"OtherApp0Silent", Soi() + Segment(0xE0, Bytes{}.str("AVI1").fill(10, 0)) + Eoi(),
             kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> EOI:",
                    "ERROR >>> 画像のないデータです"})},
        Case{"TinyApp0", Soi() + Segment(0xE0, Bytes{'J'}) + SegmentWithLength(0xE0, 0, {}) + Eoi(),
             kDetail,
             Lines({"JPEG >>> SOI:", "JPEG >>> APP0:", "JPEG >>> APP0:", "JPEG >>> EOI:",
                    "ERROR >>> 画像のないデータです"})},
        Case{"CommentLines", Soi() + Com("first\r\nsecond\n\n\r\nthird") + Eoi(), kSummary,
             Lines({"JPEG >>> コメント = first", "JPEG >>> コメント = second",
                    "JPEG >>> コメント = third", "ERROR >>> 画像のないデータです"})},
        Case{"CommentNulEnds", Soi() + Com(std::string_view("one\r\n\0two", 10)) + Eoi(), kSummary,
             Lines({"JPEG >>> コメント = one", "ERROR >>> 画像のないデータです"})},
        Case{"CommentControlsDropped",
             Soi() +
                 Com("a\tb\x1b[31mc\xFF"
                     "d") +
                 Eoi(),
             kSummary, Lines({"JPEG >>> コメント = ab[31mcd", "ERROR >>> 画像のないデータです"})},
        Case{"CommentOnlyLfs", Soi() + Com("\n\n\r\n") + Eoi(), kSummary,
             Lines({"ERROR >>> 画像のないデータです"})},
        Case{"CommentHiddenAtLevel0", Soi() + Com("x") + Eoi(), Levels{0, 2, 2},
             Lines({"ERROR >>> 画像のないデータです"})},
        Case{"CommentLengthBelowTwo", Soi() + SegmentWithLength(0xFE, 1, {}) + Bytes{0xD9},
             kSummary, Lines({"ERROR >>> 画像のないデータです"})}),
    RowName);

// The filter that drops control bytes must let double-byte text through: 日 is 0x93 0xFA, both
// above the ASCII range. The comment's bytes are put into the expected text as they are, so the
// comparison is byte for byte.
TEST(Segments, ShiftJisCommentPassesUnchanged) {
  const std::string sjis = ToCp932("日本語のコメント");
  const std::string body = ReportBody(Soi() + Com(sjis) + Eoi(), kSummary);
  EXPECT_EQ(body, ToCp932("JPEG >>> コメント = ") + sjis + "\r\n" +
                      ToCp932("ERROR >>> 画像のないデータです\r\n"));
}

// A comment of 1000 characters must be neither cut nor wrapped. The file has no EOI, hence the
// error about the missing frame and not the one about data without an image.
TEST(Segments, LongCommentIsOneLine) {
  const std::string text(1000, 'x');
  EXPECT_EQ(ReportBody(Soi() + Com(text), kSummary),
            ToCp932("JPEG >>> コメント = ") + text + "\r\n" +
                ToCp932("ERROR >>> フレームが見つかりません\r\n"));
}

// Finding the thumbnail must not depend on what is printed, so this runs at hidden level, where
// the JFXX segment leaves no line in the report.
TEST(Segments, JfxxLocatesThumbnailAtEveryLevel) {
  CAnalysisContext ctx;
  const Bytes file = Soi() + Jfif() + Jfxx(kThumb) + Eoi();
  Load(ctx, file, kHidden);
  ctx.AnalyzeFile();
  const ByteView thumb = ctx.ThumbnailBytes();
  ASSERT_EQ(thumb.size, kThumb.size());
  // The bytes must be the payload after the extension code, and the pointer must lead into the
  // context's own copy of the file, not into `file`.
  EXPECT_EQ(std::vector<std::uint8_t>(thumb.data, thumb.data + thumb.size), kThumb.vec());
  // 2 (SOI) + 18 (JFIF) + 2 (marker) + 8 (length, identifier, extension code)
  EXPECT_EQ(ctx.m_pThumbData, ctx.m_pFileData.get() + 30);
}

// With two JFXX segments the second replaces both pointer and length: 2 bytes starting with 4, not
// 3 bytes starting with 1.
TEST(Segments, LaterJfxxWinsAndRunClearsLocation) {
  CAnalysisContext ctx;
  Load(ctx, Soi() + Jfxx(Bytes{1, 2, 3}) + Jfxx(Bytes{4, 5}) + Eoi(), kSummary);
  ctx.AnalyzeFile();
  EXPECT_EQ(ctx.m_nThumbLength, 2u);
  EXPECT_EQ(ctx.m_pThumbData[0], 4);

  // The same context is used again for a file without a thumbnail. A location left from the first
  // run would refer to data of a file that is no longer the one loaded.
  Load(ctx, Image(), kSummary);
  ctx.AnalyzeFile();
  EXPECT_EQ(ctx.m_nThumbLength, 0u);
  EXPECT_EQ(ctx.m_pThumbData, nullptr);
}

// Palette and RGB thumbnails are reported as before but are not JPEG
// streams: the thumbnail command keeps the JPEG one met before them.
TEST(Segments, JfxxNotJpegCodedIsNotLocated) {
  for (int code : {0x11, 0x13}) {
    CAnalysisContext ctx;
    // The JPEG thumbnail comes first, so a reader that let the later segment overwrite it would
    // report 5 bytes instead of 6.
    Load(ctx, Soi() + Jfxx(kThumb) + Jfxx(Bytes{1, 1, 9, 9, 9}, code) + Eoi(), Levels{0, 0, 1});
    ctx.AnalyzeFile();
    EXPECT_EQ(ctx.m_nThumbLength, kThumb.size());
    // SOI, the APP0 marker, then 8 bytes of length, identifier and extension code lead to the
    // first segment's payload.
    EXPECT_EQ(ctx.m_pThumbData, ctx.m_pFileData.get() + 2 + 2 + 8);
    // The first line, which names the file, is cut off before comparing. Both segments give the
    // same message, whatever their extension code.
    EXPECT_TRUE(SameReport(
        ctx.Report().substr(ctx.Report().find("\r\n") + 2),
        Lines({"Maker >>> ＪＰＥＧ圧縮サムネイルあり", "Maker >>> ＪＰＥＧ圧縮サムネイルあり",
               "ERROR >>> 画像のないデータです"})));
    // With no JPEG thumbnail before it, such a segment leaves nothing located. Reusing the context
    // also shows that the location found above does not survive into this run.
    Load(ctx, Soi() + Jfxx(Bytes{1, 1, 9, 9, 9}, code) + Eoi(), kSummary);
    ctx.AnalyzeFile();
    EXPECT_EQ(ctx.ThumbnailBytes().size, 0u);
  }
}

// The second segment ends right after its five identifier bytes, so it has no extension code to
// judge by. It must neither replace the 2-byte thumbnail found before it nor add a second message.
TEST(Segments, JfxxTooShortForExtensionCodeKeepsEarlierThumbnail) {
  CAnalysisContext ctx;
  Load(
      ctx,
      Soi() + Jfxx(Bytes{9, 9}) + Segment(0xE0, Bytes{}.str(std::string_view("JFXX\0", 5))) + Eoi(),
      Levels{0, 0, 2});
  ctx.AnalyzeFile();
  EXPECT_EQ(ctx.m_nThumbLength, 2u);
  EXPECT_TRUE(SameReport(
      ctx.Report().substr(ctx.Report().find("\r\n") + 2),
      Lines({"Maker >>> ＪＰＥＧ圧縮サムネイルあり", "ERROR >>> 画像のないデータです"})));
}

}  // namespace
}  // namespace kalvoren::test
