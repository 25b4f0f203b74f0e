// APP12 picture information of Olympus and Seiko cameras: text records in
// sections, a few of whose keys become maker lines.
#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <string_view>

#include "AnalysisContext.h"
#include "UtcTime.h"
#include "map/App12.h"

namespace {

using kalvoren::ByteView;

enum Section { kNone = 0, kPictureInfo = 1, kCameraInfo = 2, kDiagInfo = 3 };

bool IsSeparator(unsigned char b) {
  return b < 0x20;
}

// First offset at or after off whose byte satisfies stop, or the segment end.
template <class Stop>
std::size_t FindFrom(ByteView seg, std::size_t off, Stop stop) {
  for (;; ++off) {
    const auto b = seg.U8(off);
    if (!b || stop(*b)) return off;
  }
}

std::size_t NextSeparator(ByteView seg, std::size_t off) {
  return FindFrom(seg, off, IsSeparator);
}

struct Decimal {
  std::int32_t value;
  std::size_t end;  // first byte after the digits
};

// Digits only, no sign; wraps like two's complement (done unsigned, where
// wrapping is defined). The segment end ends the number too.
Decimal ReadDecimal(ByteView seg, std::size_t off) {
  std::uint32_t v = 0;
  const std::size_t end = FindFrom(seg, off, [&v](unsigned char b) {
    if (b < '0' || b > '9') return true;
    v = v * 10u + static_cast<std::uint32_t>(b - '0');
    return false;
  });
  return {static_cast<std::int32_t>(v), end};
}

struct Model {
  std::string_view code;
  int number;
  kalvoren::ProgramText line;
  bool with_quality;
};

constexpr std::array<Model, 7> kModels = {{
    {"DCHT", 1400, KTEXT("Maker >>> 機種名 = Ｃ－１４００Ｌ\r\n"), true},
    {"DCHC", 1000, KTEXT("Maker >>> 機種名 = Ｃ－１０００Ｌ\r\n"), true},
    {"SR83", 840, KTEXT("Maker >>> 機種名 = Ｃ－８４０Ｌ\r\n"), true},
    {"SR55", 820, KTEXT("Maker >>> 機種名 = Ｃ－８２０Ｌ\r\n"), false},
    {"SR35", 800, KTEXT("Maker >>> 機種名 = Ｃ－８００Ｌ\r\n"), false},
    {"SR52", 500, KTEXT("Maker >>> 機種名 = ＣＰ－５００\r\n"), false},
    {"SR25", 400, KTEXT("Maker >>> 機種名 = Ｃ－４００Ｌ\r\n"), false},
}};

// The keys of "[picture info]". A switch is one byte, '0' for off; it and
// Resolution move on by their value byte and the two line-end bytes they
// expect. A text runs to the first byte of 0x20 or below.
enum class KeyKind : unsigned char { kTimeDate, kShutter, kResolution, kSwitch, kText, kSkip };

struct PictureKeyRow {
  std::string_view key;
  KeyKind kind;
  kalvoren::ProgramText line = {};     // a text's prefix, or a switch's line for '0'
  kalvoren::ProgramText on_line = {};  // a switch's line for any other byte
};

constexpr std::array<PictureKeyRow, 9> kPictureKeys = {{
    {"TimeDate=", KeyKind::kTimeDate},
    {"Shutter=", KeyKind::kShutter},
    {"Flash=", KeyKind::kSwitch, KTEXT("Maker >>> フラッシュなし\r\n"),
     KTEXT("Maker >>> フラッシュあり\r\n")},
    {"Resolution=", KeyKind::kResolution},
    {"Protect=", KeyKind::kSwitch, KTEXT("Maker >>> 保護なし\r\n"),
     KTEXT("Maker >>> 保護あり\r\n")},
    {"ImageSize=", KeyKind::kText, KTEXT("Maker >>> 画像サイズ = ")},
    {"ContTake=", KeyKind::kSwitch, KTEXT("Maker >>> 連続撮影なし\r\n"),
     KTEXT("Maker >>> 連続撮影あり\r\n")},
    {"ColorModel=", KeyKind::kSkip},
    {"Fnumber=", KeyKind::kText, KTEXT("Maker >>> Ｆナンバー = ")},
}};

// One segment's reading. Offsets count from the length field; the scan
// never looks at a byte at or beyond the segment end.
class App12Reader {
 public:
  // `record`: into the context's map recorder, for the map.
  App12Reader(CAnalysisContext& ctx, ByteView seg, bool record)
      : ctx_(ctx), seg_(seg), record_(record) {}

