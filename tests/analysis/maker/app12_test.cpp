// APP12 picture information: prefixes, sections, keys, the echo of records,
// and the segment end as the bound of every read.
#include <cstddef>
#include <string>

#include "Analyze.h"
#include "App12Builder.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using app12::kLf;
using app12::Text;

struct Parsed {
  std::string report;
  std::size_t cursor;  // offset of the cursor from the length field
  // 0 when the segment fills the data exactly, negative when the declared length runs past it.
  std::int64_t remain;
};

// ParseAPP12 alone, on data holding `body` (the segment from its length
// field on) and then `after`: bytes outside the segment, which must not
// change the report.
Parsed ParseBody(const Bytes& body, int maker_level, const Bytes& after = {}) {
  CAnalysisContext ctx;
  // Just the maker level is set, so marker and Exif lines stay out of the report.
  Load(ctx, body + after, {0, 0, maker_level});
  // The walk starts at offset 0, which is the length field because the body carries no marker.
  // ParseAPP12 has to find the cursor there.
  ctx.BeginWalk();
  ctx.ParseAPP12();
  return {ctx.Report(), ctx.CursorOffset(), ctx.Remaining()};
}

// An Olympus text with `records` in "[picture info]", closed by "[end]".
Text Picture(std::initializer_list<std::string_view> records) {
  Text t = Text::Olympus().PictureInfo();
  for (auto r : records) t.Record(r);
  // The closing header is echoed too, which is why detail rows built here end with kEnd.
  return t.End();
}

// Resolution in "[picture info]", then the records in "[camera info]" and
// those in "[diag info]".
Text Camera(std::string_view resolution, std::initializer_list<std::string_view> camera,
            std::initializer_list<std::string_view> diag = {}) {
  Text t = Text::Olympus().PictureInfo();
  // An empty argument writes no Resolution record, so the quality stays unset for the whole
  // segment.
  if (!resolution.empty()) t.Record(resolution);
  t.CameraInfo();
  for (auto r : camera) t.Record(r);
  // The order matters: a focal length line needs a model found earlier, so "[diag info]" has to
  // follow "[camera info]". The header is written even without records, and detail rows must then
  // expect its echo.
  t.DiagInfo();
  for (auto r : diag) t.Record(r);
  return t.End();
}

// Expects an empty report even when the text holds valid keys.
constexpr int kHiddenLevel = 0;
// Expects interpreted lines without the records they come from.
constexpr int kSummaryLevel = 1;
// Adds the echo of each record read, ahead of its interpreted line. An unknown key shows up at
// this level alone.
constexpr int kDetailLevel = 2;

// The key counts microseconds: 1000000 / 8000 = 125.
const char kShutter125[] = "Maker >>> シャッター速度 = 1 / 125 秒";
// 86400 seconds is one day after the start of 1970. The hour is expected as 0, so no local time
// zone enters into it.
const char kDay2[] = "Maker >>> 撮影時刻 = 1970年1月2日 0時0分0秒";
// Model of code DCHT. It can be followed by a quality line and, from MTR1, a focal length line.
const char kC1400[] = "Maker >>> 機種名 = Ｃ－１４００Ｌ";
// Model of code DCHC. It has a focal length formula of its own: MTR1=250 gives 49 mm here, against
// 35 mm for DCHT.
const char kC1000[] = "Maker >>> 機種名 = Ｃ－１０００Ｌ";
// Model of code SR55. Neither Resolution nor MTR1 adds a line for it, so rows use it where the
// model line should stand alone.
const char kC820[] = "Maker >>> 機種名 = Ｃ－８２０Ｌ";
const char kEnd[] = "Maker >>> [end]";

// One key in each section, for the rows of the three levels.
Text ThreeSections() {
  return Text::Olympus()
      .PictureInfo()
      .Record("Shutter=8000")
      .CameraInfo()
      .Record("Type=SR55")
      .DiagInfo()
      .Record("Q=82")
      .End();
}

