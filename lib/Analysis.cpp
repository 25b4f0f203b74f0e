// The public interface over the analysis context.
#include <cstring>
#include <memory>
#include <optional>

#include "AnalysisContext.h"
#include "Cp932.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren {
namespace {

// Turns report pieces (whole lines, with the offsets of their own line
// ends) into the command line's UTF-8. The text is the same however the
// report is cut, since a piece always starts a line.
class Utf8Renderer {
 public:
  Utf8Renderer(std::string_view path, std::size_t path_bytes)
      : path_(path), path_bytes_(path_bytes) {}

  void Render(std::string_view piece, const std::vector<std::size_t>& ends, std::string& out) {
    std::size_t start = 0;  // of the bytes not yet decoded
    std::size_t next = 0;   // the first of `ends` not yet passed
    if (first_line_ && !ends.empty()) {
      first_line_ = false;
      if (ends[0] >= path_bytes_) {
        out += Cp932ToUtf8(piece.substr(0, ends[0] - path_bytes_));
        out += ShowText(path_);
        out += '\n';
        start = ends[0] + 2;
        next = 1;
      }
    }
    // Stretches up to a CR or LF copied from the file decode in one piece
    // (the decoder makes the report's CR LF an LF); such a byte is shown as
    // \xNN. CR and LF are never the second byte of a CP932 pair, so cutting
    // there, or after a line end, decodes every other byte as a whole
    // decoding would.
    for (std::size_t at = start; at < piece.size(); ++at) {
      const char c = piece[at];
      if (c != '\r' && c != '\n') continue;
      while (next < ends.size() && ends[next] < at) ++next;
      if (next < ends.size() && ends[next] == at) {
        ++at;  // the report's own CR LF
        continue;
      }
      out += Cp932ToUtf8(piece.substr(start, at - start));
      AppendEscapedByte(out, static_cast<unsigned char>(c));
      start = at + 1;
    }
    out += Cp932ToUtf8(piece.substr(start));
  }

 private:
  std::string_view path_;
  std::size_t path_bytes_;
  bool first_line_ = true;
};

// The context's Run, on bytes that the Analysis keeps alive.
void Run(CAnalysisContext& ctx, Levels levels, std::string_view path, const unsigned char* data,
         std::uint32_t size) {
  ctx.SetLevels(levels);
  ctx.SetSource(path);
  ctx.SetFileView(data, size);
  ctx.AnalyzeFile();
}

}  // namespace

// Analyse and AnalyseMap: the walk, with the report kept or not.
struct AnalysisMaker {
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
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  CAnalysisContext ctx;
  ctx.SetReportKept(keep_report);
  Run(ctx, levels, path, data.get(), n);

  Analysis a;
  a.path_bytes_ = ctx.m_strPathName.size();
  a.report_ = ctx.TakeReport();
  a.line_ends_ = ctx.TakeLineEnds();
  a.map_ = ctx.TakeMap();
  a.held_jpeg_ = !a.map_.images.empty();
  a.map_.path.assign(path);
  a.map_.size = size;
  a.data_ = std::move(data);
  return a;
}

Analysis AnalyseStreamed(std::shared_ptr<const unsigned char[]> data, std::size_t size,
                         std::string_view path, Levels levels, ReportForm form,
                         const std::function<void(std::string_view)>& out, std::size_t piece) {
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  CAnalysisContext ctx;
  struct Sink final : CAnalysisContext::ReportSink {
    Sink(const CAnalysisContext& c, std::string_view p, ReportForm f,
         const std::function<void(std::string_view)>& o)
        : ctx(c), path(p), form(f), out(o) {}
    void TakeLines(std::string_view bytes, const std::vector<std::size_t>& ends) override {
      if (form == ReportForm::kCp932) {
        out(bytes);
        return;
      }
      // The path's CP932 form is known once the run has begun.
      if (!utf8) utf8.emplace(path, ctx.m_strPathName.size());
      text.clear();
      utf8->Render(bytes, ends, text);
      out(text);
    }
    const CAnalysisContext& ctx;
    std::string_view path;
    ReportForm form;
    const std::function<void(std::string_view)>& out;
    std::optional<Utf8Renderer> utf8;
    std::string text;  // reused from piece to piece
  } sink(ctx, path, form, out);
  ctx.SetReportSink(&sink, piece);
  // One image recorded tells whether the file held JPEG data; the whole
  // map of a file of many markers would take far more memory than the file.
  ctx.MapRecorder().SetNodeLimit(1);
  Run(ctx, levels, path, data.get(), n);

  Analysis a;
  a.map_ = ctx.TakeMap();
  a.held_jpeg_ = !a.map_.images.empty();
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
  if (n > 0) std::memcpy(copy.get(), data, n);
  return Analyse(std::move(copy), size, path, levels);
}

std::string_view Analysis::Thumbnail() const {
  if (!data_) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(map_.size, kMaxFileSize));
  return ThumbnailBytes(map_, std::string_view(reinterpret_cast<const char*>(data_.get()), n));
}

std::string ShowText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SequenceLength(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 0 || c < 0x20 || c == 0x7F) {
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
  out.reserve(report_.size() + report_.size() / 2);
  Utf8Renderer(map_.path, path_bytes_).Render(report_, line_ends_, out);
  return out;
}

std::string_view ThumbnailBytes(const FileMap& map, std::string_view file) {
  if (!map.thumbnail || !map.thumbnail->inside_file) return {};
  const Thumbnail& t = *map.thumbnail;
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
  return "";
}

const char* ToString(ByteOrder o) {
  return o == ByteOrder::kBig ? "big-endian" : "little-endian";
}

const char* ToString(ThumbnailKind k) {
  return k == ThumbnailKind::kJfxx ? "jfxx" : "exif";
}

}  // namespace kalvoren
