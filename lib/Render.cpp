// The report rendered from a decoded document: the report's walk over the
// document's bytes, which passes over the entropy-coded data the decode
// delimited instead of searching it again.
#include <cstdint>
#include <functional>

#include "AnalysisContext.h"
#include "KnownScans.h"
#include "Utf8Report.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren {
ReportFacts RenderReport(const Document& doc, std::string_view path, Levels levels, ReportForm form,
                         const ReportOut& out, std::size_t piece) {
  const ByteSpan bytes = doc.Bytes();
  const KnownScans scans = KnownScans::Of(doc);
  CAnalysisContext ctx;
  // The map is made from the document; the walk records none.
  ctx.MapRecorder().SetNodeLimit(0);
  ctx.SetKnownScans(&scans);
  const std::function<void(std::string_view)> walked = [&](std::string_view p) {
    out(p, ctx.CursorOffset());
  };
  PieceSink sink(ctx, path, form, walked);
  ctx.SetReportSink(&sink, piece);
  ctx.SetLevels(levels);
  ctx.SetSource(path);
  ctx.SetFileView(bytes.data, static_cast<std::uint32_t>(bytes.size));
  ctx.AnalyzeFile();

  ReportFacts facts;
  facts.held_jpeg = doc.Images().size != 0;
  const ByteView thumbnail = ctx.ThumbnailBytes();
  facts.thumbnail = {thumbnail.data, static_cast<std::size_t>(thumbnail.size)};
  return facts;
}

std::string RenderReport(const Document& doc, std::string_view path, Levels levels,
                         ReportForm form) {
  std::string report;
  (void)RenderReport(
      doc, path, levels, form, [&report](std::string_view p, std::uint64_t) { report.append(p); },
      std::size_t{1} << 20);
  return report;
}

}  // namespace kalvoren
