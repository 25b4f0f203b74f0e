#include "Desktop.h"

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "KalvorenApp.h"
#include "QtShell.h"
#include "Resources.h"

namespace kalvoren::desktop {
namespace {

// The one application object, built before the program starts.
CKalvorenApp theApp;

constexpr char kUsage[] =
    "Usage: kalvoren [FILE | --analyze JPEG]\n"
    "  FILE             open FILE as text (a saved report, for instance)\n"
    "  --analyze JPEG   analyse JPEG as the Open command does\n"
    "  --help, --version\n";

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {32, 48, 64, 128})
    icon.addFile(QStringLiteral(":/kalvoren/kalvoren-%1.png").arg(size), QSize(size, size));
  return icon;
}

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("kalvoren 1.2");
      return 0;
    }
    // Qt's own options take one dash; ours two.
    if (a.rfind("--", 0) == 0 && a != "--analyze") {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  auto qapp = platform::qt::MakeApplication(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromUtf8(res::kRegistryKey));
  QCoreApplication::setApplicationName(QString::fromUtf8(res::kAppTitle));
  // "1, 0, 0, 1" of the version block as "1.0.0.1".
  QCoreApplication::setApplicationVersion(
      QString::fromUtf8(res::kVersionInfo.product_version).remove(u' ').replace(u',', u'.'));
  const QIcon icon = AppIcon();
  QApplication::setWindowIcon(icon);

  platform::qt::PrintDialogs print_dialogs;
  platform::qt::QtDialogs dialogs(icon, QString::fromUtf8(res::kAppTitle));
  platform::qt::QtSettings settings(QString::fromUtf8(res::kRegistryKey),
                                    QString::fromUtf8(res::kAppTitle));
  platform::qt::QtFrameWindow window(print_dialogs, icon);
  dialogs.SetParent(&window);

  std::vector<std::string> args;
  const QStringList qargs = QCoreApplication::arguments();
  for (qsizetype i = 1; i < qargs.size(); ++i) args.push_back(qargs[i].toStdString());
  const bool valid = args.empty() || (args.size() == 1 && args[0].rfind("--", 0) != 0) ||
                     (args.size() == 2 && args[0] == "--analyze");
  if (!valid) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!theApp.InitInstance({&window, &dialogs, &settings}, args)) {
    theApp.ExitInstance();
    return 1;
  }
  const int rc = QApplication::exec();
  theApp.ExitInstance();
  return rc;
}

}  // namespace kalvoren::desktop
