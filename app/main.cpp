// kalvoren: the desktop program.
#include "Desktop.h"

int main(int argc, char** argv) {
  return kalvoren::desktop::Run(argc, argv);
}