struct Case {
  const char* name;
  Text text;
  int level;
  // Compared as report bytes, which are CP932. A row with raw file bytes joins them in outside
  // Lines(), so that they are not converted.
  std::string expected;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Failures then show the row's name and not a dump of the object.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
// GoogleTest requires these names to be unique within the suite and made of ASCII letters, digits
// and underscores.
std::string RowName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

class App12Test : public ::testing::TestWithParam<Case> {};
TEST_P(App12Test, Report) {
  const Case& c = GetParam();
  const Bytes body = c.text.Body();
  const Parsed r = ParseBody(body, c.level);
  EXPECT_TRUE(SameReport(r.report, c.expected));
  // Whatever stops the reading, be it "[end]", "[user]" or an unknown prefix, the cursor must land
  // on the segment end. No bytes follow the body here, so nothing may remain.
  EXPECT_EQ(r.cursor, body.size());
  EXPECT_EQ(r.remain, 0);
}

// 300 bytes, longer than the 259 that the rows expect to be kept of a record or a copied text.
const std::string kLongRecord(300, 'a');
// The echo and the value are cut separately. The echo keeps 259 bytes with the key, 10 + 249,
// while the value line keeps 259 of the 300 after the key.
const std::string kLongSize = "ImageSize=" + std::string(300, 'b');

// Numbers wrap at 32 bits: 4295053696 - 4294967296 = 86400, so that row expects the same day as
// TimeDate=86400. A time of 0 or below gives no line. For DCHT the focal length rows agree with
// (74 * n + 19682) / 1075, cut to a whole number: n = 250 gives 38182 and 35 mm, and a missing
// number counts as 0 and gives 18 mm. After a key is handled, the rest of its line may be read as
// a new record, as the "us" of "8000us" shows.
INSTANTIATE_TEST_SUITE_P(
    Keys, App12Test,
    ::testing::Values(
        Case{"TimeDateOneDay", Picture({"TimeDate=86400"}), kSummaryLevel, Lines({kDay2})},
        Case{"TimeDateLargest", Picture({"TimeDate=2147483647"}), kSummaryLevel,
             Lines({"Maker >>> 撮影時刻 = 2038年1月19日 3時14分7秒"})},
        Case{"TimeDateZero", Picture({"TimeDate=0"}), kSummaryLevel, ""},
        Case{"TimeDateNoDigit", Picture({"TimeDate=", "TimeDate=-5"}), kSummaryLevel, ""},
        Case{"TimeDateWrapsNegative", Picture({"TimeDate=2147483648"}), kSummaryLevel, ""},
        Case{"TimeDateWrapsRound", Picture({"TimeDate=4295053696"}), kSummaryLevel, Lines({kDay2})},
        Case{"TimeDateSkipsRestOfLine", Picture({"TimeDate=86400 JST"}), kDetailLevel,
             Lines({"Maker >>> TimeDate=86400 JST", kDay2, kEnd})},
        Case{"Shutter8000", Picture({"Shutter=8000"}), kSummaryLevel, Lines({kShutter125})},
        Case{"ShutterFractionDropped", Picture({"Shutter=3"}), kSummaryLevel,
             Lines({"Maker >>> シャッター速度 = 1 / 333333 秒"})},
        Case{"ShutterLongerThanOneSecond", Picture({"Shutter=2000000"}), kSummaryLevel,
             Lines({"Maker >>> シャッター速度 = 1 / 0 秒"})},
        Case{"ShutterZeroNoLine", Picture({"Shutter=0", "Shutter="}), kSummaryLevel, ""},
        Case{"ShutterWrapsToMinusOne", Picture({"Shutter=4294967295"}), kSummaryLevel,
             Lines({"Maker >>> シャッター速度 = 1 / -1000000 秒"})},
        Case{"ShutterWrapsToIntMin", Picture({"Shutter=2147483648"}), kSummaryLevel,
             Lines({"Maker >>> シャッター速度 = 1 / 0 秒"})},
        Case{"ShutterWrapsToZero", Picture({"Shutter=4294967296"}), kSummaryLevel, ""},
        Case{"ShutterRestIsARecord", Picture({"Shutter=8000us"}), kDetailLevel,
             Lines({"Maker >>> Shutter=8000us", kShutter125, "Maker >>> us", kEnd})},
        Case{"Switches", Picture({"Flash=0", "Protect=0", "ContTake=0"}), kSummaryLevel,
             Lines({"Maker >>> フラッシュなし", "Maker >>> 保護なし", "Maker >>> 連続撮影なし"})},
        Case{"SwitchesOn", Picture({"Flash=1", "Flash=2", "Protect=1", "ContTake=9"}),
             kSummaryLevel,
             Lines({"Maker >>> フラッシュあり", "Maker >>> フラッシュあり", "Maker >>> 保護あり",
                    "Maker >>> 連続撮影あり"})},
        Case{"ImageSize", Picture({"ImageSize=640-480"}), kSummaryLevel,
             Lines({"Maker >>> 画像サイズ = 640-480"})},
        Case{"ImageSizeEndsAtBlank", Picture({"ImageSize=1280 960"}), kDetailLevel,
             Lines({"Maker >>> ImageSize=1280 960", "Maker >>> 画像サイズ = 1280", "Maker >>>  960",
                    kEnd})},
        Case{"ImageSizeEmpty", Picture({"ImageSize="}), kSummaryLevel,
             Lines({"Maker >>> 画像サイズ = "})},
        // File bytes are copied as they are; the echo stops at 0xFF.
        Case{"TextKeptAsBytes", Picture({"ImageSize=\x82\xA0\xFFz"}), kDetailLevel,
             "Maker >>> ImageSize=\x82\xA0\r\n" + ToCp932("Maker >>> 画像サイズ = ") +
                 "\x82\xA0\xFFz\r\n" + Lines({kEnd})},
        Case{"Fnumber", Picture({"Fnumber=F2.8"}), kSummaryLevel,
             Lines({"Maker >>> Ｆナンバー = F2.8"})},
        Case{"KeysAreCaseSensitive", Picture({"FNumber=F2.8", "shutter=8000", "ColorMode=1"}),
             kSummaryLevel, ""},
        Case{"ColorModelValueIsARecord", Picture({"ColorModel=1"}), kDetailLevel,
             Lines({"Maker >>> ColorModel=1", "Maker >>> 1", kEnd})},
        Case{"ColorModelValueMayBeAKey", Picture({"ColorModel=Protect=1"}), kSummaryLevel,
             Lines({"Maker >>> 保護あり"})},
        Case{"ModelWithHq", Camera("Resolution=2", {"Type=DCHC"}), kSummaryLevel,
             Lines({kC1000, "Maker >>> 画質 = HQ"})},
        Case{"ModelWithSq", Camera("Resolution=1", {"Type=DCHT"}), kSummaryLevel,
             Lines({kC1400, "Maker >>> 画質 = SQ"})},
        Case{"ModelWithShq", Camera("Resolution=3", {"Type=SR83"}), kSummaryLevel,
             Lines({"Maker >>> 機種名 = Ｃ－８４０Ｌ", "Maker >>> 画質 = SHQ"})},
        Case{"ModelWithoutQualityLine", Camera("Resolution=2", {"Type=SR55"}), kSummaryLevel,
             Lines({kC820})},
        Case{"OtherModels", Camera("Resolution=2", {"Type=SR35", "Type=SR52", "Type=SR25"}),
             kSummaryLevel,
             Lines({"Maker >>> 機種名 = Ｃ－８００Ｌ", "Maker >>> 機種名 = ＣＰ－５００",
                    "Maker >>> 機種名 = Ｃ－４００Ｌ"})},
        Case{"QualityOutOfRange", Camera("Resolution=4", {"Type=DCHT"}), kSummaryLevel,
             Lines({kC1400})},
        Case{"QualityUnset", Camera("", {"Type=DCHT"}), kSummaryLevel, Lines({kC1400})},
        Case{"ResolutionOutsideItsSection", Camera("", {"Resolution=2", "Type=DCHT"}),
             kSummaryLevel, Lines({kC1400})},
        Case{"CodeRestIsARecord", Camera("", {"Type=DCHTx"}), kDetailLevel,
             Lines({"Maker >>> [camera info]", "Maker >>> Type=DCHTx", kC1400, "Maker >>> x",
                    "Maker >>> [diag info]", kEnd})},
        // An unknown code skips to the line end from the code, so that a
        // short code does not swallow the next record.
        Case{"UnknownCodeSkipsItsLine", Camera("", {"Type=XY", "Type=SR25"}), kSummaryLevel,
             Lines({"Maker >>> 機種名 = Ｃ－４００Ｌ"})},
        Case{"FocalLength1400", Camera("", {"Type=DCHT"}, {"MTR1=250"}), kSummaryLevel,
             Lines({kC1400, "Maker >>> 焦点距離 = 35 mm (35mm換算)"})},
        Case{"FocalLength1000", Camera("", {"Type=DCHC"}, {"MTR1=250"}), kSummaryLevel,
             Lines({kC1000, "Maker >>> 焦点距離 = 49 mm (35mm換算)"})},
        Case{"FocalLengthNoDigit", Camera("", {"Type=DCHT"}, {"MTR1="}), kSummaryLevel,
             Lines({kC1400, "Maker >>> 焦点距離 = 18 mm (35mm換算)"})},
        Case{"FocalLengthOtherModel", Camera("", {"Type=SR55"}, {"MTR1=250"}), kSummaryLevel,
             Lines({kC820})},
        Case{"FocalLengthNoModel", Camera("", {}, {"MTR1=250"}), kSummaryLevel, ""},
        Case{"UnknownCodeKeepsModel", Camera("", {"Type=DCHT", "Type=ZZZZ"}, {"MTR1=250"}),
             kSummaryLevel, Lines({kC1400, "Maker >>> 焦点距離 = 35 mm (35mm換算)"})},
        // 74 * 29020000 + 19682 passes INT_MAX; the quotient truncates toward 0.
        Case{"FocalLengthWraps", Camera("", {"Type=DCHT"}, {"MTR1=29020000"}), kSummaryLevel,
             Lines({kC1400, "Maker >>> 焦点距離 = -1997644 mm (35mm換算)"})},
        Case{"FocalLengthOfWrappedNumber", Camera("", {"Type=DCHC"}, {"MTR1=4294967295"}),
             kSummaryLevel, Lines({kC1000, "Maker >>> 焦点距離 = 26 mm (35mm換算)"})},
        Case{"KeysOutsideTheirSection",
             Text::Olympus()
                 .PictureInfo()
                 .Record("Type=DCHT")
                 .Record("MTR1=250")
                 .CameraInfo()
                 .Record("TimeDate=86400")
                 .Record("Shutter=8000")
                 .DiagInfo()
                 .Record("Flash=1")
                 .Record("Type=DCHT")
                 .End(),
             kSummaryLevel, ""},
        Case{"LongRecordsCut", Picture({kLongRecord, kLongSize}), kDetailLevel,
             Lines({"Maker >>> " + std::string(259, 'a'),
                    "Maker >>> ImageSize=" + std::string(249, 'b'),
                    "Maker >>> 画像サイズ = " + std::string(259, 'b'), kEnd})}),
    RowName);

// Reading passes through three states: the prefix, which needs its blank and capital letters, then
// a wait for a known section header, then records under the current section. Until a section is
// current nothing is echoed, even at the detail level. An unknown header is echoed like a record
// and leaves the section as it was, while "[end]" and "[user]" stop the reading for good. Fill and
// control bytes count as separators between records.
INSTANTIATE_TEST_SUITE_P(
    Sections, App12Test,
    ::testing::Values(
        Case{"Hidden", ThreeSections(), kHiddenLevel, ""},
        Case{"Summary", ThreeSections(), kSummaryLevel, Lines({kShutter125, kC820})},
        // The first header is not echoed: no section is current yet.
        Case{
            "DetailEchoesFirst", ThreeSections(), kDetailLevel,
            Lines({"Maker >>> Shutter=8000", kShutter125, "Maker >>> [camera info]",
                   "Maker >>> Type=SR55", kC820, "Maker >>> [diag info]", "Maker >>> Q=82", kEnd})},
        Case{"Seiko",
             Text::Seiko().PictureInfo().Record("Shutter=8000").CameraInfo().Record("Type=SR55"),
             kSummaryLevel, Lines({kShutter125, kC820})},
        Case{"PrefixWithoutBlank", Text().Record("OLYMPUS").PictureInfo().Record("Shutter=8000"),
             kDetailLevel, ""},
        Case{"PrefixInLowerCase",
             Text().Record("olympus optical").PictureInfo().Record("Shutter=8000"), kDetailLevel,
             ""},
        Case{"SeikoWithoutBlank", Text().Record("SEIKO").PictureInfo().Record("Shutter=8000"),
             kDetailLevel, ""},
        Case{"NoSectionHeader",
             Text::Olympus().Record("TimeDate=86400").Record("Shutter=8000").Record("Type=DCHT"),
             kDetailLevel, ""},
        Case{"UnknownHeaderKeepsSection",
             Text::Olympus().PictureInfo().Record("[other info]").Record("Shutter=8000"),
             kDetailLevel,
             Lines({"Maker >>> [other info]", "Maker >>> Shutter=8000", kShutter125})},
        Case{"UserEndsReading",
             Text::Olympus().PictureInfo().Record("Shutter=8000").User().Record("Flash=1"),
             kDetailLevel, Lines({"Maker >>> Shutter=8000", kShutter125, "Maker >>> [user]"})},
        Case{"EndEndsReading",
             Text::Olympus().PictureInfo().End().Record("[picture info]").Record("Flash=1"),
             kDetailLevel, Lines({kEnd})},
        Case{"FillAndControlBytesSeparate",
             Text::Olympus().PictureInfo().Fill(5, 0).Raw("Flash=0\x1b\x01").Record("Protect=1"),
             kSummaryLevel, Lines({"Maker >>> フラッシュなし", "Maker >>> 保護あり"})},
        // Fixed moves expect CR LF: after a bare LF the pointer lands on the
        // second byte of the next record.
        Case{"FlashBareLf",
             Text::Olympus().PictureInfo().Record("Flash=1", kLf).Record("Shutter=8000").End(),
             kDetailLevel,
             Lines({"Maker >>> Flash=1", "Maker >>> フラッシュあり", "Maker >>> hutter=8000",
                    kEnd})},
        Case{"FlashBareLfLandsOnKey",
             Text::Olympus().PictureInfo().Record("Flash=0", kLf).Record("XProtect=1"),
             kSummaryLevel, Lines({"Maker >>> フラッシュなし", "Maker >>> 保護あり"})},
        Case{"HeaderBareLf",
             Text::Olympus(kLf).PictureInfo().Record("Shutter=8000").Record("Shutter=8000"),
             kDetailLevel, Lines({"Maker >>> hutter=8000", "Maker >>> Shutter=8000", kShutter125})},
        Case{"LfOnlyText", Text::Olympus(kLf).PictureInfo().Record("").Record("Shutter=8000"),
             kSummaryLevel, Lines({kShutter125})}),
    RowName);

// Cases where the segment ends inside a record: the bytes after the segment
// continue the record and would change the report if they were read.
struct BoundCase {
  const char* name;
  // Starts with its length field, which sets the bound under test; the bytes in `after` lie beyond
  // that bound but still inside the loaded data.
  Bytes body;
  Bytes after;
  int level;
  std::string expected;
  std::size_t cursor;  // where the reader leaves the cursor
};
void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.name;
}

