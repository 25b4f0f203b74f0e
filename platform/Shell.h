// The window-system operations the desktop shell needs, and nothing more.
// Two backends implement them: Qt 6 for the real program and a headless one
// whose dialogs answer from a script (tests). No Qt type appears here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvoren::platform {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// A file picked in a file-open dialog: the full path and the name without
// its folder, as the file system spells them (UTF-8 on Linux).
struct ChosenFile {
  std::string path;
  std::string name;
};

// One menu item: a command number and its label (label, then a tab and the
// shortcut hint where there is one). Command 0 is a separator. Items that
// share a radio group other than 0 are one exclusive choice: each shows its
// mark (set or not) from the start.
struct MenuItem {
  int command = 0;
  std::string label;
  int radio_group = 0;
};
struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};
// Keys in portable text ("Ctrl+O", "Alt+Backspace", "Shift+Del", "Ctrl+Ins").
struct Accelerator {
  std::string keys;
  int command = 0;
};

// A modal dialog laid out in dialog units (a quarter of the font's average
// character width across, an eighth of its height down).
struct DialogControl {
  enum class Kind { kIcon, kText, kTextNoPrefix, kDefaultButton };
  Kind kind = Kind::kText;
  int id = 0;  // kIdOk for the OK button, 0 for static controls
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
};
struct DialogTemplate {
  int id = 0;
  std::string caption;
  std::string font;
  int point_size = 9;
  int width = 0, height = 0;
  std::vector<DialogControl> controls;
};

enum class SaveChanges { kYes, kNo, kCancel };

// Filled by an update handler: the state of one command's menu item.
class CommandUI {
 public:
  virtual void Enable(bool on = true) = 0;
  virtual void SetCheck(bool on = true) = 0;
  // The item's label (as in a menu table) for items whose label changes,
  // such as the recent files; hidden items take no place in the menu.
  virtual void SetText(std::string_view /*label*/) {}
  virtual void SetVisible(bool /*on*/) {}
  virtual ~CommandUI() = default;
};

// Something that handles commands by number. Both return false when the
// command is not this target's, so that the next target is asked.
class CommandTarget {
 public:
  virtual bool OnCommand(int command) = 0;
  virtual bool OnUpdateCommand(int command, CommandUI& ui) = 0;
  virtual ~CommandTarget() = default;
};

// Modal dialogs. Filters are in the "Name|pattern|...||" form.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<ChosenFile> OpenFile(std::string_view filter) = 0;
  // Asks before an existing file is overwritten; gives the chosen full path.
  // The dialog starts in `initial_dir` (its own choice when empty) with
  // `initial_name` exactly as given.
  virtual std::optional<std::string> SaveFile(std::string_view filter,
                                              std::string_view initial_name,
                                              std::string_view initial_dir) = 0;
  virtual SaveChanges AskSaveChanges(std::string_view document_name) = 0;
  // Shows the dialog modally; gives the identifier of the button that closed it.
  virtual int RunModal(const DialogTemplate& dialog) = 0;
  // A message box telling the user that something failed.
  virtual void ReportFailure(std::string_view message) = 0;
};

// The edit view's text control. Texts cross this interface as CP932 bytes
// with CR LF line ends.
class TextControl {
 public:
  virtual ~TextControl() = default;
  // Replaces the whole text. Until the user edits it, Text() gives back
  // exactly these bytes.
  virtual void SetText(std::string cp932) = 0;
  virtual std::string Text() const = 0;
  // What a backend can make of a text off the UI thread (Prepare may be
  // called on any thread and uses nothing but its argument), so that
  // SetPreparedText of the same bytes takes less time on the UI thread.
  // Without it, SetPreparedText is SetText.
  class Prepared {
   public:
    virtual ~Prepared() = default;
  };
  virtual std::unique_ptr<Prepared> Prepare(const std::string& /*cp932*/) const { return nullptr; }
  virtual void SetPreparedText(std::string cp932, std::unique_ptr<Prepared> /*prepared*/) {
    SetText(std::move(cp932));
  }
  // The control's own modified mark (not the document's modified flag).
  virtual void SetModifiedMark(bool on) = 0;
  virtual bool ModifiedMark() const = 0;
  // Called after each change made by the user (not by SetText).
  virtual void SetUserEditHandler(std::function<void()> handler) = 0;

