// The real Qt window, driven offscreen: menus, shortcuts, check marks and
// enabled states, Open failures, saving, printing. Dialogs are answered by
// the headless script; print dialogs by a test double that prints to PDF.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "Analyze.h"
#include "Desktop.h"
#include "Headless.h"
#include "JpegBuilder.h"
#include "KalvorenApp.h"
#include "QtShell.h"
#include "Resources.h"
#include "TempDir.h"

namespace kalvoren::test {
namespace {

namespace cmd = platform::cmd;
using platform::SaveChanges;
using platform::headless::ScriptedDialogs;
using Kind = ScriptedDialogs::Kind;

// main sets this before any test runs, and the Locale test compares LC_CTYPE with it.
std::string g_locale_in_environment;  // what LC_ALL was set to for QApplication

// Runs `inspect` on the modal dialog of type D that `open` brings up; inspect
// must close it.
template <class D>
void WithModal(const std::function<void()>& open, const std::function<void(D*)>& inspect) {
  // `open` blocks in the dialog's own event loop, so the inspection has to come from a timer
  // firing inside that loop. The lambda captures locals by reference, which holds because the
  // dialog is closed and `open` has returned before they go out of scope.
  QTimer poll;
  bool seen = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The cast gives null while no modal widget is up or when it is of another type, and polling
    // then goes on.
    auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!d || seen) return;
    // Marked and stopped before `inspect` runs: inspect may itself process events, and another
    // timeout would then enter it a second time on the same dialog.
    seen = true;
    poll.stop();
    inspect(d);
  });
  // Must start before `open`, which does not return until inspect has closed the dialog.
  poll.start(10);
  open();
  // Catches the case where `open` returned without a dialog of type D having been seen; inspect,
  // and the checks in it, would then have been skipped silently.
  EXPECT_TRUE(seen);
}

// The three bytes between the markers are no picture data. Tests compare the extracted thumbnail
// byte for byte, so it need not decode.
const Bytes kThumb = jpeg::Soi() + Bytes{0x11, 0x22, 0x33} + jpeg::Eoi();
// The file most tests open: it carries a thumbnail, which enables the extract item, and a comment.
// Every call gives the same bytes, so files written from it differ in name alone.
Bytes JfxxFile() {
  return jpeg::Image(jpeg::Jfif() + jpeg::Jfxx(kThumb) + jpeg::Com("hello"));
}

}  // namespace
}  // namespace kalvoren::test

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of
// QString. The macros open that namespace when Qt was built with one and expand to nothing
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kalvoren::test {
namespace {

// The frame keeps its report as CP932 bytes while the editor holds a QString. Tests pass
// ShownReport() through here before comparing it with Text().
QString Shown(const std::string& cp932) {
  return QString::fromStdString(Cp932ToUtf8(cp932, {true, false}));
}

// Stands in for the print dialogs: it counts what the window asks for and sends the output to PDF
// files in the test's folder, so no printer and no user is needed.
class PdfPrintDialogs : public platform::qt::PrintDialogs {
 public:
  explicit PdfPrintDialogs(const TempDir& dir) : dir_(dir) {}
  // Changes the caller's printer, so whatever the window paints after this returns lands in
  // print.pdf. Returning true plays a user who pressed Print.
  bool Print(QPrinter& printer, QWidget*) override {
    ++prints;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir_.Path("print.pdf")));
    return true;
  }
  // Ignores the printer passed in and paints at once on a PDF printer of its own. That printer is
  // a local, so `paint` must not keep the pointer.
  void Preview(QPrinter&, QWidget*, const std::function<void(QPrinter*)>& paint) override {
    ++previews;
    QPrinter pdf;
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(QString::fromStdString(dir_.Path("preview.pdf")));
    paint(&pdf);
  }
  bool Setup(QPrinter&, QWidget*) override {
    ++setups;
    return true;
  }
  // Records the page number it was asked about and answers with go_on. A test sets go_on to false
  // to play a user who declines.
  bool ConfirmPages(int n, QWidget*) override {
    ++asked;
    pages = n;
    return go_on;
  }
  int prints = 0, previews = 0, setups = 0, asked = 0, pages = 0;
  bool go_on = true;

 private:
  // A reference, not a copy: the folder must outlive this object. WindowTest declares `dir` ahead
  // of `print_dialogs` for that reason.
  const TempDir& dir_;
};

// Gives every test a new window, application object, dialog script and settings kept in memory.
// Answers are queued in `dialogs` before the command that asks for them, and the calls made are
// read back from it afterwards.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clipboard belongs to the whole process, so text copied by an earlier test would
    // otherwise still be there to paste.
    QGuiApplication::clipboard()->clear();
    window = std::make_unique<platform::qt::QtFrameWindow>(print_dialogs, desktop::AppIcon());
    // The application gets plain pointers to the window, dialogs and settings; the fixture keeps
    // ownership. A failed ASSERT here skips the test body, while TearDown still runs.
    ASSERT_TRUE(app.InitInstance({window.get(), &dialogs, &settings}, {}));
    // Qt matches shortcuts and gives keyboard focus in the active window, so the key presses of
    // the tests depend on this wait.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    // The application goes first, as it still holds a pointer to the window that the next line
    // destroys.
    app.ExitInstance();
    window.reset();
  }

  // Sends the shortcut to the editor and waits for the analysis it may start, so the caller can
  // check the result on the next line. Tests that need a run still under way call
  // QTest::keySequence directly.
  void Keys(const char* keys) {
    QTest::keySequence(window->Editor(), QKeySequence(QString::fromLatin1(keys)));
    Settle();
  }
  // Lets the analysis under way end and its report reach the window.
  void Settle() {
    // qWait processes events, which a plain sleep would not, so the report can be delivered
    // meanwhile. The limit of 30 seconds turns a run that does not end into a failed check instead
    // of a hung test.
    QElapsedTimer waited;
    waited.start();
    while (app.Frame().Analysing() && waited.elapsed() < 30000) QTest::qWait(2);
    EXPECT_FALSE(app.Frame().Analysing());
  }
  // The answer is queued first, since the dialog is asked while the shortcut is being handled. The
  // display name is the part after the last slash: "/t/a.jpg" gives "a.jpg". Without a slash, npos
  // + 1 wraps to 0 and the whole path is used.
  void Open(const std::string& path) {
    dialogs.AnswerOpen({path, path.substr(path.find_last_of('/') + 1)});
    Keys("Ctrl+O");
  }
  // toPlainText separates lines with '\n', whereas a saved report has "\r\n"; Shown() gives the
  // form that matches this one.
  QString Text() const { return window->Editor()->toPlainText(); }
  QAction* Action(int command) const { return window->Action(command); }

  // Members are destroyed in reverse order, so the folder goes last, after the objects that refer
  // to it or write into it.
  TempDir dir;
  ScriptedDialogs dialogs;
  platform::headless::MemorySettings settings;
  PdfPrintDialogs print_dialogs{dir};
  std::unique_ptr<platform::qt::QtFrameWindow> window;
  CKalvorenApp app;
};

