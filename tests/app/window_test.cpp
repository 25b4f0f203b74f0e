// The real Qt window, driven offscreen: menus, shortcuts, check marks and
// enabled states, Open failures, saving, printing. Dialogs are answered by
// the headless script; print dialogs by a test double that prints to PDF.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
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

std::string g_locale_in_environment;  // what LC_ALL was set to for QApplication

const Bytes kThumb = jpeg::Soi() + Bytes{0x11, 0x22, 0x33} + jpeg::Eoi();
Bytes JfxxFile() {
  return jpeg::Image(jpeg::Jfif() + jpeg::Jfxx(kThumb) + jpeg::Com("hello"));
}

QString Shown(const std::string& cp932) {
  return QString::fromStdString(Cp932ToUtf8(cp932, {true, false}));
}

class PdfPrintDialogs : public platform::qt::PrintDialogs {
 public:
  explicit PdfPrintDialogs(const TempDir& dir) : dir_(dir) {}
  bool Print(QPrinter& printer, QWidget*) override {
    ++prints;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir_.Path("print.pdf")));
    return true;
  }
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
  int prints = 0, previews = 0, setups = 0;

 private:
  const TempDir& dir_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QGuiApplication::clipboard()->clear();
    window = std::make_unique<platform::qt::QtFrameWindow>(print_dialogs, desktop::AppIcon());
    ASSERT_TRUE(app.InitInstance({window.get(), &dialogs, &settings}, {}));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    app.ExitInstance();
    window.reset();
  }

  void Keys(const char* keys) {
    QTest::keySequence(window->Editor(), QKeySequence(QString::fromLatin1(keys)));
  }
  void Open(const std::string& path) {
    dialogs.AnswerOpen({path, path.substr(path.find_last_of('/') + 1)});
    Keys("Ctrl+O");
  }
  QString Text() const { return window->Editor()->toPlainText(); }
  QAction* Action(int command) const { return window->Action(command); }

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
  std::string label;
  std::vector<std::string> keys;
};
TEST_F(WindowTest, MenusAndShortcutsAreTheResourceTables) {
  const std::vector<std::pair<std::string, std::vector<ShownItem>>> expected{
      {"ﾌｧｲﾙ(&F)",
       {{"開く(&O)...\tCtrl+O", {"Ctrl+O"}},
        {"上書き保存(&S)\tCtrl+S", {"Ctrl+S"}},
        {"名前を付けて保存(&A)...\tCtrl+R", {"Ctrl+R"}},
        {"-", {}},
        {"JPEGｻﾑﾈｲﾙ抽出(&E)\tCtrl+E", {}},
        {"-", {}},
        {"印刷(&P)...\tCtrl+P", {"Ctrl+P"}},
        {"印刷ﾌﾟﾚﾋﾞｭｰ(&V)", {}},
        {"ﾌﾟﾘﾝﾀの設定(&R)...", {}},
        {"-", {}},
        {"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)\tAlt+X", {"Alt+X"}}}},
      {"編集(&E)",
       {{"元に戻す(&U)\tCtrl+Z", {"Alt+Backspace", "Ctrl+Z"}},
        {"-", {}},
        {"切り取り(&T)\tCtrl+X", {"Shift+Del", "Ctrl+X"}},
        {"ｺﾋﾟｰ(&C)\tCtrl+C", {"Ctrl+C", "Ctrl+Ins"}},
        {"貼り付け(&P)\tCtrl+V", {"Ctrl+V", "Shift+Ins"}}}},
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
      {"ﾍﾙﾌﾟ(&H)", {{"ﾊﾞｰｼﾞｮﾝ情報(Kalvoren) (&A)...", {}}}},
  };
  std::vector<std::pair<std::string, std::vector<ShownItem>>> shown;
  for (QAction* m : window->menuBar()->actions()) {
    std::vector<ShownItem> items;
    for (QAction* a : m->menu()->actions()) {
      ShownItem item{a->isSeparator() ? "-" : a->text().toStdString(), {}};
      for (const QKeySequence& k : a->shortcuts())
        item.keys.push_back(k.toString(QKeySequence::PortableText).toStdString());
      std::sort(item.keys.begin(), item.keys.end());
      items.push_back(item);
    }
    shown.emplace_back(m->text().toStdString(), items);
  }
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].first, expected[i].first);
    ASSERT_EQ(shown[i].second.size(), expected[i].second.size()) << expected[i].first;
    for (std::size_t j = 0; j < shown[i].second.size(); ++j) {
      auto keys = expected[i].second[j].keys;
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(shown[i].second[j].label, expected[i].second[j].label);
      EXPECT_EQ(shown[i].second[j].keys, keys) << expected[i].second[j].label;
    }
  }
}