class App12BoundTest : public ::testing::TestWithParam<BoundCase> {};
TEST_P(App12BoundTest, StaysInSegment) {
  const BoundCase& c = GetParam();
  // The remainder is not compared here, since the bytes in `after` would count towards it. The
  // cursor alone shows where the segment was taken to end.
  const Parsed r = ParseBody(c.body, c.level, c.after);
  EXPECT_TRUE(SameReport(r.report, c.expected));
  EXPECT_EQ(r.cursor, c.cursor);
}

Bytes PictureEndingIn(std::string_view raw) {
  // Raw() adds no line end, so the segment stops on the last byte of `raw` and the reader meets
  // the bound where it would otherwise meet CR LF.
  return Text::Olympus().PictureInfo().Raw(raw).Body();
}
Bytes Str(std::string_view s) {
  return Bytes{}.str(s);
}

// Read within the bound, 80 gives 1000000 / 80 = 12500. With the "00" that follows it would be
// 8000 and give 125.
const Bytes kCutNumber = PictureEndingIn("Shutter=80");
// 8 seconds past midnight on the first day; the digits that follow would turn it into 86400, the
// next day.
const Bytes kCutTime = PictureEndingIn("TimeDate=8");
const Bytes kCutText = PictureEndingIn("ImageSize=640");
// Zoom is not an interpreted key, so the echo is the one place where reading too far could show.
const Bytes kCutEcho = PictureEndingIn("Zoom=x1");
// The bytes that follow would complete "Shutter=8000". The key comparison must fail at the bound
// and leave the fragment as a plain record.
const Bytes kCutKey = PictureEndingIn("Shutt");
// The key matches in full, but its value byte would be the first byte after the segment. Reading
// it would give a flash line.
const Bytes kCutFlash = PictureEndingIn("Flash=");
const Bytes kCutProtect = PictureEndingIn("Protect=");
// Here the value byte is the last one inside. The line is due, but the fixed move over CR LF leads
// past the end and must not go on to the Shutter record behind it.
const Bytes kFlashJump = PictureEndingIn("Flash=1");
// With the following "fo]" this would open the section and let the Shutter record be interpreted.
const Bytes kCutHeader = Text::Olympus().Raw("[picture in").Body();
// The header is whole and opens the section; it is the move over its line end that passes the
// bound.
const Bytes kHeaderJump = Text::Olympus().Raw("[picture info]").Body();
// "DC" begins two of the four-letter codes, and the next two bytes would make it DCHT. A code cut
// short must give no model.
const Bytes kCutCode = Text::Olympus().CameraInfo().Raw("Type=DC").Body();
// The length 9 counts its own 2 bytes and the 7 letters, so the blank that completes the prefix is
// the first byte outside.
const Bytes kCutPrefix = Bytes{}.be16(9).str("OLYMPUS");
// The same for the other prefix: 2 + 5 = 7, with the blank just outside.
const Bytes kCutSeiko = Bytes{}.be16(7).str("SEIKO");

