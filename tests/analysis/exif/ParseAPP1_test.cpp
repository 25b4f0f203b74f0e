// The walk of the TIFF structure in APP1: header, IFD order, headings,
// generic lines, thumbnail kind and location, and damaged structures.
#include <string>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using namespace exif;

// The level goes in the middle of three slots, with the JPEG and maker levels at 0. A report can
// then be compared whole, because no marker or maker lines mix with the Exif lines.
Levels ExifLevel(int n) {
  return Levels{0, n, 0};
}

Bytes File(const Bytes& tiff) {
  return jpeg::Image(ExifApp1(tiff));
}
Bytes File(const Tiff& t) {
  return File(Build(t).bytes);
}

// The number in a heading is the count that the IFD declares, not the entries read: a table
// declaring 3 with room for 2 is still expected as Ifd0(3).
std::string Ifd0(int n) {
  return "Exif >>> 主映像データに関する情報： " + std::to_string(n) + "エントリー";
}
std::string ExifIfd(int n) {
  return "Exif >>> Ｅｘｉｆ　ＩＦＤ： " + std::to_string(n) + "エントリー";
}
// Heading for index 1 of the chain, whatever the table holds: an empty IFD inserted there takes
// it, and the real thumbnail table becomes Nth(2, 3).
std::string Thumb(int n) {
  return "Exif >>> サムネイルに関する情報： " + std::to_string(n) + "エントリー";
}
std::string Nth(int i, int n) {
  return "Exif >>> 第" + std::to_string(i) + "ＩＦＤ： " + std::to_string(n) + "エントリー";
}
// Detail line, expected ahead of the interpreted line for the same entry. The value is in decoded
// form, so a LONG of 0xFFFFFFFF is expected as "-1".
std::string Value(int tag, const std::string& v) {
  return "Exif >>> tag = " + std::to_string(tag) + " , value = " + v;
}
// Takes the place of Value() when there is no single value to print: several numbers, text with a
// count of 0, -1 or 256, or a value outside the segment. Text of 255 bytes is still printed.
std::string Count(int tag, int n) {
  return "Exif >>> tag = " + std::to_string(tag) + " , count = " + std::to_string(n);
}
const char kJpegThumb[] = "Exif >>> ＪＰＥＧ圧縮サムネイルあり";
const char kPlainThumb[] = "Exif >>> 非圧縮サムネイルあり";
const char kExifPointer[] = "Exif >>> Ｅｘｉｆ　ＩＦＤへのポインタタグがあります";
const char kMake[] = "Exif >>> 画像入力機器のメーカー名 = Canon";
const char kExposure[] = "Exif >>> 露出時間 = 1 / 60（秒）";

// 2 + 5 + 2 = 9 bytes, the 9 that the rows expect for tag 514.
const Bytes kThumbnail = jpeg::Soi() + Bytes{1, 2, 3, 4, 5} + jpeg::Eoi();

// IFD0 with Make and the Exif pointer, IFD1 with a JPEG thumbnail, an Exif
// IFD with ExposureTime: the shape of a camera's file.
Tiff Usual(bool little) {
  Tiff t;
  t.little = little;
  // Each table is followed by its outlying values. IFD0 at 8 takes 30 bytes plus 6 of text, IFD1
  // at 44 takes 42, the Exif IFD at 86 takes 18 plus 8 for the fraction, and the thumbnail lands
  // at 112. The 86 and 112 in the detail rows rest on this, so an entry added here shifts them.
  t.chain = {Ifd{{Ascii(271, "Canon"), ExifPointer()}}, Ifd{JpegThumbnailEntries()}};
  t.further = {Ifd{{Rational(33434, 1, 60)}}};
  t.blobs = {kThumbnail};
  return t;
}

// Usual() with the thumbnail's offset at `offset` (replaced in its layout).
Bytes UsualWithThumbnailOffset(std::uint32_t offset) {
  Tiff t = Usual(true);
  // Entry 1 is tag 513. A LONG sits inside its entry, so replacing it changes no table size and
  // the other offsets stay valid.
  t.chain[1].entries[1] = Field(513, kLong, 1, offset);
  return File(t);
}