// Menu 128 as the window shows it: titles, labels with their hints, the
// separators ("-") and each item's shortcut keys.
struct ShownItem {
  // Holds the text with its mnemonic and, after a tab, the shortcut hint, exactly as the action
  // carries them. A separator is stored as "-".
  std::string label;
  std::vector<std::string> keys;
};
TEST_F(WindowTest, MenusAndShortcutsAreTheResourceTables) {
  // Menus and items must appear in this order, but the keys of an item may come in any order, as
  // both sides are sorted before comparing. The three empty labels are the recent-file places
  // after the first: with no recent files they exist without text.
  const std::vector<std::pair<std::string, std::vector<ShownItem>>> expected{
      {"ﾌｧｲﾙ(&F)",
       {{"開く(&O)...\tCtrl+O", {"Ctrl+O"}},
        {"ﾚﾎﾟｰﾄを開く(&T)...\tCtrl+Shift+O", {"Ctrl+Shift+O"}},
        {"上書き保存(&S)\tCtrl+S", {"Ctrl+S"}},
        {"名前を付けて保存(&A)...\tCtrl+R", {"Ctrl+R", "Ctrl+Shift+S"}},
        {"-", {}},
        {"JPEGｻﾑﾈｲﾙ抽出(&E)\tCtrl+E", {"Ctrl+E"}},
        {"-", {}},
        {"印刷(&P)...\tCtrl+P", {"Ctrl+P"}},
        {"印刷ﾌﾟﾚﾋﾞｭｰ(&V)", {}},
        {"ﾌﾟﾘﾝﾀの設定(&R)...", {}},
        {"-", {}},
        {"最近使ったﾌｧｲﾙ", {}},
        {"", {}},
        {"", {}},
        {"", {}},
        {"-", {}},
        {"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+X", {"Alt+X", "Ctrl+Q"}}}},
      {"編集(&E)",
       {{"元に戻す(&U)\tCtrl+Z", {"Alt+Backspace", "Ctrl+Z"}},
        {"-", {}},
        {"切り取り(&T)\tCtrl+X", {"Shift+Del", "Ctrl+X"}},
        {"ｺﾋﾟｰ(&C)\tCtrl+C", {"Ctrl+C", "Ctrl+Ins"}},
        {"貼り付け(&P)\tCtrl+V", {"Ctrl+V", "Shift+Ins"}},
        {"-", {}},
        {"すべて選択(&A)\tCtrl+A", {"Ctrl+A"}},
        {"-", {}},
        {"検索(&F)...\tCtrl+F", {"Ctrl+F"}},
        {"次を検索(&N)\tF3", {"F3"}},
        {"前を検索(&V)\tShift+F3", {"Shift+F3"}}}},
      {"表示(&V)",
       {{"拡大(&I)\tCtrl++", {"Ctrl++", "Ctrl+="}},
        {"縮小(&O)\tCtrl+-", {"Ctrl+-"}},
        {"標準の大きさ(&N)\tCtrl+0", {"Ctrl+0"}},
        {"-", {}},
        {"右端で折り返す(&W)", {}}}},
      {"設定(&S)",
       {{"JPEG情報・非表示\tCtrl+1", {"Ctrl+1"}},
        {"JPEG情報・概要\tCtrl+2", {"Ctrl+2"}},
        {"JPEG情報・詳細\tCtrl+3", {"Ctrl+3"}},
        {"-", {}},
        {"Exif情報・非表示\tCtrl+4", {"Ctrl+4"}},
        {"Exif情報・概要\tCtrl+5", {"Ctrl+5"}},
        {"Exif情報・詳細\tCtrl+6", {"Ctrl+6"}},
        {"-", {}},
        {"ﾒｰｶｰ情報・非表示\tCtrl+7", {"Ctrl+7"}},
        {"ﾒｰｶｰ情報・概要\tCtrl+8", {"Ctrl+8"}},
        {"ﾒｰｶｰ情報・詳細\tCtrl+9", {"Ctrl+9"}}}},
      {"ﾍﾙﾌﾟ(&H)", {{"ﾊﾞｰｼﾞｮﾝ情報(Kalvoren) (&A)...", {}}, {"Kalvoren について(&K)...", {}}}},
  };
  std::vector<std::pair<std::string, std::vector<ShownItem>>> shown;
  for (QAction* m : window->menuBar()->actions()) {
    std::vector<ShownItem> items;
    for (QAction* a : m->menu()->actions()) {
      // A separator is an action too and would otherwise show as an item with an empty label, like
      // the unused recent-file places.
      ShownItem item{a->isSeparator() ? "-" : a->text().toStdString(), {}};
      // Portable text keeps names such as "Ctrl+Ins" the same whatever the language or platform.
      for (const QKeySequence& k : a->shortcuts())
        item.keys.push_back(k.toString(QKeySequence::PortableText).toStdString());
      std::sort(item.keys.begin(), item.keys.end());
      items.push_back(item);
    }
    shown.emplace_back(m->text().toStdString(), items);
  }
  // Sizes are asserted before the loops, since both lists are indexed with the same counter.
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].first, expected[i].first);
    ASSERT_EQ(shown[i].second.size(), expected[i].second.size()) << expected[i].first;
    for (std::size_t j = 0; j < shown[i].second.size(); ++j) {
      // A sorted copy, to match the sorted keys read from the window: {"Shift+Del", "Ctrl+X"}
      // becomes {"Ctrl+X", "Shift+Del"}.
      auto keys = expected[i].second[j].keys;
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(shown[i].second[j].label, expected[i].second[j].label);
      EXPECT_EQ(shown[i].second[j].keys, keys) << expected[i].second[j].label;
    }
  }
}

// Pins the state that other tests start from: no name, no text, nothing to extract a thumbnail
// from, and the JPEG level at summary, which is value 1.
TEST_F(WindowTest, StartsUntitledEmptyWithThumbnailDisabled) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 - Kalvoren"));
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_FALSE(Action(res::ID_THUMBNAIL)->isEnabled());
  EXPECT_TRUE(Action(res::ID_JPEG_SUMMARY)->isChecked());
}

TEST_F(WindowTest, LevelShortcutsCheckExactlyOneItemPerGroup) {
  const std::string path = dir.Write("a.jpg", JfxxFile());
  Open(path);
  // Rows are the kinds of information and columns the levels 0, 1 and 2, so a column number can be
  // compared directly with the frame's level.
  const int groups[3][3] = {{res::ID_JPEG_HIDDEN, res::ID_JPEG_SUMMARY, res::ID_JPEG_DETAIL},
                            {res::ID_EXIF_HIDDEN, res::ID_EXIF_SUMMARY, res::ID_EXIF_DETAIL},
                            {res::ID_MAKER_HIDDEN, res::ID_MAKER_SUMMARY, res::ID_MAKER_DETAIL}};
  for (int key = 1; key <= 9; ++key) {
    const std::string keys = "Ctrl+" + std::to_string(key);
    Keys(keys.c_str());
    // Keys 1 to 9 run through the table row by row. Key 6 gives group 5 / 3 = 1 and value 5 % 3 =
    // 2, which is Exif in detail.
    const int group = (key - 1) / 3, value = (key - 1) % 3;
    const std::int32_t levels[3] = {app.Frame().m_nJpegLevel, app.Frame().m_nExifLevel,
                                    app.Frame().m_nMakerLevel};
    EXPECT_EQ(levels[group], value) << keys;
    // All nine marks are looked at after every key, so a shortcut that also disturbed another
    // group, or left the old mark in place, would fail here.
    for (int g = 0; g < 3; ++g)
      for (int v = 0; v < 3; ++v)
        EXPECT_EQ(Action(groups[g][v])->isChecked(), levels[g] == v) << keys;
    // The view shows the analysis at the new levels.
    EXPECT_EQ(Text(), Shown(app.Frame().ShownReport())) << keys;
  }
}

TEST_F(WindowTest, OpenReplacesTheTextAndSetsOnlyTheControlsMark) {
  const std::string path = dir.Write("a.jpg", JfxxFile());
  Open(path);
  // One call means that opening into an untouched window asked for the file and nothing else.
  EXPECT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_TRUE(Text().startsWith(QStringLiteral("解析ＪＰＥＧファイル名 = ") +
                                QString::fromStdString(path)));
  EXPECT_EQ(Text(), Shown(app.Frame().ShownReport()));
  // Two marks are kept apart: the editor's document counts as modified once a report is put in,
  // while the application's document does not. The second is the one that tells of a user's edits,
  // so a mere report leaves it clear.
  EXPECT_TRUE(window->Editor()->document()->isModified());
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_TRUE(Action(res::ID_THUMBNAIL)->isEnabled());
}

// With no file there is nothing to analyse, yet the level is stored and the mark moves from
// summary to detail, ready for the next file.
TEST_F(WindowTest, CtrlThreeWithoutAFileOnlySetsTheLevel) {
  Keys("Ctrl+3");
  EXPECT_EQ(app.Frame().m_nJpegLevel, 2);
  EXPECT_TRUE(Action(res::ID_JPEG_DETAIL)->isChecked());
  EXPECT_FALSE(Action(res::ID_JPEG_SUMMARY)->isChecked());
  EXPECT_TRUE(Text().isEmpty());
}

// A failed open leaves the window as it was: the report, the file the level
// items act on and the thumbnail item.
TEST_F(WindowTest, AFailedOpenAfterAGoodOneChangesNothing) {
  // The good file comes first, so that each failure below has a report, a file and a title that it
  // could spoil.
  Open(dir.Write("good.jpg", JfxxFile()));
  const QString shown = Text();
  Open(dir.Write("empty.jpg", {}));
  EXPECT_EQ(Text(), shown);
  EXPECT_TRUE(Action(res::ID_THUMBNAIL)->isEnabled());
  // Shows which file the level items act on after the failed open. Detail must change the text,
  // and going back to summary must give exactly the text of good.jpg again.
  Keys("Ctrl+3");
  EXPECT_NE(Text(), shown);
  EXPECT_EQ(Text(), Shown(app.Frame().ShownReport()));
  Keys("Ctrl+2");
  EXPECT_EQ(Text(), shown);
  Open(dir.Path("missing.jpg"));
  EXPECT_EQ(Text(), shown);
  // A FIFO is refused at once: the program does not wait for a writer.
  Open(dir.Fifo("pipe.jpg"));
  EXPECT_EQ(Text(), shown);
  // Each failure was told, naming its file.
  ASSERT_EQ(dialogs.Failures().size(), 3u);
  EXPECT_NE(dialogs.Failures()[0].find("「empty.jpg」"), std::string::npos);
  EXPECT_NE(dialogs.Failures()[1].find("「missing.jpg」"), std::string::npos);
  EXPECT_NE(dialogs.Failures()[2].find("「pipe.jpg」"), std::string::npos);
  // The title still names the last file that opened.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 (good.jpg) - Kalvoren"));
}

