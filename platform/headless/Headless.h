// A backend without a window system. Its dialogs answer from a script, its
// view is a byte string, its settings live in memory, and its window keeps
// the menu state that the command targets give it. Used by the tests.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shell.h"

namespace kalvoren::platform::headless {

// Dialog answers, taken in the order the dialogs are asked. A dialog asked
// with no answer left, or with an answer meant for another kind, is
// cancelled and counted in Unexpected().
class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { kOpen, kSave, kAskSaveChanges, kModal };
  struct Call {
    Kind kind;
    std::string filter;        // file dialogs
    std::string initial_name;  // save dialog; the document's name when asking to save changes
    std::string initial_dir;   // save dialog
    int dialog_id = 0;         // modal dialog
  };

  void AnswerOpen(ChosenFile file);
  void AnswerSave(std::string path);
  void AnswerSaveChanges(SaveChanges answer);
  void AnswerModal(int button = kIdOk);
  // Cancels the next dialog of `kind`.
  void Cancel(Kind kind);

  const std::vector<Call>& Calls() const { return calls_; }
  std::size_t Pending() const { return answers_.size(); }
  int Unexpected() const { return unexpected_; }
  const std::vector<std::string>& Failures() const { return failures_; }

  std::optional<ChosenFile> OpenFile(std::string_view filter) override;
  std::optional<std::string> SaveFile(std::string_view filter, std::string_view initial_name,
                                      std::string_view initial_dir) override;
  SaveChanges AskSaveChanges(std::string_view document_name) override;
  int RunModal(const DialogTemplate& dialog) override;
  void ReportFailure(std::string_view message) override;

 private:
  struct Answer {
    Kind kind = Kind::kOpen;
    bool cancel = false;
    ChosenFile file;
    std::string path;
    SaveChanges save_changes = SaveChanges::kCancel;
    int button = kIdCancel;
  };
  std::optional<Answer> Take(Kind kind);

  std::deque<Answer> answers_;
  std::vector<Call> calls_;
  std::vector<std::string> failures_;
  int unexpected_ = 0;
};

class MemoryTextControl : public TextControl {
 public:
  void SetText(std::string cp932) override;
  std::string Text() const override { return text_; }
  void SetModifiedMark(bool on) override { modified_mark_ = on; }
  bool ModifiedMark() const override { return modified_mark_; }
  void SetUserEditHandler(std::function<void()> handler) override { on_edit_ = std::move(handler); }
  bool CanUndo() const override { return undo_.has_value(); }
  bool HasSelection() const override { return sel_end_ > sel_begin_; }
  bool CanPaste() const override { return !clipboard_.empty(); }
  void Undo() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;

  // What the user does: select bytes [begin, end), type over the selection.
  void Select(std::size_t begin, std::size_t end);
  void Type(const std::string& cp932);
  int SetTextCount() const { return set_text_count_; }
  const std::string& Clipboard() const { return clipboard_; }

 private:
  void Replace(const std::string& cp932);

  std::string text_;
  std::optional<std::string> undo_;
  std::size_t sel_begin_ = 0, sel_end_ = 0;
  std::string clipboard_;
  bool modified_mark_ = false;
  int set_text_count_ = 0;
  std::function<void()> on_edit_;
};

class CountingPrinting : public Printing {
 public:
  void Print(bool with_dialog) override { ++(with_dialog ? prints_ : direct_prints_); }
  void PrintPreview() override { ++previews_; }
  void PrinterSetup() override { ++setups_; }
  int prints_ = 0, direct_prints_ = 0, previews_ = 0, setups_ = 0;
};

class MemorySettings : public Settings {
 public:
  std::vector<std::string> RecentFiles() const override { return recent_; }
  void SetRecentFiles(const std::vector<std::string>& paths) override { recent_ = paths; }

 private:
  std::vector<std::string> recent_;
};

class HeadlessFrameWindow : public FrameWindow {
 public:
  struct ItemState {
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    std::string label;  // set by the update handler, if it sets one
  };

  void SetMenus(const std::vector<Menu>& menus,
                const std::vector<Accelerator>& accelerators) override;
  void SetCommandTarget(CommandTarget* target) override { target_ = target; }
  void RefreshCommands() override;
  void SetTitle(std::string_view utf8) override { title_ = utf8; }
  void SetCloseHandler(std::function<bool()> can_close) override {
    can_close_ = std::move(can_close);
  }
  void SetFileDropHandler(FileDrop handler) override { drop_ = std::move(handler); }
  void Show() override { shown_ = true; }
  void Close() override;
  TextControl& View() override { return view_; }
  Printing& Printer() override { return printing_; }
  void SetStatusFields(const std::vector<std::string>& fields) override { status_ = fields; }
  void ShowStatusMessage(std::string_view message) override { status_message_ = message; }
  const std::vector<std::string>& StatusFields() const { return status_; }
  const std::string& StatusMessage() const { return status_message_; }

  // A menu item chosen: ignored when the item is disabled, as in a menu.
  void Choose(int command);
  // Keys pressed: the accelerator's command, if the table has one. Returns
  // whether one did.
  bool Press(const std::string& keys);
  ItemState State(int command) const;
  // A file dragged over the window and let go: whether it was taken.
  bool Drop(const std::string& path);
  const std::vector<Menu>& Menus() const { return menus_; }
  const std::string& Title() const { return title_; }
  bool Shown() const { return shown_; }
  bool Closed() const { return closed_; }
  MemoryTextControl& Text() { return view_; }
  CountingPrinting& Prints() { return printing_; }

 private:
  void Run(int command);

  std::vector<Menu> menus_;
  std::vector<Accelerator> accelerators_;
  CommandTarget* target_ = nullptr;
  std::map<int, ItemState> states_;
  std::string title_;
  std::function<bool()> can_close_;
  FileDrop drop_;
  bool shown_ = false;
  bool closed_ = false;
  std::vector<std::string> status_;
  std::string status_message_;
  MemoryTextControl view_;
  CountingPrinting printing_;
};

}  // namespace kalvoren::platform::headless