using Case = ReportCase;
class ParseApp1Test : public ReportCaseTest {};
TEST_P(ParseApp1Test, Report) {
  CheckReport();
}

Tiff NoIfd1() {
  Tiff t = Usual(true);
  // With IFD1 gone, the Exif IFD is visited at index 1, where tag 259 is taken as the thumbnail's
  // compression. The entry of value 6 shows this: the JPEG thumbnail line is expected under the
  // Exif heading.
  t.chain.pop_back();
  t.further[0].entries.push_back(Short(259, 6));
  return t;
}

Tiff LongChain() {
  Tiff t = Usual(false);
  // Third in the chain, so index 2: it gets a heading, but its Make text is not interpreted.
  t.chain.push_back(Ifd{{Ascii(271, "Other")}});
  t.further[0].next = 0;
  // Nothing points to this table. A 1 / 30 line in the report would mean that the walk went on by
  // position and not by offset.
  t.further.push_back(Ifd{{Rational(33434, 1, 30)}});
  return t;
}

// The Exif IFD chains on to further[1], which is never interpreted.
Tiff ChainAfterExif() {
  Tiff t = Usual(true);
  t.chain.pop_back();
  t.further.push_back(Ifd{{Ascii(271, "Other")}});
  const Layout l = Build(t);
  // The offset has to come from a first Build. Filling in a next-IFD field changes no size, so the
  // offset still holds when the caller builds the Tiff again.
  t.further[0].next = l.further[1];
  return t;
}

Tiff Single(std::vector<Entry> entries, bool little = true) {
  Tiff t;
  t.little = little;
  t.chain = {Ifd{std::move(entries)}};
  return t;
}

Bytes Header(std::string_view mark, int b2, int b3, std::uint32_t ifd0 = 8) {
  // The header is followed by the smallest IFD, a count of 0 and a next offset of 0. Acceptance
  // therefore shows as Ifd0(0) and refusal as an empty report.
  return Bytes{}.str(mark).u8(b2).u8(b3).be32(ifd0).be16(0).be32(0);
}