  void Run() {
    // The scan starts on the prefix, which makes the maker name the first
    // record; it belongs to no section and is passed over like any other.
    std::size_t p = 2;
    for (auto b = seg_.U8(p); b; b = seg_.U8(p)) {
      if (IsSeparator(*b)) {
        ++p;
        continue;
      }
      if (ctx_.MakerDetail() && section_ != kNone) Echo(p);
      // A header moves on by its length and the two line-end bytes it
      // expects, unseen: a bare LF makes P land inside the next record.
      kalvoren::map::Recorder& map = ctx_.MapRecorder();
      if (seg_.Matches(p, "[picture info]")) {
        section_ = kPictureInfo;
        if (record_) kalvoren::map::RecordApp12Section(map, seg_, p, "picture info");
        p += 16;
      } else if (seg_.Matches(p, "[camera info]")) {
        section_ = kCameraInfo;
        if (record_) kalvoren::map::RecordApp12Section(map, seg_, p, "camera info");
        p += 15;
      } else if (seg_.Matches(p, "[diag info]")) {
        section_ = kDiagInfo;
        if (record_) kalvoren::map::RecordApp12Section(map, seg_, p, "diag info");
        p += 13;
      } else if (seg_.Matches(p, "[user]") || seg_.Matches(p, "[end]")) {
        return;
      } else {
        // The map keeps of a record what its echo shows: a long record whose
        // keys are met one after another starts a record at each of them.
        if (record_ && section_ != kNone)
          kalvoren::map::RecordApp12Record(
              map, seg_.Sub(0, std::min(seg_.size, p + CAnalysisContext::kLineText)), p);
        std::optional<std::size_t> next;
        if (section_ == kPictureInfo) next = PictureKey(p);
        if (section_ == kCameraInfo) next = CameraKey(p);
        if (section_ == kDiagInfo) next = DiagKey(p);
        p = next ? *next : NextSeparator(seg_, p);
      }
    }
  }

 private:
  void Echo(std::size_t p) {
    // The line shows no more than the line buffer holds, so the search for
    // the record's end stops there too: a long record whose keys are met
    // one after another is echoed from each of them, and must not be
    // scanned to its end each time.
    const ByteView shown = seg_.Sub(p, std::min(seg_.size - p, CAnalysisContext::kLineText));
    const std::size_t end =
        FindFrom(shown, 0, [](unsigned char b) { return IsSeparator(b) || b == 0xFF; });
    ctx_.AppendTextLine("Maker >>> ", shown.Sub(0, end));
  }

  // A text value ends at the first byte of 0x20 or below; the line shows it
  // cut to the line buffer, and P goes to its real end.
  std::size_t TextValue(std::string_view prefix, std::size_t off) {
    const std::size_t end = FindFrom(seg_, off, [](unsigned char b) { return b <= 0x20; });
    if (ctx_.MakerSummary()) ctx_.AppendTextLine(prefix, seg_.Sub(off, end - off));
    return end;
  }

  // A one-byte switch: no line when its value byte lies beyond the segment.
  void Switch(std::size_t off, std::string_view off_line, std::string_view on_line) {
    const auto b = seg_.U8(off);
    if (b && ctx_.MakerSummary()) ctx_.Append(*b == '0' ? off_line : on_line);
  }