TEST_F(WindowTest, SameLevelReRunsTheAnalysis) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const QString shown = Text();
  // Cleared by hand, because the repeated run gives identical text. The mark being set again is
  // the evidence that the report was put in anew.
  window->Editor()->document()->setModified(false);
  Keys("Ctrl+2");
  EXPECT_TRUE(window->Editor()->document()->isModified());
  EXPECT_EQ(Text(), shown);
}

TEST_F(WindowTest, CtrlEExtractsTheThumbnailAsTheMenuDoes) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const std::string out = dir.Path("_a.jpg");
  // Queued after Open, which has used up its own answer; the shortcut then meets just this one.
  dialogs.AnswerSave(out);
  Keys("Ctrl+E");
  // Two calls: the open dialog and the save dialog. The suggested name is the source name with an
  // underscore in front.
  ASSERT_EQ(dialogs.Calls().size(), 2u);
  EXPECT_EQ(dialogs.Calls().back().initial_name, "_a.jpg");
  // The whole embedded image must come out, its start and end markers included.
  EXPECT_EQ(ReadFile(out), AsString(kThumb));
}

TEST_F(WindowTest, CtrlSWritesTheUneditedReportByteForByte) {
  // Bytes that do not survive a careless trip through Unicode: among them an escape sequence and,
  // at the end, 0x81, a CP932 lead byte with no trail byte. The saved file must match the report
  // itself, not merely look like it. The length 9 counts the bytes, "[31m" being four of them.
  const Bytes file = jpeg::Image(jpeg::Com(std::string_view("\x80\xA0\xFD\x1B[31m\x81", 9)));
  Open(dir.Write("odd.jpg", file));
  const std::string out = dir.Path("report.txt");
  // The report has no name yet, so Ctrl+S asks for one just as Save As would.
  dialogs.AnswerSave(out);
  Keys("Ctrl+S");
  EXPECT_EQ(ReadFile(out), app.Frame().ShownReport());
  // Saving names the document but keeps the analysed file in the brackets.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("report.txt (odd.jpg) - Kalvoren"));
  // Unedited: exit does not ask.
  Keys("Alt+X");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST_F(WindowTest, AnEditedReportSavesAsCp932WithCrLf) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const std::string report = app.Frame().ShownReport();
  // Puts what is typed in front of the report, so the expected file is simply the new text
  // followed by the old bytes.
  window->Editor()->moveCursor(QTextCursor::Start);
  // Japanese text arrives from the input method.
  QInputMethodEvent typed;
  // A commit string is how composed text reaches a widget; keyClick sends single key presses and
  // would not exercise that path.
  typed.setCommitString(QStringLiteral("メモ"));
  QApplication::sendEvent(window->Editor(), &typed);
  QTest::keyClick(window->Editor(), Qt::Key_Return);
  EXPECT_TRUE(app.Doc().IsModified());

  // Exit has to ask because of the edit, and Cancel must leave the window open with the text
  // intact.
  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  Keys("Alt+X");
  EXPECT_TRUE(window->isVisible());

  const std::string out = dir.Path("edited.txt");
  dialogs.AnswerSave(out);
  Keys("Ctrl+R");
  // The Return typed in the editor is saved as "\r\n". The two kana take two bytes each, so six
  // bytes come before the report, whose own bytes must be unchanged.
  EXPECT_EQ(ReadFile(out), ToCp932("メモ\r\n") + report);
  EXPECT_FALSE(app.Doc().IsModified());
  // Counts dialogs that came up without a queued answer. Zero shows that no question was asked
  // beyond those the test foresaw.
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST_F(WindowTest, EditShortcutsWorkOnTheView) {
  window->Editor()->setPlainText(QStringLiteral("abcdef"));
  QTextCursor c = window->Editor()->textCursor();
  // Anchor at 1 and position at 3 select "bc" in "abcdef".
  c.setPosition(1);
  c.setPosition(3, QTextCursor::KeepAnchor);
  window->Editor()->setTextCursor(c);
  EXPECT_TRUE(Action(cmd::kEditCopy)->isEnabled());
  Keys("Ctrl+Ins");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bc"));
  // Cutting leaves the cursor at 1 with no selection, so Cut is disabled and the paste below puts
  // "bc" back in the same place.
  Keys("Shift+Del");
  EXPECT_EQ(Text(), QStringLiteral("adef"));
  EXPECT_FALSE(Action(cmd::kEditCut)->isEnabled());
  Keys("Shift+Ins");
  EXPECT_EQ(Text(), QStringLiteral("abcdef"));
  // Undoes the paste. The Ctrl+Z that follows undoes the cut, so both shortcuts are shown to work
  // on one undo history.
  Keys("Alt+Backspace");
  EXPECT_EQ(Text(), QStringLiteral("adef"));
  Keys("Ctrl+Z");
  EXPECT_EQ(Text(), QStringLiteral("abcdef"));
  window->Editor()->selectAll();
  Keys("Ctrl+X");
  EXPECT_TRUE(Text().isEmpty());
  // The first paste leaves the cursor at the end of the text, so the second one appends and the
  // text is doubled.
  Keys("Ctrl+V");
  Keys("Ctrl+V");
  EXPECT_EQ(Text(), QStringLiteral("abcdefabcdef"));
  window->Editor()->selectAll();
  Keys("Ctrl+C");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abcdefabcdef"));
}

TEST_F(WindowTest, LongLinesWrapWithoutAHorizontalScrollBar) {
  QPlainTextEdit* e = window->Editor();
  EXPECT_EQ(e->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // One line with no space to break at, so wrapping has to split inside the word.
  e->setPlainText(QString(2000, u'x'));
  // The layout of a plain text edit measures its height in lines, so more than 1.0 means that the
  // single line was wrapped.
  EXPECT_GT(e->document()->documentLayout()->documentSize().height(), 1.0);
  EXPECT_EQ(e->horizontalScrollBar()->maximum(), 0);
}

TEST_F(WindowTest, PrintPreviewAndSetupGoToThePrinter) {
  Open(dir.Write("a.jpg", JfxxFile()));
  Keys("Ctrl+P");
  // Preview and set-up have no shortcut, so their actions are triggered directly.
  Action(cmd::kFilePrintPreview)->trigger();
  Action(cmd::kFilePrintSetup)->trigger();
  EXPECT_EQ(print_dialogs.prints, 1);
  EXPECT_EQ(print_dialogs.previews, 1);
  EXPECT_EQ(print_dialogs.setups, 1);
  // The limit of 100 bytes is a mere floor: it shows that a PDF was written, not what is on its
  // pages.
  EXPECT_GT(ReadFile(dir.Path("print.pdf")).size(), 100u);
  EXPECT_GT(ReadFile(dir.Path("preview.pdf")).size(), 100u);
}

TEST_F(WindowTest, VersionBoxGoesThroughTheDialogs) {
  // The answer is queued before the trigger, as the modal box is asked for while the action runs.
  dialogs.AnswerModal(platform::kIdOk);
  Action(cmd::kAppAbout)->trigger();
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].dialog_id, res::IDD_VERSION);
}

