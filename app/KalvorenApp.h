// The application object: sets up the framework, creates the frame, the
// document and the view, carries out the command line and routes commands
// (view, document, frame, then the application itself).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Framework.h"
#include "KalvorenDoc.h"
#include "KalvorenView.h"
#include "MainFrame.h"
#include "Shell.h"

class CKalvorenApp : public kalvoren::platform::CommandTarget {
 public:
  struct Platform {
    kalvoren::platform::FrameWindow* window;
    kalvoren::platform::Dialogs* dialogs;
    kalvoren::platform::Settings* settings;
  };

  CKalvorenApp();
  ~CKalvorenApp();
  CKalvorenApp(const CKalvorenApp&) = delete;
  CKalvorenApp& operator=(const CKalvorenApp&) = delete;

  // Carries out the command line (its kRun form): a new, empty document,
  // then the file it names. False when the program should end: the file
  // could not be opened (the user was told; OpenFailure() says why).
  bool InitInstance(Platform platform, const CommandLine& command_line);
  // "PATH: reason" when the last OpenDocumentFile could not load its file.
  const std::string& OpenFailure() const { return open_failure_; }
  // Destroys the frame, the document and the view.
  void ExitInstance();

  CMainFrame& Frame() { return *frame_; }
  CKalvorenDoc& Doc() { return *doc_; }
  CKalvorenView& View() { return *view_; }
  const kalvoren::platform::RecentFileList& RecentFiles() const { return *recent_; }

  // The framework's open of path (UTF-8): a file that holds JPEG data is
  // analysed as Open does (`analyze`: whatever it holds); any other becomes
  // the document, as text. False when nothing was opened.
  bool OpenDocumentFile(const std::string& path, bool analyze = false);

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) override;

 private:
  class Router;

  Platform p_{};
  std::string open_failure_;
  std::unique_ptr<kalvoren::platform::RecentFileList> recent_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<CKalvorenView> view_;
  std::unique_ptr<CKalvorenDoc> doc_;
  std::unique_ptr<Router> router_;
};