  virtual bool CanUndo() const = 0;
  virtual bool HasSelection() const = 0;
  virtual bool CanPaste() const = 0;
  virtual void Undo() = 0;
  virtual void Cut() = 0;
  virtual void Copy() = 0;
  virtual void Paste() = 0;

  // The view's own commands a backend may offer; without them the commands
  // stay disabled.
  virtual bool CanSelectAll() const { return false; }
  virtual void SelectAll() {}
  // Find: ShowFind brings up the backend's find bar; FindAgain looks for
  // its text again (backwards or not), bringing the bar up when it is empty.
  virtual bool CanFind() const { return false; }
  virtual void ShowFind() {}
  virtual void FindAgain(bool /*backward*/) {}
  // Zoom: one step larger (1), smaller (-1), or back to the normal size (0).
  virtual bool CanZoom() const { return false; }
  virtual void Zoom(int /*step*/) {}
  // Long lines wrapped at the window's width, or one line each.
  virtual bool CanWrap() const { return false; }
  virtual bool Wraps() const { return true; }
  virtual void SetWrap(bool /*on*/) {}
};

// Printing of the view's text.
class Printing {
 public:
  virtual ~Printing() = default;
  virtual void Print(bool with_dialog) = 0;
  virtual void PrintPreview() = 0;
  virtual void PrinterSetup() = 0;
};

// The framework's stored settings.
class Settings {
 public:
  virtual ~Settings() = default;
  virtual std::vector<std::string> RecentFiles() const = 0;
  virtual void SetRecentFiles(const std::vector<std::string>& paths) = 0;
};

// Files dropped on the window. `accepts` is asked while a drag is over the
// window (a refused drag shows the "no" cursor and drops nothing); `drop`
// gets the one file of an accepted drop.
struct FileDrop {
  std::function<bool(const std::string& path)> accepts;
  std::function<void(const std::string& path)> drop;
};

// The main frame window: menus, accelerators, title, the view inside it.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  virtual void SetMenus(const std::vector<Menu>& menus,
                        const std::vector<Accelerator>& accelerators) = 0;
  // Commands from menus and accelerators go to `target`, which also gives
  // every item's state whenever the window refreshes it.
  virtual void SetCommandTarget(CommandTarget* target) = 0;
  virtual void RefreshCommands() = 0;
  virtual void SetTitle(std::string_view utf8) = 0;
  // Asked before the window closes by the user or by Close(); false keeps it.
  virtual void SetCloseHandler(std::function<bool()> can_close) = 0;
  // Without a handler every drop is refused.
  virtual void SetFileDropHandler(FileDrop handler) = 0;
  virtual void Show() = 0;
  virtual void Close() = 0;
  virtual TextControl& View() = 0;
  virtual Printing& Printer() = 0;

  // Work off the UI thread. A backend that keeps these defaults has the
  // shell work on the UI thread, one command at a time.
  virtual bool RunsInBackground() const { return false; }
  // Runs `task` on the UI thread, after the events already waiting; may be
  // called from any thread.
  virtual void PostToUiThread(std::function<void()> task) { task(); }
  // While work runs: the busy cursor at once and, when it takes more than a
  // moment, a progress indicator saying `what` with a way to cancel.
  // `progress` (per mille, or -1 when unknown) and `cancel` are called on
  // the UI thread, and not after EndBusy.
  virtual void BeginBusy(std::string_view /*what*/, std::function<int()> /*progress*/,
                         std::function<void()> /*cancel*/) {}
  virtual void EndBusy() {}

  // The status bar's fields, left to right, and a passing message.
  virtual void SetStatusFields(const std::vector<std::string>& /*fields*/) {}
  virtual void ShowStatusMessage(std::string_view /*message*/) {}
};

}  // namespace kalvoren::platform