// Level 0 still expects the thumbnail kind, level 1 adds headings and interpreted lines, and level
// 2 puts generic lines before them. The Exif IFD comes after the whole chain, although its pointer
// stands in IFD0. An UNDEFINED value of count 1 is read as the whole 4-byte field: 0, 0, 1, 2 in
// big-endian order is 256 + 2 = 258.
INSTANTIATE_TEST_SUITE_P(
    Walk, ParseApp1Test,
    ::testing::Values(
        Case{"UsualSummary", File(Usual(true)), ExifLevel(1),
             Lines({Ifd0(2), kMake, Thumb(3), kJpegThumb, ExifIfd(1), kExposure})},
        Case{"UsualDetailBigEndian", File(Usual(false)), ExifLevel(2),
             Lines({Ifd0(2), Value(271, "Canon"), kMake, Value(34665, "86"), kExifPointer, Thumb(3),
                    Value(259, "6"), kJpegThumb, Value(513, "112"), Value(514, "9"), ExifIfd(1),
                    Value(33434, "1 / 60"), kExposure})},
        Case{"UsualHidden", File(Usual(true)), ExifLevel(0), Lines({kJpegThumb})},
        Case{"EmptyIfd0", File(Single({})), ExifLevel(1), Lines({Ifd0(0)})},
        Case{"NoIfd1ExifIfdAtIndex1", File(NoIfd1()), ExifLevel(1),
             Lines({Ifd0(2), kMake, ExifIfd(2), kExposure, kJpegThumb})},
        Case{"ThirdChainedIfdThenExif", File(LongChain()), ExifLevel(1),
             Lines({Ifd0(2), kMake, Thumb(3), kJpegThumb, Nth(2, 1), ExifIfd(1), kExposure})},
        Case{
            "IfdChainedAfterExifIfdNotInterpreted", File(ChainAfterExif()), ExifLevel(2),
            Lines({Ifd0(2), Value(271, "Canon"), kMake, Value(34665, "44"), kExifPointer,
                   ExifIfd(1), Value(33434, "1 / 60"), kExposure, Nth(2, 1), Value(271, "Other")})},
        Case{"EmptyIfdReadsNextAtPlus2", File([] {
               Tiff m = Usual(true);
               // With no entries, the next offset follows the 2-byte count directly. The thumbnail
               // table moves to index 2, where its tag 259 yields no line.
               m.chain.insert(m.chain.begin() + 1, Ifd{});
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(2), kMake, Thumb(0), Nth(2, 3), ExifIfd(1), kExposure})},
        Case{"PlainThumbnailKind", File([] {
               Tiff m = Usual(true);
               // Just the first entry gives a line. Value 7 names no kind, and the 6s come as a
               // LONG or as two SHORTs, so type and count must match as well as the value.
               m.chain[1].entries = {Short(259, 1), Short(259, 7), Long(259, 6),
                                     Shorts(259, {6, 6})};
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(2), kMake, Thumb(4), kPlainThumb, ExifIfd(1), kExposure})},
        Case{"GenericLinesByType",
             File(Single({Byte(1, 200), Shorts(2, {1, 2}), Long(3, 0xFFFFFFFF), SLong(4, -5),
                          Undefined(5, Bytes{1, 0, 0, 0}).WithCount(1), Undefined(6, Bytes{1, 2}),
                          Rational(7, 72, 1), SRational(8, -1, 3), Rational(9, 1, 2).WithCount(2),
                          Field(10, 0, 1, 5), Field(11, 6, 1, 5), Field(12, 8, 1, 5),
                          Field(13, 11, 1, 5), Field(14, 0xFFFF, 1, 5)})),
             ExifLevel(2),
             Lines({Ifd0(14), Value(1, "200"), Count(2, 2), Value(3, "-1"), Value(4, "-5"),
                    Value(5, "1"), Count(6, 2), Value(7, "72 / 1"), Value(8, "-1 / 3"), Count(9, 2),
                    "Exif >>> tag = 10", "Exif >>> tag = 11", "Exif >>> tag = 12",
                    "Exif >>> tag = 13", "Exif >>> tag = 14"})},
        Case{"UndefinedCount1IsWholeFieldBigEndian",
             File(Single({Undefined(5, Bytes{0, 0, 1, 2}).WithCount(1)}, false)), ExifLevel(2),
             Lines({Ifd0(1), Value(5, "258")})},
        Case{"GenericTexts",
             File(Single({Ascii(1, "abc"), Ascii(2, "hello world"),
                          Ascii(3, std::string_view("ab\0cdefg", 8)), Ascii(4, "").WithCount(0),
                          Ascii(5, "x").WithCount(-1), Raw(6, kAscii, Bytes{}.fill(256, 'a'))})),
             ExifLevel(2),
             Lines({Ifd0(6), Value(1, "abc"), Value(2, "hello world"), Value(3, "ab"), Count(4, 0),
                    Count(5, -1), Count(6, 256)})},
        Case{"LongestText", File(Single({Raw(7, kAscii, Bytes{}.fill(255, 'z'))})), ExifLevel(2),
             Lines({Ifd0(1), Value(7, std::string(255, 'z'))})},
        Case{"OtherApp1",
             jpeg::Image(jpeg::Segment(0xE1, Bytes{}.str("http://ns.adobe.com/xap/1.0/"))),
             ExifLevel(2), ""},
        Case{"Byte7NotZero", File(Build(Single({Ascii(271, "Canon")})).bytes), ExifLevel(1),
             Lines({Ifd0(1), kMake})},
        Case{"MotorolaMagicSwapped", jpeg::Image(ExifApp1(Header("MM", 0x2A, 0x00))), ExifLevel(2),
             ""},
        Case{"MotorolaAccepted", jpeg::Image(ExifApp1(Header("MM", 0x00, 0x2A))), ExifLevel(2),
             Lines({Ifd0(0)})},
        Case{"BadByteOrderMark", jpeg::Image(ExifApp1(Header("IM", 0x2A, 0x00))), ExifLevel(2), ""},
        Case{"Ifd0OffsetZero", File([] {
               Tiff m = Usual(true);
               m.ifd0 = 0;
               return m;
             }()),
             ExifLevel(2), ""},
        Case{"Ifd0OffsetNegative", File([] {
               Tiff m = Usual(true);
               // As a signed 32-bit number this is -2147483648. The tables are intact, so the
               // empty report is due to the offset alone.
               m.ifd0 = 0x80000000;
               return m;
             }()),
             ExifLevel(2), ""},
        Case{"TwoSegmentsEachFromIndex0", jpeg::Image(ExifApp1(Usual(true)) + ExifApp1(Single({}))),
             ExifLevel(1),
             Lines({Ifd0(2), kMake, Thumb(3), kJpegThumb, ExifIfd(1), kExposure, Ifd0(0)})},
        Case{"ExifPointerOfTypeShortNotFollowed", File([] {
               Tiff m = Usual(true);
               // The entry keeps its size, so the thumbnail stays at 112. As a SHORT the value is
               // printed, but neither the pointer line nor the Exif heading is expected.
               m.chain[0].entries[1] = Short(34665, 8);
               return m;
             }()),
             ExifLevel(2),
             Lines({Ifd0(2), Value(271, "Canon"), kMake, Value(34665, "8"), Thumb(3),
                    Value(259, "6"), kJpegThumb, Value(513, "112"), Value(514, "9")})}),
    RowName);

