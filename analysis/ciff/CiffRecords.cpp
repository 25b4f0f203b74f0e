// The camera and shooting records of a CIFF heap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>

#include "CiffEntry.h"
#include "UtcTime.h"

namespace kalvoren::ciff {
namespace {

using kalvoren::ByteCursor;

// The bits of a 32-bit number taken as an IEEE 754 single.
double Single(std::uint32_t bits) {
  float f;  // memcpy, not std::bit_cast: Emscripten 3.1's libc++ lacks it
  std::memcpy(&f, &bits, sizeof f);
  // Widening a single to double is exact, and "%g" takes a double anyway. Bits 0x3F800000 give
  // 1.0.
  return static_cast<double>(f);
}

// Keeps the 32 bits and reads them as two's complement, so 0xFFFFFFFF becomes -1, the form the
// "%d" formats expect.
std::int32_t Signed(std::uint32_t v) {
  return static_cast<std::int32_t>(v);
}

// A cursor on the heap-stored value of `e`, read at fixed positions: a
// record whose reads do not all lie inside the heap writes nothing.
ByteCursor FixedValue(const CAnalysisContext& ctx, ByteView heap, const Entry& e) {
  return ByteCursor(heap, ctx.m_nByteOrder, e.offset);
}

// Truncation toward zero, for values that have an int form at all.
std::optional<int> TruncateToInt(double v) {
  // Converting a double that has no int form is undefined behaviour, so the range is tested first.
  // The bounds are exclusive because truncation comes after: 2147483647.9 still gives 2147483647.
  // NaN fails both comparisons, and the negated test turns it away too.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::nullopt;
  return static_cast<int>(v);
}

// Turns a heap-stored count of seconds into a calendar line. A negative count, or one the C
// library cannot break down, writes nothing. A count of 86400 gives 1970年1月2日 0時0分0秒, after 1900
// is added to tm_year and 1 to tm_mon, which counts from 0.
void CapturedTime(CAnalysisContext& ctx, const Entry& e, ByteView heap) {
  ByteCursor value = FixedValue(ctx, heap, e);
  const std::int32_t count = Signed(value.U32());
  if (!value.ok()) return;
  std::tm tm{};
  if (count < 0 || !kalvoren::BreakDownUtc(count, tm)) return;
  ctx.AppendFormat(KTEXT("CIFF >>> CapturedTime : TimeCount=%d年%d月%d日 %d時%d分%d秒\r\n"),
                   tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Reads four consecutive 32-bit numbers. Each read is a statement of its own because each moves
// the cursor on, and C++ leaves the order in which a call's arguments are evaluated open; read
// inside the AppendFormat call, width and height could change places.
void ImageSpec(CAnalysisContext& ctx, const Entry& e, ByteView heap) {
  ByteCursor value = FixedValue(ctx, heap, e);
  const std::int32_t width = Signed(value.U32());
  const std::int32_t height = Signed(value.U32());
  const double aspect = Single(value.U32());
  const std::int32_t rotation = Signed(value.U32());
  if (!value.ok()) return;
  ctx.AppendFormat(
      "CIFF >>> ImageSpec : imageWidth=%d,imageHeight=%d,pixelAspectRatio=%g,rotationAngle=%d\r\n",
      width, height, aspect, rotation);
}

void Exposure(CAnalysisContext& ctx, const Entry& e, ByteView heap) {
  ByteCursor value = FixedValue(ctx, heap, e);
  const double compensation = Single(value.U32());
  const double tv = Single(value.U32());
  const double av = Single(value.U32());
  if (!value.ok()) return;
  ctx.AppendFormat("CIFF >>> ShootingRecord.Exposure : exposureCompensation=%g , tv=%g , av=%g\r\n",
                   compensation, tv, av);
}

// Works from the entry alone, so the heap parameter goes unused. Both codes are cut from the
// 32-bit number at entry bytes 2-5, not from e.word: 0x00020001 gives file format 2 and
// compression 1 in either byte order. The bits of e.offset are a single here, not a position.
void ImageFormat(CAnalysisContext& ctx, const Entry& e, ByteView) {
  const std::uint32_t file_format = e.length >> 16;
  const std::uint32_t compression = e.length & 0xFFFF;
  const double ratio = Single(e.offset);

  if (file_format == 1) ctx.Append("CIFF >>> ImageFormat : fileFormat=JPEG");
  // "formaat" as stored reports have it.
  if (file_format == 2) ctx.Append("CIFF >>> ImageFormat : fileFormat=CanonCRW formaat");
  // The line is put together piece by piece. A code outside 0 to 3 adds no text, and the CR LF
  // comes only with the ratio below.
  switch (compression) {
    case 0:
      ctx.Append(",lossy JPEG");
      break;
    case 1:
      ctx.Append(",none");
      break;
    case 2:
      ctx.Append(",non-quantization JPEG");
      break;
    case 3:
      ctx.Append(",in the Canon PS600");
      break;
    default:
      break;
  }
  ctx.AppendFormat(" , targetCompressionRatio = %g\r\n", ratio);

  // The fraction is dropped before the comparison, so a ratio of 2.75 counts as 2. An empty
  // optional equals neither number, so NaN or a huge ratio gives no quality line.
  const std::optional<int> quality = TruncateToInt(ratio);
  if (quality == 2) ctx.Append(KTEXT("CIFF >>> 画質 = Normal\r\n"));
  if (quality == 3) ctx.Append(KTEXT("CIFF >>> 画質 = Fine\r\n"));
}

// Both singles sit in the entry itself. Its row is a summary one, so the detail line needs its own
// level test here. A guide number of zero or NaN gives no "Flash on", while the detail line prints
// it as it is.
void Flash(CAnalysisContext& ctx, const Entry& e, ByteView) {
  const double guide = Single(e.length);
  if (ctx.ExifSummary() && !std::isnan(guide) && guide != 0.0) ctx.Append("CIFF >>> Flash on\r\n");
  if (ctx.ExifDetail())
    ctx.AppendFormat("CIFF >>> ShootingRecord.EF : efGuideNumber=%g , efThreshold=%g\r\n", guide,
                     Single(e.offset));
}

// --- The table ---------------------------------------------------------------

enum class Kind : unsigned char {
  kLine,      // label is the line
  kText,      // label is the prefix of the heap-stored text
  kWord,      // the entry's 16-bit word picks the line among `words`
  kInteger,   // label is the "%d" format of entry bytes 2-5, signed
  kSingle,    // label is the "%g" format of entry bytes 2-5 as a single
  kComputed,  // `compute` writes the lines
};

using Level = CAnalysisContext::LineLevel;

// One value of Entry::word and the whole line it stands for, CR LF included.
struct WordText {
  std::uint32_t word;
  const char* line;
};

using Compute = void (*)(CAnalysisContext&, const Entry&, ByteView heap);

// Labels are ASCII, which CP932 writes as the same bytes; the computed
// records convert their Japanese lines themselves.
struct RecordRow {
  std::uint16_t type;
  Kind kind;
  Level level;
  // Must be set for all kinds but kWord and kComputed. For kInteger and kSingle it goes to
  // AppendFormat as the format string, so it must hold exactly one conversion, of the matching
  // type.
  const char* label = nullptr;
  std::span<const WordText> words = {};
  // Must be set in a kComputed row: InterpretRecord calls it without a null test.
  Compute compute = nullptr;
};

constexpr Level S = Level::kSummary;
constexpr Level D = Level::kDetail;

constexpr WordText kTargetImageType[] = {
    {0, "CIFF >>> TargetImageType = Real-world target\r\n"},
    {1, "CIFF >>> TargetImageType = Written document\r\n"},
};
// A word of 1 has no text here, so such a record writes nothing yet still counts as recognised.
constexpr WordText kReleaseMethod[] = {
    {0, "CIFF >>> ShootingRecord.ReleaseMethod = Single shot\r\n"},
    {2, "CIFF >>> ShootingRecord.ReleaseMethod = Continuous\r\n"},
};
constexpr WordText kReleaseTiming[] = {
    {0, "CIFF >>> ShootingRecord.ReleaseTiming = Priority on shutter\r\n"},
    {1, "CIFF >>> ShootingRecord.ReleaseTiming = Priority on focus\r\n"},
};

// Lookup compares the full 16-bit type, so 0x1016 and 0x5016 need a row each. Row order has no
// effect.
constexpr RecordRow kRecords[] = {
    // --- Heap-stored texts ---
    {0x0805, Kind::kText, D, "CIFF >>> Description = "},
    {0x080A, Kind::kText, S, "CIFF >>> Camera.ModelName = "},
    {0x080B, Kind::kText, D, "CIFF >>> Camera.CameraSpecification.FirmwareVersion = "},
    {0x080C, Kind::kText, D, "CIFF >>> Camera.CameraSpecification.ComponentVersion = "},
    {0x080D, Kind::kText, D, "CIFF >>> Camera.CameraSpecification.ROMOperationVersion = "},
    {0x0810, Kind::kText, D, "CIFF >>> Camera.OwnerName = "},
    {0x0816, Kind::kText, D, "CIFF >>> ImageFileName = "},
    {0x0817, Kind::kText, D, "CIFF >>> ThumbnailFileName = "},

    // --- Lines that say the record is there ---
    // "RealeaseSetting" as stored reports have it.
    {0x1016, Kind::kLine, D, "CIFF >>> RealeaseSetting\r\n"},
    {0x5016, Kind::kLine, D, "CIFF >>> RealeaseSetting\r\n"},
    {0x101C, Kind::kLine, D, "CIFF >>> BodySensitivity\r\n"},
    {0x501C, Kind::kLine, D, "CIFF >>> BodySensitivity\r\n"},

    // --- Values in the entry ---
    {0x500A, Kind::kWord, D, nullptr, kTargetImageType},
    {0x5010, Kind::kWord, S, nullptr, kReleaseMethod},
    {0x5011, Kind::kWord, S, nullptr, kReleaseTiming},
    {0x5804, Kind::kInteger, D, "CIFF >>> RecordID = %d\r\n"},
    {0x5806, Kind::kInteger, D, "CIFF >>> ShootingRecord.SelfTimerTime = %d\r\n"},
    {0x580B, Kind::kInteger, D, "CIFF >>> Camera.CameraSpecification.BodyID = %d\r\n"},
    {0x5817, Kind::kInteger, D, "CIFF >>> SerialNumber = %d\r\n"},
    {0x5807, Kind::kSingle, S, "CIFF >>> ShootingRecord.TargetDistanceSetting = %g (mm)\r\n"},
    {0x5814, Kind::kSingle, S, "CIFF >>> MeasuredInfo.EV : ev=%g\r\n"},

    // --- Computed ---
    {0x180E, Kind::kComputed, S, nullptr, {}, CapturedTime},
    {0x1810, Kind::kComputed, S, nullptr, {}, ImageSpec},
    {0x1818, Kind::kComputed, S, nullptr, {}, Exposure},
    {0x5803, Kind::kComputed, S, nullptr, {}, ImageFormat},
    {0x5813, Kind::kComputed, S, nullptr, {}, Flash},
};

// Runs at compile time. Each row is also compared with itself, hence the expected count of 1; a
// second row of the same type would never be reached, as the lookup stops at the first. Texts
// written by the compute functions are not covered.
constexpr bool EachTypeOnceAndAscii() {
  for (const RecordRow& a : kRecords) {
    int rows = 0;
    for (const RecordRow& b : kRecords) rows += a.type == b.type ? 1 : 0;
    if (rows != 1) return false;
    for (const char* c = a.label; c != nullptr && *c != 0; ++c)
      if (static_cast<unsigned char>(*c) >= 0x80) return false;
    for (const WordText& w : a.words)
      for (const char* c = w.line; *c != 0; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80) return false;
  }
  return true;
}
static_assert(EachTypeOnceAndAscii(), "a record type has one row, and its texts are ASCII");

}  // namespace

void AppendText(CAnalysisContext& ctx, std::string_view prefix, const Entry& e, ByteView heap) {
  if (!heap.Has(e.offset, e.length)) return;
  ctx.AppendTextLine(prefix, heap.Sub(e.offset, e.length));
}

// Called by the heap walker for entries its own table does not name. Output goes only through ctx,
// which lets the walk for the map divert the lines and store them as the record's interpretation.
bool InterpretRecord(CAnalysisContext& ctx, const Entry& e, ByteView heap) {
  const auto row = std::find_if(std::begin(kRecords), std::end(kRecords),
                                [&](const RecordRow& r) { return r.type == e.type; });
  if (row == std::end(kRecords)) return false;
  // The result tells whether the type is known, not whether a line was written; a hidden record is
  // still a known one.
  if (!ctx.ExifShows(row->level)) return true;

  switch (row->kind) {
    case Kind::kLine:
      ctx.Append(row->label);
      break;
    case Kind::kText:
      AppendText(ctx, row->label, e, heap);
      break;
    case Kind::kWord:
      // e.word is the number at entry bytes 2-3: the low half of e.length in little-endian files,
      // the high half in big-endian ones.
      for (const WordText& w : row->words)
        if (w.word == e.word) ctx.Append(w.line);
      break;
    case Kind::kInteger:
      ctx.AppendFormat(row->label, Signed(e.length));
      break;
    case Kind::kSingle:
      ctx.AppendFormat(row->label, Single(e.length));
      break;
    case Kind::kComputed:
      row->compute(ctx, e, heap);
      break;
  }
  return true;
}

}  // namespace kalvoren::ciff
