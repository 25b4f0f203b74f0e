#include "Report.h"

#include <unistd.h>

#include "AnalysisContext.h"
#include "FileIo.h"

namespace kalvoren::cli {

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail) {
  FileResult result;
  platform::LoadedFile file =
      path == "-" ? platform::LoadStream(STDIN_FILENO) : platform::LoadWholeFile(path);
  if (!file.ok()) {
    result.error = path + ": " + platform::Describe(file);
    return result;
  }

  CAnalysisContext ctx;
  ctx.m_nJpegLevel = options.jpeg_level;
  ctx.m_nExifLevel = options.exif_level;
  ctx.m_nMakerLevel = options.maker_level;
  // The report is CP932 through and through, the file's name included.
  ctx.m_strPathName = ToCp932Lossy(path);
  const auto slash = path.find_last_of('/');
  ctx.m_strFileTitle = ToCp932Lossy(slash == std::string::npos ? path : path.substr(slash + 1));
  ctx.SetFileData(std::move(file.data), file.size);
  ctx.AnalyzeFile();

  result.report = ctx.TakeReport();
  if (want_thumbnail) {
    const ByteView thumb = ctx.ThumbnailBytes();
    result.has_thumbnail = thumb.size > 0;
    result.thumbnail.assign(reinterpret_cast<const char*>(thumb.data), thumb.size);
  }
  return result;
}

std::string RenderReport(const std::string& report, const Options& options) {
  if (options.cp932) return report;
  return Cp932ToUtf8(report);
}

}  // namespace kalvoren::cli