// --- Damaged structures ---------------------------------------------------

// IFD0 (its values all in their fields) moved behind the Exif IFD, so that
// its next-IFD offset is the last thing in the segment and can be cut.
Bytes Ifd0LastWithLinkCut() {
  Tiff t;
  t.further = {Ifd{{Rational(33434, 1, 60)}}, Ifd{{Ascii(271, "Abc"), ExifPointer(0)}}};
  // The first build tells where further[1] lands; the header written by the second build then
  // points there.
  t.ifd0 = Build(t).further[1];
  const Bytes whole = Build(t).bytes;
  Bytes cut;
  // Drops the last 2 bytes, half of the 4-byte next offset.
  for (std::size_t i = 0; i + 2 < whole.size(); ++i) cut.u8(whole[i]);
  return cut;
}

// An IFD of 5000 entries whose next-IFD offset leads into its own table,
// where each 2-byte position would read as another IFD of 5000 entries. The
// new offset is read once; its table runs to the segment end, where the
// chain ends.
Bytes LargeTableLinkingIntoItself() {
  Bytes tiff = Bytes{}.str("II").le16(42).le32(8).le16(5000);
  for (int i = 0; i < 5000; ++i)
    tiff.le16(5000).le16(5000).le16(5000).le16(5000).le16(5000).le16(5000);
  // The table fills 10 to 60010, and the link leads to 10, where the first tag reads as a count of
  // 5000. That second table runs from 12 to 60012, which leaves 2 bytes where a next offset needs
  // 4.
  return tiff.le32(10);
}

