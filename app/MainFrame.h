// The main frame: the analysis context and the program's own commands
// (Open, the nine level commands, the thumbnail command). It reaches the
// window system only through the platform interfaces.
#pragma once

#include "AnalysisContext.h"
#include "Shell.h"

class CMainFrame : public CAnalysisContext, public kalvoren::platform::CommandTarget {
 public:
  CMainFrame(kalvoren::platform::FrameWindow& window, kalvoren::platform::Dialogs& dialogs);
  // Releases the loaded file.
  ~CMainFrame() override;

  // Command 32771: asks for a file, then LoadAndAnalyze.
  void OnFileOpen();
  // Loads `file` whole and analyses it. Every failure is silent and leaves
  // the view as it was; the previous file is released either way.
  void LoadAndAnalyze(const kalvoren::platform::ChosenFile& file);
  // One of the nine level commands.
  void OnLevel(int command);
  // Command 32782: writes the located thumbnail to a file of its own.
  void OnThumbnail();

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) override;

 protected:
  void OnReportReady() override;

 private:
  kalvoren::platform::FrameWindow& window_;
  kalvoren::platform::Dialogs& dialogs_;
};
