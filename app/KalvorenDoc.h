// The document: nothing of its own; its content is the view's text.
#pragma once

#include "Framework.h"
#include "KalvorenView.h"

class CKalvorenDoc : public kalvoren::platform::DocumentBase {
 public:
  CKalvorenDoc(Services services, CKalvorenView& view);

  void Serialize(kalvoren::platform::Archive& ar) override;
  bool OnNewDocument() override;

 private:
  CKalvorenView& view_;
};