// `kalvoren photo.jpg` analyses it; a file that is not text opens as text
// but a keystroke, its undo and Ctrl+S never write it back over itself.
TEST_F(WindowTest, CommandLineFilesAreAnalysedOrKeptSafe) {
  const std::string jpeg = dir.Write("photo.jpg", JfxxFile());
  // SetUp has already started the application without arguments. It is ended and started again on
  // the same window, this time with a command line.
  app.ExitInstance();
  ASSERT_TRUE(app.InitInstance({window.get(), &dialogs, &settings}, ParseCommandLine({jpeg})));
  // Starting with a JPEG begins an analysis, and InitInstance may return before its report is in.
  Settle();
  EXPECT_EQ(Text(), Shown(app.Frame().ShownReport()));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 (photo.jpg) - Kalvoren"));

  constexpr char kGif[] = "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff";
  // The bytes contain zeros, so the length is given: built from the pointer alone, the string
  // would stop after 7 bytes. sizeof also counts the literal's closing zero, hence the minus one,
  // which leaves 16.
  const std::string bytes(kGif, sizeof kGif - 1);
  const std::string binary = dir.WriteText("image.gif", bytes);
  app.ExitInstance();
  ASSERT_TRUE(app.InitInstance({window.get(), &dialogs, &settings}, ParseCommandLine({binary})));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("image.gif - Kalvoren"));
  // Typing and undoing bring the text back, but the editor's text cannot stand for the binary
  // bytes, so the save below must still not go to image.gif.
  QTest::keyClick(window->Editor(), Qt::Key_X);
  Keys("Ctrl+Z");
  // Ctrl+S on a named document would normally write without asking. Here a save dialog has to come
  // up, and cancelling it must leave the disk untouched.
  dialogs.Cancel(Kind::kSave);
  Keys("Ctrl+S");
  // The only dialog of the whole test is this one, so neither restarting the application nor the
  // undone keystroke raised a question. The suggestion changes the ending to .txt.
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].initial_name, "image.txt");
  // Compared with the original bytes, zeros included.
  EXPECT_EQ(ReadFile(binary), bytes);
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST_F(WindowTest, ReplacingAnEditedReportAsksFirst) {
  Open(dir.Write("a.jpg", JfxxFile()));
  QTest::keyClick(window->Editor(), Qt::Key_X);
  const QString edited = Text();
  const std::string b = dir.Write("b.jpg", jpeg::Image(jpeg::Com("b")));
  // The file is chosen first and the question about the edit comes after it, so both answers are
  // queued.
  dialogs.AnswerOpen({b, "b.jpg"});
  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  Keys("Ctrl+O");
  // A level change replaces the text as well, so it asks the same question, and Cancel must undo
  // the new level too.
  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  Keys("Ctrl+1");
  EXPECT_EQ(Text(), edited);
  // Still summary, the value it had before Ctrl+1.
  EXPECT_EQ(app.Frame().m_nJpegLevel, 1);
  // The item the shortcut would have chosen is not left marked.
  EXPECT_TRUE(Action(res::ID_JPEG_SUMMARY)->isChecked());
  EXPECT_FALSE(Action(res::ID_JPEG_HIDDEN)->isChecked());
  // The calls are: open a.jpg, choose b.jpg, the question for it, and the question for the level
  // change. Index 2 is therefore the first question.
  ASSERT_EQ(dialogs.Calls().size(), 4u);
  EXPECT_EQ(dialogs.Calls()[2].kind, Kind::kAskSaveChanges);
  dialogs.AnswerOpen({b, "b.jpg"});
  // No gives up the edit, and the report of b.jpg takes its place.
  dialogs.AnswerSaveChanges(SaveChanges::kNo);
  Keys("Ctrl+O");
  EXPECT_EQ(Text(), Shown(app.Frame().ShownReport()));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 (b.jpg) - Kalvoren"));
  // Nothing was edited since: exit asks nothing.
  Keys("Alt+X");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// Drags as the window system delivers them, to the window under the pointer.
bool DragAndDrop(QWidget* window, const QMimeData& mime) {
  // The middle of the window lies over the editor, so the event arrives at the widget that a user
  // would drop on.
  const QPointF at(window->width() / 2.0, window->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Sent to the native window handle rather than to a widget, so that Qt itself looks up the child
  // under the pointer, as in a real drag.
  QApplication::sendEvent(window->windowHandle(), &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window->windowHandle(), &drop);
  // Lets work that the drop handler has queued run before the caller looks at the window.
  QCoreApplication::processEvents();
  // Both events must be accepted. The drop is sent even after a refused enter, so a handler that
  // refuses the first but acts on the second shows up in the text.
  return enter.isAccepted() && drop.isAccepted();
}

TEST_F(WindowTest, DroppingAJpegAnalysesItAndNothingElseIsTaken) {
  QMimeData text_file, plain_text, two;
  text_file.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.WriteText("a.txt", "hi")))});
  plain_text.setText(QStringLiteral("dropped words"));
  const std::string jpeg = dir.Write("写真.jpg", JfxxFile());
  two.setUrls({QUrl::fromLocalFile(QString::fromStdString(jpeg)),
               QUrl::fromLocalFile(QString::fromStdString(jpeg))});
  // Refused are a file that is no JPEG, plain words, and two files at once. The words matter
  // because a plain text edit takes dropped text by default and would insert it.
  for (const QMimeData* refused : {&text_file, &plain_text, &two})
    EXPECT_FALSE(DragAndDrop(window.get(), *refused));
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_FALSE(app.Doc().IsModified());

  QMimeData one;
  one.setUrls({QUrl::fromLocalFile(QString::fromStdString(jpeg))});
  EXPECT_TRUE(DragAndDrop(window.get(), one));
  // Settle returns at once if no run is under way, so queued events are processed first to let the
  // analysis begin.
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(Text(), Shown(app.Frame().ShownReport()));
  EXPECT_TRUE(Text().startsWith(QStringLiteral("解析ＪＰＥＧファイル名 = ")));
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 (写真.jpg) - Kalvoren"));
}

TEST_F(WindowTest, LevelItemsAreThreeRadioGroups) {
  const int groups[3][3] = {{res::ID_JPEG_HIDDEN, res::ID_JPEG_SUMMARY, res::ID_JPEG_DETAIL},
                            {res::ID_EXIF_HIDDEN, res::ID_EXIF_SUMMARY, res::ID_EXIF_DETAIL},
                            {res::ID_MAKER_HIDDEN, res::ID_MAKER_SUMMARY, res::ID_MAKER_DETAIL}};
  for (const auto& g : groups) {
    // Every item must lead to the same group object as the first of its row; the check after the
    // loops makes sure that the rows do not share one.
    QActionGroup* group = Action(g[0])->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    // Exactly three, so that no other action is unchecked when a level is chosen.
    EXPECT_EQ(group->actions().size(), 3);
    for (int c : g) {
      // A mark from the start, set or not (a radio item), not only once chosen.
      EXPECT_TRUE(Action(c)->isCheckable());
      EXPECT_EQ(Action(c)->actionGroup(), group);
    }
  }
  EXPECT_NE(Action(res::ID_JPEG_HIDDEN)->actionGroup(), Action(res::ID_EXIF_HIDDEN)->actionGroup());
  // Extracting a thumbnail is a plain command, with no state to mark.
  EXPECT_FALSE(Action(res::ID_THUMBNAIL)->isCheckable());
}

// The view's font has Japanese glyphs: digits, kana and kanji come from
// one font and half-width characters are half the width of full-width ones.
TEST_F(WindowTest, TheViewFontDrawsJapaneseAndDigitsInOneFont) {
  const QFont font = window->Editor()->font();
  // QFontInfo describes the font that was really found, while QFont only holds what was asked for.
  // The check below needs the former.
  const QFontInfo info(font);
  if (!QFontDatabase::families(QFontDatabase::Japanese).contains(info.family())) {
    // The set-up of the test command installs the packages' font: there a
    // missing font is a fault of the set-up, not a machine to pass over.
    if (std::getenv("KALVOREN_REQUIRE_DEPENDS"))
      FAIL() << "no Japanese monospace font installed (" << info.family().toStdString() << ")";
    GTEST_SKIP() << "no Japanese monospace font installed";
  }
  const QFontMetrics fm(font);
  // Iterating over the literal also yields its closing zero, which has no glyph and is let
  // through.
  for (char32_t c : U"解析ＪＰＥＧ0123456789ｱｲｳﾒｰｶｰ情報カナ=>x")
    EXPECT_TRUE(c == 0 || fm.inFontUcs4(c)) << static_cast<unsigned>(c);
  EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("ｱ")), fm.horizontalAdvance(QStringLiteral("0")));
  // One pixel of play allows for rounding of the advances at this size.
  EXPECT_NEAR(fm.horizontalAdvance(QStringLiteral("解")),
              2 * fm.horizontalAdvance(QStringLiteral("0")), 1);
}

// A file of FF D8 bytes gives a report many times its size: the view shows
// the head of it with a line saying it was cut, and Ctrl+S saves that.
TEST_F(WindowTest, AHugeReportIsCutInTheViewAndSavedAsShown) {
  Bytes soi_run;
  // 600,000 pairs of two bytes: a file of 1.2 MB.
  for (int i = 0; i < 600000; ++i) soi_run.u8(0xFF).u8(0xD8);
  Open(dir.Write("soi.jpg", soi_run));
  const QString notice = QString::fromUtf8(res::kViewCutNotice);
  EXPECT_TRUE(Text().endsWith(notice + u'\n')) << Text().right(100).toStdString();
  // The 200 bytes on top of the limit leave room for the notice that ends the cut text.
  EXPECT_LE(app.Frame().ShownReport().size(), res::kViewLimit + 200);
  const std::string out = dir.Path("soi.txt");
  dialogs.AnswerSave(out);
  Keys("Ctrl+S");
  EXPECT_EQ(ReadFile(out), app.Frame().ShownReport());
  // The view ends with the notice and '\n'; the file must have that last line end as "\r\n".
  EXPECT_EQ(ReadFile(out).substr(ReadFile(out).size() - 2), "\r\n");
}

