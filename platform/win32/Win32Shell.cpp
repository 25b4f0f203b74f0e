/*
 * Implements the application's main window on Win32: a frame around an EDIT control with menus,
 * shortcuts, a find dialog and a status bar, plus message boxes, in-memory dialogs and registry
 * settings. Messages run from RunMessageLoop through PreTranslate and WndProc to Handle, and
 * commands go on to Run, which asks the target whether the command is enabled before carrying it
 * out. Text is UTF-16 at the Windows calls, UTF-8 in the strings exchanged with the program, and
 * CP932 in the report itself. The text control looks up the frame's edit handle on every use,
 * because a change of wrapping replaces the control. Other threads hand work in through
 * PostToUiThread, which queues it for the window's own thread.
 */
#include "Win32Shell.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "Cp932.h"
#include "Framework.h"
#include "Win32Print.h"

namespace kalvoren::platform::win32 {
namespace {

constexpr wchar_t kFrameClass[] = L"KalvorenFrame";
constexpr UINT kDropMessage = WM_APP + 1;
constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT_PTR kBusyTimer = 2;
constexpr UINT kTaskMessage = WM_APP + 2;
constexpr DWORD kBusyShownAfterMs = 400;
constexpr wchar_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL, and on
constexpr wchar_t kDeletePicture = 0x2421;

// The C0 range and DEL, the characters ToViewText has pictures for.
bool IsControl(wchar_t c) {
  return c < 0x20 || c == 0x7F;
}

std::wstring WindowText(HWND hwnd) {
  // The reported length may be larger than the text really is, so the buffer takes n + 1 with the
  // terminator and is then cut to the count actually copied.
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(std::max(n, 0)) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: a char above 0x7F may be negative, which is no valid argument for
           // towlower.
           return std::towlower(static_cast<unsigned char>(x)) ==
                  std::towlower(static_cast<unsigned char>(y));
         });
}

