#include "KalvorenView.h"

namespace cmd = kalvoren::platform::cmd;

CKalvorenView::CKalvorenView(kalvoren::platform::TextControl& control,
                             kalvoren::platform::Printing& printing)
    : control_(control), printing_(printing) {}

void CKalvorenView::SerializeRaw(kalvoren::platform::Archive& ar) {
  if (ar.IsStoring())
    ar.Write(control_.Text());
  else
    control_.SetText(ar.Bytes());
}

bool CKalvorenView::OnCommand(int command) {
  switch (command) {
    case cmd::kEditUndo:
      control_.Undo();
      return true;
    case cmd::kEditCut:
      control_.Cut();
      return true;
    case cmd::kEditCopy:
      control_.Copy();
      return true;
    case cmd::kEditPaste:
      control_.Paste();
      return true;
    case cmd::kFilePrint:
      printing_.Print(true);
      return true;
    case cmd::kFilePrintDirect:
      printing_.Print(false);
      return true;
    case cmd::kFilePrintPreview:
      printing_.PrintPreview();
      return true;
    default:
      return false;
  }
}

bool CKalvorenView::OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) {
  switch (command) {
    case cmd::kEditUndo:
      ui.Enable(control_.CanUndo());
      return true;
    case cmd::kEditCut:
    case cmd::kEditCopy:
      ui.Enable(control_.HasSelection());
      return true;
    case cmd::kEditPaste:
      ui.Enable(control_.CanPaste());
      return true;
    case cmd::kFilePrint:
    case cmd::kFilePrintDirect:
    case cmd::kFilePrintPreview:
      ui.Enable(true);
      return true;
    default:
      return false;
  }
}
