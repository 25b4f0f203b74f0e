#include "KalvorenApp.h"

#include "Resources.h"
#include "VersionDlg.h"

namespace platform = kalvoren::platform;
namespace cmd = kalvoren::platform::cmd;

class CKalvorenApp::Router : public platform::CommandTarget {
 public:
  explicit Router(std::vector<platform::CommandTarget*> targets) : targets_(std::move(targets)) {}
  bool OnCommand(int command) override {
    for (auto* t : targets_)
      if (t->OnCommand(command)) return true;
    return false;
  }
  bool OnUpdateCommand(int command, platform::CommandUI& ui) override {
    for (auto* t : targets_)
      if (t->OnUpdateCommand(command, ui)) return true;
    return false;
  }

 private:
  std::vector<platform::CommandTarget*> targets_;
};

CKalvorenApp::CKalvorenApp() = default;
CKalvorenApp::~CKalvorenApp() {
  ExitInstance();
}

bool CKalvorenApp::InitInstance(Platform platform, const std::vector<std::string>& args) {
  p_ = platform;
  // The framework's settings: a recent-file list of 4 entries. The menu has
  // no place for it, so it is kept but never shown; the levels are not
  // stored and start at 1 every time.
  recent_ = std::make_unique<platform::RecentFileList>(*p_.settings, res::kRecentFileCount);

  frame_ = std::make_unique<CMainFrame>(*p_.window, *p_.dialogs);
  view_ = std::make_unique<CKalvorenView>(p_.window->View(), p_.window->Printer());
  doc_ = std::make_unique<CKalvorenDoc>(
      platform::DocumentBase::Services{*p_.window, *p_.dialogs, *recent_,
                                       res::DocTemplateField(res::DocField::kWindowTitle),
                                       res::kUntitled},
      *view_);
  router_ = std::make_unique<Router>(
      std::vector<platform::CommandTarget*>{view_.get(), doc_.get(), frame_.get(), this});

  platform::FrameWindow& window = *p_.window;
  window.SetMenus(res::Menus(), res::Accelerators());
  window.SetCommandTarget(router_.get());
  window.SetCloseHandler([this] { return doc_->SaveModified(); });
  // Only the user's edits mark the document modified; the analysis sets
  // only the text control's own mark.
  view_->Control().SetUserEditHandler([this] { doc_->SetModifiedFlag(true); });

  if (!doc_->OnNewDocument()) return false;
  if (args.size() == 2 && args[0] == "--analyze") {
    const std::string& path = args[1];
    const auto slash = path.find_last_of('/');
    frame_->LoadAndAnalyze({path, slash == std::string::npos ? path : path.substr(slash + 1)});
  } else if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
    if (!OpenDocumentFile(args[0])) return false;
  } else if (!args.empty()) {
    return false;
  }
  window.Show();
  window.RefreshCommands();
  return true;
}

void CKalvorenApp::ExitInstance() {
  if (p_.window) {
    p_.window->SetCommandTarget(nullptr);
    p_.window->SetCloseHandler({});
    p_.window->View().SetUserEditHandler({});
  }
  router_.reset();
  doc_.reset();
  view_.reset();
  frame_.reset();
  recent_.reset();
  p_ = {};
}

bool CKalvorenApp::OpenDocumentFile(const std::string& path) {
  if (!doc_->SaveModified()) return false;
  return doc_->OnOpenDocument(path);
}

bool CKalvorenApp::OnCommand(int command) {
  switch (command) {
    case cmd::kFileNew:
      if (doc_->SaveModified()) doc_->OnNewDocument();
      return true;
    case cmd::kFileOpen:
      if (auto chosen = p_.dialogs->OpenFile("すべてのファイル (*.*)|*.*||"))
        OpenDocumentFile(chosen->path);
      return true;
    case cmd::kFilePrintSetup:
      p_.window->Printer().PrinterSetup();
      return true;
    case cmd::kAppAbout:
      CVersionDlg(*p_.dialogs).DoModal();
      return true;
    case cmd::kAppExit:
      p_.window->Close();
      return true;
    default:
      return false;
  }
}

bool CKalvorenApp::OnUpdateCommand(int command, platform::CommandUI& ui) {
  switch (command) {
    case cmd::kFileNew:
    case cmd::kFileOpen:
    case cmd::kFilePrintSetup:
    case cmd::kAppAbout:
    case cmd::kAppExit:
      ui.Enable(true);
      return true;
    default:
      return false;
  }
}
