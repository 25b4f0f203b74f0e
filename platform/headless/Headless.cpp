/*
 * Plays the user's part for the shell without a screen. A test queues dialog answers beforehand; a
 * dialog that wants an answer logs its call and then takes the front of the queue through Take.
 * The text control holds bytes, a selection and one undo step, and its edits go through Replace or
 * Undo, which call the edit handler. The frame keeps one state per command: Choose refreshes the
 * states from the command target before it decides, and Run refreshes them again after the
 * command.
 */
#include "Headless.h"

#include <algorithm>

namespace kalvoren::platform::headless {

void ScriptedDialogs::AnswerOpen(ChosenFile file) {
  Answer a;
  a.kind = Kind::kOpen;
  a.file = std::move(file);
  answers_.push_back(std::move(a));
}

void ScriptedDialogs::AnswerSave(std::string path) {
  Answer a;
  a.kind = Kind::kSave;
  a.path = std::move(path);
  answers_.push_back(std::move(a));
}

void ScriptedDialogs::AnswerSaveChanges(SaveChanges answer) {
  Answer a;
  a.kind = Kind::kAskSaveChanges;
  a.save_changes = answer;
  answers_.push_back(std::move(a));
}

void ScriptedDialogs::AnswerModal(int button) {
  Answer a;
  a.kind = Kind::kModal;
  a.button = button;
  answers_.push_back(std::move(a));
}

void ScriptedDialogs::Cancel(Kind kind) {
  Answer a;
  a.kind = kind;
  a.cancel = true;
  answers_.push_back(std::move(a));
}

// An answer of another kind stays at the front, so the dialog it was meant for can still get it. A
// scripted cancel also gives nullopt, but it is used up and not counted as unexpected.
std::optional<ScriptedDialogs::Answer> ScriptedDialogs::Take(Kind kind) {
  if (answers_.empty() || answers_.front().kind != kind) {
    ++unexpected_;
    return std::nullopt;
  }
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  if (a.cancel) return std::nullopt;
  return a;
}

std::optional<ChosenFile> ScriptedDialogs::OpenFile(std::string_view filter) {
  calls_.push_back({Kind::kOpen, std::string(filter), {}, {}, 0});
  auto a = Take(Kind::kOpen);
  if (!a) return std::nullopt;
  return a->file;
}

std::optional<std::string> ScriptedDialogs::SaveFile(std::string_view filter,
                                                     std::string_view initial_name,
                                                     std::string_view initial_dir) {
  calls_.push_back(
      {Kind::kSave, std::string(filter), std::string(initial_name), std::string(initial_dir), 0});
  auto a = Take(Kind::kSave);
  if (!a) return std::nullopt;
  return a->path;
}

SaveChanges ScriptedDialogs::AskSaveChanges(std::string_view document_name) {
  calls_.push_back({Kind::kAskSaveChanges, {}, std::string(document_name), {}, 0});
  auto a = Take(Kind::kAskSaveChanges);
  return a ? a->save_changes : SaveChanges::kCancel;
}

int ScriptedDialogs::RunModal(const DialogTemplate& dialog) {
  calls_.push_back({Kind::kModal, {}, {}, {}, dialog.id});
  auto a = Take(Kind::kModal);
  return a ? a->button : kIdCancel;
}

void ScriptedDialogs::ReportFailure(std::string_view message) {
  failures_.emplace_back(message);
}

// Drops the undo step and the selection. The edit handler is not called and the modified mark
// stays as it was, since this is not a user edit.
void MemoryTextControl::SetText(std::string cp932) {
  text_ = std::move(cp932);
  undo_.reset();
  sel_begin_ = sel_end_ = 0;
  ++set_text_count_;
}

// The end is clamped first and the start to it, so the range never runs backwards or past the
// text: with 5 bytes, Select(3, 9) gives 3 to 5 and Select(4, 2) gives 2 to 2.
void MemoryTextControl::Select(std::size_t begin, std::size_t end) {
  sel_end_ = std::min(end, text_.size());
  sel_begin_ = std::min(begin, sel_end_);
}

// Typing "X" over bytes 2 to 4 of "abcdef" gives "abXef" with the caret at 3. With nothing
// selected the bytes go in at the caret.
void MemoryTextControl::Replace(const std::string& cp932) {
  undo_ = text_;
  text_.replace(sel_begin_, sel_end_ - sel_begin_, cp932);
  sel_begin_ = sel_end_ = sel_begin_ + cp932.size();
  modified_mark_ = true;
  if (on_edit_) on_edit_();
}

void MemoryTextControl::Type(const std::string& cp932) {
  Replace(cp932);
}

// Swaps the text with the saved one, so a second Undo brings the undone edit back.
void MemoryTextControl::Undo() {
  if (!undo_) return;
  std::string previous = std::move(*undo_);
  undo_ = text_;
  text_ = std::move(previous);
  sel_begin_ = sel_end_ = 0;
  modified_mark_ = true;
  if (on_edit_) on_edit_();
}

void MemoryTextControl::Cut() {
  if (!HasSelection()) return;
  Copy();
  Replace({});
}

void MemoryTextControl::Copy() {
  if (HasSelection()) clipboard_ = text_.substr(sel_begin_, sel_end_ - sel_begin_);
}

void MemoryTextControl::Paste() {
  if (CanPaste()) Replace(clipboard_);
}

namespace {

class StateUI : public CommandUI {
 public:
  explicit StateUI(HeadlessFrameWindow::ItemState& state) : state_(state) {}
  void Enable(bool on) override { state_.enabled = on; }
  void SetCheck(bool on) override { state_.checked = on; }
  void SetText(std::string_view label) override { state_.label = label; }
  void SetVisible(bool on) override { state_.visible = on; }

