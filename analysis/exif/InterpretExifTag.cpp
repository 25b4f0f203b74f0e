// The labelled lines of the recognised tags of IFD0 and the Exif IFD.
#include <cmath>

#include "AnalysisContext.h"
#include "ExifValues.h"

using kalvoren::ByteView;
using namespace kalvoren::exif;  // field types
using kalvoren::exif::Rational;

namespace {

enum class Level { kSummary, kDetail };

}  // namespace

void CAnalysisContext::InterpretExifTag(std::uint16_t tag, std::uint16_t type, std::int32_t count,
                                        std::uint32_t value, ByteView value_field, ExifWalk& walk) {
  const ByteView tiff = walk.tiff;
  const auto shown = [&](Level level) { return level == Level::kSummary || ExifDetail(); };
  const auto line = [&](Level level, const std::string& text) {
    if (shown(level)) Append(text);
  };
  // A text that does not lie inside the segment gives no line, as one of an
  // unusable count does.
  const auto text = [&](Level level, const std::string& prefix, bool any_type = false) {
    if (!any_type && type != kAscii) return;
    const ByteView bytes = kalvoren::exif::TextBytes(tiff, count, value, value_field);
    if (bytes.size > 0 && shown(level)) AppendTextLine(prefix, bytes);
  };
  // The rational of a count-1 entry of the given type; false when the entry
  // does not qualify or its value lies outside the segment.
  const auto rational = [&](std::uint16_t required, Rational& r) {
    return type == required && count == 1 && kalvoren::exif::ReadRational(*this, tiff, value, r);
  };
  const auto quotient = [&](std::uint16_t required, Level level, const std::string& format) {
    Rational r;
    if (rational(required, r) && shown(level)) AppendFormat(format, r.Quotient());
  };
  const bool short1 = type == kShort && count == 1;
  // The enumerated tags: a SHORT of count 1 whose value picks the line.
  const auto choose = [&](Level level, std::uint32_t v, const std::string& text_of_v) {
    if (short1 && value == v) line(level, text_of_v);
  };
  const auto presence = [&](const std::string& text_line) { line(Level::kDetail, text_line); };

  switch (tag) {
    // --- Texts ---
    case 270:
      return text(Level::kSummary, KTEXT("Exif >>> 画像タイトル = "));
    case 271:
      return text(Level::kSummary, KTEXT("Exif >>> 画像入力機器のメーカー名 = "));
    case 272:
      return text(Level::kSummary, KTEXT("Exif >>> 画像入力機器のモデル名 = "));
    case 305:
      return text(Level::kSummary, KTEXT("Exif >>> 使用ソフトウェア名 = "));
    case 306:
      return text(Level::kSummary, KTEXT("Exif >>> ファイル変更日時 = "));
    case 315:
      return text(Level::kSummary, KTEXT("Exif >>> 作者名 = "));
    case 34852:
      return text(Level::kDetail, KTEXT("Exif >>> スペクトル感度 = "));
    case 36867:
      return text(Level::kSummary, KTEXT("Exif >>> 原画像データの生成日時 = "));
    case 36868:
      return text(Level::kSummary, KTEXT("Exif >>> ディジタルデータの生成日時 = "));
    case 37500:
      return text(Level::kDetail, KTEXT("Exif >>> メーカノート = "), true);
    case 37520:
      return text(Level::kDetail, KTEXT("Exif >>> DateTimeDizitizedのサブセック = "));
    case 37521:
      return text(Level::kDetail, KTEXT("Exif >>> DateTimeOriginalのサブセック = "));
    case 40964:
      return text(Level::kDetail, KTEXT("Exif >>> 関連音声ファイル = "));

    // --- Quotients ---
    case 282:
      return quotient(kRational, Level::kSummary, KTEXT("Exif >>> 画像の幅の解像度 = %g\r\n"));
    case 283:
      return quotient(kRational, Level::kSummary, KTEXT("Exif >>> 画像の高さの解像度 = %g\r\n"));
    case 33437:
      return quotient(kRational, Level::kSummary, KTEXT("Exif >>> Ｆナンバー = Ｆ%g\r\n"));
    case 37379:
      return quotient(kSRational, Level::kSummary, KTEXT("Exif >>> 輝度値 = %g\r\n"));
    case 37380:
      return quotient(kSRational, Level::kSummary, KTEXT("Exif >>> 露光補正値 = %g\r\n"));
    case 37382:
      return quotient(kRational, Level::kSummary, KTEXT("Exif >>> 被写体距離 = %g（ｍ）\r\n"));
    case 37386:
      return quotient(kRational, Level::kSummary,
                      KTEXT("Exif >>> レンズ焦点距離 = %g（ｍｍ）\r\n"));
    case 41483:
      return quotient(kRational, Level::kDetail, KTEXT("Exif >>> フラッシュ強度 = %g\r\n"));
    case 41486:
      return quotient(kRational, Level::kDetail, KTEXT("Exif >>> 焦点面の幅の解像度 = %g\r\n"));
    case 41487:
      return quotient(kRational, Level::kDetail, KTEXT("Exif >>> 焦点面の高さの解像度 = %g\r\n"));
    case 41493:
      return quotient(kRational, Level::kDetail, KTEXT("Exif >>> 露出インデックス = %g\r\n"));

    // --- Computed ---
    case 33434: {
      Rational r;
      if (!rational(kRational, r)) return;
      const double q = r.Quotient();
      if (q >= 1.0) {
        AppendFormat(KTEXT("Exif >>> 露出時間 = %g（秒）\r\n"), q);
      } else {
        AppendFormat(KTEXT("Exif >>> 露出時間 = 1 / %g（秒）\r\n"), 1.0 / q);
      }
      return;
    }
    case 37377: {
      Rational r;
      if (!rational(kSRational, r)) return;
      const double t = std::pow(2.0, -r.Quotient());
      if (t >= 1.0) {
        AppendFormat(KTEXT("Exif >>> シャッタースピード = %g（秒）\r\n"), t);
      } else {
        AppendFormat(KTEXT("Exif >>> シャッタースピード = 1 / %g（秒）\r\n"), 1.0 / t);
      }
      return;
    }
    case 37378:
    case 37381: {
      Rational r;
      const Level level = tag == 37378 ? Level::kSummary : Level::kDetail;
      if (!rational(kRational, r) || !shown(level)) return;
      const double f = std::pow(2.0, (0.5 * r.numerator) / r.denominator);
      AppendFormat(tag == 37378 ? KTEXT("Exif >>> 絞り値 = Ｆ%g\r\n")
                                : KTEXT("Exif >>> レンズ最小Ｆ値 = Ｆ%g\r\n"),
                   f);
      return;
    }
    case 37122: {
      presence(KTEXT("Exif >>> 画像圧縮モードタグがあります\r\n"));
      Rational r;
      // A value outside the segment is taken like a zero denominator.
      if (!kalvoren::exif::ReadRational(*this, tiff, value, r) || r.denominator == 0) return;
      const double q = r.Quotient();
      if (q > 3.0) {
        Append(KTEXT("Exif >>> 画質 = Fine\r\n"));
      } else if (q >= 1.5) {
        Append(KTEXT("Exif >>> 画質 = Normal\r\n"));
      } else {
        Append(KTEXT("Exif >>> 画質 = Basic\r\n"));
      }
      return;
    }
    case 37510: {
      if (!ExifDetail()) return;
      // The 8-byte character code is skipped unread; a comment whose bytes
      // do not lie inside the segment is only said to be there.
      if (count > 8 && count <= kalvoren::exif::kMaxTextCount &&
          tiff.Has(value, static_cast<std::uint64_t>(count))) {
        AppendTextLine(KTEXT("Exif >>> ユーザコメント = "),
                       tiff.Sub(std::uint64_t{value} + 8, static_cast<std::uint64_t>(count - 8)));
      } else {
        Append(KTEXT("Exif >>> ユーザコメントタグがあります\r\n"));
      }
      return;
    }
    case 34665:
      if (type != kLong || count != 1) return;
      walk.pending_exif_ifd = static_cast<std::int32_t>(value);
      return presence(KTEXT("Exif >>> Ｅｘｉｆ　ＩＦＤへのポインタタグがあります\r\n"));
    case 34853:
      if (type != kLong || count != 1) return;
      return presence(KTEXT("Exif >>> ＧＰＳ　ＩＦＤへのポインタタグがあります\r\n"));

    // --- Integers and versions ---
    case 34855:
      if (short1)
        AppendFormat(KTEXT("Exif >>> ＩＳＯスピードレート = %d\r\n"),
                     static_cast<std::int32_t>(value));
      return;
    case 40962:
      if (count == 1 && ExifDetail())
        AppendFormat(KTEXT("Exif >>> 実効画像幅 = %d\r\n"), static_cast<std::int32_t>(value));
      return;
    case 40963:
      if (count == 1 && ExifDetail())
        AppendFormat(KTEXT("Exif >>> 実効画像高さ = %d\r\n"), static_cast<std::int32_t>(value));
      return;
    case 36864:
      if (count == 4 && ExifDetail())
        AppendTextLine(KTEXT("Exif >>> Ｅｘｉｆバージョン = "), value_field);
      return;
    case 40960:
      if (count == 4 && ExifDetail())
        AppendTextLine(KTEXT("Exif >>> 対応フラッシュピックスバージョン = "), value_field);
      return;

    // --- Presence ---
    case 274:
      return presence(KTEXT("Exif >>> 画像方向タグがあります\r\n"));
    case 301:
      return presence(KTEXT("Exif >>> 再生階調カーブ特性タグがあります\r\n"));
    case 318:
      return presence(KTEXT("Exif >>> 参照白色点の色度座標値タグがあります\r\n"));
    case 319:
      return presence(KTEXT("Exif >>> 原色の色度座標値タグがあります\r\n"));
    case 529:
      return presence(KTEXT("Exif >>> 色変換マトリックス係数タグがあります\r\n"));
    case 532:
      return presence(KTEXT("Exif >>> 参照黒点値参照白点値タグがあります\r\n"));
    case 33432:
      return presence(KTEXT("Exif >>> 撮影著作権者／編集著作権者タグがあります\r\n"));
    case 34856:
      return presence(KTEXT("Exif >>> 光電変換関数タグがあります\r\n"));
    case 37121:
      return presence(KTEXT("Exif >>> 各コンポーネントの意味タグがあります\r\n"));
    case 40961:
      return presence(KTEXT("Exif >>> 色空間情報タグがあります\r\n"));
    case 40965:
      return presence(KTEXT("Exif >>> 互換ＩＦＤへのポインタタグがあります\r\n"));
    case 41484:
      return presence(KTEXT("Exif >>> 空間周波数応答タグがあります\r\n"));
    case 41492:
      return presence(KTEXT("Exif >>> 被写体位置タグがあります\r\n"));
    case 41728:
      return presence(KTEXT("Exif >>> ファイルソースタグがあります\r\n"));
    case 41729:
      return presence(KTEXT("Exif >>> シーンタイプタグがあります\r\n"));
    case 41730:
      return presence(KTEXT("Exif >>> ＣＦＡパターンタグがあります\r\n"));

    // --- Enumerations ---
    case 296:
      choose(Level::kSummary, 2, KTEXT("Exif >>> 画像の幅と高さの単位はインチです\r\n"));
      choose(Level::kSummary, 3, KTEXT("Exif >>> 画像の幅と高さの単位はセンチです\r\n"));
      return;
    case 531:
      choose(Level::kDetail, 1, KTEXT("Exif >>> 画素構成は中心です\r\n"));
      choose(Level::kDetail, 2, KTEXT("Exif >>> 画素構成は一致です\r\n"));
      return;
    case 34850:
      choose(Level::kSummary, 0, KTEXT("Exif >>> 露出プログラムタグがあります\r\n"));
      choose(Level::kSummary, 1, KTEXT("Exif >>> 露出プログラムはマニュアルです\r\n"));
      choose(Level::kSummary, 2, KTEXT("Exif >>> 露出プログラムはノーマルプログラムです\r\n"));
      choose(Level::kSummary, 3, KTEXT("Exif >>> 露出プログラムは絞り優先です\r\n"));
      choose(Level::kSummary, 4, KTEXT("Exif >>> 露出プログラムはシャッター優先です\r\n"));
      choose(Level::kSummary, 5, KTEXT("Exif >>> 露出プログラムはcreativeプログラムです\r\n"));
      choose(Level::kSummary, 6, KTEXT("Exif >>> 露出プログラムはactionプログラムです\r\n"));
      choose(Level::kSummary, 7, KTEXT("Exif >>> 露出プログラムはポートレイトモードです\r\n"));
      choose(Level::kSummary, 8, KTEXT("Exif >>> 露出プログラムはランズケープモードです\r\n"));
      return;
    case 37383:
      choose(Level::kDetail, 0, KTEXT("Exif >>> 測光方式タグがあります\r\n"));
      choose(Level::kSummary, 1, KTEXT("Exif >>> 測光方式は平均です\r\n"));
      choose(Level::kSummary, 2, KTEXT("Exif >>> 測光方式は中央重点です\r\n"));
      choose(Level::kSummary, 3, KTEXT("Exif >>> 測光方式はスポットです\r\n"));
      choose(Level::kSummary, 4, KTEXT("Exif >>> 測光方式はマルチスポットです\r\n"));
      choose(Level::kSummary, 5, KTEXT("Exif >>> 測光方式は分割測光です\r\n"));
      choose(Level::kSummary, 6, KTEXT("Exif >>> 測光方式は部分測光です\r\n"));
      return;
    case 37384:
      choose(Level::kDetail, 0, KTEXT("Exif >>> 光源タグがあります\r\n"));
      choose(Level::kSummary, 1, KTEXT("Exif >>> 光源は昼光です\r\n"));
      choose(Level::kSummary, 2, KTEXT("Exif >>> 光源は蛍光燈です\r\n"));
      choose(Level::kSummary, 3, KTEXT("Exif >>> 光源はタングステンです\r\n"));
      return;
    case 37385:
      if (short1 && (value & 1) != 0) Append(KTEXT("Exif >>> ストロボ発光\r\n"));
      return;
    case 41488:
      choose(Level::kDetail, 2, KTEXT("Exif >>> 焦点面解像度単位はインチです\r\n"));
      choose(Level::kDetail, 3, KTEXT("Exif >>> 焦点面解像度単位はセンチです\r\n"));
      return;
    case 41495:
      choose(Level::kDetail, 1, KTEXT("Exif >>> センサ方式タグがあります\r\n"));
      choose(Level::kDetail, 2, KTEXT("Exif >>> センサ方式は単板カラーセンサです\r\n"));
      choose(Level::kDetail, 3, KTEXT("Exif >>> センサ方式は２板カラーセンサです\r\n"));
      choose(Level::kDetail, 4, KTEXT("Exif >>> センサ方式は３板カラーセンサです\r\n"));
      choose(Level::kDetail, 5, KTEXT("Exif >>> センサ方式は色順次カラーセンサです\r\n"));
      choose(Level::kDetail, 7, KTEXT("Exif >>> センサ方式は３線リニアセンサです\r\n"));
      choose(Level::kDetail, 8, KTEXT("Exif >>> センサ方式は色順次リニアセンサです\r\n"));
      return;
    default:
      return;
  }
}
