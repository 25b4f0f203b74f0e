// The labelled lines of the recognised tags of IFD0 and the Exif IFD: one row
// per tag, and code only for the tags whose line is computed.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <span>

#include "AnalysisContext.h"
#include "ExifValues.h"

using kalvoren::ByteView;
using namespace kalvoren::exif;  // field types
using kalvoren::exif::Rational;

namespace {

using Level = CAnalysisContext::LineLevel;

enum class Kind : unsigned char {
  kText,         // label is the prefix of a text of count 1 to 255
  kQuotient,     // label is the "%g" format of a rational's quotient
  kInteger,      // label is the "%d" format of the fetched value
  kVersion,      // label is the prefix of the 4 bytes of the value field
  kPresence,     // label is the line
  kEnumeration,  // the fetched value picks the line among `values`
  kComputed,     // `compute` writes the lines, from label and `values`
};

// Conditions that a row may leave open.
constexpr std::uint16_t kAnyType = 0;
constexpr std::int32_t kAnyCount = INT32_MIN;

// One line that a value picks (enumerations), or one further text of a
// computed row, in the order its code uses them.
struct ValueText {
  std::uint32_t value;
  Level level;
  kalvoren::ProgramText text;
};

struct Entry {
  std::uint16_t type;
  std::int32_t count;
  std::uint32_t value;
  ByteView value_field;
};

struct TagRow;
using Compute = void (*)(CAnalysisContext&, const TagRow&, const Entry&,
                         CAnalysisContext::ExifWalk&);

struct TagRow {
  std::uint16_t tag;
  Kind kind;
  std::uint16_t type;  // required field type, or kAnyType
  std::int32_t count;  // required count, or kAnyCount
  Level level;
  kalvoren::ProgramText label;  // empty where `values` hold every line
  std::span<const ValueText> values = {};
  Compute compute = nullptr;
};

// The rational that the entry's value points at; false when it lies outside
// the segment.
bool RationalOf(const CAnalysisContext& ctx, const CAnalysisContext::ExifWalk& walk, const Entry& e,
                Rational& r) {
  return kalvoren::exif::ReadRational(ctx, walk.tiff, e.value, r);
}

// --- Values that are no number ----------------------------------------------

// The Exif standard's meaning of a numerator of FFFFFFFF.H or 0, for the tags
// that give one; empty for others. Taken only where the denominator is 0, so
// that every line of a value that divides stays as it was.
kalvoren::ProgramText Meaning(std::uint16_t tag, std::int32_t numerator) {
  if (tag == 37382 && numerator == -1) return KTEXT("無限遠");  // SubjectDistance
  if (tag == 37382 && numerator == 0) return KTEXT("不明");
  if (tag == 37379 && numerator == -1) return KTEXT("不明");  // BrightnessValue
  return {};
}

// The line of a rational value that is no number: a zero denominator, or a
// result no double holds (an overflow, the reciprocal of 0). "%g" would show
// "nan" or "inf"; the line keeps its label up to " = " and says what the
// value is instead. `format` is the line of the value as a number.
void NoNumberLine(CAnalysisContext& ctx, std::string_view format, std::uint16_t tag,
                  const Rational& r) {
  // No CP932 trail byte (0x40 and above) is '=' or ' ': the first "= " is the label's.
  ctx.Append(format.substr(0, format.find("= ") + 2));
  const std::string_view meaning = r.denominator == 0 ? Meaning(tag, r.numerator) : "";
  if (!meaning.empty()) {
    ctx.Append(meaning);
    ctx.Append("\r\n");
  } else {
    ctx.Append(r.denominator == 0 ? KTEXT("未定義（分母が０）\r\n") : KTEXT("未定義\r\n"));
  }
}

// The line of `format` with v, or the one of a value that is no number.
void NumberLine(CAnalysisContext& ctx, kalvoren::ProgramText format, std::uint16_t tag,
                const Rational& r, double v) {
  if (r.denominator == 0 || !std::isfinite(v)) {
    NoNumberLine(ctx, format, tag, r);
  } else {
    ctx.AppendFormat(static_cast<const char*>(format), v);
  }
}

// --- Computed tags -----------------------------------------------------------

// values: the line for t >= 1, the line for t < 1 (which shows 1 / t).
void Seconds(CAnalysisContext& ctx, const TagRow& row, const Rational& r, double t) {
  if (t >= 1.0)
    NumberLine(ctx, row.values[0].text, row.tag, r, t);
  else
    NumberLine(ctx, row.values[1].text, row.tag, r, 1.0 / t);
}

void ExposureTime(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
                  CAnalysisContext::ExifWalk& walk) {
  Rational r;
  if (RationalOf(ctx, walk, e, r)) Seconds(ctx, row, r, r.Quotient());
}

void ShutterSpeed(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
                  CAnalysisContext::ExifWalk& walk) {
  Rational r;
  if (RationalOf(ctx, walk, e, r)) Seconds(ctx, row, r, std::pow(2.0, -r.Quotient()));
}

void Aperture(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
              CAnalysisContext::ExifWalk& walk) {
  Rational r;
  if (RationalOf(ctx, walk, e, r))
    NumberLine(ctx, row.label, row.tag, r, std::pow(2.0, (0.5 * r.numerator) / r.denominator));
}

// label: the detail line that the tag is there; values: the quality lines.
void CompressedBitsPerPixel(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
                            CAnalysisContext::ExifWalk& walk) {
  if (ctx.ExifDetail()) ctx.Append(row.label);
  Rational r;
  // Any type and count; a value outside the segment is taken like a zero
  // denominator.
  if (!RationalOf(ctx, walk, e, r) || r.denominator == 0) return;
  const double q = r.Quotient();
  ctx.Append(row.values[q > 3.0 ? 0 : q >= 1.5 ? 1 : 2].text);
}

// label: the prefix of the comment; values: the line for a comment that
// cannot be shown.
void UserComment(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
                 CAnalysisContext::ExifWalk& walk) {
  // The 8-byte character code is skipped unread; a comment whose bytes do
  // not lie inside the segment is only said to be there.
  if (e.count > 8 && e.count <= kMaxTextCount &&
      walk.tiff.Has(e.value, static_cast<std::uint64_t>(e.count))) {
    ctx.AppendTextLine(row.label, walk.tiff.Sub(std::uint64_t{e.value} + 8,
                                                static_cast<std::uint64_t>(e.count - 8)));
  } else {
    ctx.Append(row.values[0].text);
  }
}

void ExifPointer(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
                 CAnalysisContext::ExifWalk& walk) {
  walk.pending_exif_ifd = static_cast<std::int32_t>(e.value);
  if (ctx.ExifDetail()) ctx.Append(row.label);
}

void FlashFired(CAnalysisContext& ctx, const TagRow& row, const Entry& e,
                CAnalysisContext::ExifWalk&) {
  if ((e.value & 1) != 0) ctx.Append(row.label);
}

// --- The table ---------------------------------------------------------------

constexpr Level S = Level::kSummary;
constexpr Level D = Level::kDetail;

constexpr ValueText kSecondsTexts[][2] = {
    {{0, S, KTEXT("Exif >>> 露出時間 = %g（秒）\r\n")},
     {0, S, KTEXT("Exif >>> 露出時間 = 1 / %g（秒）\r\n")}},
    {{0, S, KTEXT("Exif >>> シャッタースピード = %g（秒）\r\n")},
     {0, S, KTEXT("Exif >>> シャッタースピード = 1 / %g（秒）\r\n")}},
};
constexpr ValueText kQualities[] = {
    {0, S, KTEXT("Exif >>> 画質 = Fine\r\n")},
    {0, S, KTEXT("Exif >>> 画質 = Normal\r\n")},
    {0, S, KTEXT("Exif >>> 画質 = Basic\r\n")},
};
constexpr ValueText kUserCommentThere[] = {
    {0, D, KTEXT("Exif >>> ユーザコメントタグがあります\r\n")}};

constexpr ValueText kResolutionUnit[] = {
    {2, S, KTEXT("Exif >>> 画像の幅と高さの単位はインチです\r\n")},
    {3, S, KTEXT("Exif >>> 画像の幅と高さの単位はセンチです\r\n")},
};
constexpr ValueText kYCbCrPositioning[] = {
    {1, D, KTEXT("Exif >>> 画素構成は中心です\r\n")},
    {2, D, KTEXT("Exif >>> 画素構成は一致です\r\n")},
};
constexpr ValueText kExposureProgram[] = {
    {0, S, KTEXT("Exif >>> 露出プログラムタグがあります\r\n")},
    {1, S, KTEXT("Exif >>> 露出プログラムはマニュアルです\r\n")},
    {2, S, KTEXT("Exif >>> 露出プログラムはノーマルプログラムです\r\n")},
    {3, S, KTEXT("Exif >>> 露出プログラムは絞り優先です\r\n")},
    {4, S, KTEXT("Exif >>> 露出プログラムはシャッター優先です\r\n")},
    {5, S, KTEXT("Exif >>> 露出プログラムはcreativeプログラムです\r\n")},
    {6, S, KTEXT("Exif >>> 露出プログラムはactionプログラムです\r\n")},
    {7, S, KTEXT("Exif >>> 露出プログラムはポートレイトモードです\r\n")},
    {8, S, KTEXT("Exif >>> 露出プログラムはランズケープモードです\r\n")},
};
constexpr ValueText kMeteringMode[] = {
    {0, D, KTEXT("Exif >>> 測光方式タグがあります\r\n")},
    {1, S, KTEXT("Exif >>> 測光方式は平均です\r\n")},
    {2, S, KTEXT("Exif >>> 測光方式は中央重点です\r\n")},
    {3, S, KTEXT("Exif >>> 測光方式はスポットです\r\n")},
    {4, S, KTEXT("Exif >>> 測光方式はマルチスポットです\r\n")},
    {5, S, KTEXT("Exif >>> 測光方式は分割測光です\r\n")},
    {6, S, KTEXT("Exif >>> 測光方式は部分測光です\r\n")},
};
constexpr ValueText kLightSource[] = {
    {0, D, KTEXT("Exif >>> 光源タグがあります\r\n")},
    {1, S, KTEXT("Exif >>> 光源は昼光です\r\n")},
    {2, S, KTEXT("Exif >>> 光源は蛍光燈です\r\n")},
    {3, S, KTEXT("Exif >>> 光源はタングステンです\r\n")},
};
constexpr ValueText kFocalPlaneUnit[] = {
    {2, D, KTEXT("Exif >>> 焦点面解像度単位はインチです\r\n")},
    {3, D, KTEXT("Exif >>> 焦点面解像度単位はセンチです\r\n")},
};
constexpr ValueText kSensingMethod[] = {
    {1, D, KTEXT("Exif >>> センサ方式タグがあります\r\n")},
    {2, D, KTEXT("Exif >>> センサ方式は単板カラーセンサです\r\n")},
    {3, D, KTEXT("Exif >>> センサ方式は２板カラーセンサです\r\n")},
    {4, D, KTEXT("Exif >>> センサ方式は３板カラーセンサです\r\n")},
    {5, D, KTEXT("Exif >>> センサ方式は色順次カラーセンサです\r\n")},
    {7, D, KTEXT("Exif >>> センサ方式は３線リニアセンサです\r\n")},
    {8, D, KTEXT("Exif >>> センサ方式は色順次リニアセンサです\r\n")},
};

constexpr Kind kText = Kind::kText;
constexpr Kind kQuotient = Kind::kQuotient;
constexpr Kind kInteger = Kind::kInteger;
constexpr Kind kVersion = Kind::kVersion;
constexpr Kind kPresence = Kind::kPresence;
constexpr Kind kEnumeration = Kind::kEnumeration;
constexpr Kind kComputed = Kind::kComputed;

constexpr TagRow kRows[] = {
    // --- Texts (MakerNote of any type) ---
    {270, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> 画像タイトル = ")},
    {271, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> 画像入力機器のメーカー名 = ")},
    {272, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> 画像入力機器のモデル名 = ")},
    {305, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> 使用ソフトウェア名 = ")},
    {306, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> ファイル変更日時 = ")},
    {315, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> 作者名 = ")},
    {34852, kText, kAscii, kAnyCount, D, KTEXT("Exif >>> スペクトル感度 = ")},
    {36867, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> 原画像データの生成日時 = ")},
    {36868, kText, kAscii, kAnyCount, S, KTEXT("Exif >>> ディジタルデータの生成日時 = ")},
    {37500, kText, kAnyType, kAnyCount, D, KTEXT("Exif >>> メーカノート = ")},
    // "Dizitized" as stored reports have it.
    {37520, kText, kAscii, kAnyCount, D, KTEXT("Exif >>> DateTimeDizitizedのサブセック = ")},
    {37521, kText, kAscii, kAnyCount, D, KTEXT("Exif >>> DateTimeOriginalのサブセック = ")},
    {40964, kText, kAscii, kAnyCount, D, KTEXT("Exif >>> 関連音声ファイル = ")},

    // --- Quotients ---
    {282, kQuotient, kRational, 1, S, KTEXT("Exif >>> 画像の幅の解像度 = %g\r\n")},
    {283, kQuotient, kRational, 1, S, KTEXT("Exif >>> 画像の高さの解像度 = %g\r\n")},
    {33437, kQuotient, kRational, 1, S, KTEXT("Exif >>> Ｆナンバー = Ｆ%g\r\n")},
    {37379, kQuotient, kSRational, 1, S, KTEXT("Exif >>> 輝度値 = %g\r\n")},
    {37380, kQuotient, kSRational, 1, S, KTEXT("Exif >>> 露光補正値 = %g\r\n")},
    {37382, kQuotient, kRational, 1, S, KTEXT("Exif >>> 被写体距離 = %g（ｍ）\r\n")},
    {37386, kQuotient, kRational, 1, S, KTEXT("Exif >>> レンズ焦点距離 = %g（ｍｍ）\r\n")},
    {41483, kQuotient, kRational, 1, D, KTEXT("Exif >>> フラッシュ強度 = %g\r\n")},
    {41486, kQuotient, kRational, 1, D, KTEXT("Exif >>> 焦点面の幅の解像度 = %g\r\n")},
    {41487, kQuotient, kRational, 1, D, KTEXT("Exif >>> 焦点面の高さの解像度 = %g\r\n")},
    {41493, kQuotient, kRational, 1, D, KTEXT("Exif >>> 露出インデックス = %g\r\n")},

    // --- Computed ---
    {33434, kComputed, kRational, 1, S, {}, kSecondsTexts[0], ExposureTime},
    {37377, kComputed, kSRational, 1, S, {}, kSecondsTexts[1], ShutterSpeed},
    {37378, kComputed, kRational, 1, S, KTEXT("Exif >>> 絞り値 = Ｆ%g\r\n"), {}, Aperture},
    {37381, kComputed, kRational, 1, D, KTEXT("Exif >>> レンズ最小Ｆ値 = Ｆ%g\r\n"), {}, Aperture},
    {37122, kComputed, kAnyType, kAnyCount, S, KTEXT("Exif >>> 画像圧縮モードタグがあります\r\n"),
     kQualities, CompressedBitsPerPixel},
    {37510, kComputed, kAnyType, kAnyCount, D, KTEXT("Exif >>> ユーザコメント = "),
     kUserCommentThere, UserComment},
    {34665,
     kComputed,
     kLong,
     1,
     S,
     KTEXT("Exif >>> Ｅｘｉｆ　ＩＦＤへのポインタタグがあります\r\n"),
     {},
     ExifPointer},
    {37385, kComputed, kShort, 1, S, KTEXT("Exif >>> ストロボ発光\r\n"), {}, FlashFired},

    // --- Integers and versions ---
    {34855, kInteger, kShort, 1, S, KTEXT("Exif >>> ＩＳＯスピードレート = %d\r\n")},
    {40962, kInteger, kAnyType, 1, D, KTEXT("Exif >>> 実効画像幅 = %d\r\n")},
    {40963, kInteger, kAnyType, 1, D, KTEXT("Exif >>> 実効画像高さ = %d\r\n")},
    {36864, kVersion, kAnyType, 4, D, KTEXT("Exif >>> Ｅｘｉｆバージョン = ")},
    {40960, kVersion, kAnyType, 4, D, KTEXT("Exif >>> 対応フラッシュピックスバージョン = ")},

    // --- Presence ---
    {274, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> 画像方向タグがあります\r\n")},
    {301, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 再生階調カーブ特性タグがあります\r\n")},
    {318, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 参照白色点の色度座標値タグがあります\r\n")},
    {319, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> 原色の色度座標値タグがあります\r\n")},
    {529, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 色変換マトリックス係数タグがあります\r\n")},
    {532, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 参照黒点値参照白点値タグがあります\r\n")},
    {33432, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 撮影著作権者／編集著作権者タグがあります\r\n")},
    {34853, kPresence, kLong, 1, D, KTEXT("Exif >>> ＧＰＳ　ＩＦＤへのポインタタグがあります\r\n")},
    {34856, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> 光電変換関数タグがあります\r\n")},
    {37121, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 各コンポーネントの意味タグがあります\r\n")},
    {40961, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> 色空間情報タグがあります\r\n")},
    {40965, kPresence, kAnyType, kAnyCount, D,
     KTEXT("Exif >>> 互換ＩＦＤへのポインタタグがあります\r\n")},
    {41484, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> 空間周波数応答タグがあります\r\n")},
    {41492, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> 被写体位置タグがあります\r\n")},
    {41728, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> ファイルソースタグがあります\r\n")},
    {41729, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> シーンタイプタグがあります\r\n")},
    {41730, kPresence, kAnyType, kAnyCount, D, KTEXT("Exif >>> ＣＦＡパターンタグがあります\r\n")},

    // --- Enumerations (a SHORT of count 1) ---
    {296, kEnumeration, kShort, 1, S, {}, kResolutionUnit},
    {531, kEnumeration, kShort, 1, D, {}, kYCbCrPositioning},
    {34850, kEnumeration, kShort, 1, S, {}, kExposureProgram},
    {37383, kEnumeration, kShort, 1, S, {}, kMeteringMode},
    {37384, kEnumeration, kShort, 1, S, {}, kLightSource},
    {41488, kEnumeration, kShort, 1, D, {}, kFocalPlaneUnit},
    {41495, kEnumeration, kShort, 1, D, {}, kSensingMethod},
};

// The rows in tag order, for the search; each tag has one row.
constexpr std::array<const TagRow*, std::size(kRows)> kByTag = [] {
  std::array<const TagRow*, std::size(kRows)> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::size_t j = i;
    for (; j > 0 && t[j - 1]->tag > kRows[i].tag; --j) t[j] = t[j - 1];
    t[j] = &kRows[i];
  }
  return t;
}();

constexpr bool EachTagOnce() {
  for (std::size_t i = 1; i < kByTag.size(); ++i)
    if (kByTag[i - 1]->tag == kByTag[i]->tag) return false;
  return true;
}
static_assert(EachTagOnce(), "a tag has one row");

const TagRow* Find(std::uint16_t tag) {
  const auto it = std::lower_bound(kByTag.begin(), kByTag.end(), tag,
                                   [](const TagRow* r, std::uint16_t v) { return r->tag < v; });
  return it != kByTag.end() && (*it)->tag == tag ? *it : nullptr;
}

}  // namespace

void CAnalysisContext::InterpretExifTag(std::uint16_t tag, std::uint16_t type, std::int32_t count,
                                        std::uint32_t value, ByteView value_field, ExifWalk& walk) {
  const TagRow* found = Find(tag);
  if (found == nullptr) return;
  const TagRow& row = *found;
  if (row.type != kAnyType && type != row.type) return;
  if (row.count != kAnyCount && count != row.count) return;
  const Entry e{type, count, value, value_field};

  switch (row.kind) {
    case Kind::kText: {
      // A text that does not lie inside the segment gives no line, as one of
      // an unusable count does.
      const ByteView bytes = kalvoren::exif::TextBytes(walk.tiff, count, value, value_field);
      if (bytes.size > 0 && ExifShows(row.level)) AppendTextLine(row.label, bytes);
      return;
    }
    case Kind::kQuotient: {
      Rational r;
      if (RationalOf(*this, walk, e, r) && ExifShows(row.level))
        NumberLine(*this, row.label, row.tag, r, r.Quotient());
      return;
    }
    case Kind::kInteger:
      if (ExifShows(row.level)) AppendFormat(row.label, static_cast<std::int32_t>(value));
      return;
    case Kind::kVersion:
      if (ExifShows(row.level)) AppendTextLine(row.label, value_field);
      return;
    case Kind::kPresence:
      if (ExifShows(row.level)) Append(row.label);
      return;
    case Kind::kEnumeration:
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        if (row.values[i].value == value && ExifShows(row.values[i].level))
          Append(row.values[i].text);
      }
      return;
    case Kind::kComputed:
      if (ExifShows(row.level)) row.compute(*this, row, e, walk);
      return;
  }
}
