// The main frame: the analysis context and the program's own commands
// (Open, the nine level commands, the thumbnail command). It reaches the
// window system only through the platform interfaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AnalysisContext.h"
#include "Framework.h"
#include "Shell.h"
#include "kalvoren/Kalvoren.h"

class CMainFrame : public CAnalysisContext, public kalvoren::platform::CommandTarget {
 public:
  CMainFrame(kalvoren::platform::FrameWindow& window, kalvoren::platform::Dialogs& dialogs);
  // Cancels an analysis under way and waits for it; releases the loaded file.
  ~CMainFrame() override;

  // The document whose text the view is: asked before a report replaces
  // an edited one, and made new and untitled by each new report.
  void AttachDocument(kalvoren::platform::DocumentBase* doc) { doc_ = doc; }
  // Each analysed file joins the recent-file list.
  void AttachRecentFiles(kalvoren::platform::RecentFileList* recent) { recent_ = recent; }

  // Command 32771: asks for a file, then LoadAndAnalyze.
  void OnFileOpen();
  // Loads `file` whole and analyses it. A file that cannot be loaded is told
  // to the user and changes nothing. False then, and when the user kept an
  // edited report; true when the analysis started.
  bool LoadAndAnalyze(const kalvoren::platform::ChosenFile& file);
  // The same for a file already loaded (as LoadUserFile gives it).
  bool AnalyzeLoaded(const kalvoren::platform::ChosenFile& file,
                     kalvoren::platform::LoadedFile loaded);
  // One of the nine level commands.
  void OnLevel(int command);
  // Command 32782: writes the located thumbnail to a file of its own.
  void OnThumbnail();

  // Where the window system can work in the background, an analysis runs
  // off the UI thread and its report replaces the shown one when it ends;
  // until then, and for good when it is cancelled or superseded, the file,
  // the levels, the report and the thumbnail stay those shown. Elsewhere
  // it ends before the command returns.
  bool Analysing() const { return current_ != nullptr; }
  void CancelAnalysis();
  // The levels the level items show: those of the analysis under way, else
  // those of the report shown.
  kalvoren::Levels ShownLevels() const;

  // The last report as the view was given it (cut where it was too long).
  const std::string& ShownReport() const { return shown_; }
  // How long the last analysis shown took, in seconds.
  double AnalysisSeconds() const { return seconds_; }
  // The decode the report shown was rendered from, kept for level changes.
  const kalvoren::Document* DecodedDocument() const { return document_.get(); }
  const std::string& FileName() const { return file_name_; }
  // The status bar's fields for the state shown.
  std::vector<std::string> StatusFields() const;
  void UpdateStatus();

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) override;

 private:
  struct Request {
    kalvoren::Levels levels;
    std::string path;  // as the file system names it
    std::string name;
    std::shared_ptr<unsigned char[]> data;
    std::uint32_t size = 0;
    // The file's decode, made by the first analysis of it and kept for
    // the level changes after it.
    std::shared_ptr<const kalvoren::Document> document;
    bool new_file = false;
  };
  class Job;

  // Whether the view's report may be replaced: asks to save an edited one.
  bool MayReplaceReport();
  // What a level change starts from: the analysis under way, else the file shown.
  Request Base() const;
  void Start(Request request);
  void Finish(Job* job);
  void Adopt(Job& job);

  kalvoren::platform::FrameWindow& window_;
  kalvoren::platform::Dialogs& dialogs_;
  kalvoren::platform::DocumentBase* doc_ = nullptr;
  kalvoren::platform::RecentFileList* recent_ = nullptr;
  // The loaded file as the file system names it (m_strPathName and
  // m_strFileTitle are their CP932 forms, for the report); its bytes are
  // shared with the analyses that read them.
  std::string file_path_;
  std::string file_name_;
  std::shared_ptr<unsigned char[]> data_;
  std::shared_ptr<const kalvoren::Document> document_;  // of data_
  std::string shown_;
  double seconds_ = 0;
  std::vector<std::unique_ptr<Job>> jobs_;  // started and not yet joined
  Job* current_ = nullptr;                  // the one whose report will be shown
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
