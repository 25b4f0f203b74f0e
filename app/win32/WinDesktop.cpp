#include "WinDesktop.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "KalvorenApp.h"
#include "Resources.h"
#include "Win32Shell.h"

namespace kalvoren::desktop::win32 {
namespace {

namespace w32 = kalvoren::platform::win32;

// The one application object, built before the program starts.
CKalvorenApp theApp;

bool Usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// A GUI program has no console of its own: the handles it inherited (a
// redirection), else the console of the program that started it.
HANDLE Output(bool error) {
  const DWORD which = error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE h = GetStdHandle(which);
  if (Usable(h) && GetFileType(h) != FILE_TYPE_UNKNOWN) return h;
  static bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (!attached) return nullptr;
  h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (!Usable(h)) return nullptr;
  SetStdHandle(which, h);
  return h;
}

}  // namespace

std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(w32::Narrow(argv[i]));
  if (argv) LocalFree(argv);
  return args;
}

bool WriteConsoleText(std::string_view utf8, bool error) {
  HANDLE h = Output(error);
  if (!h) return false;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring text = w32::Widen(utf8);
    std::wstring crlf;
    for (wchar_t c : text) {
      if (c == L'\n') crlf += L'\r';
      crlf += c;
    }
    DWORD written = 0;
    return WriteConsoleW(h, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr) != 0;
  }
  DWORD written = 0;
  return WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) != 0;
}

int Run(const std::vector<std::string>& args) {
  const CommandLine command_line = ParseCommandLine(args);
  const std::wstring title = w32::Widen(res::kAppTitle);
  // Told on the console, or in a message box when there is none (started
  // from a shortcut).
  auto tell = [&title](const std::string& text, bool error) {
    if (!WriteConsoleText(text, error))
      MessageBoxW(nullptr, w32::Widen(text).c_str(), title.c_str(),
                  static_cast<UINT>(MB_OK | (error ? MB_ICONWARNING : MB_ICONINFORMATION)));
  };
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      tell(kUsage, false);
      return 0;
    case CommandLine::Action::kVersion:
      tell("kalvoren " KALVOREN_VERSION "\n", false);
      return 0;
    case CommandLine::Action::kUsageError:
      tell("kalvoren: " + command_line.error + "\n" + kUsage, true);
      return 2;
    case CommandLine::Action::kRun:
      break;
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  w32::Win32FrameWindow window(instance, title, res::IDR_MAINFRAME);
  w32::Win32Dialogs dialogs(title, res::IDR_MAINFRAME);
  dialogs.SetOwner(window.Handle());
  w32::Win32Settings settings(w32::Widen(res::kRegistryKey), title);
  window.RememberPlacement(&settings);

  if (!theApp.InitInstance({&window, &dialogs, &settings}, command_line)) {
    // The user saw the message box; a console that started us hears it too.
    if (!theApp.OpenFailure().empty())
      WriteConsoleText("kalvoren: " + theApp.OpenFailure() + "\n", true);
    theApp.ExitInstance();
    return 1;
  }
  const int rc = window.RunMessageLoop();
  theApp.ExitInstance();
  return rc;
}

}  // namespace kalvoren::desktop::win32
