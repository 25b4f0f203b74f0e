#include "Report.h"

#include <cerrno>
#include <memory>

#include "FileIo.h"

namespace kalvoren::cli {
namespace {

// Stable: consumers of the JSON Lines match on them.
const char* ErrorKey(platform::LoadError e) {
  switch (e) {
    case platform::LoadError::kNone:
      break;
    case platform::LoadError::kCannotOpen:
      return "cannot_open";
    case platform::LoadError::kIsDirectory:
      return "is_directory";
    case platform::LoadError::kNotRegular:
      return "not_regular_file";
    case platform::LoadError::kEmpty:
      return "empty_file";
    case platform::LoadError::kTooLarge:
      return "too_large";
    case platform::LoadError::kReadFailed:
      return "read_failed";
  }
  return "unknown";
}

}  // namespace

void WriteErrorLine(const std::string& path, const FileResult& r, const TextSink& out) {
  out(LoadErrorJson(path, r.error_key, r.error) + "\n");
}

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail,
                      const TextSink& out, std::size_t piece) {
  FileResult result;
  platform::LoadedFile file = path == "-" ? platform::LoadStream(0) : platform::MapWholeFile(path);
  if (!file.ok()) {
    result.error = platform::Describe(file);
    result.error_key = ErrorKey(file.error);
    if (options.json) WriteErrorLine(path, result, out);
    return result;
  }
  // Mapped or read, the bytes are handed to the Analysis with their owner.
  std::shared_ptr<const unsigned char[]> bytes =
      file.mapped ? std::move(file.mapped) : std::move(file.data);
  // A file cut while mapped reads as zeros past its new end: what is made
  // of them from then on is not written.
  bool written = false;
  const TextSink checked = [&](std::string_view text) {
    if (file.CutWhileMapped()) return;
    out(text);
    written = true;
  };
  if (options.document || options.json || options.structure) {
    // One decode, written as it is made; levels play no part in it.
    const Document doc = Decode(std::move(bytes), file.size);
    if (options.document && options.structure) {
      ListDocument(doc, path, checked);
    } else if (options.document) {
      WriteJson(doc, path, checked);
    } else if (options.json) {
      WriteMapJson(doc, path, checked);
    } else {
      WriteStructure(doc, path, checked);
    }
    // A blank line ends each listing, so that those of several files stand apart.
    checked("\n");
    result.held_jpeg = doc.Images().size != 0;
    if (want_thumbnail) {
      const ByteSpan thumb = ThumbnailBytes(doc);
      result.has_thumbnail = !thumb.empty();
      result.thumbnail.assign(reinterpret_cast<const char*>(thumb.data), thumb.size);
    }
  } else {
    // One decode, then the report rendered from it; the report shows no
    // quality estimate, so none is made.
    DocumentParts parts;
    parts.quality = false;
    const Document doc = Decode(std::move(bytes), file.size, parts);
    const TextSink& sink = file.cut ? checked : out;
    const ReportFacts facts = RenderReport(
        doc, path, options.levels, options.cp932 ? ReportForm::kCp932 : ReportForm::kUtf8,
        [&sink](std::string_view text, std::uint64_t) { sink(text); }, piece);
    result.held_jpeg = facts.held_jpeg;
    if (want_thumbnail) {
      result.has_thumbnail = !facts.thumbnail.empty();
      result.thumbnail.assign(reinterpret_cast<const char*>(facts.thumbnail.data),
                              facts.thumbnail.size);
    }
  }
  // Failed as a read that came up short.
  if (file.CutWhileMapped()) {
    platform::LoadedFile short_read;
    short_read.error = platform::LoadError::kReadFailed;
    short_read.os_error = EIO;
    result = {};
    result.error = platform::Describe(short_read);
    result.error_key = ErrorKey(short_read.error);
    // The file's line, unless its map went out before the cut was seen.
    if (options.json && !written) WriteErrorLine(path, result, out);
  }
  return result;
}

}  // namespace kalvoren::cli