// Damage costs the part it touches. A cut header or a bad IFD0 offset empties the report, a bad
// link ends the chain while the Exif IFD is still visited, and a value outside the segment falls
// back to its count line. Loops end because an offset already visited is not followed again.
INSTANTIATE_TEST_SUITE_P(
    Damaged, ParseApp1Test,
    ::testing::Values(
        Case{"SegmentShorterThanHeader",
             jpeg::Image(jpeg::Segment(0xE1,
                                       Bytes{}.str(std::string_view("Exif\0\0II*\0\x08", 11)))),
             ExifLevel(2), ""},
        Case{"SignatureCutBySegmentEnd", jpeg::Image(jpeg::Segment(0xE1, Bytes{}.str("Exi"))),
             ExifLevel(2), ""},
        Case{"HeaderOnlyIfd0AtSegmentEnd",
             jpeg::Image(ExifApp1(Bytes{}.str("II").le16(42).le32(8))), ExifLevel(2), ""},
        Case{"Ifd0BeyondSegment", File([] {
               Tiff m = Usual(true);
               // The largest positive signed 32-bit value, so the upper bound has to stop it, not
               // the sign.
               m.ifd0 = 0x7FFFFFFF;
               return m;
             }()),
             ExifLevel(2), ""},
        Case{"CountCutBySegmentEnd", File(Bytes{}.str("II").le16(42).le32(8).u8(1)), ExifLevel(2),
             ""},
        Case{"Ifd1BeyondSegmentEndsChainExifStillVisited", File([] {
               Tiff m = Usual(true);
               // The TIFF data is 112 + 9 = 121 bytes long, so 5000 lies outside it.
               m.chain[0].next = 5000;
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(2), kMake, ExifIfd(1), kExposure})},
        Case{"EntriesThatFitAreRead", File([] {
               Tiff m = Single({Ascii(271, "Canon"), Short(274, 1)});
               // Two entries and the link end at 38 and the text at 44. A third entry would run
               // from 34 to 46, cut by 2 bytes, so it is dropped while the heading keeps the
               // declared 3.
               m.chain[0].declared_count = 3;
               return m;
             }()),
             ExifLevel(2),
             Lines({Ifd0(3), Value(271, "Canon"), kMake, Value(274, "1"),
                    "Exif >>> 画像方向タグがあります"})},
        Case{"NextOffsetCutEndsChainExifStillVisited", File(Ifd0LastWithLinkCut()), ExifLevel(1),
             Lines({Ifd0(2), "Exif >>> 画像入力機器のメーカー名 = Abc", ExifIfd(1), kExposure})},
        Case{"ValuesOutsideSegment",
             File(Single({Field(271, kAscii, 12, 0xFFFFFFF8), Field(272, kAscii, 12, 70),
                          Field(282, kRational, 1, 0xFFFFFFFC), Field(283, kRational, 1, 70),
                          Field(33434, kRational, 1, 0x7FFFFFFF)})),
             ExifLevel(2),
             Lines({Ifd0(5), Count(271, 12), Count(272, 12), Count(282, 1), Count(283, 1),
                    Count(33434, 1)})},
        Case{"Ifd1LeadsBackToIfd0", File([] {
               Tiff m = Usual(true);
               m.chain[1].next = 8;
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(2), kMake, Thumb(3), kJpegThumb, ExifIfd(1), kExposure})},
        // IFD0's count runs over IFD1 and the Exif IFD: its link is read
        // from the wrong place, but the Exif IFD is still read.
        Case{"Ifd0CountRunsOverLaterTables", File([] {
               Tiff m = Usual(true);
               // Eight entries put the link at 10 + 96 = 106, in the middle of the fraction 1 / 60
               // stored at 104. The four bytes there read as 0x003C0000, far past the segment, so
               // the chain ends. The entries of IFD1 are passed over as part of IFD0, at index 0,
               // and so give no thumbnail line.
               m.chain[0].declared_count = 8;
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(8), kMake, ExifIfd(1), kExposure})},
        Case{"Ifd0LeadsToItself", File([] {
               Tiff m = Single({Ascii(271, "Canon")});
               m.chain[0].next = 8;
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(1), kMake})},
        // A new offset is read even inside a table already read: here the
        // first entry's tag (271) is its count.
        Case{"NextIfdInsideEntryTable", File([] {
               Tiff m = Single({Ascii(271, "Canon"), Short(274, 1)});
               m.chain[0].next = 10;
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(2), kMake, Thumb(271)})},
        Case{"ExifPointerToIfd0", File(Single({Ascii(271, "Canon"), Field(34665, kLong, 1, 8)})),
             ExifLevel(2),
             Lines({Ifd0(2), Value(271, "Canon"), kMake, Value(34665, "8"), kExifPointer})},
        Case{"ExifIfdPointsToItself", File([] {
               Tiff m = Usual(true);
               m.further[0].entries.push_back(ExifPointer(0));
               return m;
             }()),
             ExifLevel(1), Lines({Ifd0(2), kMake, Thumb(3), kJpegThumb, ExifIfd(2), kExposure})},
        Case{"LinkIntoOwnLargeTable", File(LargeTableLinkingIntoItself()), ExifLevel(1),
             Lines({Ifd0(5000), Thumb(5000)})},
        Case{"ExifPointerBeyondSegment",
             File(Single({Ascii(271, "Canon"), Field(34665, kLong, 1, 0x7FFFFFF0)})), ExifLevel(1),
             Lines({Ifd0(2), kMake})}),
    RowName);

