// The real program on Windows: the command line, the answers of --help and
// --version on the console it was started from, the window and its loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"

namespace kalvoren::desktop::win32 {

// The program's arguments (without its name) from the wide command line,
// in UTF-8.
std::vector<std::string> Arguments();

// Writes UTF-8 text to standard output or error as a console program would:
// to a redirected handle as its bytes, to a console (the one the program was
// started from, attached when the program has none) as characters. False
// when there is neither.
bool WriteConsoleText(std::string_view utf8, bool error);

// Runs kalvoren with these arguments; the exit status.
int Run(const std::vector<std::string>& args);

}  // namespace kalvoren::desktop::win32
