// The edit view: the text control that holds the report, with its own
// editing and printing. Long lines wrap and there is no horizontal scroll
// bar (the backend's text control is made so).
#pragma once

#include <string>

#include "Framework.h"
#include "Shell.h"

class CKalvorenView : public kalvoren::platform::CommandTarget {
 public:
  CKalvorenView(kalvoren::platform::TextControl& control, kalvoren::platform::Printing& printing);

  // Raw text serialisation: loading makes the bytes the text, storing
  // writes the text unchanged.
  void SerializeRaw(kalvoren::platform::Archive& ar);
  void SetWindowText(std::string cp932) { control_.SetText(std::move(cp932)); }
  kalvoren::platform::TextControl& Control() { return control_; }

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) override;

 private:
  kalvoren::platform::TextControl& control_;
  kalvoren::platform::Printing& printing_;
};