// Being called at all proves that the face exists, and returning 0 stops the enumeration after
// that first hit.
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(HDC dc, const std::wstring& face) {
  // An empty name would enumerate every family and so count as installed. A name of LF_FACESIZE or
  // more leaves no room for the terminator, which here comes from the zeroed structure.
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  face.copy(lf.lfFaceName, face.size());
  bool found = false;
  EnumFontFamiliesExW(dc, &lf, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// What an update handler asks of one menu item, applied once it has said
// everything (an item to be shown again must exist before it is enabled).
class MenuUI : public CommandUI {
 public:
  void Enable(bool on) override { enabled = on; }
  void SetCheck(bool on) override { checked = on; }
  void SetText(std::string_view label) override { text = Widen(label); }
  void SetVisible(bool on) override { visible = on; }
  // An unset value means the handler said nothing about it, and UpdateMenu then leaves that side
  // of the item alone.
  std::optional<bool> enabled, checked, visible;
  std::optional<std::wstring> text;
};

// Only asks: is the command enabled now?
class StateUI : public CommandUI {
 public:
  void Enable(bool on) override { enabled = on; }
  void SetCheck(bool) override {}
  // Starts as true, so a handler that does not mention enabling leaves the command usable.
  bool enabled = true;
};

// One WORD for each UTF-16 unit and a closing 0; an empty text is just the 0.
void AppendWords(std::vector<WORD>& out, std::wstring_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// Control entries in a dialog template start on DWORD boundaries. The vector counts WORDs, so an
// odd size such as 27 gets one 0 to make 28.
void AlignToDword(std::vector<WORD>& out) {
  if (out.size() % 2 != 0) out.push_back(0);
}

// Low word first, the order in which a DWORD lies in memory on Windows.
void AppendDword(std::vector<WORD>& out, DWORD v) {
  out.push_back(LOWORD(v));
  out.push_back(HIWORD(v));
}

// The common file dialog's settings of both kinds: the filter's first entry,
// the name in `file`, the program's working folder left as it is.
OPENFILENAMEW FileDialog(HWND owner, const std::wstring& filters, std::vector<wchar_t>& file) {
  // The result points into `filters` and `file`, so both must stay alive and unmoved until the
  // dialog has returned.
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filters.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  return ofn;
}

// A key under HKEY_CURRENT_USER opened for writing, made when missing.
HKEY WritableKey(const std::wstring& path) {
  // The caller closes the key. Null means it could not be opened, and the setters then give up
  // without a message.
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

INT_PTR CALLBACK TemplateDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Centred over the window that owns it, as the framework's dialogs are.
      HWND owner = GetWindow(dlg, GW_OWNER);
      RECT o{}, d{};
      if (owner && GetWindowRect(owner, &o) && GetWindowRect(dlg, &d)) {
        const int w = d.right - d.left, h = d.bottom - d.top;
        // An owner from 100 to 900 and a dialog 300 wide give a left edge of 100 + (800 - 300) / 2
        // = 350.
        SetWindowPos(dlg, nullptr, o.left + ((o.right - o.left) - w) / 2,
                     o.top + ((o.bottom - o.top) - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return TRUE;
    }
    case WM_COMMAND:
      // Esc and the close box arrive as IDCANCEL with a high word of 0, which is BN_CLICKED, so
      // they pass this test as well. The id given to EndDialog becomes RunModal's result.
      if (HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  // The conversion call rejects a length of 0, so empty text is answered first. Otherwise the
  // first call asks for the size and the second fills the string; lengths are explicit, so no
  // terminator is counted and embedded nulls survive.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The reverse of Widen, with the same two calls and the same handling of empty text.
std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// Makes control characters visible, as a null would cut the text short in the EDIT control. Tabs
// and CRLF pairs stay; 0x00 becomes U+2400, 0x1B becomes U+241B, and a CR or LF on its own becomes
// U+240D or U+240A.
std::wstring ToViewText(std::string_view cp932) {
  std::wstring text = Widen(kalvoren::Cp932ToUtf8(cp932, {false, false}));
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t& c = text[i];
    if (!IsControl(c) || c == L'\t') continue;
    if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      ++i;
      continue;
    }
    c = c == 0x7F ? kDeletePicture : static_cast<wchar_t>(kControlPictures + c);
  }
  return text;
}

// Undoes ToViewText by code point, so U+241B becomes 0x1B again whether it came from the report or
// was typed. Characters CP932 lacks are left to the lossy conversion.
std::string FromViewText(std::wstring_view text) {
  std::wstring raw(text);
  for (wchar_t& c : raw) {
    if (c >= kControlPictures && c < kControlPictures + 0x20)
      c = static_cast<wchar_t>(c - kControlPictures);
    else if (c == kDeletePicture)
      c = 0x7F;
  }
  return kalvoren::ToCp932Lossy(Narrow(raw));
}

// Builds the list the file dialogs expect: description, null, patterns joined by semicolons, null,
// and one more null at the end. From *.jpg, *.JPG and *.jpeg the joined part is "*.jpg;*.jpeg",
// the first spelling being kept.
std::wstring DialogFilter(std::string_view filter) {
  std::wstring out;
  for (const FilterEntry& e : ParseFilter(filter)) {
    // Windows matches names without regard to case: one spelling each.
    std::vector<std::string> patterns;
    for (const auto& p : e.patterns)
      if (std::none_of(patterns.begin(), patterns.end(),
                       [&p](const std::string& q) { return SameIgnoringCase(p, q); }))
        patterns.push_back(p);
    std::string joined;
    for (const auto& p : patterns) joined += (joined.empty() ? "" : ";") + p;
    out += Widen(e.description);
    out += L'\0';
    out += Widen(joined);
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// Reads texts such as "Ctrl+Shift+S": modifiers up to the last separating plus, then one key name.
// Names must match in case, and false means the text was not understood, in which case `out` may
// be partly filled.
bool ParseAccelerator(std::string_view keys, ACCEL& out) {
  out = {};
  out.fVirt = FVIRTKEY;
  while (true) {
    const auto plus = keys.find('+');
    // A plus at the very end is the key itself. "Ctrl++" first splits off "Ctrl" and leaves "+",
    // where the loop stops.
    if (plus == std::string_view::npos || plus + 1 == keys.size()) break;
    const std::string_view mod = keys.substr(0, plus);
    if (mod == "Ctrl")
      out.fVirt |= FCONTROL;
    else if (mod == "Alt")
      out.fVirt |= FALT;
    else if (mod == "Shift")
      out.fVirt |= FSHIFT;
    else
      return false;
    keys.remove_prefix(plus + 1);
  }
  if (keys.size() == 1 &&
      ((keys[0] >= 'A' && keys[0] <= 'Z') || (keys[0] >= '0' && keys[0] <= '9'))) {
    // The virtual-key codes of A to Z and 0 to 9 equal their ASCII codes. Lower-case letters are
    // refused.
    out.key = static_cast<WORD>(keys[0]);
  } else if (keys == "+" || keys == "=") {
    out.key = VK_OEM_PLUS;  // the key of "=" and "+" on most layouts
  } else if (keys == "-") {
    out.key = VK_OEM_MINUS;
  } else if (keys == "Backspace") {
    out.key = VK_BACK;
  } else if (keys == "Del" || keys == "Delete") {
    out.key = VK_DELETE;
  } else if (keys == "Ins" || keys == "Insert") {
    out.key = VK_INSERT;
  } else if (keys == "Esc") {
    out.key = VK_ESCAPE;
  } else if (keys.size() >= 2 && keys.size() <= 3 && keys[0] == 'F') {
    // "F5" gives VK_F1 + 4. Text without a number reads as 0 and falls out of the range, as "F13"
    // does.
    const int n = std::atoi(std::string(keys.substr(1)).c_str());
    if (n < 1 || n > 12) return false;
    out.key = static_cast<WORD>(VK_F1 + n - 1);
  } else {
    return false;
  }
  return true;
}

// Takes the first installed face, going through `preferred` and then the built-in list in order.
// Empty means none was found; a font created with an empty name is picked by GDI from its other
// properties, such as the character set.
std::wstring JapaneseFace(const std::vector<std::wstring>& preferred) {
  static const wchar_t* const kKnown[] = {
      L"ＭＳ ゴシック", L"MS Gothic",   L"Noto Sans Mono CJK JP", L"IPAGothic",
      L"VL Gothic",     L"TakaoGothic", L"Noto Sans CJK JP",      L"Meiryo",
      L"Yu Gothic",     L"ＭＳ 明朝"};
  HDC dc = GetDC(nullptr);
  std::wstring face;
  for (const auto& f : preferred)
    if (FaceInstalled(dc, f)) {
      face = f;
      break;
    }
  if (face.empty())
    for (const wchar_t* f : kKnown)
      if (FaceInstalled(dc, f)) {
        face = f;
        break;
      }
  ReleaseDC(nullptr, dc);
  return face;
}

// Writes a DLGTEMPLATE followed by its controls as a run of WORDs. The order of the pushes is the
// binary format itself, so a field added, dropped or swapped shifts everything after it.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& d, int icon_id) {
  std::vector<WORD> t;
  // DS_SETFONT is what makes Windows read the point size and face name written after the caption;
  // the flag and those two fields belong together.
  AppendDword(t, DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  AppendDword(t, 0);
  t.push_back(static_cast<WORD>(d.controls.size()));
  t.push_back(0);  // x, y: centred over the owner when shown
  t.push_back(0);
  t.push_back(static_cast<WORD>(d.width));
  t.push_back(static_cast<WORD>(d.height));
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  AppendWords(t, Widen(d.caption));
  t.push_back(static_cast<WORD>(d.point_size));
  const std::wstring asked = Widen(d.font);
  std::wstring face = JapaneseFace({asked});
  // With no known face installed the requested name is written anyway, and Windows substitutes a
  // font for it.
  if (face.empty()) face = asked;
  AppendWords(t, face);

  for (const DialogControl& c : d.controls) {
    // Texts have varying lengths, so the position before any control may be odd.
    AlignToDword(t);
    DWORD style = WS_CHILD | WS_VISIBLE;
    WORD atom = 0x0082;  // static
    switch (c.kind) {
      case DialogControl::Kind::kIcon:
        style |= SS_ICON;
        break;
      case DialogControl::Kind::kText:
        style |= SS_LEFT;
        break;
      case DialogControl::Kind::kTextNoPrefix:
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case DialogControl::Kind::kDefaultButton:
        style |= BS_DEFPUSHBUTTON | WS_TABSTOP;
        atom = 0x0080;  // button
        break;
    }
    AppendDword(t, style);
    AppendDword(t, 0);
    t.push_back(static_cast<WORD>(c.x));
    t.push_back(static_cast<WORD>(c.y));
    t.push_back(static_cast<WORD>(c.width));
    t.push_back(static_cast<WORD>(c.height));
    // Controls without an id get -1, stored as 0xFFFF, the usual id of a static that is not
    // addressed.
    t.push_back(static_cast<WORD>(c.id == 0 ? -1 : c.id));
    // 0xFFFF says that the next WORD is a number and not the first letter of a name: here a
    // predefined window class, and for an icon below its resource id.
    t.push_back(0xFFFF);
    t.push_back(atom);
    if (c.kind == DialogControl::Kind::kIcon) {
      t.push_back(0xFFFF);
      t.push_back(static_cast<WORD>(icon_id));
    } else {
      AppendWords(t, Widen(c.text));
    }
    t.push_back(0);  // no creation data
  }
  return t;
}

// ---------------------------------------------------------------- dialogs

std::optional<ChosenFile> Win32Dialogs::OpenFile(std::string_view filter) {
  const std::wstring filters = DialogFilter(filter);
  // Room for the longest path Windows handles, since the dialog fails when the buffer is too
  // small. The leading null means no name is suggested.
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn = FileDialog(owner_, filters, file);
  ofn.Flags |= OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  ChosenFile chosen;
  chosen.path = Narrow(file.data());
  // nFileOffset is where the name starts within the path: 5 for C:\a\b.jpg. The limit keeps the
  // pointer inside the buffer.
  chosen.name = Narrow(file.data() + std::min<std::size_t>(ofn.nFileOffset, file.size() - 1));
  return chosen;
}

// Returns the chosen path, or nothing when the dialog is cancelled or fails. Overwriting has been
// confirmed in the dialog by the time a path comes back.
std::optional<std::string> Win32Dialogs::SaveFile(std::string_view filter,
                                                  std::string_view initial_name,
                                                  std::string_view initial_dir) {
  const std::wstring filters = DialogFilter(filter);
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring name = Widen(initial_name);
  // Copies at most one less than the buffer holds, so its last null stays as the terminator.
  name.copy(file.data(), std::min(name.size(), file.size() - 1));
  std::wstring dir = Widen(initial_dir);
  // Windows' dialog wants backslashes in the initial folder.
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  OPENFILENAMEW ofn = FileDialog(owner_, filters, file);
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  // No default extension: the name is used as typed.
  ofn.Flags |= OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return Narrow(file.data());
}

SaveChanges Win32Dialogs::AskSaveChanges(std::string_view document_name) {
  const std::wstring text = Widen(document_name) + L" への変更を保存しますか?";
  switch (MessageBoxW(owner_, text.c_str(), title_.c_str(), MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDYES:
      return SaveChanges::kYes;
    case IDNO:
      return SaveChanges::kNo;
    // Esc, the close box and a message box that could not be shown all end here, so an unclear
    // answer does not discard the changes.
    default:
      return SaveChanges::kCancel;
  }
}

int Win32Dialogs::RunModal(const DialogTemplate& dialog) {
  const std::vector<WORD> t = BuildDialogTemplate(dialog, icon_id_);
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                            reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), owner_,
                                            TemplateDialogProc, 0);
  // DialogBoxIndirectParamW gives 0 or -1 when the dialog could not be run; callers see that as a
  // cancel.
  return r <= 0 ? kIdCancel : static_cast<int>(r);
}

void Win32Dialogs::ReportFailure(std::string_view message) {
  MessageBoxW(owner_, Widen(message).c_str(), title_.c_str(), MB_OK | MB_ICONWARNING);
}

// ---------------------------------------------------------------- settings

Win32Settings::Win32Settings(const std::wstring& key, const std::wstring& app)
    : path_(L"Software\\" + key + L"\\" + app) {}

std::vector<std::string> Win32Settings::RecentFiles() const {
  std::vector<std::string> files;
  const std::wstring key = path_ + L"\\Recent File List";
  // Reads File1, File2 and so on up to File16 and stops at the first one missing, unreadable or
  // empty, so entries after a gap are not seen.
  for (int i = 1; i <= 16; ++i) {
    const std::wstring name = L"File" + std::to_wstring(i);
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS)
      break;
    // The first call gave the size in bytes, terminator included. For "a.jpg" that is 12 bytes, so
    // 7 characters are reserved and the trim below cuts them back to 5. A value that grew between
    // the two calls fails the second one and ends the list.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     value.data(), &bytes) != ERROR_SUCCESS)
      break;
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (value.empty()) break;
    files.push_back(Narrow(value));
  }
  return files;
}

void Win32Settings::SetRecentFiles(const std::vector<std::string>& paths) {
  HKEY key = WritableKey(path_ + L"\\Recent File List");
  if (!key) return;
  // Old entries go first; otherwise a shorter new list would leave the tail of the old one behind
  // it.
  for (int i = 1; i <= 16; ++i) RegDeleteValueW(key, (L"File" + std::to_wstring(i)).c_str());
  int i = 1;
  for (const auto& p : paths) {
    const std::wstring value = Widen(p);
    RegSetValueExW(key, (L"File" + std::to_wstring(i++)).c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// The structure is stored as raw bytes, so it is accepted only when both the stored size and its
// own length field match. `out` is left untouched on false.
bool Win32Settings::WindowPlacement(WINDOWPLACEMENT& out) const {
  const std::wstring key = path_ + L"\\Settings";
  WINDOWPLACEMENT wp{};
  DWORD bytes = sizeof wp;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"WindowPlacement", RRF_RT_REG_BINARY, nullptr,
                   &wp, &bytes) != ERROR_SUCCESS ||
      bytes != sizeof wp || wp.length != sizeof wp)
    return false;
  out = wp;
  return true;
}

void Win32Settings::SetWindowPlacement(const WINDOWPLACEMENT& placement) {
  HKEY key = WritableKey(path_ + L"\\Settings");
  if (!key) return;
  RegSetValueExW(key, L"WindowPlacement", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&placement),
                 sizeof placement);
  RegCloseKey(key);
}

// ---------------------------------------------------------------- the view

// The view's text on an EDIT control. It keeps the bytes it was given until
// the user edits the text, so that an unedited report saves back byte for
// byte.
class Win32TextControl : public TextControl {
 public:
  explicit Win32TextControl(Win32FrameWindow& frame) : frame_(frame) {}

  void SetText(std::string cp932) override {
    raw_ = std::move(cp932);
    edited_ = false;
    Show(ToViewText(raw_));
    // Undo must not bring back the text of the report shown before.
    SendMessageW(Edit(), EM_EMPTYUNDOBUFFER, 0, 0);
  }
  // Converting back from the view can lose characters, so the control is read only after a user
  // edit; until then the original bytes are returned.
  std::string Text() const override { return edited_ ? FromViewText(WindowText(Edit())) : raw_; }
  // The decoding of a long report is done on the worker that made it.
  struct Wide : Prepared {
    std::wstring text;
  };
  // Touches neither the window nor any member, which is what lets it run away from the UI thread.
  std::unique_ptr<Prepared> Prepare(const std::string& cp932) const override {
    auto prepared = std::make_unique<Wide>();
    prepared->text = ToViewText(cp932);
    return prepared;
  }
  // `prepared` must come from the same bytes as `cp932`, since the two are stored and shown
  // without being compared. Null or another type falls back to SetText, which decodes here.
  void SetPreparedText(std::string cp932, std::unique_ptr<Prepared> prepared) override {
    const auto* wide = dynamic_cast<const Wide*>(prepared.get());
    if (!wide) {
      SetText(std::move(cp932));
      return;
    }
    raw_ = std::move(cp932);
    edited_ = false;
    Show(wide->text);
    SendMessageW(Edit(), EM_EMPTYUNDOBUFFER, 0, 0);
  }
  void SetModifiedMark(bool on) override { SendMessageW(Edit(), EM_SETMODIFY, on, 0); }
  bool ModifiedMark() const override { return SendMessageW(Edit(), EM_GETMODIFY, 0, 0) != 0; }
  void SetUserEditHandler(std::function<void()> handler) override { on_edit_ = std::move(handler); }
  bool CanUndo() const override { return SendMessageW(Edit(), EM_CANUNDO, 0, 0) != 0; }
  bool HasSelection() const override {
    DWORD begin = 0, end = 0;
    SendMessageW(Edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&begin),
                 reinterpret_cast<LPARAM>(&end));
    return end > begin;
  }
  bool CanPaste() const override {
    return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT);
  }
  void Undo() override { SendMessageW(Edit(), WM_UNDO, 0, 0); }
  void Cut() override { SendMessageW(Edit(), WM_CUT, 0, 0); }
  void Copy() override { SendMessageW(Edit(), WM_COPY, 0, 0); }
  void Paste() override { SendMessageW(Edit(), WM_PASTE, 0, 0); }

  bool CanSelectAll() const override { return GetWindowTextLengthW(Edit()) > 0; }
  void SelectAll() override { SendMessageW(Edit(), EM_SETSEL, 0, -1); }
  bool CanFind() const override { return true; }
  void ShowFind() override { frame_.ShowFindDialog(); }
  void FindAgain(bool backward) override {
    // Nothing has been searched for yet, so repeating the search asks for the text instead.
    if (frame_.find_text_[0] == L'\0')
      frame_.ShowFindDialog();
    else
      frame_.FindNext(backward);
  }
  bool CanZoom() const override { return true; }
  // A step of 0 goes back to the normal size; others add to the current zoom, so -1 at zoom 3
  // gives 2. SetZoom keeps the range.
  void Zoom(int step) override { frame_.SetZoom(step == 0 ? 0 : frame_.zoom_ + step); }
  bool CanWrap() const override { return true; }
  bool Wraps() const override { return frame_.wrap_; }
  void SetWrap(bool on) override {
    if (on != frame_.wrap_) frame_.RecreateEditor(on);
  }

  // EN_CHANGE: the user changed the text (SetText's own change is not).
  void OnChange() {
    // A change notification arrives while SetWindowTextW is still running, so the flag tells the
    // program's changes from the user's. Without it a freshly loaded report would count as edited.
    if (setting_) return;
    edited_ = true;
    if (on_edit_) on_edit_();
  }
  // Puts text into the control as the program, not as the user.
  void Show(const std::wstring& text) {
    setting_ = true;
    SetWindowTextW(Edit(), text.c_str());
    setting_ = false;
  }

 private:
  // Looked up on each use; a stored copy would go stale when RecreateEditor destroys the old
  // control.
  HWND Edit() const { return frame_.edit_; }

  Win32FrameWindow& frame_;
  std::string raw_;
  // Separate from the modified mark: clearing that mark does not reset this, so once the user has
  // typed, Text keeps reading the control until a new text is set.
  bool edited_ = false;
  bool setting_ = false;
  std::function<void()> on_edit_;
};

// ---------------------------------------------------------------- the frame

Win32FrameWindow::Win32FrameWindow(HINSTANCE instance, std::wstring app_title, int icon_id)
    : instance_(instance), app_title_(std::move(app_title)), icon_id_(icon_id) {
  // Registers the status bar class that SetStatusFields creates its window from.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(icon_id_));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(icon_id_), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kFrameClass;
  RegisterClassExW(&wc);  // fails harmlessly when a second window registers it again

  // `this` travels in the creation parameters, and WndProc stores the handle in hwnd_ during this
  // call, so handlers running before it returns already have it.
  hwnd_ = CreateWindowExW(WS_EX_ACCEPTFILES, kFrameClass, app_title_.c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 800,
                          600, nullptr, nullptr, instance_, this);
  find_.lStructSize = sizeof find_;
  find_.Flags = FR_DOWN;
  // Comes before text_ exists; RecreateEditor and the EN_CHANGE handler both test for that.
  RecreateEditor(true);
  text_ = std::make_unique<Win32TextControl>(*this);
  // The callbacks read edit_ and hwnd_ when they are called, so a print after a change of wrapping
  // takes the text from the new control.
  printing_ = std::make_unique<Win32Printing>(
      hwnd_, [this] { return WindowText(edit_); }, [this] { return WindowText(hwnd_); },
      app_title_);
}

Win32FrameWindow::~Win32FrameWindow() {
  // Cleared first, so messages sent while the window is torn down no longer reach the command
  // target.
  target_ = nullptr;
  printing_.reset();
  if (hwnd_ && !destroyed_) {
    can_close_ = {};
    // Destroying a window destroys the menu attached to it, and menu_ is destroyed separately
    // below, so the two are parted first.
    SetMenu(hwnd_, nullptr);
    DestroyWindow(hwnd_);
  }
  if (menu_) DestroyMenu(menu_);
  if (accel_) DestroyAcceleratorTable(accel_);
  // Deleted after the window, as the edit control uses this font until it is destroyed.
  if (font_) DeleteObject(font_);
}

// Builds the bar and, in popups_, a record of each item for UpdateMenu, which needs the labels and
// order of items that are not in the menu at the moment.
void Win32FrameWindow::SetMenus(const std::vector<Menu>& menus,
                                const std::vector<Accelerator>& accelerators) {
  HMENU bar = CreateMenu();
  popups_.clear();
  for (const Menu& m : menus) {
    HMENU popup = CreatePopupMenu();
    Popup& record = popups_.emplace_back();
    record.menu = popup;
    for (const MenuItem& item : m.items) {
      // Separators are recorded as well, because they take up a position that UpdateMenu has to
      // count.
      record.items.push_back({item.command, Widen(item.label), item.radio_group != 0, true});
      if (item.command == 0) {
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(item.command), Widen(item.label).c_str());
      if (item.radio_group != 0) {
        MENUITEMINFOW mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE;
        mii.fType = MFT_STRING | MFT_RADIOCHECK;
        SetMenuItemInfoW(popup, static_cast<UINT>(item.command), FALSE, &mii);
      }
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Widen(m.title).c_str());
  }
  // The new bar is attached before the old one is destroyed, so the window does not hold a dead
  // menu in between.
  SetMenu(hwnd_, bar);
  if (menu_) DestroyMenu(menu_);
  menu_ = bar;

  std::vector<ACCEL> table;
  for (const Accelerator& a : accelerators) {
    ACCEL accel{};
    // A shortcut that cannot be read is left out; its menu item still works.
    if (!ParseAccelerator(a.keys, accel)) continue;
    accel.cmd = static_cast<WORD>(a.command);
    table.push_back(accel);
  }
  if (accel_) DestroyAcceleratorTable(accel_);
  // An accelerator table needs at least one entry, and PreTranslate takes null to mean there are
  // no shortcuts.
  accel_ = table.empty() ? nullptr
                         : CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
  DrawMenuBar(hwnd_);
  RefreshCommands();
}

// Refreshes every popup, not just the one being opened, so the same code serves RefreshCommands.
// The target describes each item in a MenuUI, and the menu is changed after it has answered.
void Win32FrameWindow::UpdateMenu(HMENU) {
  if (!target_) return;
  for (Popup& popup : popups_) {
    // Counts shown items and separators only. With A, hidden B, a separator and C, the count is 1
    // when B is reached, so B comes back between A and the separator.
    UINT position = 0;  // of the next item shown
    for (Item& item : popup.items) {
      if (item.command == 0) {
        ++position;
        continue;
      }
      MenuUI ui;
      target_->OnUpdateCommand(item.command, ui);
      const auto id = static_cast<UINT>(item.command);
      // Stored even for a hidden item, so the label is up to date when the item is put back.
      if (ui.text) item.label = *ui.text;
      if (ui.visible && *ui.visible != item.visible) {
        item.visible = *ui.visible;
        // Windows' menus have no hidden items: a hidden one is taken out and
        // put back in its place.
        if (item.visible)
          InsertMenuW(popup.menu, position, MF_BYPOSITION | MF_STRING, id, item.label.c_str());
        else
          DeleteMenu(popup.menu, id, MF_BYCOMMAND);
      }
      if (!item.visible) continue;
      ++position;
      MENUITEMINFOW mii{};
      mii.cbSize = sizeof mii;
      mii.fMask = MIIM_FTYPE | MIIM_STRING;
      mii.fType = MFT_STRING | (item.radio ? MFT_RADIOCHECK : 0u);
      mii.dwTypeData = item.label.data();
      if (ui.text) SetMenuItemInfoW(popup.menu, id, FALSE, &mii);
      if (ui.enabled)
        EnableMenuItem(popup.menu, id,
                       static_cast<UINT>(MF_BYCOMMAND | (*ui.enabled ? MF_ENABLED : MF_GRAYED)));
      if (ui.checked)
        CheckMenuItem(popup.menu, id,
                      static_cast<UINT>(MF_BYCOMMAND | (*ui.checked ? MF_CHECKED : MF_UNCHECKED)));
    }
  }
}

void Win32FrameWindow::Layout() {
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  int bottom = rc.bottom;
  if (status_) {
    // On WM_SIZE a status bar places itself along the bottom of its parent, so its height is read
    // afterwards: a client height of 600 and a bar of 23 leave 577 for the editor.
    SendMessageW(status_, WM_SIZE, 0, 0);
    RECT sr{};
    GetWindowRect(status_, &sr);
    bottom -= sr.bottom - sr.top;
  }
  if (edit_) MoveWindow(edit_, 0, 0, rc.right, std::max(0, bottom), TRUE);
}

void Win32FrameWindow::SetZoom(int step) {
  // The size runs from 5 to 30 points around the normal 10. At 96 dpi 10 points give -13 and 30
  // give -40, the minus sign asking for character height.
  zoom_ = std::clamp(step, -5, 20);
  HDC dc = GetDC(hwnd_);
  const int height = -MulDiv(std::max(4, 10 + zoom_), GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(hwnd_, dc);
  // Searching the installed fonts is done once and the result kept for the program's lifetime.
  static const std::wstring face = JapaneseFace();
  HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           FIXED_PITCH | FF_MODERN, face.c_str());
  // The control uses the font without owning it, so it gets the new one before the old is deleted.
  SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (font_) DeleteObject(font_);
  font_ = font;
}

// Replaces the edit control and carries over text, selection, modified mark and focus; the undo
// history is not carried over.
void Win32FrameWindow::RecreateEditor(bool wrap) {
  // Long lines wrap at the window's width: no horizontal scroll bar and no
  // automatic horizontal scrolling. An EDIT control takes this only when it
  // is made.
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL |
                ES_WANTRETURN;
  if (!wrap) style |= WS_HSCROLL | ES_AUTOHSCROLL;
  // The old control stays alive until its state has been read, while edit_ already names the new
  // one, so that Show and SetZoom work on the new control.
  HWND old = edit_;
  edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, 0, 0, 0, 0, hwnd_, nullptr,
                          instance_, nullptr);
  // The report can be far beyond the control's default 32 K characters.
  SendMessageW(edit_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  wrap_ = wrap;
  SetZoom(zoom_);
  if (old) {
    DWORD begin = 0, end = 0;
    SendMessageW(old, EM_GETSEL, reinterpret_cast<WPARAM>(&begin), reinterpret_cast<LPARAM>(&end));
    const bool modified = SendMessageW(old, EM_GETMODIFY, 0, 0) != 0;
    const bool focused = GetFocus() == old;
    const std::wstring text = WindowText(old);
    if (text_) text_->Show(text);
    // Follows the text, because putting text into the control clears the mark; the selection too
    // needs the text to be there.
    SendMessageW(edit_, EM_SETMODIFY, modified, 0);
    SendMessageW(edit_, EM_SETSEL, begin, static_cast<LPARAM>(end));
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    DestroyWindow(old);
    if (focused) SetFocus(edit_);
  }
  // The control was created with no size and gets its place here.
  Layout();
}

// The dialog is modeless and keeps using find_ and find_text_ after this returns, which is why
// both are members. Its actions come back as a registered message in Handle.
void Win32FrameWindow::ShowFindDialog() {
  if (find_dialog_) {
    SetActiveWindow(find_dialog_);
    return;
  }
  find_.hwndOwner = hwnd_;
  find_.lpstrFindWhat = find_text_.data();
  find_.wFindWhatLen = static_cast<WORD>(find_text_.size());
  // Direction and case are remembered from the last search; flags such as "find next" or "dialog
  // closed", which the dialog leaves behind, are dropped.
  find_.Flags &= FR_DOWN | FR_MATCHCASE;
  find_.Flags |= FR_HIDEWHOLEWORD;
  find_dialog_ = FindTextW(&find_);
}

// Searches onwards from the selection and goes round once at the end. The found text is selected,
// and that selection is where the next search begins.
bool Win32FrameWindow::FindNext(bool backward) {
  const std::wstring what(find_text_.data());
  if (what.empty()) return false;
  const std::wstring text = WindowText(edit_);
  const bool match_case = (find_.Flags & FR_MATCHCASE) != 0;
  auto fold = [match_case](std::wstring s) {
    // CharUpperBuffW changes characters in place without changing the length, so a position in the
    // folded text is the same position in the control.
    if (!match_case) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
  };
  const std::wstring hay = fold(text), needle = fold(what);
  DWORD begin = 0, end = 0;
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&begin), reinterpret_cast<LPARAM>(&end));
  std::size_t at = std::wstring::npos;
  if (backward) {
    // A selection starting at 10 looks for matches starting at 9 or before, so the current match
    // is not found again at once. At 0 there is nothing before it, and begin - 1 would wrap.
    if (begin > 0) at = hay.rfind(needle, begin - 1);
    if (at == std::wstring::npos) at = hay.rfind(needle);  // round from the end
  } else {
    at = hay.find(needle, end);
    if (at == std::wstring::npos) at = hay.find(needle);  // round from the start
  }
  if (at == std::wstring::npos) {
    const std::wstring text_missing = L"「" + what + L"」が見つかりません。";
    // Owned by the find dialog while that is open, so the message appears over it.
    MessageBoxW(find_dialog_ ? find_dialog_ : hwnd_, text_missing.c_str(), app_title_.c_str(),
                MB_OK | MB_ICONINFORMATION);
    return false;
  }
  SendMessageW(edit_, EM_SETSEL, at, static_cast<LPARAM>(at + needle.size()));
  SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
  return true;
}

void Win32FrameWindow::SetStatusFields(const std::vector<std::string>& fields) {
  status_fields_.clear();
  for (const auto& f : fields) status_fields_.push_back(Widen(f));
  // The bar is made on first use, and Layout then shortens the editor to make room.
  if (!status_) {
    status_ = CreateWindowExW(0, L"msctls_statusbar32", L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                              0, 0, 0, 0, hwnd_, nullptr, instance_, nullptr);
    if (!status_) return;
    Layout();
  }
  ShowStatus(status_fields_.empty() ? std::wstring() : status_fields_[0]);
}

// Shows a text in the first field without storing it, so status_fields_[0] stays as the text to
// return to after a passing message.
void Win32FrameWindow::ShowStatus(const std::wstring& first_field) {
  if (!status_) return;
  // The fields after the first as wide as their texts, the first takes the rest.
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  HDC dc = GetDC(status_);
  HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(status_, WM_GETFONT, 0, 0)));
  // At least one part, so a message can be shown even with no fields set.
  std::vector<int> rights(std::max<std::size_t>(1, status_fields_.size()));
  int right = rc.right - GetSystemMetrics(SM_CXVSCROLL);
  // Runs from the last field down to index 1. With a right edge of 783 and a text 60 wide, the
  // last field ends at 783 and the one before it at 783 - 76 = 707.
  for (std::size_t i = rights.size(); i-- > 1;) {
    rights[i] = right;
    SIZE size{};
    GetTextExtentPoint32W(dc, status_fields_[i].c_str(), static_cast<int>(status_fields_[i].size()),
                          &size);
    right -= size.cx + 16;
  }
  rights[0] = std::max(0, right);
  // -1 stretches the last field to the window's edge.
  if (rights.size() > 1) rights.back() = -1;
  SelectObject(dc, old);
  ReleaseDC(status_, dc);
  SendMessageW(status_, SB_SETPARTS, rights.size(), reinterpret_cast<LPARAM>(rights.data()));
  for (std::size_t i = 0; i < rights.size(); ++i) {
    const std::wstring& text = i == 0 ? first_field : status_fields_[i];
    SendMessageW(status_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

void Win32FrameWindow::PostToUiThread(std::function<void()> task) {
  {
    // Held for the queue alone; the message is posted after the lock is released, so the UI thread
    // does not wake up just to wait for it.
    std::lock_guard<std::mutex> lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  PostMessageW(hwnd_, kTaskMessage, 0, 0);
}

// Both callbacks are called on the window's thread, `progress` from the timer and `cancel` from
// the Esc key. `progress` answers in thousandths, or a negative number when unknown.
void Win32FrameWindow::BeginBusy(std::string_view what, std::function<int()> progress,
                                 std::function<void()> cancel) {
  busy_ = true;
  busy_since_ = GetTickCount();
  busy_what_ = Widen(what);
  busy_progress_ = std::move(progress);
  busy_cancel_ = std::move(cancel);
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
  SetTimer(hwnd_, kBusyTimer, 200, nullptr);
}

void Win32FrameWindow::EndBusy() {
  // A second call, or one without BeginBusy, must not reset the cursor and wipe a status message.
  if (!busy_) return;
  busy_ = false;
  // Dropping the callbacks also lets go of whatever they captured.
  busy_progress_ = {};
  busy_cancel_ = {};
  KillTimer(hwnd_, kBusyTimer);
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
  if (status_) ShowStatus(status_fields_.empty() ? std::wstring() : status_fields_[0]);
}

void Win32FrameWindow::ShowStatusMessage(std::string_view message) {
  if (!status_) SetStatusFields({});
  ShowStatus(Widen(message));
  // A passing message: the first field comes back after a while.
  SetTimer(hwnd_, kStatusTimer, 5000, nullptr);
}

void Win32FrameWindow::RefreshCommands() {
  UpdateMenu(menu_);
}

void Win32FrameWindow::SetTitle(std::string_view utf8) {
  SetWindowTextW(hwnd_, Widen(utf8).c_str());
}

void Win32FrameWindow::Show() {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (placement_ && placement_->WindowPlacement(wp)) {
    // Never back as an icon; SetWindowPlacement keeps it on a screen.
    if (wp.showCmd != SW_SHOWMAXIMIZED) wp.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(hwnd_, &wp);
  } else {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // At most 800 x 600 and at most nine tenths of the work area: 1280 x 720 gives 800 x 600,
    // while a width of 640 gives 576.
    const int w = std::min(800, static_cast<int>((work.right - work.left) * 9 / 10));
    const int h = std::min(600, static_cast<int>((work.bottom - work.top) * 9 / 10));
    SetWindowPos(hwnd_, nullptr, work.left + ((work.right - work.left) - w) / 2,
                 work.top + ((work.bottom - work.top) - h) / 2, w, h, SWP_NOZORDER);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
  }
  UpdateWindow(hwnd_);
  SetFocus(edit_);
}

void Win32FrameWindow::Close() {
  // Posted, so the caller finishes first, and the window then closes by the same path as its close
  // box, question included.
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

TextControl& Win32FrameWindow::View() {
  return *text_;
}

Printing& Win32FrameWindow::Printer() {
  return *printing_;
}

bool Win32FrameWindow::PreTranslate(MSG& msg) {
  // Esc cancels an analysis under way.
  if (busy_ && msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE &&
      (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) {
    // Called through a copy, since cancelling may lead to EndBusy, which empties busy_cancel_
    // while it would still be running.
    if (auto cancel = busy_cancel_) cancel();
    return true;
  }
  // The find dialog comes before the shortcuts, so keys typed into it act there and not on the
  // frame.
  if (find_dialog_ && IsDialogMessageW(find_dialog_, &msg)) return true;
  if (!accel_ || destroyed_) return false;
  // Windows outside the frame, such as the print preview, do not trigger its shortcuts.
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  return TranslateAcceleratorW(hwnd_, accel_, &msg) != 0;
}

int Win32FrameWindow::RunMessageLoop() {
  MSG msg{};
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void Win32FrameWindow::Run(int command) {
  if (!target_) return;
  // A disabled item does nothing, whether chosen, pressed or posted.
  StateUI state;
  // Blocks the command only when the target both handled the question and said no; a command
  // without an update handler goes ahead.
  if (target_->OnUpdateCommand(command, state) && !state.enabled) return;
  target_->OnCommand(command);
  // The command may have closed the window, and its menu with it.
  if (!destroyed_) RefreshCommands();
}

void Win32FrameWindow::TellDrop(const std::wstring& text) {
  MessageBoxW(hwnd_, text.c_str(), app_title_.c_str(), MB_OK | MB_ICONINFORMATION);
}

void Win32FrameWindow::OnDropFiles(HDROP drop) {
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::wstring path;
  if (count == 1) {
    const UINT n = DragQueryFileW(drop, 0, nullptr, 0);
    path.assign(n + 1, L'\0');
    // Asks for n + 1 to fit the terminator, then cuts the string to the characters copied.
    path.resize(DragQueryFileW(drop, 0, path.data(), n + 1));
  }
  // The path has been copied out by now, so the drop data can go before any message box opens.
  DragFinish(drop);
  if (!drop_.accepts) return;
  if (count != 1) {
    TellDrop(L"ファイルは 1 つずつドロップしてください。");
    return;
  }
  const std::string utf8 = Narrow(path);
  if (!drop_.accepts(utf8)) {
    TellDrop(L"「" + Widen(BaseName(utf8)) + L"」は JPEG ファイルではないため開けません。\n\n" +
             path);
    return;
  }
  // After the drop has ended: the analysis may ask a question first, and
  // the program the file came from should not wait for the answer.
  pending_drop_ = utf8;
  PostMessageW(hwnd_, kDropMessage, 0, 0);
}

LRESULT CALLBACK Win32FrameWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Stored at WM_NCCREATE so that later messages of the creation find the object; earlier ones get
  // the default handling.
  if (msg == WM_NCCREATE) {
    auto* self =
        static_cast<Win32FrameWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32FrameWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

LRESULT Win32FrameWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  static const UINT find_message = RegisterWindowMessageW(FINDMSGSTRINGW);
  if (msg == find_message) {
    const auto* fr = reinterpret_cast<const FINDREPLACEW*>(lp);
    // The dialog is about to vanish. Forgetting its handle keeps PreTranslate from using it and
    // lets ShowFindDialog open a new one.
    if (fr->Flags & FR_DIALOGTERM)
      find_dialog_ = nullptr;
    else if (fr->Flags & FR_FINDNEXT)
      FindNext((fr->Flags & FR_DOWN) == 0);
    return 0;
  }
  switch (msg) {
    case WM_SIZE:
      Layout();
      if (status_) ShowStatus(status_fields_.empty() ? std::wstring() : status_fields_[0]);
      return 0;
    case kTaskMessage: {
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        // Swapped out under the lock and run without it, so a task may post another without a
        // deadlock. One message can serve several tasks; the messages left over find the queue
        // empty.
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
      return 0;
    }
    case WM_SETCURSOR:
      // Windows asks again on mouse movement, and the default answer would put the arrow back
      // while work is going on.
      if (busy_ && LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (wp == kBusyTimer && busy_) {
        // Shown only when the work takes more than a moment.
        if (GetTickCount() - busy_since_ < kBusyShownAfterMs) return 0;
        if (!status_) SetStatusFields({});
        const int per_mille = busy_progress_ ? busy_progress_() : -1;
        std::wstring text = busy_what_;
        // Thousandths to whole percent, rounded down: 437 shows as 43%.
        if (per_mille >= 0) text += L"  " + std::to_wstring(per_mille / 10) + L"%";
        ShowStatus(text + L"  (Esc で中止)");
        return 0;
      }
      if (wp == kStatusTimer) {
        // Window timers repeat, so this one is stopped after its first tick.
        KillTimer(hwnd_, kStatusTimer);
        ShowStatus(status_fields_.empty() ? std::wstring() : status_fields_[0]);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (edit_) SetFocus(edit_);
      return 0;
    case WM_INITMENUPOPUP:
      UpdateMenu(reinterpret_cast<HMENU>(wp));
      return 0;
    case WM_COMMAND:
      // A nonzero `lp` is the handle of a control; menu choices and shortcuts come with 0 and go
      // to Run.
      if (lp != 0) {
        if (reinterpret_cast<HWND>(lp) == edit_ && HIWORD(wp) == EN_CHANGE && text_)
          text_->OnChange();
        return 0;
      }
      Run(LOWORD(wp));
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wp));
      return 0;
    case kDropMessage: {
      // Taken out before the handler runs, so another drop message handled meanwhile, say during a
      // question box, does not open the same file again.
      std::string path = std::move(pending_drop_);
      pending_drop_.clear();
      if (!path.empty() && drop_.drop) drop_.drop(path);
      if (!destroyed_) RefreshCommands();
      return 0;
    }
    case WM_QUERYENDSESSION:
      // True lets the Windows session end, so the same question as for closing can hold it back.
      return !can_close_ || can_close_();
    case WM_CLOSE:
      // Order matters: the user may still refuse, then the placement is read while the window
      // exists, and last the window goes.
      if (can_close_ && !can_close_()) return 0;
      if (placement_) {
        WINDOWPLACEMENT wp_now{};
        wp_now.length = sizeof wp_now;
        if (GetWindowPlacement(hwnd_, &wp_now)) placement_->SetWindowPlacement(wp_now);
      }
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Read after commands, after drops and in the destructor, so that none of them works on a
      // window that is gone.
      destroyed_ = true;
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // From here messages no longer reach the object, which may be deleted after the window.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace kalvoren::platform::win32
