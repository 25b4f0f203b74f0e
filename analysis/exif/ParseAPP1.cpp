// APP1 Exif segments: the TIFF header, the walk of the IFD chain and the
// Exif IFD, the generic entry lines and the thumbnail location.
#include <string_view>
#include <vector>

#include "AnalysisContext.h"
#include "ExifValues.h"
#include "map/Decoded.h"
#include "map/Exif.h"

using kalvoren::ByteCursor;
using kalvoren::ByteView;
using namespace kalvoren::exif;  // field types
using namespace std::string_view_literals;

namespace {

// Length field, "Exif" NUL NUL, and the 8-byte TIFF header.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kTiffBase = 8;
constexpr std::uint64_t kEntrySize = 12;

// `field` is the entry's 4-byte value field.
std::uint32_t FetchValue(const CAnalysisContext& ctx, std::uint16_t type, ByteView field) {
  ByteCursor c(field, ctx.m_nByteOrder);
  switch (type) {
    case kByte:
      return c.U8();
    case kShort:
      return c.U16();
    case kAscii:
    case kLong:
    case kRational:
    case kUndefined:
    case kSLong:
    case kSRational:
      return c.U32();
    default:
      return 0;
  }
}

// A value that cannot be shown (a text or rational outside the segment, a
// text of no usable length) is stood in for by its count.
void GenericLine(CAnalysisContext& ctx, ByteView tiff, int tag, std::uint16_t type,
                 std::int32_t count, std::uint32_t value, ByteView field) {
  const auto count_line = [&] {
    ctx.AppendFormat("Exif >>> tag = %d , count = %d\r\n", tag, count);
  };
  switch (type) {
    case kByte:
    case kShort:
    case kLong:
    case kUndefined:
    case kSLong:
      if (count == 1) {
        ctx.AppendFormat("Exif >>> tag = %d , value = %d\r\n", tag,
                         static_cast<std::int32_t>(value));
      } else {
        count_line();
      }
      return;
    case kAscii: {
      const ByteView text = kalvoren::exif::TextBytes(tiff, count, value, field);
      if (text.size == 0) return count_line();
      ctx.AppendFormat("Exif >>> tag = %d , value = ", tag);
      ctx.AppendTextLine({}, text);
      return;
    }
    case kRational:
    case kSRational: {
      kalvoren::exif::Rational r;
      if (count != 1 || !kalvoren::exif::ReadRational(ctx, tiff, value, r)) return count_line();
      ctx.AppendFormat("Exif >>> tag = %d , value = %d / %d\r\n", tag, r.numerator, r.denominator);
      return;
    }
    default:
      ctx.AppendFormat("Exif >>> tag = %d\r\n", tag);
      return;
  }
}

// Entries of the IFD at index 1: the thumbnail's kind and location. The
// location may lie anywhere in the loaded data, not only in the segment; an
// offset that leads outside it records no pointer at all.
void DetectThumbnail(CAnalysisContext& ctx, ByteView tiff, std::uint16_t tag, std::uint16_t type,
                     std::int32_t count, std::uint32_t value) {
  if (tag == 259 && type == kShort && count == 1) {
    if (value == 1) ctx.Append(KTEXT("Exif >>> 非圧縮サムネイルあり\r\n"));
    if (value == 6) ctx.Append(KTEXT("Exif >>> ＪＰＥＧ圧縮サムネイルあり\r\n"));
  } else if (tag == 513) {
    ctx.m_thumbKind = kalvoren::ThumbnailKind::kExif;
    const ByteView file = ctx.FileBytes();
    ctx.m_pThumbData = nullptr;
    if (file.Contains(tiff.data, 0))
      ctx.m_pThumbData = file.Sub(file.OffsetOf(tiff.data) + value, 1).data;
  } else if (tag == 514) {
    ctx.m_thumbKind = kalvoren::ThumbnailKind::kExif;
    ctx.m_nThumbLength = value;
  }
}

void Heading(CAnalysisContext& ctx, int index, bool exif_ifd, int entries) {
  if (index == 0) {
    ctx.AppendFormat(KTEXT("Exif >>> 主映像データに関する情報： %dエントリー\r\n"), entries);
  } else if (exif_ifd) {
    ctx.AppendFormat(KTEXT("Exif >>> Ｅｘｉｆ　ＩＦＤ： %dエントリー\r\n"), entries);
  } else if (index == 1) {
    ctx.AppendFormat(KTEXT("Exif >>> サムネイルに関する情報： %dエントリー\r\n"), entries);
  } else {
    ctx.AppendFormat(KTEXT("Exif >>> 第%dＩＦＤ： %dエントリー\r\n"), index, entries);
  }
}

}  // namespace