// --- Header and byte order --------------------------------------------------

TEST(ParseApp1, ByteOrderSetEvenWhen42Fails) {
  CAnalysisContext ctx;
  Load(ctx, jpeg::Image(ExifApp1(Header("MM", 0x2A, 0x00))), ExifLevel(2));
  // Set after Load, so the -1 checked below comes from the run: "MM" sets it before the bytes 2A
  // 00 make the header fail.
  ctx.m_nByteOrder = 1;
  ctx.AnalyzeFile();
  EXPECT_EQ(ctx.m_nByteOrder, -1);

  Load(ctx, jpeg::Image(jpeg::Segment(0xE1, Bytes{}.str(std::string_view("Exif\0\0MM\0", 9)))),
       ExifLevel(2));
  ctx.m_nByteOrder = 1;
  ctx.AnalyzeFile();
  EXPECT_EQ(ctx.m_nByteOrder, 1) << "a header cut short is not read at all";
}

TEST(ParseApp1, SegmentLongerThanDataLeavesCursor) {
  CAnalysisContext ctx;
  const Bytes file =
      jpeg::Soi() + jpeg::SegmentWithLength(0xE1, 0xFFFF, ExifPayload(Build(Usual(true)).bytes));
  Load(ctx, file, ExifLevel(2));
  // 2 bytes of SOI and 2 of marker put the cursor on the length field. The declared 0xFFFF exceeds
  // the data, so the cursor must stay there and the remainder go negative.
  ctx.BeginWalk(4);
  ctx.ParseAPP1();
  EXPECT_EQ(ctx.CursorOffset(), 4u);
  EXPECT_LT(ctx.Remaining(), 0);
  EXPECT_EQ(ctx.Report(), "");
}

// --- Thumbnail location ------------------------------------------------------

// The thumbnail location after a run; the bytes are copied out of the
// context, which dies here.
struct Located {
  bool pointer = false;  // m_pThumbData not null
  std::size_t file_offset = 0;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> bytes;  // ThumbnailBytes()
};

Located Locate(const Bytes& file, Levels levels = ExifLevel(1)) {
  CAnalysisContext ctx;
  Load(ctx, file, levels);
  ctx.AnalyzeFile();
  Located l;
  l.pointer = ctx.m_pThumbData != nullptr;
  // Without a pointer the difference would mean nothing, so file_offset stays 0 and is no sign of
  // a thumbnail by itself.
  if (l.pointer) l.file_offset = static_cast<std::size_t>(ctx.m_pThumbData - ctx.m_pFileData.get());
  l.length = ctx.m_nThumbLength;
  const ByteView bytes = ctx.ThumbnailBytes();
  l.bytes.assign(bytes.data, bytes.data + bytes.size);
  return l;
}

