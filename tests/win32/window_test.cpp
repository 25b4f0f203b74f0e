// The real Windows program's window, driven as a user would: commands posted
// to the window and keys through its message loop and accelerators, the
// real common dialogs, message boxes and dialog 100 answered by finding them
// on screen, the view's text and the files written read back.
#include <gtest/gtest.h>

#include "Win32Shell.h"
// DROPFILES, after windows.h
#include <shlobj.h>
// the status bar
#include <commctrl.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Analyze.h"
#include "JpegBuilder.h"
#include "KalvorenApp.h"
#include "Resources.h"
#include "Win32Print.h"
#include "Win32Shell.h"

namespace kalvoren::test {
namespace {

namespace cmd = platform::cmd;
namespace w32 = platform::win32;
namespace fs = std::filesystem;

constexpr int kFileNameBox = 0x47C;   // cmb13, the file dialogs' name field
constexpr int kFileNameEdit = 0x480;  // edt1, the same in the older template
constexpr int kMessageText = 0xFFFF;  // the text of a message box

// A complete small stream, start marker to end marker, so the file written by the thumbnail
// command can be compared with it byte for byte.
const Bytes kThumb = jpeg::Soi() + Bytes{0x11, 0x22, 0x33} + jpeg::Eoi();

// Holds a JFXX thumbnail so that the thumbnail command becomes enabled once the file is open.
Bytes JfxxFile() {
  return jpeg::Image(jpeg::Jfif() + jpeg::Jfxx(kThumb) + jpeg::Com("hello"));
}

// Runs the analysis directly, without a window, so the expected text is computed rather than
// stored. `path` must be the very UTF-8 string the program was given, because the report quotes
// it.
std::string ReportOf(const Bytes& file, const std::string& path, Levels levels) {
  CAnalysisContext ctx;
  ctx.Run(levels, path, Copy(file), static_cast<std::uint32_t>(file.size()));
  return ctx.Report();
}

// A file that can't be sized gives "<missing>", which makes a failed comparison readable, while an
// empty file gives an empty string. Binary mode keeps each CR LF as it was written.
std::string ReadFile(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return "<missing>";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

// The buffer starts zeroed, so a failed call gives an empty name, which matches no class looked
// for here.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The extra character is room for the terminator that GetWindowTextW counts in its limit. The
// length asked for beforehand may be larger than the real one, so the string is cut to what was
// copied: "abc" gets a buffer of 4 and ends with size 3.
std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Texts of a window's static controls, in creation order.
std::vector<std::wstring> StaticTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  // The mask leaves just the kind of static control, so an icon is skipped whatever other style
  // bits it has.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
      texts.push_back(TextOf(c));
  return texts;
}

// Posted, not sent: handlers run inside a timer callback, and a sent click that brings up another
// modal box would not return until that box was closed. Posting lets the handler finish first.
void Click(HWND dialog, int id) {
  PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// Answers the dialogs that come up, in order: each handler gets the topmost
// enabled dialog window of this thread once, and must close it (or bring up
// the next one). A thread timer does it, since every modal loop dispatches it.
class Answers {
 public:
  using Handler = std::function<void(HWND)>;
  // With no window given, Windows chooses the timer id, which must be kept for KillTimer. The
  // timer's messages reach Tick through whichever loop of this thread dispatches them.
  Answers() { timer_ = SetTimer(nullptr, 0, 20, &Answers::Tick); }
  // The queue outlives this object, so answers left by a failed test are dropped here; otherwise
  // they would answer the dialogs of the next test.
  ~Answers() {
    KillTimer(nullptr, timer_);
    Queue().clear();
  }
  // A copy would kill the same timer and empty the same queue when destroyed.
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  // `window_class`: the class of the window to answer (dialogs by default).
  void Add(Handler h, const wchar_t* window_class = L"#32770") {
    Queue().push_back({window_class, std::move(h)});
  }
  // True once the last answer has been taken from the queue, which happens just before its handler
  // runs. The dialog may still be closing then, so Pump also waits for the window to settle.
  bool Done() const { return Queue().empty(); }

  // The file dialogs: the name typed, then OK.
  void ChooseFile(const fs::path& path, std::wstring* initial_name = nullptr) {
    // The path is captured by value, but `initial_name` is a bare pointer written when the dialog
    // appears, so the string must live until Pump has returned.
    Add([path, initial_name](HWND d) {
      // Which of the two controls exists depends on the dialog template in use.
      const int box = GetDlgItem(d, kFileNameBox) ? kFileNameBox : kFileNameEdit;
      // Read before the name is replaced below: this is what the program suggested.
      if (initial_name) {
        wchar_t name[MAX_PATH] = {};
        GetDlgItemTextW(d, box, name, MAX_PATH);
        *initial_name = name;
      }
      SetDlgItemTextW(d, box, path.wstring().c_str());
      Click(d, IDOK);
    });
  }
  void CancelDialog() {
    Add([](HWND d) { PostMessageW(d, WM_COMMAND, IDCANCEL, 0); });
  }
  // A message box: its text kept, then `button`.
  void Message(int button, std::wstring* text = nullptr) {
    // The text has to be taken before the click, since the box is gone afterwards. It is cut at
    // 2047 characters.
    Add([button, text](HWND d) {
      if (text) {
        wchar_t buf[2048] = {};
        GetDlgItemTextW(d, kMessageText, buf, 2048);
        *text = buf;
      }
      Click(d, button);
    });
  }

 private:
  // Name of a window property used as a mark. Find tests it for being non-null, so its value
  // carries nothing else.
  static constexpr wchar_t kAnswered[] = L"KalvorenTestAnswered";
  struct Entry {
    std::wstring window_class;
    Handler handler;
  };
  // Static because a timer callback gets no pointer to an object. All Answers objects of the
  // process therefore share one queue, and a fixture should hold just one at a time.
  static std::deque<Entry>& Queue() {
    static std::deque<Entry> queue;
    return queue;
  }
  // Carries the wanted class into EnumWindows and the match out of it; `found` stays null when
  // nothing fits.
  struct Search {
    const std::wstring* window_class;
    HWND found;
  };
  // EnumWindows goes from the top of the Z order down, so stopping at the first match gives the
  // topmost window. The thread check keeps out the dialogs of other test processes. The enabled
  // check passes over a dialog that is blocked by its own message box, so the box is the one
  // answered.
  static BOOL CALLBACK Find(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<Search*>(lp);
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return TRUE;
    if (ClassOf(hwnd) == *search->window_class && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
        !GetPropW(hwnd, kAnswered)) {
      search->found = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (Queue().empty()) return;
    // Just the front entry is looked for. If its window is not up yet the entry stays for a later
    // tick, which is what keeps the answers in order.
    Search search{&Queue().front().window_class, nullptr};
    EnumWindows(&Answers::Find, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    // Each window is answered once, even while the answer's click is on its way.
    SetPropW(search.found, kAnswered, reinterpret_cast<HANDLE>(1));
    // The entry is taken off the queue before the handler runs: a handler may send messages or
    // start a nested loop, and a tick arriving then must see the next entry, not this one again.
    Handler h = std::move(Queue().front().handler);
    Queue().pop_front();
    h(search.found);
  }
  UINT_PTR timer_ = 0;
};

// A test queues its answers first and then issues the command, because Command, Press and Type all
// run Pump, which waits until the queue is empty and the window has settled. Members are destroyed
// in reverse order, so the answering timer is still there while the application and the window go
// away.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running side by side, and the counter separates the
    // tests within one process.
    dir_ =
        fs::temp_directory_path() / (L"kalvoren-win32-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(++counter_));
    fs::create_directories(dir_);
    dialogs.SetOwner(window.Handle());
    // A fatal failure here keeps the test body from running on an application that did not start.
    ASSERT_TRUE(app.InitInstance({&window, &dialogs, &settings}, {}));
  }
  void TearDown() override {
    // The application is ended before its key is deleted, so that anything it stores on the way
    // out goes with the key.
    app.ExitInstance();
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + SettingsKey()).c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_, ec);
  }

  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // program is told to open the file.
  fs::path Write(const std::wstring& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // The form in which the report and the recent files list hold a path.
  static std::string Utf8(const fs::path& p) { return w32::Narrow(p.wstring()); }

  // Runs the window's messages until nothing is left to do and every dialog
  // expected was answered.
  void Pump() {
    const DWORD deadline = GetTickCount() + 10000;
    // Counts empty polls in a row, each followed by a 10 ms sleep: five of them make about 50 ms
    // of quiet.
    int idle = 0;
    while (idle < 5 || !answers.Done() || window.Busy()) {
      MSG msg{};
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // If the 20 ms timer reset the count as well, five empty polls in a row would hardly ever
        // come and the loop would run to its deadline.
        if (msg.message != WM_TIMER) idle = 0;  // the answering timer ticks all along
        // WM_QUIT is swallowed so that a test can go on to check the window after closing it.
        // PreTranslate comes before TranslateMessage so that an accelerator key is used up and
        // does not also produce a character.
        if (msg.message == WM_QUIT || window.PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      } else {
        ++idle;
        Sleep(10);
      }
      if (GetTickCount() > deadline) {
        ADD_FAILURE() << "a dialog was not answered or the window did not settle";
        return;
      }
    }
  }
  // A zero high word and a zero last parameter are how Windows reports a choice from a menu.
  void Command(int command) {
    PostMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    Pump();
  }
  // Keys pressed in the view: `modifiers` held (VK_CONTROL, VK_MENU, VK_SHIFT).
  void Press(std::initializer_list<BYTE> modifiers, WORD key) {
    // One byte per virtual key, where the high bit 0x80 means held down. This table is what
    // accelerator translation consults for Ctrl, Alt and Shift, as the posted key message does not
    // carry the first and last of these.
    BYTE state[256] = {};
    bool alt = false;
    for (BYTE m : modifiers) {
      state[m] = 0x80;
      alt = alt || m == VK_MENU;
    }
    SetForegroundWindow(window.Handle());
    SetFocus(window.Editor());
    SetKeyboardState(state);
    // The low bits are a repeat count of 1, and bit 29 says that Alt is held. Alt+X thus gives
    // 0x20000001 with WM_SYSKEYDOWN, while Ctrl+O gives 1 with WM_KEYDOWN.
    const LPARAM lp = 1 | (alt ? (1 << 29) : 0);
    PostMessageW(window.Editor(), alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, lp);
    Pump();
    // Released after Pump, not before, because the modifiers are looked up when the posted key is
    // handled. Left down, they would alter the keys of later calls.
    const BYTE none[256] = {};
    SetKeyboardState(const_cast<BYTE*>(none));
  }
  void Open(const fs::path& path) {
    answers.ChooseFile(path);
    Press({VK_CONTROL}, 'O');
  }
  UINT MenuState(int command) {
    // As when the user opens the menu: the items are brought up to date.
    for (int i = 0; i < GetMenuItemCount(window.MenuBar()); ++i)
      SendMessageW(window.Handle(), WM_INITMENUPOPUP,
                   reinterpret_cast<WPARAM>(GetSubMenu(window.MenuBar(), i)), i);
    // A command that is not in the menu gives -1, that is, all bits set, for which Checked says
    // true and Enabled says false. Tests about absent items compare with -1 instead.
    return GetMenuState(window.MenuBar(), static_cast<UINT>(command), MF_BYCOMMAND);
  }
  bool Checked(int command) { return (MenuState(command) & MF_CHECKED) != 0; }
  bool Enabled(int command) { return (MenuState(command) & (MF_GRAYED | MF_DISABLED)) == 0; }
  std::wstring Shown() { return TextOf(window.Editor()); }
  // Characters are posted as finished WM_CHAR messages, so text such as Japanese needs no keyboard
  // layout or input method.
  void Type(const std::wstring& text) {
    SetFocus(window.Editor());
    for (wchar_t c : text) PostMessageW(window.Editor(), WM_CHAR, c, 1);
    Pump();
  }

  // Shared by all tests of the process, since each test gets a fixture object of its own.
  static inline int counter_ = 0;
  fs::path dir_;
  Answers answers;
  w32::Win32FrameWindow window{GetModuleHandleW(nullptr), L"Kalvoren", res::IDR_MAINFRAME};
  w32::Win32Dialogs dialogs{L"Kalvoren", res::IDR_MAINFRAME};
  // Each test process has settings of its own: tests run side by side.
  static std::wstring SettingsKey() {
    return L"Kalvoren Tests " + std::to_wstring(GetCurrentProcessId());
  }
  w32::Win32Settings settings{SettingsKey(), L"Kalvoren"};
  CKalvorenApp app;  // last: destroyed before what it refers to
};

TEST_F(WindowTest, OpenShowsTheJapaneseReportAndTheLevelsFollowTheirKeys) {
  const Bytes file = JfxxFile();
  const fs::path path = Write(L"写真.jpg", file);
  // Nothing is open yet, so there is no thumbnail to write.
  EXPECT_FALSE(Enabled(res::ID_THUMBNAIL));
  Open(path);

  const std::string report = ReportOf(file, Utf8(path), kSummary);
  EXPECT_EQ(window.View().Text(), report);
  EXPECT_EQ(Shown(), w32::ToViewText(report));
  EXPECT_NE(Shown().find(L"解析ＪＰＥＧファイル名 = " + path.wstring() + L"\r\n"),
            std::wstring::npos);
  EXPECT_NE(TextOf(window.Handle()).find(L"写真.jpg"), std::wstring::npos);
  EXPECT_TRUE(Enabled(res::ID_THUMBNAIL));
  EXPECT_TRUE(Checked(res::ID_JPEG_SUMMARY));

  Press({VK_CONTROL}, '3');
  EXPECT_TRUE(Checked(res::ID_JPEG_DETAIL));
  EXPECT_FALSE(Checked(res::ID_JPEG_SUMMARY));
  // Ctrl+3 raises the first level alone, to 2; the other two stay at 1.
  EXPECT_EQ(window.View().Text(), ReportOf(file, Utf8(path), {2, 1, 1}));
}

TEST_F(WindowTest, EachLevelCommandChecksItsItemAloneInItsGroup) {
  const std::vector<std::vector<int>> groups{
      {res::ID_JPEG_HIDDEN, res::ID_JPEG_SUMMARY, res::ID_JPEG_DETAIL},
      {res::ID_EXIF_HIDDEN, res::ID_EXIF_SUMMARY, res::ID_EXIF_DETAIL},
      {res::ID_MAKER_HIDDEN, res::ID_MAKER_SUMMARY, res::ID_MAKER_DETAIL}};
  const WORD keys[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t i = 0; i < 3; ++i) {
      // The digits run through the groups in order: g = 1 and i = 2 give keys[5], Ctrl+6, which
      // must select the last item of the second group.
      Press({VK_CONTROL}, keys[g * 3 + i]);
      for (std::size_t j = 0; j < 3; ++j)
        EXPECT_EQ(Checked(groups[g][j]), i == j) << "Ctrl+" << char(keys[g * 3 + i]);
      // No file is open in this test, so the level items have to be enabled without one.
      EXPECT_TRUE(Enabled(groups[g][i]));
    }
}

TEST_F(WindowTest, SaveWritesTheReportBytesAndAsksBeforeReplacing) {
  const Bytes file = JfxxFile();
  const fs::path path = Write(L"photo.jpg", file);
  Open(path);
  const fs::path saved = dir_ / L"保存.txt";
  std::wstring suggested;
  answers.ChooseFile(saved, &suggested);
  Press({VK_CONTROL}, 'S');
  // The suggestion is the name of the open file with its extension changed.
  EXPECT_EQ(suggested, L"photo.txt");
  EXPECT_EQ(ReadFile(saved), ReportOf(file, Utf8(path), kSummary));

  // Save As to the same name again: the dialog asks before replacing.
  answers.ChooseFile(saved);
  std::wstring question;
  // Queued after the file name because the question comes up on top of the file dialog, once its
  // OK has been pressed.
  answers.Message(IDYES, &question);
  Press({VK_CONTROL}, 'R');
  EXPECT_FALSE(question.empty());
  EXPECT_EQ(ReadFile(saved), ReportOf(file, Utf8(path), kSummary));
}

TEST_F(WindowTest, AnEditedReportIsAskedAboutAndSavedAsTyped) {
  const Bytes file = JfxxFile();
  const fs::path first = Write(L"a.jpg", file), second = Write(L"b.jpg", file);
  Open(first);
  // Puts the caret at the very start, so that the typed text comes before the whole report.
  SendMessageW(window.Editor(), EM_SETSEL, 0, 0);
  Type(L"編集－");
  EXPECT_TRUE(app.Doc().IsModified());
  EXPECT_TRUE(Enabled(cmd::kEditUndo));

  // Another file would replace the edit: the user is asked, and Cancel keeps it.
  answers.ChooseFile(second);
  std::wstring question;
  answers.Message(IDCANCEL, &question);
  Press({VK_CONTROL}, 'O');
  EXPECT_NE(question.find(L"への変更を保存しますか"), std::wstring::npos);
  // Searching backwards from position 0 can match at position 0 alone, so this tests that the text
  // starts with the edit.
  EXPECT_EQ(Shown().rfind(L"編集－", 0), 0u);

  const fs::path saved = dir_ / L"edited.txt";
  // The report has no file of its own yet, so a plain Save brings up the dialog for a name too.
  answers.ChooseFile(saved);
  Command(cmd::kFileSave);
  // The edit is saved in code page 932, in front of otherwise unchanged report bytes. The
  // full-width minus is a good probe, since conversion tables disagree on its Unicode partner.
  EXPECT_EQ(ReadFile(saved), ToCp932("編集－") + ReportOf(file, Utf8(first), kSummary));
  EXPECT_FALSE(app.Doc().IsModified());

  // Closing an edited report asks too; No closes without saving.
  Type(L"x");
  answers.Message(IDCANCEL);
  Command(cmd::kAppExit);
  EXPECT_FALSE(window.Destroyed());
  answers.Message(IDNO);
  // This time through the accelerator, so both ways of leaving the program are covered.
  Press({VK_MENU}, 'X');
  EXPECT_TRUE(window.Destroyed());
}

TEST_F(WindowTest, AFileThatCannotBeOpenedIsToldAndTheReportStays) {
  const Bytes file = JfxxFile();
  // The second file exists but has no bytes, so opening it fails on its content and not on its
  // name.
  const fs::path good = Write(L"good.jpg", file), empty = Write(L"empty.jpg", {});
  Open(good);
  const std::wstring before = Shown();
  answers.ChooseFile(empty);
  std::wstring told;
  answers.Message(IDOK, &told);
  Press({VK_CONTROL}, 'O');
  EXPECT_NE(told.find(L"empty.jpg"), std::wstring::npos) << w32::Narrow(told);
  EXPECT_NE(told.find(L"空のファイル"), std::wstring::npos) << w32::Narrow(told);
  EXPECT_EQ(Shown(), before);
}

TEST_F(WindowTest, ThumbnailIsWrittenUnderTheSuggestedName) {
  const fs::path path = Write(L"photo.jpg", JfxxFile());
  Open(path);
  std::wstring suggested;
  const fs::path out = dir_ / L"thumb.jpg";
  answers.ChooseFile(out, &suggested);
  Command(res::ID_THUMBNAIL);
  // An underscore is put before the name of the source file.
  EXPECT_EQ(suggested, L"_photo.jpg");
  // The output is the bare embedded stream, with nothing of the segment around it.
  EXPECT_EQ(ReadFile(out),
            std::string(reinterpret_cast<const char*>(kThumb.data()), kThumb.size()));
}

TEST_F(WindowTest, VersionBoxIsDialog100) {
  std::wstring caption;
  std::vector<std::wstring> texts;
  bool default_ok = false;
  SIZE client{}, expected{};
  // Everything is read before the click, since the dialog no longer exists when Command returns.
  // Capturing by reference works because Command pumps until this handler has run.
  answers.Add([&](HWND d) {
    caption = TextOf(d);
    texts = StaticTexts(d);
    default_ok = (GetWindowLongW(GetDlgItem(d, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
    // The size is in dialog units. MapDialogRect turns it into pixels with the dialog's own font,
    // so the comparison holds on any display scaling.
    RECT r{0, 0, 217, 55}, c{};
    MapDialogRect(d, &r);
    GetClientRect(d, &c);
    client = {c.right, c.bottom};
    expected = {r.right, r.bottom};
    Click(d, IDOK);
  });
  Command(cmd::kAppAbout);
  EXPECT_EQ(caption, L"ﾊﾞｰｼﾞｮﾝ情報(Kalvoren)");
  // Fatal when it fails, since the next line indexes the list.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], L"Kalvoren Version 1.2");
  EXPECT_TRUE(default_ok);
  EXPECT_EQ(client.cx, expected.cx);
  EXPECT_EQ(client.cy, expected.cy);
}

TEST_F(WindowTest, RecentFilesTakeTheirPlaceInTheMenuAndTheRegistry) {
  // The recent file commands have consecutive ids.
  const UINT first = res::ID_FILE_MRU_FIRST, second = first + 1;
  EXPECT_NE(MenuState(static_cast<int>(first)), static_cast<UINT>(-1));   // "no recent files"
  EXPECT_EQ(MenuState(static_cast<int>(second)), static_cast<UINT>(-1));  // hidden: not in the menu
  const fs::path path = Write(L"recent.jpg", JfxxFile());
  Open(path);
  // Called for its side effect: the menu is brought up to date before the label is read.
  MenuState(static_cast<int>(first));
  wchar_t label[MAX_PATH] = {};
  GetMenuStringW(window.MenuBar(), first, label, MAX_PATH, MF_BYCOMMAND);
  EXPECT_NE(std::wstring(label).find(L"recent.jpg"), std::wstring::npos) << w32::Narrow(label);
  EXPECT_EQ(MenuState(static_cast<int>(second)), static_cast<UINT>(-1));
  // The list is in the settings as soon as the file is open, without waiting for the program to
  // exit.
  EXPECT_EQ(settings.RecentFiles().front(), Utf8(path));
  // The status bar names the file.
  HWND status = FindWindowExW(window.Handle(), nullptr, L"msctls_statusbar32", nullptr);
  ASSERT_NE(status, nullptr);
  wchar_t field[256] = {};
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(field));
  EXPECT_NE(std::wstring(field).find(L"recent.jpg"), std::wstring::npos) << w32::Narrow(field);
}

TEST_F(WindowTest, FindZoomWrapAndSelectAllWorkOnTheView) {
  window.View().SetText(ToCp932("Exif >>> Apple\r\nExif >>> apple\r\n"));
  Press({VK_CONTROL}, 'F');  // the find dialog stays open beside the view
  // The find dialog is not modal, so Press has already returned with it open. Its answer is queued
  // now and needs a Pump of its own.
  answers.Add([](HWND d) {
    SetDlgItemTextW(d, kFileNameEdit, L"APPLE");  // edt1, the text to find
    Click(d, IDOK);                               // find next
  });
  Pump();
  DWORD begin = 0, end = 0;
  SendMessageW(window.Editor(), EM_GETSEL, reinterpret_cast<WPARAM>(&begin),
               reinterpret_cast<LPARAM>(&end));
  // "Exif >>> " is 9 characters long, so the match spans 9 to 9 + 5 = 14.
  EXPECT_EQ(begin, 9u);  // not case-sensitive
  EXPECT_EQ(end, 14u);
  Press({}, VK_F3);
  SendMessageW(window.Editor(), EM_GETSEL, reinterpret_cast<WPARAM>(&begin),
               reinterpret_cast<LPARAM>(&end));
  // The first line takes 14 characters and its CR LF 2, so the second match starts at 16 + 9 = 25.
  EXPECT_EQ(begin, 25u);

  // Asks the control afresh each time, as zooming may give it another font. The height is negative
  // when it means character height, hence the absolute value.
  auto font_height = [this] {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.Editor(), WM_GETFONT, 0, 0)), sizeof lf,
               &lf);
    return std::abs(lf.lfHeight);
  };
  const LONG normal = font_height();
  Press({VK_CONTROL}, VK_OEM_PLUS);
  EXPECT_GT(font_height(), normal);
  Press({VK_CONTROL}, '0');
  EXPECT_EQ(font_height(), normal);

  // Wrapping is on at first, which shows as a missing horizontal scroll bar.
  EXPECT_EQ(GetWindowLongW(window.Editor(), GWL_STYLE) & WS_HSCROLL, 0);
  Command(res::ID_WRAP);
  // An edit control's wrapping is settled when it is created, so the command makes a new one. The
  // handle must be fetched again through Editor(), and the text has to be carried over.
  EXPECT_NE(GetWindowLongW(window.Editor(), GWL_STYLE) & WS_HSCROLL, 0);
  EXPECT_FALSE(Checked(res::ID_WRAP));
  EXPECT_EQ(window.View().Text(), ToCp932("Exif >>> Apple\r\nExif >>> apple\r\n"));
  EXPECT_FALSE(app.Doc().IsModified());  // remaking the control is no edit

  Press({VK_CONTROL}, 'A');
  SendMessageW(window.Editor(), EM_GETSEL, reinterpret_cast<WPARAM>(&begin),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(begin, 0u);
  EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(window.Editor())));
}

// Builds the memory block that Explorer hands over with WM_DROPFILES: a DROPFILES header, then the
// names, each ended by a null, then one more null. Files a and b give "a\0b\0\0". The block
// belongs to whoever handles the message, so nothing here frees it.
HGLOBAL DropOf(const std::vector<fs::path>& files) {
  std::wstring list;
  for (const auto& f : files) list += f.wstring() + L'\0';
  list += L'\0';
  // The string's size already counts every null, and each UTF-16 unit takes 2 bytes.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * 2);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(h));
  // The offset from the start of the block to the first name, here right behind the header.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  list.copy(reinterpret_cast<wchar_t*>(drop + 1), list.size());
  GlobalUnlock(h);
  return h;
}

TEST_F(WindowTest, ADroppedJpegIsAnalysedAndAnythingElseIsTold) {
  const Bytes file = JfxxFile();
  const fs::path jpeg = Write(L"dropped.jpg", file);
  const fs::path text = Write(L"note.txt", Bytes{'h', 'i'});

  std::wstring told;
  answers.Message(IDOK, &told);
  PostMessageW(window.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({text})), 0);
  Pump();
  EXPECT_NE(told.find(L"note.txt"), std::wstring::npos);
  EXPECT_EQ(Shown(), L"");