TEST_F(WindowTest, StartsUntitledEmptyWithThumbnailDisabled) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("無題 - Kalvoren"));
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_FALSE(Action(res::ID_THUMBNAIL)->isEnabled());
  EXPECT_TRUE(Action(res::ID_JPEG_SUMMARY)->isChecked());
}

TEST_F(WindowTest, LevelShortcutsCheckExactlyOneItemPerGroup) {
  const std::string path = dir.Write("a.jpg", JfxxFile());
  Open(path);
  const int groups[3][3] = {{res::ID_JPEG_HIDDEN, res::ID_JPEG_SUMMARY, res::ID_JPEG_DETAIL},
                            {res::ID_EXIF_HIDDEN, res::ID_EXIF_SUMMARY, res::ID_EXIF_DETAIL},
                            {res::ID_MAKER_HIDDEN, res::ID_MAKER_SUMMARY, res::ID_MAKER_DETAIL}};
  for (int key = 1; key <= 9; ++key) {
    const std::string keys = "Ctrl+" + std::to_string(key);
    Keys(keys.c_str());
    const int group = (key - 1) / 3, value = (key - 1) % 3;
    const std::int32_t levels[3] = {app.Frame().m_nJpegLevel, app.Frame().m_nExifLevel,
                                    app.Frame().m_nMakerLevel};
    EXPECT_EQ(levels[group], value) << keys;
    for (int g = 0; g < 3; ++g)
      for (int v = 0; v < 3; ++v)
        EXPECT_EQ(Action(groups[g][v])->isChecked(), levels[g] == v) << keys;
    // The view shows the analysis at the new levels.
    EXPECT_EQ(Text(), Shown(app.Frame().Report())) << keys;
  }
}

TEST_F(WindowTest, OpenReplacesTheTextAndSetsOnlyTheControlsMark) {
  const std::string path = dir.Write("a.jpg", JfxxFile());
  Open(path);
  EXPECT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_TRUE(Text().startsWith(QStringLiteral("解析ＪＰＥＧファイル名 = ") +
                                QString::fromStdString(path)));
  EXPECT_EQ(Text(), Shown(app.Frame().Report()));
  EXPECT_TRUE(window->Editor()->document()->isModified());
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_TRUE(Action(res::ID_THUMBNAIL)->isEnabled());
}

TEST_F(WindowTest, CtrlThreeWithoutAFileOnlySetsTheLevel) {
  Keys("Ctrl+3");
  EXPECT_EQ(app.Frame().m_nJpegLevel, 2);
  EXPECT_TRUE(Action(res::ID_JPEG_DETAIL)->isChecked());
  EXPECT_FALSE(Action(res::ID_JPEG_SUMMARY)->isChecked());
  EXPECT_TRUE(Text().isEmpty());
}