// The level governs printing, not recording. In both byte orders the thumbnail is expected at 12 +
// 112 = 124 in the file.
TEST(ParseApp1Thumbnail, RecordedAtEveryLevelInBothOrders) {
  for (bool little : {true, false}) {
    for (int level : {0, 1, 2}) {
      const Bytes file = File(Usual(little));
      const Located t = Locate(file, ExifLevel(level));
      // SOI, FF E1, length, "Exif" NUL NUL: the TIFF base is at file offset 12.
      EXPECT_EQ(t.file_offset, 12 + Build(Usual(little)).blobs[0]);
      EXPECT_EQ(t.length, kThumbnail.size());
      EXPECT_EQ(t.bytes, kThumbnail.vec()) << little << level;
    }
  }
}

TEST(ParseApp1Thumbnail, OffsetOutsideDataRecordsNoPointer) {
  // As signed numbers the first two are -1 and -12. The second, added to the TIFF base of 12,
  // would wrap to the very start of the data, yet it must be refused too.
  for (std::uint32_t offset : {0xFFFFFFFFu, 0xFFFFFFF4u, 100000u}) {
    const Located t = Locate(UsualWithThumbnailOffset(offset));
    EXPECT_FALSE(t.pointer) << offset;
    EXPECT_TRUE(t.bytes.empty());
  }
}

TEST(ParseApp1Thumbnail, LengthPastDataGivesNoBytes) {
  Tiff t = Usual(true);
  // The length is recorded as the file states it; ThumbnailBytes() is where the bound applies,
  // giving an empty view.
  t.chain[1].entries[2] = Field(514, kLong, 1, 0xFFFFFFFF);
  const Located l = Locate(File(t));
  EXPECT_TRUE(l.pointer);
  EXPECT_EQ(l.length, 0xFFFFFFFFu);
  EXPECT_TRUE(l.bytes.empty());
}

// The offset may lead outside the segment as long as it stays in the data.
TEST(ParseApp1Thumbnail, OffsetPastSegmentInsideData) {
  Tiff t = Usual(true);
  // Taken before the entries are replaced, and still right afterwards because they keep their
  // size. It is 121, so the thumbnail starts at file offset 12 + 121 = 133.
  const std::uint32_t tiff_end = static_cast<std::uint32_t>(Build(t).bytes.size());
  t.chain[1].entries[1] = Field(513, kLong, 1, tiff_end);  // the SOF0 marker after APP1
  t.chain[1].entries[2] = Field(514, kLong, 1, 2);
  const Located l = Locate(File(t));
  EXPECT_EQ(l.bytes, (std::vector<std::uint8_t>{0xFF, 0xC0}));
}

TEST(ParseApp1Thumbnail, OnlyIfdAtIndex1) {
  Tiff t = Usual(true);
  // Index 1 is still present but empty. Usable location tags stand before it in IFD0 and after it
  // at index 2, and neither may be recorded.
  t.chain[1].entries = {};
  t.chain[0].entries.push_back(BlobOffset(513, 0));
  t.chain[0].entries.push_back(BlobLength(514, 0));
  t.chain.push_back(Ifd{JpegThumbnailEntries()});
  const Located l = Locate(File(t), ExifLevel(2));
  EXPECT_FALSE(l.pointer);
  EXPECT_EQ(l.length, 0u);
}

TEST(ParseApp1Thumbnail, LastMetWinsOverJfxx) {
  // Its content differs from kThumbnail, so the bytes tell which segment was recorded last.
  const Bytes jfxx = jpeg::Jfxx(Bytes{0xFF, 0xD8, 9, 9, 0xFF, 0xD9});
  const Bytes exif = ExifApp1(Usual(true));
  EXPECT_EQ(Locate(jpeg::Image(jfxx + exif)).bytes, kThumbnail.vec());
  EXPECT_EQ(Locate(jpeg::Image(exif + jfxx)).bytes,
            (std::vector<std::uint8_t>{0xFF, 0xD8, 9, 9, 0xFF, 0xD9}));
}

}  // namespace
}  // namespace kalvoren::test
