// The application object: sets up the framework, creates the frame, the
// document and the view, carries out the command line and routes commands
// (view, document, frame, then the application itself).
#pragma once

#include <memory>
#include <string>
#include <vector>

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

  // `args` are the program's arguments without its name: none (a new, empty
  // document), a file to open as text, or "--analyze FILE" to analyse a
  // file as Open does. False when the program should end.
  bool InitInstance(Platform platform, const std::vector<std::string>& args);
  // Destroys the frame, the document and the view.
  void ExitInstance();

  CMainFrame& Frame() { return *frame_; }
  CKalvorenDoc& Doc() { return *doc_; }
  CKalvorenView& View() { return *view_; }
  const kalvoren::platform::RecentFileList& RecentFiles() const { return *recent_; }

  // The framework's open: path (UTF-8) becomes the document, as text.
  bool OpenDocumentFile(const std::string& path);

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, kalvoren::platform::CommandUI& ui) override;

 private:
  class Router;

  Platform p_{};
  std::unique_ptr<kalvoren::platform::RecentFileList> recent_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<CKalvorenView> view_;
  std::unique_ptr<CKalvorenDoc> doc_;
  std::unique_ptr<Router> router_;
};
