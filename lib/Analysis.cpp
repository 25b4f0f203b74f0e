// The public interface over the analysis context.
#include <cstring>
#include <memory>
#include <optional>

#include "AnalysisContext.h"
#include "Cp932.h"
#include "Utf8Report.h"
#include "kalvoren/Kalvoren.h"
#include "map/FromDocument.h"

namespace kalvoren {
namespace {

// The context's Run, on bytes that the Analysis keeps alive.
void Run(CAnalysisContext& ctx, Levels levels, std::string_view path, const unsigned char* data,
         std::uint32_t size) {
  // The setters run before AnalyzeFile because the walk takes its levels, its source name and its
  // bytes from the context.
  ctx.SetLevels(levels);
  ctx.SetSource(path);
  ctx.SetFileView(data, size);
  ctx.AnalyzeFile();
}

}  // namespace

// Analyse and AnalyseMap: the walk, with the report kept or not.
struct AnalysisMaker {
  // A struct rather than a free function so that Analysis can befriend it: Make fills private
  // fields.
  static Analysis Make(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                       std::string_view path, Levels levels, bool keep_report);
};

Analysis Analyse(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                 std::string_view path, Levels levels) {
  return AnalysisMaker::Make(std::move(data), size, path, levels, true);
}

Analysis AnalyseMap(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                    std::string_view path, Levels levels) {
  return AnalysisMaker::Make(std::move(data), size, path, levels, false);
}

Analysis AnalysisMaker::Make(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                             std::string_view path, Levels levels, bool keep_report) {
  // The minimum is taken in 64 bits before narrowing; a cast made first would turn a size of 2^32
  // + 10 into 10.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  CAnalysisContext ctx;
  ctx.SetReportKept(keep_report);
  // The walk is the report's; of the map it gives the errors alone (they
  // are the same at every level), and the rest is the document's.
  ctx.SetErrorsKept(true);
  Run(ctx, levels, path, data.get(), n);
  // Taken out before the context is used again by BuildFromDocument, so that the list holds the
  // errors of the walk alone.
  const std::vector<map::ErrorAt> errors = ctx.TakeErrors();
  ctx.SetErrorsKept(false);
  // The thumbnail is what the report's extraction takes at these levels
  // (bytes after the image that start as one may locate it).
  const std::optional<Thumbnail> thumbnail = ctx.WalkThumbnail();

  Analysis a;
  // Measured on the context's own path string, not on `path`: the two may differ in bytes, and
  // ReportUtf8 needs both.
  a.path_bytes_ = ctx.m_strPathName.size();
  a.report_ = ctx.TakeReport();
  a.line_ends_ = ctx.TakeLineEnds();
  const Document doc = Decode(data.get(), n);
  a.map_ = map::BuildFromDocument(ctx, doc, path, nullptr, errors);
  // Set after the build, since assigning map_ as a whole would overwrite it.
  a.map_.thumbnail = thumbnail;
  a.held_jpeg_ = ctx.MetJpeg();
  // The full size as given, even when only the first n bytes were walked; Thumbnail clamps it
  // again before it forms a view.
  a.map_.size = size;
  // Moved last: the walk and Decode above read through data.get().
  a.data_ = std::move(data);
  return a;
}

Analysis AnalyseStreamed(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                         std::string_view path, Levels levels, ReportForm form,
                         const std::function<void(std::string_view)>& out, std::size_t piece) {
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  CAnalysisContext ctx;
  PieceSink sink(ctx, path, form, out);
  ctx.SetReportSink(&sink, piece);
  Run(ctx, levels, path, data.get(), n);

  Analysis a;
  a.map_.thumbnail = ctx.WalkThumbnail();
  a.held_jpeg_ = ctx.MetJpeg();
  // Marks the map as incomplete, so that its empty image list isn't read as a file without images.
  a.map_.truncated = true;
  a.map_.path.assign(path);
  a.map_.size = size;
  a.data_ = std::move(data);
  return a;
}

Analysis Analyse(const unsigned char* data, std::size_t size, std::string_view path,
                 Levels levels) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  auto copy = std::make_unique_for_overwrite<unsigned char[]>(n == 0 ? 1 : n);
  // Skipped for an empty input, whose `data` may be null: memcpy requires valid pointers even for
  // zero bytes.
  if (n > 0) std::memcpy(copy.get(), data, n);
  // Passes the unclamped size so that the map records it. The buffer holds n bytes, so the
  // overload called must clamp to the same limit.
  return Analyse(std::move(copy), size, path, levels);
}

std::string_view Analysis::Thumbnail() const {
  if (!data_) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(map_.size, kMaxFileSize));
  return ThumbnailBytes(map_, std::string_view(reinterpret_cast<const char*>(data_.get()), n));
}

// Goes through the text one UTF-8 sequence at a time: the bytes 41 1B C2 85 come out as A\x1B\x85.
std::string ShowText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SequenceLength(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      // Only one byte is consumed, so a valid sequence right after a bad byte is still recognised.
      AppendEscapedByte(out, c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080 to U+009F) drive terminals too.
      AppendEscapedByte(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string Analysis::ReportUtf8() const {
  std::string out;
  // A two-byte CP932 character often takes three bytes in UTF-8, hence the extra half; the string
  // still grows if that is too little.
  out.reserve(report_.size() + report_.size() / 2);
  Utf8Renderer(map_.path, path_bytes_).Render(report_, line_ends_, out);
  return out;
}

std::string_view ThumbnailBytes(const FileMap& map, std::string_view file) {
  if (!map.thumbnail || !map.thumbnail->inside_file) return {};
  const Thumbnail& t = *map.thumbnail;
  // Checked against the view passed in, which may be shorter than the file the map describes.
  if (!InRange(t.offset, t.length, file.size())) return {};
  return file.substr(static_cast<std::size_t>(t.offset), static_cast<std::size_t>(t.length));
}

const char* ToString(TextEncoding e) {
  switch (e) {
    case TextEncoding::kUtf8:
      return "utf-8";
    case TextEncoding::kCp932:
      return "cp932";
    case TextEncoding::kReplacement:
      return "replacement";
    case TextEncoding::kUtf16:
      return "utf-16";
    case TextEncoding::kJis:
      return "jis";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

const char* ToString(ByteOrder o) {
  return o == ByteOrder::kBig ? "big-endian" : "little-endian";
}

const char* ToString(ThumbnailKind k) {
  return k == ThumbnailKind::kJfxx ? "jfxx" : "exif";
}

}  // namespace kalvoren