  answers.Message(IDOK, &told);
  // Two files are refused together, even though the first one is a JPEG.
  PostMessageW(window.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({jpeg, text})), 0);
  Pump();
  EXPECT_NE(told.find(L"1 つずつ"), std::wstring::npos);

  // No answer is queued: a single JPEG has to be taken without any dialog.
  PostMessageW(window.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({jpeg})), 0);
  Pump();
  EXPECT_EQ(window.View().Text(), ReportOf(file, Utf8(jpeg), kSummary));
}

TEST_F(WindowTest, PreviewPagesThroughTheViewsText) {
  std::string text;
  // Enough lines for a second page, which the handler turns to.
  for (int i = 1; i <= 150; ++i) text += "行 " + std::to_string(i) + "\r\n";
  window.View().SetText(ToCp932(text));
  std::vector<std::wstring> labels;
  bool owner_disabled = false;
  answers.Add(
      [&](HWND preview) {
        const HWND label = GetDlgItem(preview, 104);
        labels.push_back(TextOf(label));
        // Sent rather than posted, so the page has turned by the time the label is read again.
        SendMessageW(GetDlgItem(preview, 102), BM_CLICK, 0, 0);  // next page
        labels.push_back(TextOf(label));
        // Has to be noted while the preview is open; after the command the owner must be enabled
        // again, as checked below.
        owner_disabled = !IsWindowEnabled(window.Handle());
        Click(preview, IDCANCEL);
      },
      w32::kPreviewClass);
  Command(cmd::kFilePrintPreview);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].rfind(L"ﾍﾟｰｼﾞ 1 / ", 0), 0u) << w32::Narrow(labels[0]);
  EXPECT_EQ(labels[1].rfind(L"ﾍﾟｰｼﾞ 2 / ", 0), 0u) << w32::Narrow(labels[1]);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(window.Handle()));
  EXPECT_EQ(FindWindowW(w32::kPreviewClass, nullptr), nullptr);
}