TEST_F(WindowTest, EmptyFileAfterAGoodOneKeepsTheOldReport) {
  Open(dir.Write("good.jpg", JfxxFile()));
  const QString shown = Text();
  Open(dir.Write("empty.jpg", {}));
  EXPECT_EQ(Text(), shown);
  EXPECT_FALSE(Action(res::ID_THUMBNAIL)->isEnabled());
  Keys("Ctrl+3");
  EXPECT_EQ(Text(), shown);
  Open(dir.Path("missing.jpg"));
  EXPECT_EQ(Text(), shown);
  EXPECT_TRUE(dialogs.Failures().empty());
}

TEST_F(WindowTest, SameLevelReRunsTheAnalysis) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const QString shown = Text();
  window->Editor()->document()->setModified(false);
  Keys("Ctrl+2");
  EXPECT_TRUE(window->Editor()->document()->isModified());
  EXPECT_EQ(Text(), shown);
}

TEST_F(WindowTest, CtrlEDoesNotExtractTheThumbnail) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const QString shown = Text();
  Keys("Ctrl+E");
  EXPECT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(Text(), shown);
  // From the menu it does.
  const std::string out = dir.Path("_a.jpg");
  dialogs.AnswerSave(out);
  Action(res::ID_THUMBNAIL)->trigger();
  EXPECT_EQ(dialogs.Calls().back().initial_name, "_a.jpg");
  EXPECT_EQ(ReadFile(out), AsString(kThumb));
}

TEST_F(WindowTest, CtrlSWritesTheUneditedReportByteForByte) {
  const Bytes file = jpeg::Image(jpeg::Com(std::string_view("\x80\xA0\xFD\x1B[31m\x81", 9)));
  Open(dir.Write("odd.jpg", file));
  const std::string out = dir.Path("report.txt");
  dialogs.AnswerSave(out);
  Keys("Ctrl+S");
  EXPECT_EQ(ReadFile(out), app.Frame().Report());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("report.txt - Kalvoren"));
  // Unedited: exit does not ask.
  Keys("Alt+X");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST_F(WindowTest, AnEditedReportSavesAsCp932WithCrLf) {
  Open(dir.Write("a.jpg", JfxxFile()));
  const std::string report = app.Frame().Report();
  window->Editor()->moveCursor(QTextCursor::Start);
  // Japanese text arrives from the input method.
  QInputMethodEvent typed;
  typed.setCommitString(QStringLiteral("メモ"));
  QApplication::sendEvent(window->Editor(), &typed);
  QTest::keyClick(window->Editor(), Qt::Key_Return);
  EXPECT_TRUE(app.Doc().IsModified());

  dialogs.AnswerSaveChanges(SaveChanges::kCancel);
  Keys("Alt+X");
  EXPECT_TRUE(window->isVisible());

  const std::string out = dir.Path("edited.txt");
  dialogs.AnswerSave(out);
  Keys("Ctrl+R");
  EXPECT_EQ(ReadFile(out), ToCp932("メモ\r\n") + report);
  EXPECT_FALSE(app.Doc().IsModified());
  EXPECT_EQ(dialogs.Unexpected(), 0);
}

TEST_F(WindowTest, EditShortcutsWorkOnTheView) {
  window->Editor()->setPlainText(QStringLiteral("abcdef"));
  QTextCursor c = window->Editor()->textCursor();
  c.setPosition(1);
  c.setPosition(3, QTextCursor::KeepAnchor);
  window->Editor()->setTextCursor(c);
  EXPECT_TRUE(Action(cmd::kEditCopy)->isEnabled());
  Keys("Ctrl+Ins");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bc"));
  Keys("Shift+Del");
  EXPECT_EQ(Text(), QStringLiteral("adef"));
  EXPECT_FALSE(Action(cmd::kEditCut)->isEnabled());
  Keys("Shift+Ins");
  EXPECT_EQ(Text(), QStringLiteral("abcdef"));
  Keys("Alt+Backspace");
  EXPECT_EQ(Text(), QStringLiteral("adef"));
  Keys("Ctrl+Z");
  EXPECT_EQ(Text(), QStringLiteral("abcdef"));
  window->Editor()->selectAll();
  Keys("Ctrl+X");
  EXPECT_TRUE(Text().isEmpty());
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
  e->setPlainText(QString(2000, u'x'));
  EXPECT_GT(e->document()->documentLayout()->documentSize().height(), 1.0);
  EXPECT_EQ(e->horizontalScrollBar()->maximum(), 0);
}

