// The labelled lines of the recognised tags. Each row is one entry alone in
// IFD0, run in both byte orders at summary and at detail level; the heading
// and the generic lines of the walk are left out of the comparison.
#include <cstdio>
#include <string>

#include "Analyze.h"
#include "ExifBuilder.h"
#include "JpegBuilder.h"

namespace kalvoren::test {
namespace {

using namespace exif;

// The interpreted lines of `entry` alone in IFD0 (heading and generic lines
// taken out), in UTF-8.
std::string Interpreted(const Entry& entry, bool little, int level) {
  // Builds a file whose IFD0 holds just this entry, takes its report, checks the heading and then
  // copies over the lines that are not generic ones. The caller therefore sees what the tag itself
  // added.
  Tiff t;
  t.little = little;
  t.chain = {Ifd{{entry}}};
  // Only the middle level varies. With the outer two at 0 the body has to begin with the Exif
  // heading, with no JPEG line before it.
  const std::string body = ReportBody(jpeg::Image(ExifApp1(t)), Levels{0, level, 0});
  // The count in the heading is fixed at 1 because the IFD has one entry. It is converted to CP932
  // since it is compared byte by byte with the report.
  const std::string heading = ToCp932("Exif >>> 主映像データに関する情報： 1エントリー\r\n");
  // Returning the whole body makes the comparison fail and shows what came instead. An empty
  // string here would let the rows that expect nothing pass even if the IFD had never been walked.
  if (body.compare(0, heading.size(), heading) != 0) return "(no heading) " + body;
  std::string out;
  for (std::size_t at = heading.size(); at < body.size();) {
    const std::size_t eol = body.find("\r\n", at);
    // A last line without a line end runs to the end of the body, so it is compared too and the
    // loop still moves forward.
    const std::size_t end = eol == std::string::npos ? body.size() : eol + 2;
    const std::string line = body.substr(at, end - at);
    // rfind with position 0 tests the start of the line only, so a value that happens to contain
    // the same words further on is kept. The prefix is plain ASCII and needs no conversion.
    if (line.rfind("Exif >>> tag = ", 0) != 0) out += line;
    at = end;
  }
  return out;
}

// One tag entry with the complete text expected at each level; an empty string means that the tag
// must add no line.
struct Row {
  // The row does not own its name, so the characters must outlive the tests. String literals do,
  // and NoNumberRows keeps its built names in a static vector for this reason.
  const char* name;
  Entry entry;
  std::string summary;  // expected at level 1
  std::string detail;   // expected at level 2
};

// GoogleTest finds this overload through the namespace of Row and uses it to show the parameter in
// its messages. Without it a failing row would be shown as raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

// For a line that appears from summary level on, and so is expected at detail level as well.
Row Summary(const char* name, const Entry& e, std::string_view line) {
  return {name, e, Lines({line}), Lines({line})};
}
// For a line that must be absent at summary level and present at detail level.
Row Detail(const char* name, const Entry& e, std::string_view line) {
  return {name, e, "", Lines({line})};
}
// For entries that must be passed over without a line of their own. The entry is still walked,
// because Interpreted insists on the heading that counts it.
Row Nothing(const char* name, const Entry& e) {
  return {name, e, "", ""};
}

class InterpretTest : public ::testing::TestWithParam<Row> {};

// Four reports are made for each row, from two byte orders and two levels. EXPECT is used so that
// one mismatch does not hide the others, and the streamed text tells which combination failed.
TEST_P(InterpretTest, Lines) {
  const Row& r = GetParam();
  for (bool little : {true, false}) {
    EXPECT_TRUE(SameReport(Interpreted(r.entry, little, 1), r.summary))
        << "summary, little=" << little;
    EXPECT_TRUE(SameReport(Interpreted(r.entry, little, 2), r.detail))
        << "detail, little=" << little;
  }
}

// The row name becomes part of the test name, so within one instantiation it must be unique and
// consist of letters, digits or underscores. The generic parameter spares naming GoogleTest's
// parameter info type.
const auto kName = [](const auto& row) { return std::string(row.param.name); };

// Text tags need type ASCII and a count from 1 to 255, and the value ends at the first NUL: "Ca",
// NUL, "non" gives "Ca". The maker note is accepted as UNDEFINED too. "Abc" with its NUL makes
// four bytes and so sits in the value field itself. Offset 0xFFFFFFF0 plus 20 would wrap to 4 in
// 32 bits, so a bounds check that adds without care would wrongly accept that entry.
INSTANTIATE_TEST_SUITE_P(
    Texts, InterpretTest,
    ::testing::Values(
        Summary("ImageDescription", Ascii(270, "sunset"), "Exif >>> 画像タイトル = sunset"),
        Summary("Make", Ascii(271, "Canon"), "Exif >>> 画像入力機器のメーカー名 = Canon"),
        Summary("Model", Ascii(272, "EOS"), "Exif >>> 画像入力機器のモデル名 = EOS"),
        Summary("Software", Ascii(305, "GIMP 2.4"), "Exif >>> 使用ソフトウェア名 = GIMP 2.4"),
        Summary("DateTime", Ascii(306, "2008:07:31 10:38:11"),
                "Exif >>> ファイル変更日時 = 2008:07:31 10:38:11"),
        Summary("Artist", Ascii(315, "someone"), "Exif >>> 作者名 = someone"),
        Detail("SpectralSensitivity", Ascii(34852, "wide"), "Exif >>> スペクトル感度 = wide"),
        Summary("DateTimeOriginal", Ascii(36867, "2001:04:06 11:51:40"),
                "Exif >>> 原画像データの生成日時 = 2001:04:06 11:51:40"),
        Summary("DateTimeDigitized", Ascii(36868, "2001:04:06 11:51:41"),
                "Exif >>> ディジタルデータの生成日時 = 2001:04:06 11:51:41"),
        Detail("SubSecTime", Ascii(37520, "00"), "Exif >>> DateTimeDizitizedのサブセック = 00"),
        Detail("SubSecTimeOriginal", Ascii(37521, "12"),
               "Exif >>> DateTimeOriginalのサブセック = 12"),
        Nothing("SubSecTimeDigitizedNotInTable", Ascii(37522, "34")),
        Detail("RelatedSoundFile", Ascii(40964, "SND00001.WAV"),
               "Exif >>> 関連音声ファイル = SND00001.WAV"),
        Detail("MakerNoteAnyTypeUpToNul",
               Undefined(37500, Bytes{}.str("Nikon").u8(0).fill(14, 'x')),
               "Exif >>> メーカノート = Nikon"),
        Nothing("MakerNote300Bytes", Undefined(37500, Bytes{}.fill(300, 'x'))),
        Summary("MakeCount4InValueField", Ascii(271, "Abc"),
                "Exif >>> 画像入力機器のメーカー名 = Abc"),
        Summary("MakeNulInside", Ascii(271, std::string_view("Ca\0non", 6)),
                "Exif >>> 画像入力機器のメーカー名 = Ca"),
        Summary("MakeCount255", Raw(271, kAscii, Bytes{}.fill(255, 'm')),
                "Exif >>> 画像入力機器のメーカー名 = " + std::string(255, 'm')),
        Nothing("MakeCount256", Raw(271, kAscii, Bytes{}.fill(256, 'm'))),
        Nothing("MakeCount0", Ascii(271, "").WithCount(0)),
        Nothing("MakeCountNegative", Field(271, kAscii, -2, 0)),
        Nothing("MakeOfTypeUndefined", Undefined(271, Bytes{}.str("Canon").u8(0))),
        Nothing("MakeOutsideSegment", Field(271, kAscii, 20, 0xFFFFFFF0))),
    kName);

// Values are printed as "%g" does, with six significant digits: 3888000 / 876 gives 4438.36.
// Exposure times below 1 turn into a reciprocal, 1 / 60. Shutter speed v means 2 to the power -v
// seconds, so 6 gives 1 / 64 and -1 gives 2. Aperture v means 2 to the power v / 2, so 3 gives
// 2.82843. The signed or unsigned type must match the tag and the count must be 1. Offset
// 0xFFFFFFFC plus 8 bytes would wrap to 4.
INSTANTIATE_TEST_SUITE_P(
    Quotients, InterpretTest,
    ::testing::Values(
        Summary("XResolution", Rational(282, 72, 1), "Exif >>> 画像の幅の解像度 = 72"),
        Summary("YResolution", Rational(283, 300, 1), "Exif >>> 画像の高さの解像度 = 300"),
        Summary("FNumber", Rational(33437, 28, 10), "Exif >>> Ｆナンバー = Ｆ2.8"),
        Summary("BrightnessValue", SRational(37379, -15, 10), "Exif >>> 輝度値 = -1.5"),
        Summary("ExposureBiasValue", SRational(37380, -1, 3), "Exif >>> 露光補正値 = -0.333333"),
        Nothing("ExposureBiasOfTypeRational", Rational(37380, 1, 3)),
        Summary("SubjectDistance", Rational(37382, 35, 10), "Exif >>> 被写体距離 = 3.5（ｍ）"),
        Summary("FocalLength", Rational(37386, 135, 1), "Exif >>> レンズ焦点距離 = 135（ｍｍ）"),
        Detail("FlashEnergy", Rational(41483, 1, 3), "Exif >>> フラッシュ強度 = 0.333333"),
        Detail("FocalPlaneXResolution", Rational(41486, 3888000, 876),
               "Exif >>> 焦点面の幅の解像度 = 4438.36"),
        Detail("FocalPlaneYResolution", Rational(41487, 1000000000, 1),
               "Exif >>> 焦点面の高さの解像度 = 1e+09"),
        Detail("ExposureIndex", Rational(41493, 200, 1), "Exif >>> 露出インデックス = 200"),
        Nothing("RationalCount2", Rational(282, 72, 1).WithCount(2)),
        Nothing("RationalOutsideSegment", Field(282, kRational, 1, 0xFFFFFFFC)),
        Summary("ExposureTimeSixtieth", Rational(33434, 1, 60), "Exif >>> 露出時間 = 1 / 60（秒）"),
        Summary("ExposureTimeTwo", Rational(33434, 2, 1), "Exif >>> 露出時間 = 2（秒）"),
        Summary("ExposureTimeOne", Rational(33434, 1, 1), "Exif >>> 露出時間 = 1（秒）"),
        Nothing("ExposureTimeOfTypeSRational", SRational(33434, 1, 60)),
        Summary("ShutterSpeedSix", SRational(37377, 6, 1),
                "Exif >>> シャッタースピード = 1 / 64（秒）"),
        Summary("ShutterSpeedZero", SRational(37377, 0, 1),
                "Exif >>> シャッタースピード = 1（秒）"),
        Summary("ShutterSpeedMinusOne", SRational(37377, -1, 1),
                "Exif >>> シャッタースピード = 2（秒）"),
        Nothing("ShutterSpeedOfTypeRational", Rational(37377, 6, 1)),
        Summary("ApertureFour", Rational(37378, 4, 1), "Exif >>> 絞り値 = Ｆ4"),
        Summary("ApertureThree", Rational(37378, 3, 1), "Exif >>> 絞り値 = Ｆ2.82843"),
        Detail("MaxAperture", Rational(37381, 26, 10), "Exif >>> レンズ最小Ｆ値 = Ｆ2.46229"),
        Nothing("ApertureOfTypeSRational", SRational(37378, 4, 1))),
    kName);

// Values that are no number never show "nan" or "inf": the line keeps its
// label and says the value is undefined, or gives the meaning the Exif
// standard has for it. Every tag whose line divides, with a zero
// denominator (positive, zero and negative numerators: an infinity, NaN, and
// for the reciprocal forms a -0 or a 0 that "%g" would show as a number),
// then results that overflow or divide by 0 with a denominator that is not 0.
std::vector<Row> NoNumberRows() {
  // One line per tag that divides. A tag added here gets its zero-denominator rows from the loop
  // below, and the label must end just where the value begins.
  const struct {
    std::uint16_t tag;
    // Selects SRational or Rational for the entry. The wrong one would make the tag print nothing
    // instead of the undefined text.
    bool signed_type;
    // Selects the level from which the line is expected: true for detail only, false for summary
    // as well.
    bool detail;
    const char* label;
  } kTags[] = {
      {282, false, false, "Exif >>> 画像の幅の解像度 = "},
      {283, false, false, "Exif >>> 画像の高さの解像度 = "},
      {33437, false, false, "Exif >>> Ｆナンバー = "},
      {37379, true, false, "Exif >>> 輝度値 = "},
      {37380, true, false, "Exif >>> 露光補正値 = "},
      {37382, false, false, "Exif >>> 被写体距離 = "},
      {37386, false, false, "Exif >>> レンズ焦点距離 = "},
      {41483, false, true, "Exif >>> フラッシュ強度 = "},
      {41486, false, true, "Exif >>> 焦点面の幅の解像度 = "},
      {41487, false, true, "Exif >>> 焦点面の高さの解像度 = "},
      {41493, false, true, "Exif >>> 露出インデックス = "},
      {33434, false, false, "Exif >>> 露出時間 = "},
      {37377, true, false, "Exif >>> シャッタースピード = "},
      {37378, false, false, "Exif >>> 絞り値 = "},
      {37381, false, true, "Exif >>> レンズ最小Ｆ値 = "},
  };
  // Static storage keeps the names alive after the function returns. The function is meant to be
  // called once, as a second call would add to the same vector and outgrow the space reserved.
  static std::vector<std::string> names;  // the rows keep pointers to them
  // Room for three names per tag, 45 in all, of which the loop uses 44. Without the reservation a
  // growing vector would move its strings and the c_str pointers already stored in rows could
  // dangle.
  names.reserve(std::size(kTags) * 3);
  std::vector<Row> rows;
  for (const auto& t : kTags) {
    // Over zero these give an infinity, a NaN and, for signed tags, a negative infinity.
    // 0xFFFFFFFB is -5 when signed. 0xFFFFFFFF is avoided because it has a meaning of its own for
    // two of the tags.
    for (std::uint32_t numerator : {5u, 0u, 0xFFFFFFFBu}) {
      if (t.tag == 37382 && numerator == 0) continue;  // a meaning of its own, below
      // The number in the name is the unsigned form, so the -5 row of tag 37379 is called
      // Tag37379Numerator4294967291ByZero.
      names.push_back("Tag" + std::to_string(t.tag) + "Numerator" + std::to_string(numerator) +
                      "ByZero");
      // The cast hands the same 32 bits to the signed builder, so 0xFFFFFFFB is stored as -5.
      const Entry e = t.signed_type ? SRational(t.tag, static_cast<std::int32_t>(numerator), 0)
                                    : Rational(t.tag, numerator, 0);
      const std::string line = std::string(t.label) + "未定義（分母が０）";
      rows.push_back(t.detail ? Detail(names.back().c_str(), e, line)
                              : Summary(names.back().c_str(), e, line));
    }
  }
  // Shutter speed -2000 asks for 2 to the power 2000, beyond a double, whose range ends near 2 to
  // the power 1024. With 2000 the time underflows to 0 and its reciprocal would divide by 0, as it
  // would for exposure time 0 / 1. The aperture row overflows in the same way as the first.
  // Brightness -1 has the bits FFFFFFFF of the unknown value.
  const Row more[] = {
      // The Exif standard: a SubjectDistance numerator of FFFFFFFF.H is
      // infinity, of 0 unknown; a BrightnessValue one of FFFFFFFF.H unknown.
      Summary("SubjectDistanceInfinityByZero", Rational(37382, 0xFFFFFFFF, 0),
              "Exif >>> 被写体距離 = 無限遠"),
      Summary("SubjectDistanceUnknownByZero", Rational(37382, 0, 0), "Exif >>> 被写体距離 = 不明"),
      Summary("BrightnessUnknownByZero", SRational(37379, -1, 0), "Exif >>> 輝度値 = 不明"),
      Summary("ExposureTimeZero", Rational(33434, 0, 1), "Exif >>> 露出時間 = 未定義"),
      Summary("ShutterSpeedBeyondADouble", SRational(37377, -2000, 1),
              "Exif >>> シャッタースピード = 未定義"),
      Summary("ShutterSpeedTooShortForADouble", SRational(37377, 2000, 1),
              "Exif >>> シャッタースピード = 未定義"),
      Summary("ApertureBeyondADouble", Rational(37378, 0x7FFFFFFF, 1), "Exif >>> 絞り値 = 未定義"),
  };
  // These rows are named by literals, so they need no place in the static vector.
  rows.insert(rows.end(), std::begin(more), std::end(more));
  return rows;
}

// ValuesIn copies the rows but not the characters their names point to; those stay in the static
// vector of NoNumberRows.
INSTANTIATE_TEST_SUITE_P(NoNumbers, InterpretTest, ::testing::ValuesIn(NoNumberRows()), kName);

// Printed at detail level whenever the tag is met, ahead of the quality line, and left standing
// alone if the quality cannot be worked out.
const char kQualityTag[] = "Exif >>> 画像圧縮モードタグがあります";

// The quality itself is a summary line, while the notice that the tag exists joins it at detail
// level and comes first. Neither Summary nor Detail can express this mix.
Row Quality(const char* name, std::uint32_t num, std::uint32_t den, const char* quality) {
  return {name, Rational(37122, num, den), Lines({quality}), Lines({kQualityTag, quality})};
}

// A quality of 4 is Fine, 3 and 1.5 are Normal and 1 is Basic; type and count are not checked, but
// the eight bytes must lie in the segment. A user comment starts with an 8-byte character code
// that is not shown, so count 40 leaves 32 characters. With no text, too large a count or a bad
// offset, only the notice remains. Version tags take up to their first NUL from four bytes, and
// count 5 gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Computed, InterpretTest,
    ::testing::Values(
        Quality("QualityFine", 4, 1, "Exif >>> 画質 = Fine"),
        Quality("QualityThreeIsNormal", 3, 1, "Exif >>> 画質 = Normal"),
        Quality("QualityOneAndHalfIsNormal", 3, 2, "Exif >>> 画質 = Normal"),
        Quality("QualityBasic", 1, 1, "Exif >>> 画質 = Basic"),
        Detail("QualityZeroDenominator", Rational(37122, 4, 0), kQualityTag),
        Row{"QualityAnyTypeAndCount", Rational(37122, 4, 1).WithType(kSRational).WithCount(3),
            Lines({"Exif >>> 画質 = Fine"}), Lines({kQualityTag, "Exif >>> 画質 = Fine"})},
        Detail("QualityOutsideSegment", Field(37122, kRational, 1, 0xFFFFFFFB), kQualityTag),
        Detail("UserComment",
               Undefined(37510, Bytes{}.str(std::string_view("ASCII\0\0\0", 8)).fill(32, 'c')),
               "Exif >>> ユーザコメント = " + std::string(32, 'c')),
        Detail("UserCommentUpToNul",
               Undefined(37510, Bytes{}.str(std::string_view("ASCII\0\0\0hi\0there", 16))),
               "Exif >>> ユーザコメント = hi"),
        Detail("UserCommentCount8", Undefined(37510, Bytes{}.fill(8, 0)),
               "Exif >>> ユーザコメントタグがあります"),
        Detail("UserCommentCount256", Undefined(37510, Bytes{}.fill(256, 'u')),
               "Exif >>> ユーザコメントタグがあります"),
        Detail("UserCommentOutsideSegment", Field(37510, kUndefined, 40, 0xFFFFFFF0),
               "Exif >>> ユーザコメントタグがあります"),
        Detail("ExifPointer", Long(34665, 0),
               "Exif >>> Ｅｘｉｆ　ＩＦＤへのポインタタグがあります"),
        Nothing("ExifPointerOfTypeShort", Short(34665, 8)),
        Detail("GpsPointer", Long(34853, 100), "Exif >>> ＧＰＳ　ＩＦＤへのポインタタグがあります"),
        Nothing("GpsPointerCount2", Long(34853, 100).WithCount(2)),
        Summary("IsoSpeed", Short(34855, 400), "Exif >>> ＩＳＯスピードレート = 400"),
        Nothing("IsoSpeedOfTypeLong", Long(34855, 400)),
        Detail("PixelXDimensionShort", Short(40962, 640), "Exif >>> 実効画像幅 = 640"),
        Detail("PixelXDimensionLong", Long(40962, 4000), "Exif >>> 実効画像幅 = 4000"),
        Nothing("PixelXDimensionCount2", Shorts(40962, {640, 480})),
        Detail("PixelYDimension", Long(40963, 480), "Exif >>> 実効画像高さ = 480"),
        Detail("ExifVersion", Undefined(36864, Bytes{}.str("0210")),
               "Exif >>> Ｅｘｉｆバージョン = 0210"),
        Detail("FlashpixVersion", Undefined(40960, Bytes{}.str("0100")),
               "Exif >>> 対応フラッシュピックスバージョン = 0100"),
        Detail("VersionUpToNul", Raw(36864, kByte, Bytes{'0', '2', 0, '1'}),
               "Exif >>> Ｅｘｉｆバージョン = 02"),
        Nothing("VersionCount5", Undefined(36864, Bytes{}.str("02100")))),
    kName);

// These tags are reported as present without their value being read. Type and count do not matter
// either: the WhitePoint row has type 0 and count -1 and still gets its line. The interoperability
// offset 0x7FFFFFFF shows that the pointer is not followed for this line.
INSTANTIATE_TEST_SUITE_P(
    Presence, InterpretTest,
    ::testing::Values(
        Detail("Orientation", Short(274, 1), "Exif >>> 画像方向タグがあります"),
        Detail("TransferFunction", Shorts(301, {1, 2, 3}),
               "Exif >>> 再生階調カーブ特性タグがあります"),
        Detail("WhitePoint", Field(318, 0, -1, 0), "Exif >>> 参照白色点の色度座標値タグがあります"),
        Detail("PrimaryChromaticities", Rational(319, 1, 1),
               "Exif >>> 原色の色度座標値タグがあります"),
        Detail("YCbCrCoefficients", Rational(529, 1, 1),
               "Exif >>> 色変換マトリックス係数タグがあります"),
        Detail("ReferenceBlackWhite", Rational(532, 1, 1),
               "Exif >>> 参照黒点値参照白点値タグがあります"),
        Detail("Copyright", Ascii(33432, "me"),
               "Exif >>> 撮影著作権者／編集著作権者タグがあります"),
        Detail("Oecf", Undefined(34856, Bytes{1, 2, 3, 4, 5}),
               "Exif >>> 光電変換関数タグがあります"),
        Detail("ComponentsConfiguration", Undefined(37121, Bytes{1, 2, 3, 0}),
               "Exif >>> 各コンポーネントの意味タグがあります"),
        Detail("ColorSpace", Short(40961, 1), "Exif >>> 色空間情報タグがあります"),
        Detail("InteroperabilityPointer", Long(40965, 0x7FFFFFFF),
               "Exif >>> 互換ＩＦＤへのポインタタグがあります"),
        Detail("SpatialFrequencyResponse", Undefined(41484, Bytes{}),
               "Exif >>> 空間周波数応答タグがあります"),
        Detail("SubjectLocation", Shorts(41492, {1, 2}), "Exif >>> 被写体位置タグがあります"),
        Detail("FileSource", Undefined(41728, Bytes{3}), "Exif >>> ファイルソースタグがあります"),
        Detail("SceneType", Undefined(41729, Bytes{1}), "Exif >>> シーンタイプタグがあります"),
        Detail("CfaPattern", Undefined(41730, Bytes{2, 0, 2, 0, 0, 1, 1, 2}),
               "Exif >>> ＣＦＡパターンタグがあります")),
    kName);

// The value must be a single SHORT, and a value without a meaning in the table gives no line. The
// level can depend on the value: metering mode 0 merely notes the tag at detail level, while 1 to
// 6 are summary lines. Flash is judged by bit 0, so 0x19 counts as fired and 0x10 does not.
// Sensing methods 0, 6 and 9 are gaps that must stay silent, though 1 still notes the tag.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, InterpretTest,
    ::testing::Values(
        Summary("ResolutionUnitInch", Short(296, 2), "Exif >>> 画像の幅と高さの単位はインチです"),
        Summary("ResolutionUnitCm", Short(296, 3), "Exif >>> 画像の幅と高さの単位はセンチです"),
        Nothing("ResolutionUnitNone", Short(296, 1)),
        Nothing("ResolutionUnitOfTypeLong", Long(296, 2)),
        Nothing("ResolutionUnitCount2", Shorts(296, {2, 2})),
        Detail("YCbCrCentered", Short(531, 1), "Exif >>> 画素構成は中心です"),
        Detail("YCbCrCosited", Short(531, 2), "Exif >>> 画素構成は一致です"),
        Summary("ExposureProgram0", Short(34850, 0), "Exif >>> 露出プログラムタグがあります"),
        Summary("ExposureProgram1", Short(34850, 1), "Exif >>> 露出プログラムはマニュアルです"),
        Summary("ExposureProgram2", Short(34850, 2),
                "Exif >>> 露出プログラムはノーマルプログラムです"),
        Summary("ExposureProgram3", Short(34850, 3), "Exif >>> 露出プログラムは絞り優先です"),
        Summary("ExposureProgram4", Short(34850, 4), "Exif >>> 露出プログラムはシャッター優先です"),
        Summary("ExposureProgram5", Short(34850, 5),
                "Exif >>> 露出プログラムはcreativeプログラムです"),
        Summary("ExposureProgram6", Short(34850, 6),
                "Exif >>> 露出プログラムはactionプログラムです"),
        Summary("ExposureProgram7", Short(34850, 7),
                "Exif >>> 露出プログラムはポートレイトモードです"),
        Summary("ExposureProgram8", Short(34850, 8),
                "Exif >>> 露出プログラムはランズケープモードです"),
        Nothing("ExposureProgram9", Short(34850, 9)),
        Detail("MeteringMode0", Short(37383, 0), "Exif >>> 測光方式タグがあります"),
        Summary("MeteringMode1", Short(37383, 1), "Exif >>> 測光方式は平均です"),
        Summary("MeteringMode2", Short(37383, 2), "Exif >>> 測光方式は中央重点です"),
        Summary("MeteringMode3", Short(37383, 3), "Exif >>> 測光方式はスポットです"),
        Summary("MeteringMode4", Short(37383, 4), "Exif >>> 測光方式はマルチスポットです"),
        Summary("MeteringMode5", Short(37383, 5), "Exif >>> 測光方式は分割測光です"),
        Summary("MeteringMode6", Short(37383, 6), "Exif >>> 測光方式は部分測光です"),
        Nothing("MeteringMode255", Short(37383, 255)),
        Detail("LightSource0", Short(37384, 0), "Exif >>> 光源タグがあります"),
        Summary("LightSource1", Short(37384, 1), "Exif >>> 光源は昼光です"),
        Summary("LightSource2", Short(37384, 2), "Exif >>> 光源は蛍光燈です"),
        Summary("LightSource3", Short(37384, 3), "Exif >>> 光源はタングステンです"),
        Nothing("LightSource4", Short(37384, 4)),
        Summary("FlashFired", Short(37385, 0x0019), "Exif >>> ストロボ発光"),
        Nothing("FlashNotFired", Short(37385, 0x0010)), Nothing("FlashOfTypeLong", Long(37385, 1)),
        Detail("FocalPlaneUnitInch", Short(41488, 2), "Exif >>> 焦点面解像度単位はインチです"),
        Detail("FocalPlaneUnitCm", Short(41488, 3), "Exif >>> 焦点面解像度単位はセンチです"),
        Nothing("SensingMethod0", Short(41495, 0)),
        Detail("SensingMethod1", Short(41495, 1), "Exif >>> センサ方式タグがあります"),
        Detail("SensingMethod2", Short(41495, 2), "Exif >>> センサ方式は単板カラーセンサです"),
        Detail("SensingMethod3", Short(41495, 3), "Exif >>> センサ方式は２板カラーセンサです"),
        Detail("SensingMethod4", Short(41495, 4), "Exif >>> センサ方式は３板カラーセンサです"),
        Detail("SensingMethod5", Short(41495, 5), "Exif >>> センサ方式は色順次カラーセンサです"),
        Nothing("SensingMethod6", Short(41495, 6)),
        Detail("SensingMethod7", Short(41495, 7), "Exif >>> センサ方式は３線リニアセンサです"),
        Detail("SensingMethod8", Short(41495, 8), "Exif >>> センサ方式は色順次リニアセンサです"),
        Nothing("SensingMethod9", Short(41495, 9)), Nothing("UnknownTag", Short(41985, 1))),
    kName);

