/*
 * Turns commands into calls on the window's text control and printing object, and moves raw text
 * between that control and an archive. The view keeps no editing state of its own: selection,
 * wrapping and the rest are asked of the control each time. Both objects are held by reference and
 * must outlive the view. A command added to OnCommand needs its case in OnUpdateCommand too; false
 * from either passes the command to the router's next target.
 */
#include "KalvorenView.h"

#include "Resources.h"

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
    case cmd::kEditSelectAll:
      control_.SelectAll();
      return true;
    case cmd::kEditFind:
      control_.ShowFind();
      return true;
    case res::ID_FIND_NEXT:
    case res::ID_FIND_PREVIOUS:
      // The argument is true for the previous match and false for the next.
      control_.FindAgain(command == res::ID_FIND_PREVIOUS);
      return true;
    case res::ID_ZOOM_IN:
    case res::ID_ZOOM_OUT:
    case res::ID_ZOOM_NORMAL:
      // Zoom takes a step: 1 for in, -1 for out, and 0 for the normal size.
      control_.Zoom(command == res::ID_ZOOM_IN ? 1 : command == res::ID_ZOOM_OUT ? -1 : 0);
      return true;
    case res::ID_WRAP:
      // Flips what the control reports, the same value that sets the item's check mark below.
      control_.SetWrap(!control_.Wraps());
      return true;
    default:
      return false;
  }
}

// Returns true for a disabled command as well: the answer has been given, and the document and
// frame are not asked.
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
    case cmd::kEditSelectAll:
      ui.Enable(control_.CanSelectAll());
      return true;
    case cmd::kEditFind:
    case res::ID_FIND_NEXT:
    case res::ID_FIND_PREVIOUS:
      ui.Enable(control_.CanFind());
      return true;
    case res::ID_ZOOM_IN:
    case res::ID_ZOOM_OUT:
    case res::ID_ZOOM_NORMAL:
      ui.Enable(control_.CanZoom());
      return true;
    case res::ID_WRAP:
      ui.Enable(control_.CanWrap());
      ui.SetCheck(control_.Wraps());
      return true;
    default:
      return false;
  }
}
