// The native Windows backend of the shell's platform layer: a frame window
// with a menu bar, accelerators and an EDIT control as the view, the common
// file dialogs, message boxes, dialogs from templates, the registry for
// settings, and GDI printing with a preview window. Wide-character API
// throughout; texts cross the platform interfaces as UTF-8 (CP932 for the
// view's text), converted here.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h
#include <shellapi.h>
// after windows.h
#include <commdlg.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Shell.h"

namespace kalvoren::platform::win32 {

// UTF-8 and UTF-16, both ways. Ill-formed input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The view's text: CP932 bytes with CR LF to the text the EDIT control
// shows, decoded with the program's own CP932 table (never the system's code
// page). Control bytes other than tab and CR LF pairs become their visible
// pictures (U+2400...), which the control can show; FromViewText turns them
// back, so that an edited report keeps them.
std::wstring ToViewText(std::string_view cp932);
std::string FromViewText(std::wstring_view text);

// A "Name|pattern|...||" filter as OPENFILENAMEW wants it: pairs of strings
// each ending in NUL, and one more NUL at the end.
std::wstring DialogFilter(std::string_view filter);

// Windows' form of a key text of the accelerator table ("Ctrl+O",
// "Alt+Backspace", "Shift+Del"); false for one it cannot name.
bool ParseAccelerator(std::string_view keys, ACCEL& out);

// The first installed face of a Japanese font among `preferred`, then the
// known Japanese faces of Windows and of the free fonts Wine finds; empty
// when none is.
std::wstring JapaneseFace(const std::vector<std::wstring>& preferred = {});

// A dialog template in memory (DLGTEMPLATE and its items) for
// DialogBoxIndirectParamW; the icon control shows icon resource `icon_id`.
// A font that is not installed is replaced by an installed Japanese one.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialog, int icon_id);

class Win32Dialogs : public Dialogs {
 public:
  Win32Dialogs(std::wstring app_title, int icon_id)
      : title_(std::move(app_title)), icon_id_(icon_id) {}
  void SetOwner(HWND owner) { owner_ = owner; }

  std::optional<ChosenFile> OpenFile(std::string_view filter) override;
  std::optional<std::string> SaveFile(std::string_view filter, std::string_view initial_name,
                                      std::string_view initial_dir) override;
  SaveChanges AskSaveChanges(std::string_view document_name) override;
  int RunModal(const DialogTemplate& dialog) override;
  void ReportFailure(std::string_view message) override;

 private:
  std::wstring title_;
  int icon_id_;
  HWND owner_ = nullptr;
};

// HKEY_CURRENT_USER\Software\<key>\<app>, with the recent-file list in
// "Recent File List" as File1, File2, ... and the window's place in
// "Settings".
class Win32Settings : public Settings {
 public:
  Win32Settings(const std::wstring& key, const std::wstring& app);
  std::vector<std::string> RecentFiles() const override;
  void SetRecentFiles(const std::vector<std::string>& paths) override;
  bool WindowPlacement(WINDOWPLACEMENT& out) const;
  void SetWindowPlacement(const WINDOWPLACEMENT& placement);
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;  // under HKEY_CURRENT_USER
};

class Win32TextControl;
class Win32Printing;

class Win32FrameWindow : public FrameWindow {
 public:
  // `icon_id`: the icon resource of the window and the dialogs.
  Win32FrameWindow(HINSTANCE instance, std::wstring app_title, int icon_id);
  ~Win32FrameWindow() override;
  Win32FrameWindow(const Win32FrameWindow&) = delete;
  Win32FrameWindow& operator=(const Win32FrameWindow&) = delete;

  void SetMenus(const std::vector<Menu>& menus,
                const std::vector<Accelerator>& accelerators) override;
  void SetCommandTarget(CommandTarget* target) override { target_ = target; }
  void RefreshCommands() override;
  void SetTitle(std::string_view utf8) override;
  void SetCloseHandler(std::function<bool()> can_close) override {
    can_close_ = std::move(can_close);
  }
  void SetFileDropHandler(FileDrop handler) override { drop_ = std::move(handler); }
  // Show() puts the window where it was when it last closed (a default
  // place the first time, always on a screen); closing stores it.
  void RememberPlacement(Win32Settings* settings) { placement_ = settings; }
  void Show() override;
  // Closes as the user's close box does: the close handler may keep it.
  void Close() override;
  TextControl& View() override;
  Printing& Printer() override;
  void SetStatusFields(const std::vector<std::string>& fields) override;
  void ShowStatusMessage(std::string_view message) override;
  // Analyses run on a worker thread; their results come back as messages.
  bool RunsInBackground() const override { return true; }
  void PostToUiThread(std::function<void()> task) override;
  void BeginBusy(std::string_view what, std::function<int()> progress,
                 std::function<void()> cancel) override;
  void EndBusy() override;
  bool Busy() const { return busy_; }

  HWND Handle() const { return hwnd_; }
  HWND Editor() const { return edit_; }
  HMENU MenuBar() const { return menu_; }
  // Whether the window has been destroyed (closed for good).
  bool Destroyed() const { return destroyed_; }
  // Gives `msg` to the accelerators and the window as the message loop does:
  // true when it was handled here (nothing more to do with it).
  bool PreTranslate(MSG& msg);
  // The program's message loop, until the window is destroyed; the exit code.
  int RunMessageLoop();

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Run(int command);
  void UpdateMenu(HMENU menu);
  void OnDropFiles(HDROP drop);
  void TellDrop(const std::wstring& text);
  void Layout();
  // The view's font at the zoom step (0 is the normal size).
  void SetZoom(int step);
  // A new EDIT control in place of the view's, wrapping or not, with its text.
  void RecreateEditor(bool wrap);
  void ShowFindDialog();
  // Looks for the find dialog's text from the selection on; false when absent.
  bool FindNext(bool backward);
  void ShowStatus(const std::wstring& first_field);
  friend class Win32TextControl;

  // The menu as built, to put hidden items back in their place.
  struct Item {
    int command = 0;
    std::wstring label;
    bool radio = false;
    bool visible = true;
  };
  struct Popup {
    HMENU menu = nullptr;
    std::vector<Item> items;
  };
  std::vector<Popup> popups_;

  HINSTANCE instance_;
  std::wstring app_title_;
  int icon_id_;
  HWND hwnd_ = nullptr;
  HWND edit_ = nullptr;
  HMENU menu_ = nullptr;
  HACCEL accel_ = nullptr;
  HFONT font_ = nullptr;
  int zoom_ = 0;
  bool wrap_ = true;
  HWND status_ = nullptr;
  std::vector<std::wstring> status_fields_;
  HWND find_dialog_ = nullptr;
  std::mutex tasks_mutex_;
  std::vector<std::function<void()>> tasks_;
  bool busy_ = false;
  DWORD busy_since_ = 0;
  std::wstring busy_what_;
  std::function<int()> busy_progress_;
  std::function<void()> busy_cancel_;
  FINDREPLACEW find_{};
  std::vector<wchar_t> find_text_ = std::vector<wchar_t>(256, L'\0');
  bool destroyed_ = false;
  std::unique_ptr<Win32TextControl> text_;
  std::unique_ptr<Win32Printing> printing_;
  CommandTarget* target_ = nullptr;
  std::function<bool()> can_close_;
  FileDrop drop_;
  std::string pending_drop_;
  Win32Settings* placement_ = nullptr;
};

}  // namespace kalvoren::platform::win32
