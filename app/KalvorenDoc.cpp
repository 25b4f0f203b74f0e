/*
 * Leaves loading and storing to the view's text control, and empties that control once the base
 * class accepts a new document.
 */
#include "KalvorenDoc.h"

CKalvorenDoc::CKalvorenDoc(Services services, CKalvorenView& view)
    : DocumentBase(std::move(services)), view_(view) {}

void CKalvorenDoc::Serialize(kalvoren::platform::Archive& ar) {
  view_.SerializeRaw(ar);
}

bool CKalvorenDoc::OnNewDocument() {
  if (!DocumentBase::OnNewDocument()) return false;
  view_.SetWindowText({});
  return true;
}
