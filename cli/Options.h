// Command-line options of kalvoren-report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kalvoren/Levels.h"

namespace kalvoren::cli {

struct Options {
  Levels levels;
  bool cp932 = false;
  bool json = false;       // JSON Lines: one object per file, the file map
  bool structure = false;  // the map listed for people
  bool document = false;   // every node of the decode: JSON Lines, or listed with `structure`
  bool recursive = false;
  bool force = false;
  bool verbose = false;
  std::string output;         // empty or "-": standard output
  std::string thumbnail;      // empty: none
  std::string thumbnail_dir;  // empty: none
  unsigned jobs = 0;          // 0: the default (DefaultJobs)
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // one line, set when options is empty
};

// GNU conventions through getopt_long: options anywhere, "--" ends them,
// "-j6", "-oFILE", "--opt=value", "--opt value", unambiguous abbreviations.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The --help text, made from the option table.
std::string Usage();

// Files analysed at a time by default: the online CPUs, at most kMaxDefaultJobs.
unsigned DefaultJobs();
inline constexpr unsigned kMaxDefaultJobs = 4;
// Bytes of input that make one more default job worth starting: below it a
// thread's start and its page faults cost more than the job gains.
inline constexpr std::uint64_t kBytesPerDefaultJob = std::uint64_t{32} << 20;
// The default job count for a batch of `bytes` (of its regular files):
// one job per kBytesPerDefaultJob, at least one, at most DefaultJobs().
unsigned DefaultJobsFor(std::uint64_t bytes);
inline constexpr unsigned kMaxJobs = 1024;

}  // namespace kalvoren::cli
