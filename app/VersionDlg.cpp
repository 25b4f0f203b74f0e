/*
 * Shows dialog 100 through a borrowed Dialogs object.
 */
#include "VersionDlg.h"

#include "Resources.h"

// The Dialogs passed at construction must still be alive.
int CVersionDlg::DoModal() {
  return dialogs_.RunModal(res::VersionDialog());
}