  std::optional<std::size_t> PictureKey(std::size_t p) {
    for (const PictureKeyRow& k : kPictureKeys) {
      if (!seg_.Matches(p, k.key)) continue;
      const std::size_t value = p + k.key.size();
      switch (k.kind) {
        case KeyKind::kTimeDate:
          return TimeDate(value);
        case KeyKind::kShutter:
          return Shutter(value);
        case KeyKind::kResolution:
          if (const auto b = seg_.U8(value)) quality_ = *b - '0';
          return value + 3;
        case KeyKind::kSwitch:
          Switch(value, k.line, k.on_line);
          return value + 3;
        case KeyKind::kText:
          return TextValue(k.line, value);
        case KeyKind::kSkip:
          return value;
      }
    }
    return std::nullopt;
  }

  std::size_t TimeDate(std::size_t value) {
    const Decimal n = ReadDecimal(seg_, value);
    std::tm tm{};
    if (ctx_.MakerSummary() && n.value > 0 && kalvoren::BreakDownUtc(n.value, tm))
      ctx_.AppendFormat(KTEXT("Maker >>> 撮影時刻 = %d年%d月%d日 %d時%d分%d秒\r\n"),
                        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
    return NextSeparator(seg_, n.end);
  }

  std::size_t Shutter(std::size_t value) {
    const Decimal n = ReadDecimal(seg_, value);
    // A zero has no quotient and writes nothing. Every other divisor is
    // safe: the dividend is positive, so INT_MIN gives 0, not overflow.
    if (ctx_.MakerSummary() && n.value != 0)
      ctx_.AppendFormat(KTEXT("Maker >>> シャッター速度 = 1 / %d 秒\r\n"), 1000000 / n.value);
    return n.end;
  }

  std::optional<std::size_t> CameraKey(std::size_t p) {
    if (!seg_.Matches(p, "Type=")) return std::nullopt;
    const std::size_t code = p + 5;
    for (const Model& m : kModels) {
      if (!seg_.Matches(code, m.code)) continue;
      model_ = m.number;
      if (ctx_.MakerSummary()) {
        ctx_.Append(m.line);
        if (m.with_quality) AppendQuality();
      }
      return code + 4;
    }
    return NextSeparator(seg_, code);
  }

  void AppendQuality() {
    if (!quality_) return;
    if (*quality_ == 1) ctx_.Append(KTEXT("Maker >>> 画質 = SQ\r\n"));
    if (*quality_ == 2) ctx_.Append(KTEXT("Maker >>> 画質 = HQ\r\n"));
    if (*quality_ == 3) ctx_.Append(KTEXT("Maker >>> 画質 = SHQ\r\n"));
  }

  std::optional<std::size_t> DiagKey(std::size_t p) {
    if (!seg_.Matches(p, "MTR1=")) return std::nullopt;
    const Decimal n = ReadDecimal(seg_, p + 5);
    if (ctx_.MakerSummary() && (model_ == 1400 || model_ == 1000)) {
      // 32-bit arithmetic that wraps, computed unsigned to keep it defined.
      const auto v = static_cast<std::uint32_t>(n.value);
      const std::uint32_t scaled = model_ == 1400 ? 74u * v + 19682u : 100u * v + 28050u;
      ctx_.AppendFormat(KTEXT("Maker >>> 焦点距離 = %d mm (35mm換算)\r\n"),
                        static_cast<std::int32_t>(scaled) / 1075);
    }
    return n.end;
  }

  CAnalysisContext& ctx_;
  ByteView seg_;
  bool record_;
  Section section_ = kNone;
  std::optional<int> model_;
  std::optional<int> quality_;
};

}  // namespace

void CAnalysisContext::ParseAPP12() {
  ByteView seg;
  if (!EnterSegment(seg)) return;
  // A segment too short for a prefix holds none.
  if (!seg.Matches(2, "OLYMPUS ") && !seg.Matches(2, "SEIKO ")) return;
  App12Reader(*this, seg, false).Run();
}

void CAnalysisContext::RecordApp12ForMap(ByteView seg) {
  // The reader records what it meets whatever the levels; with the maker
  // level hidden it echoes nothing.
  const std::int32_t level = m_nMakerLevel;
  m_nMakerLevel = 0;
  kalvoren::map::RecordApp12(m_map, seg);
  App12Reader(*this, seg, true).Run();
  m_nMakerLevel = level;
}
