/*
 * Turns the arguments into one action in a single pass from left to right. Paths gather in one
 * list, whether given alone or to --analyze, so one check after the loop covers both. An error or
 * --help ends the pass at once, so the earlier of the two decides.
 */
#include "CommandLine.h"

const char kUsage[] =
    "Usage: kalvoren [FILE | --analyze JPEG]\n"
    "  FILE             analyse FILE when it holds JPEG data, else open it as text\n"
    "  --analyze JPEG   analyse JPEG as the Open command does, whatever it holds\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  auto fail = [&cl](std::string error) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = std::move(error);
    return cl;
  };
  std::vector<std::string> files;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--help" || a == "-h") {
      // Whatever else was given, the usage text is what helps.
      cl.action = CommandLine::Action::kHelp;
      return cl;
    } else if (a == "--version") {
      // No return yet: a later --help or unknown option still counts, and the check after the loop
      // needs the whole line read.
      cl.action = CommandLine::Action::kVersion;
    } else if (a == "--analyze" || a.rfind("--analyze=", 0) == 0) {
      if (cl.analyze) return fail("--analyze given twice");
      cl.analyze = true;
      // Longer than the 9 characters of --analyze means the form with "=", whose path starts at
      // 10.
      if (a.size() > 9) {
        files.push_back(a.substr(10));
      } else if (i + 1 < args.size()) {
        // Taken as the path even with a leading dash; the increment keeps the loop from reading it
        // again.
        files.push_back(args[++i]);
      } else {
        return fail("--analyze needs a JPEG file");
      }
    } else {
      return fail("unknown option " + a);
    }
  }
  if (cl.action == CommandLine::Action::kVersion) {
    if (args.size() > 1) return fail("--version takes no other argument");
    return cl;
  }
  if (files.size() > 1) return fail("one file at a time");
  if (!files.empty()) cl.path = files[0];
  return cl;
}