void CAnalysisContext::ParseAPP1() {
  ByteView seg;
  if (!EnterSegment(seg)) return;
  // A segment too short for its whole header is not taken for Exif data,
  // and leaves the byte order alone.
  if (seg.size < kHeaderSize || !seg.Matches(2, "Exif\0"sv)) return;
  const ByteView tiff = seg.From(kTiffBase);
  if (tiff.Matches(0, "II")) {
    m_nByteOrder = kalvoren::kLittleEndian;
  } else if (tiff.Matches(0, "MM")) {
    m_nByteOrder = kalvoren::kBigEndian;
  } else {
    return;
  }
  if (tiff.U16(2, m_nByteOrder) != 42u) return;

  ExifWalk walk{tiff, 0};
  auto next = static_cast<std::int32_t>(tiff.U32(4, m_nByteOrder).value_or(0));
  int index = 0;
  // Each IFD offset is read once. A link back to an IFD already read, like
  // one outside the segment, ends the chain as a 0 does, and the pending Exif
  // IFD is still visited. Tables may overlap (an entry count that runs over
  // the tables after it must not hide them), so the work is bounded apart:
  // each IFD and each entry read costs one from a budget of a quarter of the
  // segment's bytes. Tables that share no bytes spend at most a sixth (6
  // bytes of every IFD, 12 of every entry); the rest leaves room for one
  // table read over the others.
  std::vector<bool> visited(tiff.size, false);
  std::uint64_t budget = tiff.size / 4 + 2;

  while (budget > 0) {
    std::uint32_t offset = 0;
    bool exif_ifd = false;
    if (next > 0) {
      offset = static_cast<std::uint32_t>(next);
      next = 0;
    } else if (walk.pending_exif_ifd > 0) {
      offset = static_cast<std::uint32_t>(walk.pending_exif_ifd);
      walk.pending_exif_ifd = 0;
      exif_ifd = true;
    } else {
      break;
    }
    // An IFD must at least hold its entry count inside the segment.
    const auto entry_count = tiff.U16(offset, m_nByteOrder);
    if (!entry_count || visited[offset]) continue;
    visited[offset] = true;
    --budget;
    const std::uint32_t entries = *entry_count;

    if (ExifSummary()) Heading(*this, index, exif_ifd, static_cast<int>(entries));

    // Only the entries that lie wholly inside the segment are read.
    for (std::uint32_t i = 0; i < entries && budget > 0; ++i, --budget) {
      ByteCursor entry(tiff, m_nByteOrder, offset + 2 + kEntrySize * i);
      const auto tag = static_cast<std::uint16_t>(entry.U16());
      const auto type = static_cast<std::uint16_t>(entry.U16());
      const auto count = static_cast<std::int32_t>(entry.U32());
      const ByteView field = entry.Bytes(4);
      if (!entry.ok()) break;
      const std::uint32_t value = FetchValue(*this, type, field);
      if (ExifDetail()) GenericLine(*this, tiff, tag, type, count, value, field);
      if (index == 1) DetectThumbnail(*this, tiff, tag, type, count, value);
      if (ExifSummary() && (index == 0 || exif_ifd))
        InterpretExifTag(tag, type, count, value, field, walk);
    }

    // A next-IFD offset cut by the segment end ends the chain like a 0.
    const std::uint64_t link = offset + 2 + kEntrySize * entries;
    next = static_cast<std::int32_t>(tiff.U32(link, m_nByteOrder).value_or(0));
    ++index;
  }
}

void CAnalysisContext::InterpretEntryForMap(ByteView tiff, ByteView entry, std::string& lines) {
  ByteCursor c(entry, m_nByteOrder);
  const auto tag = static_cast<std::uint16_t>(c.U16());
  const auto type = static_cast<std::uint16_t>(c.U16());
  const auto count = static_cast<std::int32_t>(c.U32());
  const ByteView field = c.Bytes(4);
  lines.clear();
  if (!c.ok()) return;
  // The walk state it may change (the Exif IFD to visit) is the walk's
  // concern: the document has found the IFDs already.
  ExifWalk walk{tiff, 0};
  const std::int32_t level = m_nExifLevel;
  m_nExifLevel = 2;
  Divert(lines,
         [&] { InterpretExifTag(tag, type, count, FetchValue(*this, type, field), field, walk); });
  m_nExifLevel = level;
}