// Each `after` would change the report if it were read, apart from the rows about the length
// itself. There a length of 0 or 1 moves the cursor by that much and reports nothing. A length of
// 0x200, more than the data holds, or a length field of one byte leaves the cursor at 0.
INSTANTIATE_TEST_SUITE_P(
    Bounds, App12BoundTest,
    ::testing::Values(
        BoundCase{"NumberCut", kCutNumber, Str("00\r\n"), kSummaryLevel,
                  Lines({"Maker >>> シャッター速度 = 1 / 12500 秒"}), kCutNumber.size()},
        BoundCase{"TimeCut", kCutTime, Str("6400\r\n"), kSummaryLevel,
                  Lines({"Maker >>> 撮影時刻 = 1970年1月1日 0時0分8秒"}), kCutTime.size()},
        BoundCase{"TextCut", kCutText, Str("-480\r\n"), kSummaryLevel,
                  Lines({"Maker >>> 画像サイズ = 640"}), kCutText.size()},
        BoundCase{"EchoCut", kCutEcho, Str(".0\r\n"), kDetailLevel, Lines({"Maker >>> Zoom=x1"}),
                  kCutEcho.size()},
        BoundCase{"KeyCut", kCutKey, Str("er=8000\r\n"), kDetailLevel, Lines({"Maker >>> Shutt"}),
                  kCutKey.size()},
        // The key fits but its value byte does not: no line.
        BoundCase{"SwitchValueBeyondEnd", kCutFlash, Str("0\r\n"), kSummaryLevel, "",
                  kCutFlash.size()},
        BoundCase{"ProtectValueBeyondEnd", kCutProtect, Str("1\r\n"), kSummaryLevel, "",
                  kCutProtect.size()},
        BoundCase{"FixedMovePastEnd", kFlashJump, Str("\r\nShutter=8000\r\n"), kSummaryLevel,
                  Lines({"Maker >>> フラッシュあり"}), kFlashJump.size()},
        BoundCase{"HeaderCut", kCutHeader, Str("fo]\r\nShutter=8000\r\n"), kSummaryLevel, "",
                  kCutHeader.size()},
        BoundCase{"HeaderMovePastEnd", kHeaderJump, Str("\r\nShutter=8000\r\n"), kDetailLevel, "",
                  kHeaderJump.size()},
        BoundCase{"CodeCut", kCutCode, Str("HT\r\n"), kSummaryLevel, "", kCutCode.size()},
        BoundCase{"PrefixCut", kCutPrefix, Str(" \r\n[picture info]\r\nShutter=8000\r\n"),
                  kDetailLevel, "", 9},
        BoundCase{"SeikoPrefixCut", kCutSeiko, Str(" \r\n[picture info]\r\nShutter=8000\r\n"),
                  kDetailLevel, "", 7},
        // Lengths below 2 are not rejected: the cursor moves by the length.
        BoundCase{"LengthZero", Bytes{}.be16(0), Str("OLYMPUS \r\n[picture info]\r\n"),
                  kDetailLevel, "", 0},
        BoundCase{"LengthOne", Bytes{}.be16(1), Str("OLYMPUS \r\n[picture info]\r\n"), kDetailLevel,
                  "", 1},
        BoundCase{"LongerThanData", Bytes{}.be16(0x200).str("OLYMPUS \r\n[picture info]\r\n"),
                  Str("Shutter=8000\r\n"), kDetailLevel, "", 0},
        BoundCase{"LengthFieldCut", Bytes{0x00}, {}, kDetailLevel, "", 0}),
    [](const ::testing::TestParamInfo<BoundCase>& row) { return std::string(row.param.name); });

