// The version box, dialog 100, shown modally.
#pragma once

#include "Shell.h"

class CVersionDlg {
 public:
  explicit CVersionDlg(kalvoren::platform::Dialogs& dialogs) : dialogs_(dialogs) {}
  int DoModal();

 private:
  kalvoren::platform::Dialogs& dialogs_;
};
