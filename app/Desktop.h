// The real program on Qt: the icon resource and the start-up.
#pragma once

#include <QIcon>

namespace kalvoren::desktop {

// Icon 128, at every size it is drawn in.
QIcon AppIcon();

// Runs kalvoren with the program's arguments.
int Run(int argc, char** argv);

}  // namespace kalvoren::desktop