// A file whose report takes a second or more to make (some 750 MB of report).
std::string SlowFile(const TempDir& dir) {
  // 64 << 20 is 67,108,864 bytes, reached by appending 33,554,432 pairs. Reserving first avoids
  // copying the string again and again as it grows.
  std::string soi_run;
  soi_run.reserve(64u << 20);
  while (soi_run.size() < (64u << 20)) soi_run += "\xFF\xD8";
  return dir.WriteText("slow.jpg", soi_run);
}

// The analysis runs off the UI thread: the window answers, shows that it
// works, and a cancel leaves everything as it was.
TEST_F(WindowTest, ALongAnalysisCanBeCancelledAndChangesNothing) {
  Open(dir.Write("good.jpg", JfxxFile()));
  // Text and title are kept, to be compared both during the run and after the cancel.
  const QString shown = Text(), title = window->windowTitle();
  dialogs.AnswerOpen({SlowFile(dir), "slow.jpg"});
  // Not Keys(), which would wait for the run to finish and leave nothing to cancel.
  QTest::keySequence(window->Editor(), QKeySequence(QStringLiteral("Ctrl+O")));
  // Fatal, because every check that follows needs a run in progress.
  ASSERT_TRUE(app.Frame().Analysing());
  EXPECT_TRUE(window->Busy());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  // The window goes on answering; after a moment (shortened here) it shows
  // the progress.
  window->SetProgressDelay(50);
  QElapsedTimer waited;
  waited.start();
  // Ends when the panel shows, when the run is over or after five seconds. The checks after the
  // loop tell these cases apart.
  while (!window->ProgressPanel()->isVisible() && app.Frame().Analysing() &&
         waited.elapsed() < 5000)
    QTest::qWait(10);
  ASSERT_TRUE(app.Frame().Analysing()) << "the slow file was not slow enough";
  EXPECT_TRUE(window->ProgressPanel()->isVisible());
  // While the run goes on the old report stays in view.
  EXPECT_EQ(Text(), shown);
  QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
  // Checked with no wait in between: cancelling has to take effect within the click itself.
  EXPECT_FALSE(app.Frame().Analysing());
  EXPECT_FALSE(window->Busy());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(window->ProgressPanel()->isVisible());
  // Processes events for a moment, so that a report arriving late from the cancelled run would get
  // into the view and be caught.
  QTest::qWait(50);
  EXPECT_EQ(Text(), shown);
  EXPECT_EQ(window->windowTitle(), title);
  EXPECT_EQ(app.Frame().FileName(), "good.jpg");
  EXPECT_TRUE(Action(res::ID_THUMBNAIL)->isEnabled());
  // The level items still act on the file shown.
  Keys("Ctrl+1");
  // Ctrl+1 chooses hidden, level 0, and the new report must name good.jpg, not the file whose
  // analysis was given up.
  EXPECT_EQ(app.Frame().m_nJpegLevel, 0);
  EXPECT_EQ(Text(), Shown(app.Frame().ShownReport()));
  EXPECT_TRUE(Text().startsWith(QStringLiteral("解析ＪＰＥＧファイル名 = ") +
                                QString::fromStdString(dir.Path("good.jpg"))));
}

// A level change while a run is under way supersedes it; Esc cancels a
// level change, and its level with it.
TEST_F(WindowTest, ALevelChangeSupersedesTheRunAndEscCancelsIt) {
  const std::string slow = SlowFile(dir);
  dialogs.AnswerOpen({slow, "slow.jpg"});
  // Sent without Keys() so that the level change below meets a run in progress.
  QTest::keySequence(window->Editor(), QKeySequence(QStringLiteral("Ctrl+O")));
  ASSERT_TRUE(app.Frame().Analysing());
  QTest::keySequence(window->Editor(), QKeySequence(QStringLiteral("Ctrl+1")));
  // The mark moves as soon as the new run starts, before any report is there.
  EXPECT_TRUE(Action(res::ID_JPEG_HIDDEN)->isChecked());
  QTest::keyClick(window->Editor(), Qt::Key_Escape);
  EXPECT_FALSE(app.Frame().Analysing());
  // No report had been shown before, so cancelling goes back to an empty window, the summary level
  // and the plain title.
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_TRUE(Action(res::ID_JPEG_SUMMARY)->isChecked());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 - Kalvoren"));
}

