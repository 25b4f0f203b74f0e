/*
 * Builds the window's working objects, carries out the command line and handles the
 * application-level commands. InitInstance makes the objects in order of dependence and then hooks
 * them to the window through a router and handlers; ExitInstance unhooks first and destroys after.
 * A path opened here is loaded once by OpenDocumentFile, which hands the bytes to the frame for
 * analysis or to the document as text. New and opened text cancel an analysis under way, whose
 * report would otherwise replace them.
 */
#include "KalvorenApp.h"

#include "Resources.h"
#include "VersionDlg.h"

namespace platform = kalvoren::platform;
namespace cmd = kalvoren::platform::cmd;

// Offers a command to the targets in the order given and stops at the first that returns true, so
// true means "taken", not "succeeded". The pointers are not owned: ExitInstance destroys the
// router before the objects it points to.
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
  // After an explicit ExitInstance this second run finds p_.window null and the pointers empty, so
  // it does nothing.
  ExitInstance();
}

bool CKalvorenApp::InitInstance(Platform platform, const CommandLine& command_line) {
  p_ = platform;
  // The framework's settings: a recent-file list of 4 entries (analysed
  // files and text documents), shown in the File menu; the levels are not
  // stored and start at 1 every time.
  recent_ = std::make_unique<platform::RecentFileList>(*p_.settings, res::kRecentFileCount);

  frame_ = std::make_unique<CMainFrame>(*p_.window, *p_.dialogs);
  view_ = std::make_unique<CKalvorenView>(p_.window->View(), p_.window->Printer());
  // The document keeps a reference to the view and is given the recent-file list, so both must
  // exist by now. The frame, made earlier, gets its document pointer afterwards through
  // AttachDocument.
  doc_ = std::make_unique<CKalvorenDoc>(
      platform::DocumentBase::Services{*p_.window, *p_.dialogs, *recent_,
                                       res::DocTemplateField(res::DocField::kWindowTitle),
                                       res::kUntitled},
      *view_);
  frame_->AttachDocument(doc_.get());
  frame_->AttachRecentFiles(recent_.get());
  router_ = std::make_unique<Router>(
      std::vector<platform::CommandTarget*>{view_.get(), doc_.get(), frame_.get(), this});

  platform::FrameWindow& window = *p_.window;
  window.SetMenus(res::Menus(), res::Accelerators());
  window.SetCommandTarget(router_.get());
  // An analysis under way is dropped, not waited for.
  window.SetCloseHandler([this] {
    // Asked before the cancel: when the user keeps the edits the close is refused and the analysis
    // goes on.
    if (!doc_->SaveModified()) return false;
    frame_->CancelAnalysis();
    return true;
  });
  // Only the user's edits mark the document modified; the analysis sets
  // only the text control's own mark.
  view_->Control().SetUserEditHandler([this] { doc_->SetModifiedFlag(true); });
  // A dropped JPEG is analysed as Open does; nothing else is taken.
  window.SetFileDropHandler({[](const std::string& path) { return platform::HoldsJpegData(path); },
                             [this](const std::string& path) {
                               frame_->LoadAndAnalyze({path, platform::BaseName(path)});
                             }});

  if (!doc_->OnNewDocument()) return false;
  if (command_line.action != CommandLine::Action::kRun) return false;
  // The file is opened before Show, so a failed open returns without the window having been shown.
  if (!command_line.path.empty() && !OpenDocumentFile(command_line.path, command_line.analyze))
    return false;
  window.Show();
  window.RefreshCommands();
  frame_->UpdateStatus();
  return true;
}

void CKalvorenApp::ExitInstance() {
  // The handlers capture this and reach doc_ and frame_, so the window must let go of them before
  // those are destroyed.
  if (p_.window) {
    p_.window->SetCommandTarget(nullptr);
    p_.window->SetCloseHandler({});
    p_.window->SetFileDropHandler({});
    p_.window->View().SetUserEditHandler({});
  }
  router_.reset();
  // The reverse of the dependences: the document goes before the view it refers to, and the list
  // last, since the document and the frame both use it. The frame's destructor waits for its
  // worker threads, which still use the window.
  doc_.reset();
  view_.reset();
  frame_.reset();
  recent_.reset();
  p_ = {};
}

