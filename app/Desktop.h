// The real program on Qt: the icon resource and the start-up.
#pragma once

#include <QIcon>
#include <cstdio>

#include "CommandLine.h"

namespace kalvoren::desktop {

// Icon 128, at every size it is drawn in.
QIcon AppIcon();

// Runs kalvoren with the program's arguments.
int Run(int argc, char** argv);

// With the Qt application object made: the window, the command line's file,
// then the event loop. A file that cannot be opened is told in a message
// box and on `errors`, and ends the program with status 1.
int RunWindow(const CommandLine& command_line, std::FILE* errors);

}  // namespace kalvoren::desktop
