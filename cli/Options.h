// Command-line options of kalvoren-report.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kalvoren::cli {

struct Options {
  int jpeg_level = 1;
  int exif_level = 1;
  int maker_level = 1;
  bool cp932 = false;
  std::string output;     // empty: standard output
  std::string thumbnail;  // empty: none
  unsigned jobs = 1;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // set when options is empty
};

ParseResult ParseOptions(const std::vector<std::string>& args);

extern const char kUsage[];

}  // namespace kalvoren::cli