// A tag is recognised in the Exif IFD as in IFD0, and never in IFD1.
TEST(Interpret, SameTableInExifIfdNotInIfd1) {
  Tiff t;
  // Both IFDs hold the same two tags but with different values, so any line from IFD1 would show
  // itself as InIfd1 or 100.
  t.chain = {Ifd{{ExifPointer()}}, Ifd{{Ascii(271, "InIfd1"), Short(34855, 100)}}};
  // The Exif IFD stands outside the chain and is reached through the pointer entry in IFD0.
  t.further = {Ifd{{Ascii(271, "InExif"), Short(34855, 200)}}};
  // The heading of IFD1 comes before that of the Exif IFD, so the chain is walked to its end
  // first. IFD1 still counts its two entries in its heading although they add no lines. At level 1
  // the pointer's own notice, a detail line, is absent.
  EXPECT_TRUE(SameReport(ReportBody(jpeg::Image(ExifApp1(t)), Levels{0, 1, 0}),
                         Lines({"Exif >>> 主映像データに関する情報： 1エントリー",
                                "Exif >>> サムネイルに関する情報： 2エントリー",
                                "Exif >>> Ｅｘｉｆ　ＩＦＤ： 2エントリー",
                                "Exif >>> 画像入力機器のメーカー名 = InExif",
                                "Exif >>> ＩＳＯスピードレート = 200"})));
}

}  // namespace
}  // namespace kalvoren::test
