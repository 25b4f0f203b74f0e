// One file through the analysis, as the command line runs it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"

namespace kalvoren::cli {

struct FileResult {
  std::string error;                   // "reason" when the file could not be loaded
  std::string report;                  // the report bytes (CP932, CR LF)
  std::vector<std::size_t> line_ends;  // where the report ended its own lines
  std::size_t path_bytes = 0;          // bytes of the path in the report's first line
  bool held_jpeg = false;              // the file held JPEG data at all
  std::string thumbnail;               // the located thumbnail's bytes, when asked for
  bool has_thumbnail = false;
};

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail);

// The report as written to the output. With --cp932 its bytes unchanged.
// Otherwise UTF-8 with LF: only the report's own line ends become line ends,
// a CR or LF copied from the file is shown like any other control character,
// and the first line names the file by `path` as given, not through CP932.
std::string RenderReport(const FileResult& result, const std::string& path, const Options& options);

// Text of the user's (a path) for a terminal: valid UTF-8 kept, control
// characters and bytes that are not UTF-8 shown as \xNN.
std::string ShowText(std::string_view text);

}  // namespace kalvoren::cli
