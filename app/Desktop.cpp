/*
 * Runs the desktop program from its arguments to its exit code. Run answers help, version and
 * usage errors by itself, and otherwise sets up the Qt application and hands over to RunWindow,
 * which needs that application to exist. RunWindow builds the window and its services, starts
 * theApp on them and stays in the event loop until it ends.
 */
#include "Desktop.h"

#include <QApplication>
#include <string>
#include <vector>

#include "KalvorenApp.h"
#include "QtShell.h"
#include "Resources.h"

namespace kalvoren::desktop {
namespace {

// The one application object, built before the program starts.
CKalvorenApp theApp;

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {32, 48, 64, 128})
    icon.addFile(QStringLiteral(":/kalvoren/kalvoren-%1.png").arg(size), QSize(size, size));
  return icon;
}

// Needs argc of at least 1, as the program's name is skipped. Gives 0 for help and version, 2 for
// a usage error, else what RunWindow returns.
int Run(int argc, char** argv) {
  // Checked before Qt starts, so that --help and --version need no display.
  const CommandLine command_line =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::puts("kalvoren " KALVOREN_VERSION);
      return 0;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "kalvoren: %s\n%s", command_line.error.c_str(), kUsage);
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  // Qt gets no arguments of ours to interpret.
  int qt_argc = 1;
  // QApplication keeps a reference to its argument count, so qt_argc is declared before qapp and
  // outlives it.
  auto qapp = platform::qt::MakeApplication(qt_argc, argv);
  QCoreApplication::setOrganizationName(QString::fromUtf8(res::kAppTitle));
  QCoreApplication::setApplicationName(QString::fromUtf8(res::kAppTitle));
  // "1, 0, 0, 1" of the version block as "1.0.0.1".
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(res::kVersionInfo.product_version).remove(u' ').replace(u',', u'.'));
  return RunWindow(command_line, stderr);
}

int RunWindow(const CommandLine& command_line, std::FILE* errors) {
  const QIcon icon = AppIcon();
  QApplication::setWindowIcon(icon);

  platform::qt::PrintDialogs print_dialogs;
  platform::qt::QtDialogs dialogs(icon, QString::fromUtf8(res::kAppTitle));
  // ~/.config/Kalvoren/Kalvoren.conf, taking over the file of the old name.
  platform::qt::QtSettings settings(QString::fromUtf8(res::kAppTitle),
                                    QString::fromUtf8(res::kAppTitle),
                                    QString::fromUtf8(res::kRegistryKey));
  // Declared after the print dialogs and settings it is given, so it is destroyed before them.
  platform::qt::QtFrameWindow window(print_dialogs, icon);
  window.RememberGeometry(&settings);
  dialogs.SetParent(&window);

  if (!theApp.InitInstance({&window, &dialogs, &settings}, command_line)) {
    if (!theApp.OpenFailure().empty())
      std::fprintf(errors, "kalvoren: %s\n", theApp.OpenFailure().c_str());
    // theApp outlives this function's objects, so both ways out call ExitInstance while the
    // window, dialogs and settings handed to it still exist.
    theApp.ExitInstance();
    return 1;
  }
  const int rc = QApplication::exec();
  theApp.ExitInstance();
  return rc;
}

}  // namespace kalvoren::desktop