TEST(App12, SegmentLongerThanDataLeavesRemainNegative) {
  // The length claims 512 bytes where the data holds 10. The cursor stays on the length field, and
  // the negative remainder is the sign that the segment did not fit.
  const Parsed r = ParseBody(Bytes{}.be16(0x200).str("OLYMPUS "), kDetailLevel);
  EXPECT_EQ(r.cursor, 0u);
  EXPECT_LT(r.remain, 0);
}

// Through the marker scanner: the APP12 marker line comes first, then the
// maker lines; the model and quality of one segment do not reach the next.
TEST(App12, ScannerHandsOverEachSegmentAfresh) {
  const Bytes first = Camera("Resolution=2", {"Type=DCHT"}).Segment();
  // MTR1 comes before Type on purpose. If the model of the first segment were kept, 250 would give
  // a 35 mm line here, and if its Resolution were kept, a quality line would follow the second
  // model.
  const Bytes second = Text::Olympus()
                           .DiagInfo()
                           .Record("MTR1=250")
                           .CameraInfo()
                           .Record("Type=DCHC")
                           .End()
                           .Segment();
  // Level 0 for JPEG hides the marker lines, so the two segments' maker lines stand next to each
  // other.
  const std::string report = ReportBody(jpeg::Image(first + second), {0, 0, 1});
  EXPECT_TRUE(SameReport(report, Lines({kC1400, "Maker >>> 画質 = HQ", kC1000})));

  const std::string detail = ReportBody(jpeg::Image(first), {2, 0, 1});
  // rfind with position 0 tests whether the report starts with these lines. What follows the SOF0
  // line is left open, so changes to later marker output do not break this test.
  EXPECT_EQ(detail.rfind(Lines({"JPEG >>> SOI:", "JPEG >>> APP12:", kC1400, "Maker >>> 画質 = HQ",
                                "JPEG >>> SOF0:"}),
                         0),
            0u);
}

}  // namespace
}  // namespace kalvoren::test
