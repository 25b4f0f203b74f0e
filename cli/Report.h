// One file through the analysis, as the command line runs it.
#pragma once

#include <string>

#include "Options.h"

namespace kalvoren::cli {

struct FileResult {
  std::string error;      // "PATH: reason" when the file could not be loaded
  std::string report;     // the report bytes (CP932, CR LF)
  std::string thumbnail;  // the located thumbnail's bytes, when asked for
  bool has_thumbnail = false;
};

FileResult AnalyzeOne(const std::string& path, const Options& options, bool want_thumbnail);

// The report as written to the output: unchanged bytes with --cp932, else
// UTF-8 with LF and control characters made visible.
std::string RenderReport(const std::string& report, const Options& options);

}  // namespace kalvoren::cli
