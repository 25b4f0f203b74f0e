#include "FromDocument.h"

#include <algorithm>
#include <limits>
#include <string>

#include "AnalysisContext.h"
#include "KnownScans.h"
#include "Decoded.h"
#include "Exif.h"
#include "Segments.h"
#include "ZigZag.h"

namespace kalvoren::map {
namespace {

using namespace std::string_view_literals;
using F = NodeFlags;

constexpr bool IsFrame(unsigned c) {
  return c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
}

class Builder {
 public:
  Builder(CAnalysisContext& ctx, const Document& doc, MapPieces* pieces)
      : ctx_(ctx),
        r_(ctx.MapRecorder()),
        doc_(doc),
        file_{doc.Bytes().data, doc.Bytes().size},
        pieces_(pieces) {}

  void Run();

 private:
  const unsigned char* At(std::uint64_t offset) const { return file_.data + offset; }
  void WalkImage(std::uint32_t node);
  void Content(std::uint32_t node, const Node& n);
  void Quantization(std::uint32_t node);
  void ExifSegment(std::uint32_t node, ByteView seg);
  // The segment begun last, complete: handed on when streamed.
  void Emit();

  CAnalysisContext& ctx_;
  Recorder& r_;
  const Document& doc_;
  ByteView file_;
  MapPieces* pieces_;
  bool pending_ = false;  // a segment recorded and not yet handed on
  std::string lines_;     // an entry's reading, room made once
};

void Builder::Emit() {
  if (!pending_) return;
  pending_ = false;
  if (pieces_ == nullptr) return;
  Image* image = r_.CurrentImage();
  if (image == nullptr || image->segments.empty()) return;
  pieces_->TakeSegment(image->segments.back());
  // What the image's end puts together from its parts stays till then.
  const auto& app = image->segments.back().app;
  if (!app || !(app->icc || app->extended_xmp || app->xmp)) image->segments.pop_back();
}

void Builder::Run() {
  for (const std::uint32_t i : doc_.Children(kRoot)) {
    const Node& n = doc_.At(i);
    switch (n.kind) {
      case NodeKind::kImage:
        WalkImage(i);
        break;
      case NodeKind::kTrailer:
        r_.MutableMap().trailers.push_back(
            {n.offset, n.length, ToString(static_cast<TrailerKind>(n.code))});
        break;
      case NodeKind::kUnaccounted:
        r_.MutableMap().unaccounted.push_back({n.offset, n.length});
        break;
      default:
        break;
    }
  }
  // The last thumbnail the images locate, as extraction takes it.
  std::optional<Thumbnail> thumbnail;
  for (const ImageFacts& f : doc_.Images()) {
    if (f.thumbnail == ThumbnailSource::kNone) continue;
    thumbnail = Thumbnail{
        f.thumbnail == ThumbnailSource::kJfxx ? ThumbnailKind::kJfxx : ThumbnailKind::kExif,
        f.thumbnail_offset, f.thumbnail_length,
        InRange(f.thumbnail_offset, f.thumbnail_length, file_.size)};
  }
  r_.MutableMap().thumbnail = thumbnail;
}

void Builder::WalkImage(std::uint32_t node) {
  const Node& n = doc_.At(node);
  r_.BeginImage(At(n.offset));
  Image* image = r_.CurrentImage();
  if (image == nullptr) return;  // the map is full
  image->length = n.length;
  image->mpf = n.Has(F::kMpfImage);
  if (pieces_ != nullptr) pieces_->BeginImage(*image);
  pending_ = true;  // the SOI
  bool first = true;
  for (const std::uint32_t c : doc_.Children(node)) {
    const Node& k = doc_.At(c);
    switch (k.kind) {
      case NodeKind::kMarker:
        if (first && k.code == 0xD8) break;  // the SOI, recorded with the image
        Emit();
        r_.BeginSegment(At(k.offset), k.code);
        pending_ = true;
        break;
      case NodeKind::kSegment:
        Emit();
        r_.BeginSegment(At(k.offset), k.code);
        pending_ = true;
        Content(c, k);
        break;
      case NodeKind::kEntropyData:
        // The scan's data, after the SOS segment it belongs to: ended by a
        // marker, or by the end of the file.
        if (k.b != kNoNode)
          RecordScanData(r_, At(k.offset), k.length, k.a, k.End() + 2 <= file_.size);
        break;
      case NodeKind::kUnaccounted:
        image->unaccounted.push_back({k.offset, k.length});
        break;
      default:
        break;
    }
    first = false;
  }
  Emit();
  const ImageFacts& facts = doc_.Images()[n.a];
  if (facts.quality) {
    const auto figures = [](const QualityFigures& q) {
      return QualityEstimate{q.method == QualityMethod::kExact ? "exact" : "nearest-scaling",
                             q.quality, q.quality_high, q.distance, q.equal_elements};
    };
    ImageQuality& q = image->quality.emplace();
    q.overall = figures(facts.quality->overall);
    if (facts.quality->luminance) q.luminance = figures(*facts.quality->luminance);
    if (facts.quality->chrominance) q.chrominance = figures(*facts.quality->chrominance);
  }
  AssembleParts(r_, *image, file_);
  if (pieces_ != nullptr) {
    pieces_->EndImage(*image);
    r_.MutableMap().images.pop_back();
  }
}

void Builder::Content(std::uint32_t node, const Node& n) {
  // A segment cut by the end of the file, or with a length under 2, holds
  // nothing the readers take.
  if (n.Has(F::kCut) || n.Has(F::kBadLength) || n.length < 4) return;
  const unsigned code = n.code;
  // From the length field to the segment's end, as the readers take it.
  const ByteView seg = file_.Sub(std::uint64_t{n.offset} + 2, n.length - 2u);
  if (IsFrame(code)) {
    RecordFrame(r_, seg);
  } else if (code == 0xC4 || code == 0xDD) {
    RecordTables(r_, static_cast<int>(code), seg);
  } else if (code == 0xDB) {
    Quantization(node);
  } else if (code == 0xDA) {
    RecordScanHeader(r_, seg);
    // No data until a kEntropyData node says so.
    RecordScanData(r_, At(n.End()), 0, 0, n.End() + 2 <= file_.size);
  } else if (code == 0xE0) {
    if (seg.Matches(2, "JFIF\0"sv)) {
      RecordJfif(r_, seg);
    } else if (seg.Matches(2, "JFXX\0"sv) && seg.size >= 8) {
      RecordJfxx(r_, seg);
    } else if (seg.Matches(8, "HEAP")) {
      ctx_.RecordCiffForMap(seg);
    }
  } else if (code == 0xE1) {
    ExifSegment(node, seg);
  } else if (code == 0xEC) {
    if (seg.Matches(2, "OLYMPUS ") || seg.Matches(2, "SEIKO ")) ctx_.RecordApp12ForMap(seg);
  } else if (code == 0xFE) {
    RecordComment(r_, seg);
  }
}

void Builder::Quantization(std::uint32_t node) {
  for (const std::uint32_t c : doc_.Children(node)) {
    const Node& t = doc_.At(c);
    if (t.kind != NodeKind::kQuantTable || t.b >= doc_.QuantTables().size) continue;
    const QuantTableFacts& facts = doc_.QuantTables()[t.b];
    std::array<int, 64> zigzag{};
    for (std::size_t i = 0; i < 64; ++i)
      zigzag[static_cast<std::size_t>(kNaturalToZigzag[i])] = facts.values[i];
    auto* q = r_.Content<QuantizationTables>();
    const std::size_t before = q != nullptr ? q->tables.size() : 0;
    RecordQuantizationTable(r_, file_.Sub(t.offset, t.length), zigzag);
    if (q == nullptr || q->tables.size() == before) continue;
    const QualityFigures& f = facts.quality;
    q->tables.back().quality =
        QualityEstimate{f.method == QualityMethod::kExact ? "exact" : "nearest-scaling", f.quality,
                        f.quality_high, f.distance, f.equal_elements};
  }
}

void Builder::ExifSegment(std::uint32_t node, ByteView seg) {
  // What the report's reader takes for Exif data: the whole header, "II"
  // or "MM", 42.
  if (seg.size < 16 || !seg.Matches(2, "Exif\0"sv)) return;
  const ByteView tiff = seg.From(8);
  const int order = tiff.Matches(0, "II") ? kLittleEndian : tiff.Matches(0, "MM") ? kBigEndian : 0;
  if (order == 0 || tiff.U16(2, order) != 42u) return;
  RecordExifHeader(r_, tiff, order);
  ctx_.m_nByteOrder = order;
  const std::uint64_t base = file_.OffsetOf(tiff.data);
  for (const std::uint32_t t : doc_.Children(node)) {
    if (doc_.At(t).kind != NodeKind::kTiff) continue;
    for (const std::uint32_t i : doc_.Children(t)) {
      const Node& ifd = doc_.At(i);
      if (ifd.kind != NodeKind::kIfd) continue;
      const auto kind = static_cast<IfdKind>(ifd.code);
      // The GPS and Interop IFDs follow, read by the pointers' reader.
      if (kind != IfdKind::kChain && kind != IfdKind::kExif) continue;
      const bool exif_ifd = kind == IfdKind::kExif;
      const int index = exif_ifd ? -1 : static_cast<int>(ifd.c);
      RecordIfd(r_, tiff, static_cast<std::uint32_t>(ifd.offset - base), index, exif_ifd,
                static_cast<int>(ifd.a));
      // The interpreter reads IFD0's and the Exif IFD's entries.
      const bool interpreted = index == 0 || exif_ifd;
      for (const std::uint32_t e : doc_.Children(i)) {
        const Node& entry = doc_.At(e);
        if (entry.kind != NodeKind::kIfdEntry) continue;
        const ByteView bytes = file_.Sub(entry.offset, 12);
        ExifEntry* recorded = RecordExifEntry(r_, tiff, bytes, order);
        if (recorded == nullptr || !interpreted) continue;
        ctx_.InterpretEntryForMap(tiff, bytes, lines_);
        SetInterpretation(*recorded, lines_);
      }
    }
  }
  RecordPointedIfds(r_, tiff, order);
}

}  // namespace

std::vector<ErrorAt> WalkErrors(CAnalysisContext& ctx, const Document& doc) {
  const ByteSpan bytes = doc.Bytes();
  ctx.SetLevels({0, 0, 0});
  ctx.SetReportKept(false);
  ctx.SetFileView(bytes.data, static_cast<std::uint32_t>(bytes.size));
  // The scans the decode delimited are passed over, not searched again.
  const KnownScans scans = KnownScans::Of(doc);
  ctx.SetKnownScans(&scans);
  ctx.SetErrorsKept(true);
  ctx.AnalyzeFile();
  ctx.SetErrorsKept(false);
  ctx.SetKnownScans(nullptr);
  return ctx.TakeErrors();
}

FileMap BuildFromDocument(CAnalysisContext& ctx, const Document& doc, std::string_view path,
                          MapPieces* pieces, const std::vector<ErrorAt>& errors) {
  const ByteSpan bytes = doc.Bytes();
  ctx.SetLevels({0, 0, 0});
  ctx.SetReportKept(false);
  ctx.SetFileView(bytes.data, static_cast<std::uint32_t>(bytes.size));
  Recorder& r = ctx.MapRecorder();
  r.Start(ByteView{bytes.data, bytes.size}, std::string(path));
  r.SetNodeLimit(pieces != nullptr ? std::numeric_limits<std::uint64_t>::max() : kMaxMapNodes);
  Builder(ctx, doc, pieces).Run();
  if (pieces == nullptr) {
    for (const ErrorAt& e : errors) {
      if (!r.Room()) break;
      r.MutableMap().errors.push_back(ToReportError(e));
    }
  }
  FileMap map = r.Take();
  map.size = doc.FileSize();
  return map;
}

ReportError ToReportError(const ErrorAt& e) {
  return {e.offset, ErrorKey(e.id), ErrorText(e.id)};
}

}  // namespace kalvoren::map
