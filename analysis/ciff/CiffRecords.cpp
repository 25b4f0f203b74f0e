// The camera and shooting records of a CIFF heap.
#include <bit>
#include <cmath>
#include <ctime>
#include <optional>

#include "CiffEntry.h"
#include "UtcTime.h"

namespace kalvoren::ciff {
namespace {

using kalvoren::ByteCursor;

// The bits of a 32-bit number taken as an IEEE 754 single.
double Single(std::uint32_t bits) {
  return static_cast<double>(std::bit_cast<float>(bits));
}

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
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::nullopt;
  return static_cast<int>(v);
}

void CapturedTime(CAnalysisContext& ctx, const Entry& e, ByteView heap) {
  ByteCursor value = FixedValue(ctx, heap, e);
  const std::int32_t count = Signed(value.U32());
  if (!value.ok()) return;
  std::tm tm{};
  if (count < 0 || !kalvoren::BreakDownUtc(count, tm)) return;
  ctx.AppendFormat(KTEXT("CIFF >>> CapturedTime : TimeCount=%d年%d月%d日 %d時%d分%d秒\r\n"),
                   tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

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

void ImageFormat(CAnalysisContext& ctx, const Entry& e) {
  const std::uint32_t file_format = e.length >> 16;
  const std::uint32_t compression = e.length & 0xFFFF;
  const double ratio = Single(e.offset);

  if (file_format == 1) ctx.Append("CIFF >>> ImageFormat : fileFormat=JPEG");
  // "formaat" as stored reports have it.
  if (file_format == 2) ctx.Append("CIFF >>> ImageFormat : fileFormat=CanonCRW formaat");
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

  const std::optional<int> quality = TruncateToInt(ratio);
  if (quality == 2) ctx.Append(KTEXT("CIFF >>> 画質 = Normal\r\n"));
  if (quality == 3) ctx.Append(KTEXT("CIFF >>> 画質 = Fine\r\n"));
}

void Flash(CAnalysisContext& ctx, const Entry& e) {
  const double guide = Single(e.length);
  if (ctx.ExifSummary() && !std::isnan(guide) && guide != 0.0) ctx.Append("CIFF >>> Flash on\r\n");
  if (ctx.ExifDetail())
    ctx.AppendFormat("CIFF >>> ShootingRecord.EF : efGuideNumber=%g , efThreshold=%g\r\n", guide,
                     Single(e.offset));
}

// A heap-stored text record and the level that it needs.
struct TextRecord {
  std::uint16_t type;
  bool summary;
  const char* prefix;
};

constexpr TextRecord kTextRecords[] = {
    {0x0805, false, "CIFF >>> Description = "},
    {0x080A, true, "CIFF >>> Camera.ModelName = "},
    {0x080B, false, "CIFF >>> Camera.CameraSpecification.FirmwareVersion = "},
    {0x080C, false, "CIFF >>> Camera.CameraSpecification.ComponentVersion = "},
    {0x080D, false, "CIFF >>> Camera.CameraSpecification.ROMOperationVersion = "},
    {0x0810, false, "CIFF >>> Camera.OwnerName = "},
    {0x0816, false, "CIFF >>> ImageFileName = "},
    {0x0817, false, "CIFF >>> ThumbnailFileName = "},
};

}  // namespace

void AppendText(CAnalysisContext& ctx, std::string_view prefix, const Entry& e, ByteView heap) {
  if (!heap.Has(e.offset, e.length)) return;
  ctx.AppendTextLine(prefix, heap.Sub(e.offset, e.length));
}

bool InterpretRecord(CAnalysisContext& ctx, const Entry& e, ByteView heap) {
  const bool summary = ctx.ExifSummary();
  const bool detail = ctx.ExifDetail();

  for (const TextRecord& r : kTextRecords) {
    if (r.type != e.type) continue;
    if (r.summary ? summary : detail) AppendText(ctx, r.prefix, e, heap);
    return true;
  }

  switch (e.type) {
    case 0x1016:
    case 0x5016:
      // "RealeaseSetting" as stored reports have it.
      if (detail) ctx.Append("CIFF >>> RealeaseSetting\r\n");
      return true;
    case 0x101C:
    case 0x501C:
      if (detail) ctx.Append("CIFF >>> BodySensitivity\r\n");
      return true;
    case 0x180E:
      if (summary) CapturedTime(ctx, e, heap);
      return true;
    case 0x1810:
      if (summary) ImageSpec(ctx, e, heap);
      return true;
    case 0x1818:
      if (summary) Exposure(ctx, e, heap);
      return true;
    case 0x500A:
      if (detail && e.word == 0) ctx.Append("CIFF >>> TargetImageType = Real-world target\r\n");
      if (detail && e.word == 1) ctx.Append("CIFF >>> TargetImageType = Written document\r\n");
      return true;
    case 0x5010:
      if (summary && e.word == 0)
        ctx.Append("CIFF >>> ShootingRecord.ReleaseMethod = Single shot\r\n");
      if (summary && e.word == 2)
        ctx.Append("CIFF >>> ShootingRecord.ReleaseMethod = Continuous\r\n");
      return true;
    case 0x5011:
      if (summary && e.word == 0)
        ctx.Append("CIFF >>> ShootingRecord.ReleaseTiming = Priority on shutter\r\n");
      if (summary && e.word == 1)
        ctx.Append("CIFF >>> ShootingRecord.ReleaseTiming = Priority on focus\r\n");
      return true;
    case 0x5803:
      if (summary) ImageFormat(ctx, e);
      return true;
    case 0x5804:
      if (detail) ctx.AppendFormat("CIFF >>> RecordID = %d\r\n", Signed(e.length));
      return true;
    case 0x5806:
      if (detail)
        ctx.AppendFormat("CIFF >>> ShootingRecord.SelfTimerTime = %d\r\n", Signed(e.length));
      return true;
    case 0x5807:
      if (summary)
        ctx.AppendFormat("CIFF >>> ShootingRecord.TargetDistanceSetting = %g (mm)\r\n",
                         Single(e.length));
      return true;
    case 0x580B:
      if (detail)
        ctx.AppendFormat("CIFF >>> Camera.CameraSpecification.BodyID = %d\r\n", Signed(e.length));
      return true;
    case 0x5813:
      Flash(ctx, e);
      return true;
    case 0x5814:
      if (summary) ctx.AppendFormat("CIFF >>> MeasuredInfo.EV : ev=%g\r\n", Single(e.length));
      return true;
    case 0x5817:
      if (detail) ctx.AppendFormat("CIFF >>> SerialNumber = %d\r\n", Signed(e.length));
      return true;
    default:
      return false;
  }
}

}  // namespace kalvoren::ciff
