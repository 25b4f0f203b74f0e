// The desktop program's command line, checked in this one place.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // kRun: the file to open ("" for none); a file holding JPEG data is
  // analysed, any other opens as a text document. With `analyze` it is
  // analysed whatever it holds.
  std::string path;
  bool analyze = false;
  std::string error;  // kUsageError: what was wrong, one line
};

// `args` are the program's arguments without its name. Qt's own options are
// not taken here: the environment sets them (QT_QPA_PLATFORM, ...).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text of --help and of a usage error.
extern const char kUsage[];
