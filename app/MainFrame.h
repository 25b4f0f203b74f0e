// The main frame: the analysis context and the program's own commands
// (Open, the nine level commands, the thumbnail command). It reaches the
// window system only through the platform interfaces.
#pragma once

#include <string>

#include "AnalysisContext.h"
#include "Framework.h"
#include "Shell.h"

class CMainFrame : public CAnalysisContext,
                   public CAnalysisContext::ReportSink,
                   public kalvoren::platform::CommandTarget {
 public:
  CMainFrame(kalvoren::platform::FrameWindow& window, kalvoren::platform::Dialogs& dialogs);
  // Releases the loaded file.
  ~CMainFrame() override;

  // The document whose text the view is: asked before a report replaces
  // an edited one, and made new and untitled by each new report.
  void AttachDocument(kalvoren::platform::DocumentBase* doc) { doc_ = doc; }

  // Command 32771: asks for a file, then LoadAndAnalyze.
  void OnFileOpen();
  // Loads `file` whole and analyses it. A file that cannot be loaded is told
  // to the user and leaves the view as it was, the previous file released;
  // false then, and when the user kept an edited report.
  bool LoadAndAnalyze(const kalvoren::platform::ChosenFile& file);
  // The same for a file already loaded (as LoadUserFile gives it).
  bool AnalyzeLoaded(const kalvoren::platform::ChosenFile& file,
                     kalvoren::platform::LoadedFile loaded);
  // One of the nine level commands.
  void OnLevel(int command);
  // Command 32782: writes the located thumbnail to a file of its own.
  void OnThumbnail();

  // The last report as the view was given it (cut where it was too long).
  const std::string& ShownReport() const { return shown_; }

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) override;

 protected:
  // The report as it is made: the frame keeps no more of it than the view
  // shows, so that a report many times the file's size is never held.
  void TakeLines(std::string_view bytes, const std::vector<std::size_t>& line_ends) override;
  void OnReportReady() override;

 private:
  // Whether the view's report may be replaced: asks to save an edited one.
  bool MayReplaceReport();

  kalvoren::platform::FrameWindow& window_;
  kalvoren::platform::Dialogs& dialogs_;
  kalvoren::platform::DocumentBase* doc_ = nullptr;
  // The loaded file as the file system names it (m_strPathName and
  // m_strFileTitle are their CP932 forms, for the report).
  std::string file_path_;
  std::string file_name_;
  std::string shown_;
  std::string made_;  // of the run under way, up to one byte past the view's limit
};