TEST(PageLayout, WrapsLongLinesAndFillsPages) {
  // A memory device context is enough for measuring text, so no printer is needed.
  HDC dc = CreateCompatibleDC(nullptr);
  const w32::PageGeometry page = w32::VirtualA4();
  // Empty text still gives one page, not none.
  const auto empty = w32::LayOutPages(dc, page, L"");
  EXPECT_EQ(empty.pages.size(), 1u);

  std::wstring text;
  for (int i = 0; i < 200; ++i) text += L"JPEG >>> 行\r\n";
  // A thousand characters with no space among them, so the line has to be broken inside a run of
  // text.
  text += std::wstring(1000, L'あ') + L"\r\n";
  const auto layout = w32::LayOutPages(dc, page, text);
  std::size_t lines = 0;
  std::wstring joined;
  for (const auto& p : layout.pages) {
    lines += p.size();
    for (const auto& l : p) joined += l;
  }
  EXPECT_GT(layout.pages.size(), 1u);
  // There are 201 source lines, so a larger count shows that wrapping took place.
  EXPECT_GT(lines, 201u);                      // the long line took several
  // Each short line has 10 characters, so 200 * 10 + 1000 = 3000. Line ends are not part of the
  // laid out lines.
  EXPECT_EQ(joined.size(), 200u * 10 + 1000);  // nothing lost, nothing doubled
  DeleteDC(dc);
}

