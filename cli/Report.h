// One file through the analysis, as the command line runs it.
#pragma once

#include <string>

#include "Options.h"
#include "kalvoren/Kalvoren.h"

namespace kalvoren::cli {

struct FileResult {
  std::string error;  // "reason" when the file could not be loaded
  kalvoren::Analysis analysis;
  std::string report;      // the output text, once rendered (Produce)
  bool held_jpeg = false;  // the file held JPEG data at all
  std::string thumbnail;   // the located thumbnail's bytes, when asked for
  bool has_thumbnail = false;
};

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail);

// The output for one file: with --json one line of JSON; with --cp932 the
// report's bytes unchanged; otherwise the report as UTF-8 with LF
// (Analysis::ReportUtf8, the first line naming the file by its path as
// given).
std::string RenderReport(const FileResult& result, const Options& options);

using kalvoren::ShowText;

}  // namespace kalvoren::cli