// The title marks unsaved edits; a name's newline stays out of the report's
// first line but in the title; Ctrl+Shift+S saves under a new name.
TEST_F(WindowTest, TitleAsteriskEscapedNameAndSaveAsKey) {
  const std::string path = dir.Write("two\nlines.jpg", JfxxFile());
  Open(path);
  // The name's newline appears in the report as the four characters \x0a, which keeps the name on
  // one line. Path("") gives the folder with its closing slash.
  EXPECT_EQ(Text().section(u'\n', 0, 0), QStringLiteral("解析ＪＰＥＧファイル名 = ") +
                                             QString::fromStdString(dir.Path("")) +
                                             QStringLiteral("two\\x0alines.jpg"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 (two\nlines.jpg) - Kalvoren"));
  // The letter goes in at the start of the text, as the saved first line below shows, and the
  // title gains its asterisk.
  QTest::keyClick(window->Editor(), Qt::Key_X);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("*無題 (two\nlines.jpg) - Kalvoren"));
  const std::string out = dir.Path("saved.txt");
  dialogs.AnswerSave(out);
  Keys("Ctrl+Shift+S");
  EXPECT_EQ(window->windowTitle(), QStringLiteral("saved.txt (two\nlines.jpg) - Kalvoren"));
  // Takes the saved file up to its first "\r\n". If the name's newline had got through, the line
  // would end early and the comparison would fail.
  EXPECT_EQ(ReadFile(out).substr(0, ReadFile(out).find("\r\n")),
            ToCp932("x解析ＪＰＥＧファイル名 = " + dir.Path("") + "two\\x0alines.jpg"));
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

// Printing thousands of pages is asked about first, with their number.
TEST_F(WindowTest, PrintingManyPagesAsksFirst) {
  Open(dir.Write("a.jpg", JfxxFile()));
  Keys("Ctrl+P");
  // A short report is printed without a question.
  EXPECT_EQ(print_dialogs.asked, 0);
  EXPECT_EQ(print_dialogs.prints, 1);
  Bytes soi_run;
  // 60,000 pairs, 120,000 bytes: enough report for more pages than kAskPages.
  for (int i = 0; i < 60000; ++i) soi_run.u8(0xFF).u8(0xD8);
  Open(dir.Write("soi.jpg", soi_run));
  print_dialogs.go_on = false;
  Keys("Ctrl+P");
  Action(cmd::kFilePrintPreview)->trigger();
  // Asked once for printing and once for the preview. Both are declined, so the count of prints
  // stays at 1 from the short report and no preview is made.
  EXPECT_EQ(print_dialogs.asked, 2);
  EXPECT_GT(print_dialogs.pages, platform::qt::PrintDialogs::kAskPages);
  EXPECT_EQ(print_dialogs.prints, 1);
  EXPECT_EQ(print_dialogs.previews, 0);
}

TEST(Printing, PageEstimateIsNearTheLaidOutCount) {
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  QString text;
  // The run of x goes from 0 to 120 characters, as i % 7 * 20, so the estimate has to cope with
  // short lines and with ones that may wrap.
  for (int i = 0; i < 500; ++i)
    text +=
        QStringLiteral("JPEG >>> 量子化テーブル %1 = ").arg(i) + QString(i % 7 * 20, u'x') + u'\n';
  QTextDocument doc(text);
  doc.setDefaultFont(platform::qt::JapaneseFixedFont());
  QPlainTextEdit edit;
  edit.setFont(platform::qt::JapaneseFixedFont());
  edit.setPlainText(text);
  TempDir dir;
  printer.setOutputFileName(QString::fromStdString(dir.Path("p.pdf")));
  const int estimate = platform::qt::EstimatePages(text, edit.font(), printer);
  // A copy is laid out, so the page size and margin set below do not touch the editor's own
  // document. The copy belongs to the test and is deleted after counting.
  QTextDocument* clone = edit.document()->clone();
  // Asking for the layout makes the copy create one. It is the general document layout, which
  // divides text into pages, unlike the one a plain text edit uses.
  clone->documentLayout();
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // Two centimetres turned into printer dots: at 1200 dots per inch, 2 / 2.54 * 1200 is about 945.
  const double margin = 2.0 / 2.54 * printer.logicalDpiY();
  QFont font = edit.font();
  font.setPointSizeF(font.pointSizeF());
  // Ties the font to the printer, so that its point size is worked out at the printer's
  // resolution, the unit the page size is given in.
  clone->setDefaultFont(QFont(font, &printer));
  clone->setPageSize(QSizeF(page.width(), page.height()));
  clone->setDocumentMargin(margin);
  const int laid_out = clone->pageCount();
  delete clone;
  // The play is a quarter of the real count plus two pages: for 20 pages, 20 / 4 + 2 = 7 either
  // way.
  EXPECT_NEAR(estimate, laid_out, laid_out / 4 + 2) << estimate << " " << laid_out;
}

// Names and texts from files are never taken for markup.
TEST_F(WindowTest, NamesAreShownAsPlainText) {
  // The tags would change size and colour if a label or message box took the name for rich text.
  const std::string name = "<font size=7 color=red>BIG<b>bold.jpg";
  const std::string path = dir.Write(name, JfxxFile());
  Open(path);
  EXPECT_EQ(window->windowTitle().toStdString(), "無題 (" + name + ") - Kalvoren");
  bool in_status = false;
  for (QLabel* l : window->StatusLabels()) {
    // Qt's default for a label is to guess from the text whether it is markup, so plain text has
    // to be set on every one.
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
    in_status = in_status || l->text().toStdString().find(name) != std::string::npos;
  }
  EXPECT_TRUE(in_status);
  // The message boxes, as the real dialogs show them.
  platform::qt::QtDialogs real(desktop::AppIcon(), QStringLiteral("Kalvoren"));
  // Qt reads "[*]" in a title as the mark of unsaved changes.
  dialogs.AnswerOpen({dir.Write("a[*].jpg", JfxxFile()), "a[*].jpg"});
  Action(res::ID_FILE_OPEN_JPEG)->trigger();
  Settle();
  // The title is read from the native window, where Qt has already dealt with the "[*]" mark.
  // windowTitle() would return the string before that step and prove nothing.
  EXPECT_EQ(window->windowHandle()->title(), QStringLiteral("無題 (a[*].jpg) - Kalvoren"));
  const std::string empty = dir.Write("<b>empty<b>.jpg", {});
  QString told;
  // The box blocks inside ReportFailure, so it is examined by the second function. Its text is
  // copied out, as the box does not outlive the call.
  WithModal<QMessageBox>(
      [&] {
        real.ReportFailure(platform::OpenFailureMessage(empty, platform::LoadUserFile(empty)));
      },
      [&](QMessageBox* box) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        told = box->text();
        box->accept();
      });
  EXPECT_TRUE(told.contains(QStringLiteral("「<b>empty<b>.jpg」"))) << told.toStdString();
  WithModal<QMessageBox>([&] { real.AskSaveChanges(name); },
                         [&](QMessageBox* box) {
                           EXPECT_EQ(box->textFormat(), Qt::PlainText);
                           EXPECT_TRUE(box->text().startsWith(QString::fromStdString(name)));
                           // Clicking Cancel closes the box and lets AskSaveChanges return.
                           box->button(QMessageBox::Cancel)->click();
                         });
}

TEST_F(WindowTest, FindGoesForwardBackAndRoundTheEnd) {
  // The matches begin at 4, 13 and 24: the first two lines take 9 characters each with their
  // newline, and "three " adds 6 to 18. Their differing case shows that the search ignores it.
  window->Editor()->setPlainText(QStringLiteral("one Exif\ntwo exif\nthree EXIF\n"));
  Keys("Ctrl+F");
  ASSERT_TRUE(window->FindBar()->isVisible());
  EXPECT_TRUE(window->FindEdit()->hasFocus());
  QTest::keyClicks(window->FindEdit(), QStringLiteral("exif"));
  QTest::keyClick(window->FindEdit(), Qt::Key_Return);
  // The start of the selection identifies the match, as a find selects what it has found.
  auto at = [this] { return window->Editor()->textCursor().selectionStart(); };
  EXPECT_EQ(at(), 4);
  Keys("F3");
  EXPECT_EQ(at(), 13);
  Keys("F3");
  EXPECT_EQ(at(), 24);
  Keys("F3");  // round the end
  EXPECT_EQ(at(), 4);
  // Going back from the first match passes the start of the text and arrives at the last one.
  Keys("Shift+F3");
  EXPECT_EQ(at(), 24);
  window->FindEdit()->setText(QStringLiteral("missing"));
  Keys("F3");
  EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("見つかりません")));
  // A search that finds nothing leaves the earlier selection where it was.
  EXPECT_EQ(at(), 24);
  QTest::keyClick(window->FindEdit(), Qt::Key_Escape);
  EXPECT_FALSE(window->FindBar()->isVisible());
  // Select All from the Edit menu.
  Action(cmd::kEditSelectAll)->trigger();
  // Only lengths are compared: selectedText() has a paragraph separator where toPlainText() has
  // '\n', one character for one.
  EXPECT_EQ(window->Editor()->textCursor().selectedText().size(), Text().size());
}

TEST_F(WindowTest, ZoomAndWrap) {
  const double normal = window->Editor()->font().pointSizeF();
  Keys("Ctrl++");
  Keys("Ctrl+=");
  // Each step is one point, and both shortcuts of the item count: two presses give normal + 2.
  EXPECT_EQ(window->Editor()->font().pointSizeF(), normal + 2);
  Keys("Ctrl+-");
  EXPECT_EQ(window->Editor()->font().pointSizeF(), normal + 1);
  // An angle of -120 is one notch towards the user; with Ctrl held, it takes the last extra point
  // off again.
  QWheelEvent wheel(QPointF(10, 10), window->Editor()->viewport()->mapToGlobal(QPointF(10, 10)), {},
                    QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window->Editor()->viewport(), &wheel);
  EXPECT_EQ(window->Editor()->font().pointSizeF(), normal);
  Keys("Ctrl++");
  Keys("Ctrl+0");
  EXPECT_EQ(window->Editor()->font().pointSizeF(), normal);

  EXPECT_TRUE(Action(res::ID_WRAP)->isChecked());
  Action(res::ID_WRAP)->trigger();
  EXPECT_FALSE(Action(res::ID_WRAP)->isChecked());
  EXPECT_EQ(window->Editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
  // With wrapping off, the long line goes past the edge and the bar gets a range to scroll.
  window->Editor()->setPlainText(QString(2000, u'x'));
  EXPECT_GT(window->Editor()->horizontalScrollBar()->maximum(), 0);
  // A report comes in a document of its own: the view's settings stay, and
  // the documents of earlier reports go.
  Keys("Ctrl++");
  const QFont zoomed = window->Editor()->font();
  // Three reports in turn, each in a document of its own, which would show a setting lost on the
  // way or old documents piling up under the editor.
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) Open(dir.Write(name, JfxxFile()));
  EXPECT_EQ(window->Editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(window->Editor()->document()->defaultTextOption().wrapMode(), QTextOption::NoWrap);
  EXPECT_EQ(window->Editor()->document()->defaultFont(), zoomed);
  // One document is left, the current one; the two earlier reports' documents must have been
  // deleted.
  EXPECT_EQ(window->Editor()->findChildren<QTextDocument*>().size(), 1);
  window->Editor()->setPlainText(QStringLiteral("x") + QString(3000, u'y'));
  EXPECT_GT(window->Editor()->horizontalScrollBar()->maximum(), 0);
}

// Zoom and wrap are kept from one run to the next.
TEST(ViewSettings, ZoomAndWrapAreKeptAcrossRuns) {
  platform::qt::PrintDialogs print;
  platform::qt::QtSettings settings(QStringLiteral("Kalvoren Tests"), QStringLiteral("View"));
  // These settings are kept on disk, so the test starts by writing known values instead of
  // trusting what an earlier run left.
  settings.SetZoom(0);
  settings.SetWrap(true);
  double normal = 0;
  {
    // In a block of its own, so the first window is gone before the second one reads the settings.
    platform::qt::QtFrameWindow first(print, desktop::AppIcon());
    // Connects the window to the settings. The zoom and wrap changes that follow are expected to
    // be stored through them.
    first.RememberGeometry(&settings);
    normal = first.Editor()->font().pointSizeF();
    first.Zoom(1);
    first.Zoom(1);
    first.Zoom(1);
    first.SetWrap(false);
  }
  platform::qt::QtFrameWindow second(print, desktop::AppIcon());
  second.RememberGeometry(&settings);
  EXPECT_EQ(second.Editor()->font().pointSizeF(), normal + 3);
  EXPECT_FALSE(second.Wraps());
  // Puts the values back, so nothing of this test remains in the settings.
  settings.SetZoom(0);
  settings.SetWrap(true);
}

TEST_F(WindowTest, TheEmptyWindowSaysWhatToDoAndARefusedDropIsTold) {
  EXPECT_TRUE(window->Editor()->placeholderText().contains(QStringLiteral("Ctrl+O")));
  EXPECT_TRUE(window->Editor()->placeholderText().contains(QStringLiteral("ドロップ")));
  QMimeData text_file;
  text_file.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.WriteText("a.txt", "hi")))});
  // The drop is refused, but the status bar must still say something, so the user learns why
  // nothing happened.
  EXPECT_FALSE(DragAndDrop(window.get(), text_file));
  EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("JPEG")));
}