TEST(Placement, TheWindowOpensWhereItWasClosed) {
  // A key of its own per process, so neither a user's settings nor a parallel test run can supply
  // the placement.
  const std::wstring key = L"Kalvoren Placement " + std::to_wstring(GetCurrentProcessId());
  w32::Win32Settings settings(key, L"Kalvoren");
  RECT closed{};
  {
    w32::Win32FrameWindow first(GetModuleHandleW(nullptr), L"Kalvoren", res::IDR_MAINFRAME);
    first.RememberPlacement(&settings);
    first.Show();
    SetWindowPos(first.Handle(), nullptr, 120, 90, 640, 480, SWP_NOZORDER);
    GetWindowRect(first.Handle(), &closed);
    // Sent, so that closing is finished before Destroyed is asked and before the second window is
    // made.
    SendMessageW(first.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(first.Destroyed());
  }
  w32::Win32FrameWindow second(GetModuleHandleW(nullptr), L"Kalvoren", res::IDR_MAINFRAME);
  second.RememberPlacement(&settings);
  second.Show();
  RECT opened{};
  GetWindowRect(second.Handle(), &opened);
  EXPECT_EQ(opened.left, closed.left);
  EXPECT_EQ(opened.top, closed.top);
  EXPECT_EQ(opened.right - opened.left, 640);
  EXPECT_EQ(opened.bottom - opened.top, 480);
  RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + key).c_str());
}

