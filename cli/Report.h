// One file through the analysis, as the command line runs it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Options.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren::cli {

struct FileResult {
  std::string error;       // "reason" when the file could not be loaded
  std::string error_key;   // its stable key: "empty_file", "cannot_open"...
  bool held_jpeg = false;  // the file held JPEG data at all
  std::string thumbnail;   // the located thumbnail's bytes, when asked for
  bool has_thumbnail = false;
};

// Where a file's output text goes, piece by piece, in order.
using TextSink = std::function<void(std::string_view text)>;

// With --json, the line of a file that failed (`r.error`): its path and the
// error, so that each input has its line.
void WriteErrorLine(const std::string& path, const FileResult& r, const TextSink& out);

// Loads and analyses one file and hands its output to `out`: with --json
// one line of JSON (the error's, when the file cannot be loaded); with
// --cp932 the report's bytes unchanged; otherwise the report as UTF-8 with
// LF (Analysis::ReportUtf8). A report goes out as it is made, in pieces of
// whole lines of about `piece` bytes, so that only a piece of it is held
// whatever its size.
FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail,
                      const TextSink& out, std::size_t piece = 64 * 1024);

using kalvoren::ShowText;

}  // namespace kalvoren::cli
