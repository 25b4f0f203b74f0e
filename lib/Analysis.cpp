// The public interface over the analysis context.
#include <cstring>
#include <memory>

#include "AnalysisContext.h"
#include "Cp932.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren {

Analysis Analyse(const unsigned char* data, std::size_t size, std::string_view path,
                 ReportLevels levels) {
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxFileSize));
  // The context owns the bytes it walks.
  // (new[], not make_unique_for_overwrite: Emscripten 3.1's libc++ lacks it)
  std::unique_ptr<unsigned char[]> copy(new unsigned char[n == 0 ? 1 : n]);
  if (n > 0) std::memcpy(copy.get(), data, n);

  CAnalysisContext ctx;
  ctx.m_nJpegLevel = levels.jpeg;
  ctx.m_nExifLevel = levels.exif;
  ctx.m_nMakerLevel = levels.maker;
  // The report is CP932 through and through, the file's name included.
  ctx.m_strPathName = ToCp932Lossy(path);
  const auto slash = path.find_last_of('/');
  ctx.m_strFileTitle =
      ToCp932Lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
  ctx.SetFileData(std::move(copy), n);
  ctx.AnalyzeFile();

  Analysis a;
  a.report_ = ctx.TakeReport();
  a.map_ = ctx.TakeMap();
  a.map_.path.assign(path);
  a.map_.size = size;
  return a;
}

std::string Analysis::ReportUtf8() const {
  return RenderUtf8(report_);
}

std::string RenderUtf8(std::string_view cp932) {
  return Cp932ToUtf8(cp932);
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