TEST_F(WindowTest, TheStatusBarShowsTheFields) {
  Open(dir.Write("a.jpg", JfxxFile()));
  QStringList shown;
  // Labels that are hidden are left out, so the indexes below count the fields a user sees.
  for (QLabel* l : window->StatusLabels())
    if (l->isVisible()) shown << l->text();
  ASSERT_EQ(shown.size(), 4);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("a.jpg (")));
  EXPECT_EQ(shown[1], QStringLiteral("JPEG:概要 Exif:概要 ﾒｰｶｰ:概要"));
  EXPECT_EQ(shown[2], QStringLiteral("サムネイルあり"));
  EXPECT_TRUE(shown[3].startsWith(QStringLiteral("解析 ")));
  // However long the fields, the window can be made narrow.
  Open(dir.Write(std::string(120, 'n') + ".jpg", JfxxFile()));
  EXPECT_LT(window->statusBar()->minimumSizeHint().width(), 400);
}

// The recent files' items show the names; a name's '&' is no mnemonic.
TEST_F(WindowTest, RecentFilesShowInTheFileMenu) {
  // The first place stays visible but disabled while the list is empty; the other places are
  // hidden.
  QAction* first = Action(res::ID_FILE_MRU_FIRST);
  EXPECT_FALSE(first->isEnabled());
  EXPECT_FALSE(Action(res::ID_FILE_MRU_FIRST + 1)->isVisible());
  Open(dir.Write("R&D.jpg", JfxxFile()));
  // Brings the texts and states of the menu items up to date without a menu being opened.
  window->RefreshCommands();
  EXPECT_TRUE(first->isEnabled());
  // "&1" makes the digit the mnemonic, and the doubled "&&" is shown as a single '&'.
  EXPECT_TRUE(first->text().startsWith(QStringLiteral("&1 R&&D.jpg  (")));
  EXPECT_FALSE(Action(res::ID_FILE_MRU_FIRST + 1)->isVisible());
  Keys("Ctrl+Q");
  EXPECT_FALSE(window->isVisible());
}

TEST(AboutBox, ShowsVersionCopyrightLicenceAndAddress) {
  auto d = platform::qt::BuildDialog(res::AboutDialog(), desktop::AppIcon(), nullptr);
  QStringList texts;
  for (QLabel* l : d->findChildren<QLabel*>())
    if (!l->text().isEmpty()) texts << l->text();
  // The literals are joined at compile time, so KALVOREN_TEST_VERSION has to be defined by the
  // build as a string literal.
  EXPECT_TRUE(texts.contains(QStringLiteral("Kalvoren " KALVOREN_TEST_VERSION)));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(res::kCopyright)));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(res::kProjectUrl)));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(res::kLicence)));
}

// The type column and the dates of Qt's file dialog in Japanese, whatever
// the locale in the environment.
TEST(FileDialogs, TypesAndDatesAreJapanese) {
  TempDir dir;
  // One folder and one file, to get both kinds of type text.
  dir.Folder("sub");
  dir.WriteText("a.jpg", "x");
  auto d = platform::qt::JapaneseFileDialog(nullptr, platform::qt::NameFilters(res::kJpegFilter));
  d->setDirectory(QString::fromStdString(dir.Path("")));
  d->setViewMode(QFileDialog::Detail);
  auto* model = d->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  d->show();
  // The folder may have been read before this line. The count is looked at first, because wait()
  // would only notice a further signal.
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
  QTest::qWait(50);
  auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  QStringList types, dates;
  for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
    // In Qt's file system model column 2 is the type and column 3 the date of change.
    types << tree->model()->index(row, 2, tree->rootIndex()).data().toString();
    dates << tree->model()->index(row, 3, tree->rootIndex()).data().toString();
  }
  // Sorted, so the check does not depend on the order in which the dialog lists folders and files.
  types.sort();
  EXPECT_EQ(types, (QStringList{QStringLiteral("jpg ファイル"), QStringLiteral("フォルダー")}));
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
  for (const QString& date : dates) EXPECT_TRUE(date.startsWith(today)) << date.toStdString();
  EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
}

TEST(VersionDialog, HasTheIconTheTextsAndADefaultOk) {
  auto d = platform::qt::BuildDialog(res::VersionDialog(), desktop::AppIcon(), nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(Kalvoren)"));
  QStringList texts;
  bool icon = false;
  for (QLabel* l : d->findChildren<QLabel*>()) {
    // The icon is a label holding a pixmap, so it is told from the texts by what the label
    // contains.
    if (!l->pixmap().isNull()) icon = true;
    if (!l->text().isEmpty()) texts << l->text();
  }
  EXPECT_TRUE(icon);
  EXPECT_TRUE(texts.contains(QStringLiteral("Kalvoren Version 1.2")));
  EXPECT_EQ(texts.size(), 2);
  const auto buttons = d->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("OK"));
  EXPECT_TRUE(buttons[0]->isDefault());
  // The click ends the dialog without exec() having run, and the result must be the program's own
  // OK code.
  buttons[0]->click();
  EXPECT_EQ(d->result(), platform::kIdOk);
}

TEST(FileDialogs, FiltersMatchNamesInEitherCase) {
  // Each JPEG filter is widened to all four endings in both cases, starting with its own. "*.*"
  // becomes "*", so that names without a dot are listed as well.
  EXPECT_EQ(
      platform::qt::NameFilters(res::kJpegFilter),
      (QStringList{QStringLiteral("JPEG File(*.JPG) (*.JPG *.jpg *.jpeg *.jpe *.jfif *.JPEG *.JPE "
                                  "*.JFIF)"),
                   QStringLiteral("JPEG File(*.JPEG) (*.JPEG *.jpeg *.jpg *.jpe *.jfif *.JPG *.JPE "
                                  "*.JFIF)"),
                   QStringLiteral("ALL File(*.*) (*)")}));
}

// What Qt's own file dialog lists under the first (the chosen) filter.
TEST(FileDialogs, OpenDialogListsEveryJpegExtension) {
  TempDir dir;
  // "c.Jpe" is in a mixed case that no pattern spells out, so it is listed only if the dialog
  // ignores case when matching.
  for (const char* name : {"a.JPG", "b.jpeg", "c.Jpe", "d.jfif", "e.png", "f.txt"})
    dir.WriteText(name, "x");
  QFileDialog d(nullptr, QString(), QString::fromStdString(dir.Path("")));
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setNameFilters(platform::qt::NameFilters(res::kJpegFilter));
  auto* model = d.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  d.show();
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
  QTest::qWait(50);
  auto* list = d.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_NE(list, nullptr);
  QStringList shown;
  for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
    const QModelIndex i = list->model()->index(row, 0, list->rootIndex());
    // Entries that the filter rules out may be present but disabled, so only enabled rows count as
    // listed.
    if (i.flags() & Qt::ItemIsEnabled) shown << i.data().toString();
  }
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"a.JPG", "b.jpeg", "c.Jpe", "d.jfif"}));
}

// Qt's save dialog gives a name the suffix of the chosen filter: the
// name must stay as given, in the folder given.
TEST(FileDialogs, SaveDialogKeepsTheNameAsGiven) {
  TempDir dir;
  const std::string folder = dir.Folder("写真");
  platform::qt::QtDialogs dialogs(desktop::AppIcon(), QStringLiteral("Kalvoren"));
  std::optional<std::string> chosen;
  QString name, shown_folder;
  // SaveFile blocks in its dialog, so the name and folder are read while it is open and the
  // returned path is checked afterwards.
  WithModal<QFileDialog>(
      [&] { chosen = dialogs.SaveFile(res::kJpegFilter, "_写真_한_ü.jpg", folder); },
      [&](QFileDialog* d) {
        name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        shown_folder = d->directory().absolutePath();
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(d, "accept");
      });
  EXPECT_EQ(name, QStringLiteral("_写真_한_ü.jpg"));
  EXPECT_EQ(shown_folder.toStdString(), folder);
  // No second ending may be added, and the characters outside CP932 must come through unchanged.
  EXPECT_EQ(chosen, folder + "/_写真_한_ü.jpg");
}