TEST(PageLayout, APageIsDrawnWithItsTextAndNumber) {
  const w32::PageGeometry page{600, 800, 72, 72};
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made to match the screen: a new memory device context holds a one-pixel monochrome bitmap, and
  // a bitmap matching that would be monochrome as well.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, page.width, page.height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, page.width, page.height};
  // A new bitmap has no defined content, and the counts below take everything that is not white
  // for ink.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const auto layout = w32::LayOutPages(dc, page, L"解析ＪＰＥＧファイル名 = 写真.jpg\r\n");
  w32::DrawPage(dc, layout, 0);
  // Counts the pixels that are not white in a box whose right and bottom edges are excluded.
  auto inked = [dc](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += GetPixel(dc, x, y) != RGB(255, 255, 255);
    return n;
  };
  const int first_line = layout.margin_y, foot = page.height - layout.margin_y;
  EXPECT_GT(inked(layout.margin_x, first_line, page.width / 2, first_line + layout.line_height),
            20);
  EXPECT_GT(
      inked(page.width / 2 - 30, foot - layout.line_height, page.width / 2 + 30, page.height - 1),
      5);                                                      // "1 / 1"
  EXPECT_EQ(inked(0, 0, page.width, layout.margin_y / 2), 0);  // nothing in the top margin
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST(ViewText, ControlBytesShowAsPicturesAndComeBack) {
  struct Row {
    std::string cp932;
    std::wstring shown;
  };
  // Each row is checked in both directions. A CR LF pair and a tab stay as they are, while a lone
  // CR or LF and other control bytes become the picture at 0x2400 plus the byte: 0x1B shows as
  // U+241B. 0x7F is the exception, shown as U+2421. The row with a zero byte gives its length, as
  // the string would otherwise end there.
  const std::vector<Row> rows{
      {"a\r\nb", L"a\r\nb"},
      {std::string("x\0y", 3), L"x\u2400y"},
      {"lone\nlf\rcr", L"lone\u240Alf\u240Dcr"},
      {"\x1b[0m\x7f", L"\u241B[0m\u2421"},
      {"\t\\~", L"\t\\~"},
      {ToCp932("－①"), L"－①"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(w32::ToViewText(r.cp932), r.shown);
    EXPECT_EQ(w32::FromViewText(r.shown), r.cp932);
  }
  // A character without a CP932 form, typed by the user, becomes '?'.
  EXPECT_EQ(w32::FromViewText(L"\u00E9"), "?");
}

TEST(Resources, FiltersAndEveryAcceleratorHaveTheirWindowsForm) {
  // The Windows form is a list of label and pattern pairs, each string ended by a null and the
  // whole by one more.
  const std::wstring filter = w32::DialogFilter(res::kJpegFilter);
  EXPECT_EQ(filter.substr(0, filter.find(L'\0')), L"JPEG File(*.JPG)");
  EXPECT_NE(filter.find(L"*.JPG;*.jpeg;*.jpe;*.jfif"), std::wstring::npos);
  // The length is spelled out because the text contains nulls: 13 for the label, 1 null, 1 for the
  // star and 2 nulls make 17.
  const std::wstring last(L"ALL File(*.*)\0*\0\0", 17);
  EXPECT_EQ(filter.substr(filter.size() - last.size()), last);
  for (const auto& a : res::Accelerators()) {
    ACCEL accel{};
    EXPECT_TRUE(w32::ParseAccelerator(a.keys, accel)) << a.keys;
  }
  ACCEL accel{};
  ASSERT_TRUE(w32::ParseAccelerator("Alt+Backspace", accel));
  EXPECT_EQ(accel.key, VK_BACK);
  // FVIRTKEY makes Windows compare a virtual key code rather than a character, which Backspace
  // with Alt depends on.
  EXPECT_EQ(accel.fVirt, FVIRTKEY | FALT);
  // An unknown modifier makes the whole text fail instead of being skipped.
  EXPECT_FALSE(w32::ParseAccelerator("Hyper+Q", accel));
}

}  // namespace
}  // namespace kalvoren::test