 private:
  HeadlessFrameWindow::ItemState& state_;
};

}  // namespace

void HeadlessFrameWindow::SetMenus(const std::vector<Menu>& menus,
                                   const std::vector<Accelerator>& accelerators) {
  menus_ = menus;
  accelerators_ = accelerators;
  states_.clear();
  for (const auto& m : menus_)
    for (const auto& item : m.items)
      if (item.command != 0) states_[item.command] = {};
  // A command that has keys but no menu item needs a state too, or Choose would find it disabled.
  // try_emplace leaves the states of menu items alone.
  for (const auto& a : accelerators_) states_.try_emplace(a.command);
}

void HeadlessFrameWindow::RefreshCommands() {
  if (!target_) return;
  for (auto& [command, state] : states_) {
    StateUI ui(state);
    target_->OnUpdateCommand(command, ui);
  }
}

void HeadlessFrameWindow::Close() {
  if (!can_close_ || can_close_()) closed_ = true;
}

void HeadlessFrameWindow::Run(int command) {
  if (target_) target_->OnCommand(command);
  RefreshCommands();
}

void HeadlessFrameWindow::Choose(int command) {
  RefreshCommands();
  if (State(command).enabled) Run(command);
}

// True means that the table has the keys, even when the command is disabled and Choose does
// nothing.
bool HeadlessFrameWindow::Press(const std::string& keys) {
  for (const auto& a : accelerators_) {
    if (a.keys != keys) continue;
    Choose(a.command);
    return true;
  }
  return false;
}

bool HeadlessFrameWindow::Drop(const std::string& path) {
  if (!drop_.accepts || !drop_.accepts(path)) return false;
  drop_.drop(path);
  RefreshCommands();
  return true;
}

// An unknown command reads as disabled and hidden, so Choose ignores it.
HeadlessFrameWindow::ItemState HeadlessFrameWindow::State(int command) const {
  auto it = states_.find(command);
  return it == states_.end() ? ItemState{false, false, false, {}} : it->second;
}

}  // namespace kalvoren::platform::headless