// Qt's own buttons and dialogs speak Japanese like the rest of the program.
TEST(Translations, QtsDialogsAndButtonsAreJapanese) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Kalvoren"), QStringLiteral("?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Translated texts may carry a mnemonic as well, so the word is looked for inside the text.
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")));
  EXPECT_TRUE(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
  EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().contains(QStringLiteral("キャンセル")));
  QFileDialog save;
  save.setOption(QFileDialog::DontUseNativeDialog);
  save.setAcceptMode(QFileDialog::AcceptSave);
  auto* buttons = save.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  // Every button has to be one of the two, so one left untranslated fails and is named in the
  // message.
  for (QAbstractButton* b : buttons->buttons())
    EXPECT_TRUE(b->text().contains(QStringLiteral("保存")) ||
                b->text().contains(QStringLiteral("キャンセル")))
        << b->text().toStdString();
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);
}

// --analyze of a file that cannot be read: a message box, then a line on
// standard error and status 1, as the window could show nothing.
TEST(Startup, AnalyzeOfAnUnreadableFileIsToldAndEndsWithOne) {
  TempDir dir;
  const std::string missing = dir.Path("missing.jpg");
  // Takes the place of standard error, so the line written can be read back.
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  QString told;
  // Neither success nor the expected 1, so the check fails if RunWindow did not set it.
  int rc = -1;
  WithModal<QMessageBox>(
      [&] {
        rc = desktop::RunWindow(ParseCommandLine({"--analyze", missing}), errors);
      },
      [&](QMessageBox* box) {
        told = box->text();
        box->accept();
      });
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(told.contains(QStringLiteral("「missing.jpg」を開けませんでした")))
      << told.toStdString();
  // Goes back to the start after the writing; a stream must also be repositioned between writing
  // and reading.
  std::rewind(errors);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
  EXPECT_EQ(std::string(line), "kalvoren: " + missing + ": ファイルが見つかりません。\n");
  std::fclose(errors);
}

TEST(WindowGeometry, FitToScreen) {
  // A window that fits keeps its size and is only moved: at x = 1000, 800 wide, it goes back to
  // 1366 - 800 = 566, and y to 768 - 600 = 168. A negative corner becomes 0, and a size beyond the
  // screen is cut to it.
  const QRect screen(0, 0, 1366, 768);
  const struct {
    QRect wanted, fitted;
  } rows[] = {
      {{100, 100, 800, 600}, {100, 100, 800, 600}},
      {{-50, -20, 800, 600}, {0, 0, 800, 600}},
      {{1000, 500, 800, 600}, {566, 168, 800, 600}},
      {{0, 0, 1600, 1200}, {0, 0, 1366, 768}},  // 800x600 at 2x on this screen
  };
  for (const auto& r : rows) EXPECT_EQ(platform::qt::FitToScreen(r.wanted, screen), r.fitted);
}

// The window opens where it last closed, never larger than the screen.
TEST(WindowGeometry, RememberedBetweenRunsWithinTheScreen) {
  platform::qt::PrintDialogs print;
  platform::qt::QtSettings settings(QStringLiteral("Kalvoren Tests"), QStringLiteral("Geometry"));
  // Clears what an earlier run may have stored, so the first window opens as if for the first
  // time.
  settings.SetWindowGeometry({});
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  {
    platform::qt::QtFrameWindow first(print, desktop::AppIcon());
    first.RememberGeometry(&settings);
    first.Show();
    EXPECT_TRUE(available.contains(first.frameGeometry())) << available.width();
    // Set after showing and stored on closing; the second window must open with exactly this
    // rectangle.
    first.setGeometry(40, 50, 300, 200);
    first.close();
  }
  {
    platform::qt::QtFrameWindow second(print, desktop::AppIcon());
    second.RememberGeometry(&settings);
    second.Show();
    EXPECT_EQ(second.geometry(), QRect(40, 50, 300, 200));
    // Stores a size twice that of the screen, so that the third window has to be fitted before it
    // is shown.
    second.resize(available.width() * 2, available.height() * 2);
    second.close();
  }
  platform::qt::QtFrameWindow third(print, desktop::AppIcon());
  third.RememberGeometry(&settings);
  third.Show();
  EXPECT_TRUE(available.contains(third.frameGeometry()))
      << third.geometry().width() << "x" << third.geometry().height() << "+" << third.geometry().x()
      << "+" << third.geometry().y() << " in " << available.width() << "x" << available.height();
  third.close();
}

// The settings go to ~/.config/Kalvoren/Kalvoren.conf; the file of the
// old name is taken over once.
TEST(Settings, UnderTheProgramsNameTakingOverTheOldFileOnce) {
  const QString app = QStringLiteral("Kalvoren"), old = QString::fromUtf8(res::kRegistryKey);
  // The file names are asked from QSettings, so the test follows wherever the configuration folder
  // has been put.
  const QString before = QSettings(old, app).fileName();
  const QString now = QSettings(app, app).fileName();
  // Taking over happens when the new file is not there yet, so a leftover one has to go first.
  QFile::remove(now);
  {
    // The block ends the object's life, and with it any pending write, before the file is looked
    // for.
    platform::qt::QtSettings kept(old, app);
    kept.SetRecentFiles({"/old/a.jpg"});
  }
  ASSERT_TRUE(QFile::exists(before));
  {
    // The third argument names the old organisation whose file is taken over. The list must have
    // come across, and the old file is gone after this block.
    platform::qt::QtSettings s(app, app, old);
    EXPECT_TRUE(s.FileName().endsWith(QStringLiteral("/Kalvoren/Kalvoren.conf")));
    EXPECT_EQ(s.RecentFiles(), std::vector<std::string>{"/old/a.jpg"});
    s.SetRecentFiles({"/new/b.jpg"});
  }
  EXPECT_FALSE(QFile::exists(before));
  // An old file that turns up again is not taken a second time.
  {
    // Creates the old file again. As the new one exists by now, its own list must win.
    platform::qt::QtSettings again(old, app);
    again.SetRecentFiles({"/older/c.jpg"});
  }
  platform::qt::QtSettings s(app, app, old);
  EXPECT_EQ(s.RecentFiles(), std::vector<std::string>{"/new/b.jpg"});
  s.SetRecentFiles({"/a/b.txt", "/c/日本.txt"});
  EXPECT_EQ(s.RecentFiles(), (std::vector<std::string>{"/a/b.txt", "/c/日本.txt"}));
  // A shorter list after a longer one: the second entry must not stay behind in the file.
  s.SetRecentFiles({"/x.txt"});
  EXPECT_EQ(s.RecentFiles(), std::vector<std::string>{"/x.txt"});
}

// QApplication took the locale from the environment; numbers must still
// print with a decimal point.
TEST(Locale, NumbersKeepTheDecimalPointAfterQtStarts) {
  // With a null locale, setlocale only reports the setting. Numbers must be in "C" while character
  // handling keeps the locale of the environment.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), g_locale_in_environment);
  char buf[32];
  // In a locale with a decimal comma this would print "2,5".
  std::snprintf(buf, sizeof buf, "%g", 2.5);
  EXPECT_STREQ(buf, "2.5");
}

}  // namespace
}  // namespace kalvoren::test

// The environment is prepared in full before MakeApplication, because Qt picks its platform plugin
// and reads the locale when the application object is built.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A platform already chosen in the environment is kept, so the tests can also be run on a real
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings written by the tests stay out of the user's own.
  static kalvoren::test::TempDir config;
  // The folder is static, so it lasts until the program ends, after the application object is
  // gone.
  if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path("config")));
  // A locale whose decimal separator is a comma, where the system has one.
  const char* comma_locale = "de_DE.UTF-8";
  // setlocale returns null when the locale is not installed. The tests then run with C.UTF-8,
  // where a decimal comma cannot arise.
  const bool have_comma = std::setlocale(LC_ALL, comma_locale) != nullptr;
  // Undoes the trial, so the locale reaches Qt through LC_ALL alone, as it would for a user.
  std::setlocale(LC_ALL, "C");
  kalvoren::test::g_locale_in_environment = have_comma ? comma_locale : "C.UTF-8";
  ::setenv("LC_ALL", kalvoren::test::g_locale_in_environment.c_str(), 1);
  // Held until all tests have run, since widgets, the clipboard and fonts need a living
  // application object.
  auto qapp = kalvoren::platform::qt::MakeApplication(argc, argv);
  return RUN_ALL_TESTS();
}
