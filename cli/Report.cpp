#include "Report.h"

#include <unistd.h>

#include "FileIo.h"

namespace kalvoren::cli {

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail,
                      const TextSink& out, std::size_t piece) {
  FileResult result;
  platform::LoadedFile file =
      path == "-" ? platform::LoadStream(STDIN_FILENO) : platform::LoadWholeFile(path);
  if (!file.ok()) {
    result.error = platform::Describe(file);
    return result;
  }
  Analysis analysis;
  if (options.json || options.structure) {
    analysis = Analyse(std::move(file.data), file.size, path, options.levels);
    // A blank line ends each listing, so that those of several files stand apart.
    out(options.json ? ToJson(analysis.Map()) + "\n" : ToStructure(analysis.Map()) + "\n");
  } else {
    analysis = AnalyseStreamed(std::move(file.data), file.size, path, options.levels,
                               options.cp932 ? ReportForm::kCp932 : ReportForm::kUtf8, out, piece);
  }
  result.held_jpeg = analysis.HeldJpeg();
  if (want_thumbnail) {
    const std::string_view thumb = analysis.Thumbnail();
    result.has_thumbnail = !thumb.empty();
    result.thumbnail.assign(thumb);
  }
  return result;
}

}  // namespace kalvoren::cli
