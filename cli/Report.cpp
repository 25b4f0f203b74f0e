#include "Report.h"

#include <unistd.h>

#include "FileIo.h"

namespace kalvoren::cli {

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail) {
  FileResult result;
  platform::LoadedFile file =
      path == "-" ? platform::LoadStream(STDIN_FILENO) : platform::LoadWholeFile(path);
  if (!file.ok()) {
    result.error = platform::Describe(file);
    return result;
  }
  result.analysis =
      kalvoren::Analyse(std::move(file.data), file.size, path,
                        {options.jpeg_level, options.exif_level, options.maker_level});
  result.held_jpeg = result.analysis.HeldJpeg();
  if (want_thumbnail) {
    const std::string_view thumb = result.analysis.Thumbnail();
    result.has_thumbnail = !thumb.empty();
    result.thumbnail.assign(thumb);
  }
  return result;
}

std::string RenderReport(const FileResult& result, const Options& options) {
  if (options.json) return kalvoren::ToJson(result.analysis.Map()) + "\n";
  if (options.cp932) return result.analysis.ReportCp932();
  return result.analysis.ReportUtf8();
}

}  // namespace kalvoren::cli