bool CKalvorenApp::OpenDocumentFile(const std::string& path, bool analyze) {
  open_failure_.clear();
  platform::LoadedFile file = platform::LoadUserFile(path);
  // Taken now because file is moved away below.
  const std::string reason = platform::LoadFailureReason(file);
  bool opened = false;
  if (analyze || platform::HoldsJpegData(file)) {
    // AnalyzeLoaded reports a failed load itself, so no ok() test is needed first. True means that
    // the analysis was started, not that its report is already shown.
    opened = frame_->AnalyzeLoaded({path, platform::BaseName(path)}, std::move(file));
  } else if (!file.ok()) {
    p_.dialogs->ReportFailure(platform::OpenFailureMessage(path, file));
  } else if (doc_->SaveModified()) {
    // A report still being made would replace the document.
    frame_->CancelAnalysis();
    opened = doc_->OnOpenDocument(path, std::move(file));
    frame_->UpdateStatus();
  }
  // A user who keeps an edited document also gives false, but with no load failure to record;
  // OnCommand then leaves the entry in the recent-file list.
  if (!opened && !reason.empty()) open_failure_ = path + ": " + reason;
  return opened;
}

bool CKalvorenApp::OnCommand(int command) {
  switch (command) {
    case cmd::kFileNew:
      if (doc_->SaveModified()) {
        frame_->CancelAnalysis();
        doc_->OnNewDocument();
      }
      return true;
    case cmd::kFileOpen:
      if (auto chosen = p_.dialogs->OpenFile(res::kReportFilter)) OpenDocumentFile(chosen->path);
      return true;
    case cmd::kFilePrintSetup:
      p_.window->Printer().PrinterSetup();
      return true;
    case cmd::kAppAbout:
      CVersionDlg(*p_.dialogs).DoModal();
      return true;
    case res::ID_ABOUT:
      p_.dialogs->RunModal(res::AboutDialog());
      return true;
    case cmd::kAppExit:
      p_.window->Close();
      return true;
    default:
      break;
  }
  // The recent items have consecutive ids, so the difference is the list index: the third item
  // gives 2. Ids outside the range are left untaken.
  const int recent = command - res::ID_FILE_MRU_FIRST;
  if (recent < 0 || recent >= res::kRecentFileCount) return false;
  if (static_cast<std::size_t>(recent) < recent_->Files().size()) {
    // A copy, because opening can add to the list and Remove changes it, while Files() gives the
    // list's own strings.
    const std::string path = recent_->Files()[static_cast<std::size_t>(recent)];
    // A file that is gone leaves the list once the user has been told.
    if (!OpenDocumentFile(path) && !open_failure_.empty()) recent_->Remove(path);
  }
  return true;
}

bool CKalvorenApp::OnUpdateCommand(int command, platform::CommandUI& ui) {
  switch (command) {
    case cmd::kFileNew:
    case cmd::kFileOpen:
    case cmd::kFilePrintSetup:
    case cmd::kAppAbout:
    case res::ID_ABOUT:
    case cmd::kAppExit:
      ui.Enable(true);
      return true;
    default:
      break;
  }
  const int recent = command - res::ID_FILE_MRU_FIRST;
  if (recent < 0 || recent >= res::kRecentFileCount) return false;
  const auto& files = recent_->Files();
  const auto i = static_cast<std::size_t>(recent);
  // With two files, items 0 and 1 are labelled and shown while 2 and 3 are hidden.
  // SetVisible(true) is needed here to bring back an item hidden while the list was shorter.
  if (i < files.size()) {
    ui.SetText(res::RecentFileLabel(i, files[i]));
    ui.SetVisible(true);
    ui.Enable(true);
  } else {
    // The first item stands for the empty list, greyed.
    if (i == 0) ui.SetText(res::kNoRecentFiles);
    ui.SetVisible(i == 0);
    ui.Enable(false);
  }
  return true;
}