TEST_F(WindowTest, PrintPreviewAndSetupGoToThePrinter) {
  Open(dir.Write("a.jpg", JfxxFile()));
  Keys("Ctrl+P");
  Action(cmd::kFilePrintPreview)->trigger();
  Action(cmd::kFilePrintSetup)->trigger();
  EXPECT_EQ(print_dialogs.prints, 1);
  EXPECT_EQ(print_dialogs.previews, 1);
  EXPECT_EQ(print_dialogs.setups, 1);
  EXPECT_GT(ReadFile(dir.Path("print.pdf")).size(), 100u);
  EXPECT_GT(ReadFile(dir.Path("preview.pdf")).size(), 100u);
}

TEST_F(WindowTest, VersionBoxGoesThroughTheDialogs) {
  dialogs.AnswerModal(platform::kIdOk);
  Action(cmd::kAppAbout)->trigger();
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].dialog_id, res::IDD_VERSION);
}

TEST(VersionDialog, HasTheIconTheTextsAndADefaultOk) {
  auto d = platform::qt::BuildDialog(res::VersionDialog(), desktop::AppIcon(), nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(Kalvoren)"));
  QStringList texts;
  bool icon = false;
  for (QLabel* l : d->findChildren<QLabel*>()) {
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
  buttons[0]->click();
  EXPECT_EQ(d->result(), platform::kIdOk);
}

TEST(FileDialogs, FiltersMatchNamesInEitherCase) {
  EXPECT_EQ(platform::qt::NameFilters(res::kJpegFilter),
            (QStringList{QStringLiteral("JPEG File(*.JPG) (*.JPG *.jpg)"),
                         QStringLiteral("JPEG File(*.JPEG) (*.JPEG *.jpeg)"),
                         QStringLiteral("ALL File(*.*) (*)")}));
}

TEST(Settings, RecentFilesUnderTheFrameworksKey) {
  platform::qt::QtSettings s(QString::fromUtf8(res::kRegistryKey),
                             QString::fromUtf8(res::kAppTitle));
  EXPECT_TRUE(s.FileName().endsWith(
      QStringLiteral("Local AppWizard-Generated Applications/Kalvoren.conf")));
  s.SetRecentFiles({"/a/b.txt", "/c/日本.txt"});
  EXPECT_EQ(s.RecentFiles(), (std::vector<std::string>{"/a/b.txt", "/c/日本.txt"}));
  s.SetRecentFiles({"/x.txt"});
  EXPECT_EQ(s.RecentFiles(), std::vector<std::string>{"/x.txt"});
}

// QApplication took the locale from the environment; numbers must still
// print with a decimal point.
TEST(Locale, NumbersKeepTheDecimalPointAfterQtStarts) {
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), g_locale_in_environment);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", 2.5);
  EXPECT_STREQ(buf, "2.5");
}

}  // namespace
}  // namespace kalvoren::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings written by the tests stay out of the user's own.
  static kalvoren::test::TempDir config;
  if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path("config")));
  // A locale whose decimal separator is a comma, where the system has one.
  const char* comma_locale = "de_DE.UTF-8";
  const bool have_comma = std::setlocale(LC_ALL, comma_locale) != nullptr;
  std::setlocale(LC_ALL, "C");
  kalvoren::test::g_locale_in_environment = have_comma ? comma_locale : "C.UTF-8";
  ::setenv("LC_ALL", kalvoren::test::g_locale_in_environment.c_str(), 1);
  auto qapp = kalvoren::platform::qt::MakeApplication(argc, argv);
  return RUN_ALL_TESTS();
}
