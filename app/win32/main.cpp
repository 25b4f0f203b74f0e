// kalvoren.exe: the desktop program on Windows (a GUI-subsystem program).
#include <windows.h>

#include "WinDesktop.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return kalvoren::desktop::win32::Run(kalvoren::desktop::win32::Arguments());
}
