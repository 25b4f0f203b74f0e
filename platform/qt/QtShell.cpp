/*
 * Puts the shell's interface on Qt 6 widgets with Japanese texts. The frame window turns the menu
 * tables into one QAction per command; a click or shortcut goes through Run to the command target,
 * and RefreshCommands asks that target for the states again. Report text enters the editor as
 * Unicode with LF and leaves it as CP932 with CR LF, while an unedited text is given back from the
 * kept bytes. Dialogs are built anew for each call and run modally. Zoom, wrapping and window
 * geometry go to the settings once RememberGeometry has been given them.
 */
#include "QtShell.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <clocale>

#include "Cp932.h"
#include "Framework.h"

namespace kalvoren::platform::qt {
namespace {

QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// CR LF becomes LF for the editor; control bytes stay as they are (a text
// control shows them harmlessly).
QString DecodeForView(const std::string& cp932) {
  return QString::fromStdString(kalvoren::Cp932ToUtf8(cp932, {true, false}));
}

// The way back from DecodeForView: "A\nB" in the editor becomes "A\r\nB" in CP932. The line ends
// are widened while the text is UTF-8, where the byte of '\n' cannot be part of another character.
// The conversion is lossy, which is why QtTextControl calls this only for an edited text.
std::string EncodeFromView(const QString& text) {
  std::string utf8 = text.toStdString();
  std::string crlf;
  crlf.reserve(utf8.size() + utf8.size() / 16);
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return kalvoren::ToCp932Lossy(crlf);
}

// Monospace families with Japanese glyphs, in order of preference. Debian
// ships them in fonts-noto-cjk, fonts-ipafont-gothic, fonts-vlgothic and
// fonts-takao-gothic.
const char* const kJapaneseMonospace[] = {"Noto Sans Mono CJK JP", "IPAGothic", "VL Gothic",
                                          "TakaoGothic"};

// The path of a file as the file system spells it (bytes, UTF-8 on Linux),
// and back.
std::string LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}
QString FromLocalPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// Passes one command's state on to its QAction. It lives for a single OnUpdateCommand call and
// does not own the action.
class ActionUI : public CommandUI {
 public:
  explicit ActionUI(QAction* action) : action_(action) {}
  void Enable(bool on) override { action_->setEnabled(on); }
  void SetCheck(bool on) override {
    // An action becomes checkable the first time it is to be checked and stays so. SetCheck(false)
    // on an action that was never checkable leaves it a plain item without a box.
    action_->setCheckable(on || action_->isCheckable());
    action_->setChecked(on);
  }
  void SetText(std::string_view label) override { action_->setText(FromUtf8(label)); }
  void SetVisible(bool on) override { action_->setVisible(on); }

 private:
  QAction* action_;
};

}  // namespace

// QApplication keeps a reference to argc, so the caller's variable must live as long as the
// application does.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  // On Unix, QApplication takes over the locale of the environment. Setting the numeric part back
  // to "C" after its construction keeps the decimal point in the C library's number functions;
  // done before, it would be overwritten.
  std::setlocale(LC_NUMERIC, "C");
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  // Installing a translator does not pass its ownership on, so the application is its parent. When
  // the translation file is not found, nothing is installed and Qt's own texts stay untranslated.
  auto* translator = new QTranslator(app.get());
  if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  return app;
}

// Gives the first family of the preference list that is installed, in the size of the system's
// fixed font. With none of them installed the system's fixed font itself is used.
QFont JapaneseFixedFont() {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
  for (const char* family : kJapaneseMonospace) {
    if (!installed.contains(QString::fromLatin1(family))) continue;
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::TypeWriter);
    // pointSizeF() is -1 for a font whose size is set in pixels; the new font then keeps its
    // default size.
    if (fixed.pointSizeF() > 0) font.setPointSizeF(fixed.pointSizeF());
    return font;
  }
  return fixed;
}

// Shrinks first and moves second: once the size fits, the upper bound of each clamp cannot fall
// below the lower one, which std::clamp requires. QRect::right() is left + width - 1, hence the +
// 1. On a screen from 0 to 1919, a window 800 wide at x = 1800 gets the bound 1919 - 800 + 1 =
// 1120 and moves there.
QRect FitToScreen(const QRect& wanted, const QRect& available) {
  QRect r(wanted.topLeft(), wanted.size().boundedTo(available.size()));
  r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
  return r;
}

bool PrintDialogs::Print(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

// Qt emits paintRequested whenever the preview needs its pages, which can be several times. The
// lambda may hold `paint` by reference because exec() does not return until the dialog is closed.
void PrintDialogs::Preview(QPrinter& printer, QWidget* parent,
                           const std::function<void(QPrinter*)>& paint) {
  QPrintPreviewDialog dialog(&printer, parent);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&paint](QPrinter* p) { paint(p); });
  dialog.exec();
}

bool PrintDialogs::Setup(QPrinter& printer, QWidget* parent) {
  QPageSetupDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

// No is the default button, so that a hasty Enter does not start a huge print. Any result other
// than Yes counts as a refusal.
bool PrintDialogs::ConfirmPages(int pages, QWidget* parent) {
  auto box = PlainMessageBox(
      parent, QMessageBox::Question, QCoreApplication::applicationName(),
      QStringLiteral("印刷は約 %1 ページになります。続けますか?").arg(QLocale().toString(pages)));
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  return box->exec() == QMessageBox::Yes;
}

// Counts wrapped lines from character widths without laying out the text, so it stays quick for a
// text of thousands of pages. The result is an estimate: it wraps at a fixed column and not at
// word boundaries. The max() calls keep the divisors above zero for a tiny page or odd font
// metrics.
int EstimatePages(const QString& text, const QFont& font, QPrinter& printer) {
  const QFontMetricsF fm(font, &printer);
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // QPlainTextEdit prints with a margin of 2 cm on each side.
  const double margin = 2.0 / 2.54 * printer.logicalDpiY();
  const double width = std::max(1.0, page.width() - 2 * margin);
  const double height = std::max(1.0, page.height() - 2 * margin);
  const double half = std::max(0.1, fm.horizontalAdvance(u'0'));
  // Columns per line, measured in half-width characters: a usable width of 4000 device pixels and
  // a '0' of 50 give 80.
  const auto per_line = static_cast<qsizetype>(std::max(1.0, width / half));
  const auto per_page =
      static_cast<qint64>(std::max(1.0, height / std::max(0.1, fm.lineSpacing())));
  qint64 lines = 0;
  qsizetype columns = 0;
  for (const QChar c : text) {
    if (c == u'\n') {
      // An empty line still takes one line. With 80 columns per line, 80 columns give 1 + 79 / 80
      // = 1 line and 81 give 1 + 80 / 80 = 2.
      lines += 1 + (columns == 0 ? 0 : (columns - 1) / per_line);
      columns = 0;
    } else {
      // Full-width characters take two columns of a monospace font.
      columns += c.unicode() >= 0x1100 && !(c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F) ? 2 : 1;
    }
  }
  // The last line has no line feed after it and is counted here; an empty text thus has one line
  // and one page.
  lines += 1 + (columns == 0 ? 0 : (columns - 1) / per_line);
  // Rounds up: 61 lines at 60 per page give 120 / 60 = 2 pages. The cap keeps the 64-bit count
  // within an int.
  return static_cast<int>(std::min<qint64>((lines + per_page - 1) / per_page, 1 << 30));
}

// Qt reads "[*]" in a window title as the place of the modified mark, and a doubled one as the
// literal text. A file called "a[*].jpg" is passed on as "a[*][*].jpg" and shown under its real
// name.
QString PlainTitle(const QString& title) {
  QString out = title;
  return out.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The box is made with an empty text and gets the real one after the format is set, so that a file
// name or message with tags in it is never read as rich text. `icon` is a QMessageBox::Icon value
// passed as an int.
std::unique_ptr<QMessageBox> PlainMessageBox(QWidget* parent, int icon, const QString& title,
                                             const QString& text) {
  auto box = std::make_unique<QMessageBox>(static_cast<QMessageBox::Icon>(icon), title, QString(),
                                           QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  return box;
}

namespace {

// The type column's words and the dates of QFileSystemModel in Japanese:
// Qt's Japanese translation has none for the type column, and the dates
// follow the system's locale, not the program's.
class JapaneseIconProvider : public QFileIconProvider {
 public:
  // The order of the tests matters: a root is also a folder, and isDir() follows links, so a link
  // to a folder is called a folder. Only a link whose target is gone gets the shortcut's word.
  // "photo.jpg" gives "jpg ファイル".
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QStringLiteral("ドライブ");
    if (info.isDir()) return QStringLiteral("フォルダー");
    if (info.isSymLink() && !info.exists()) return QStringLiteral("ショートカット");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("ファイル")
                            : QStringLiteral("%1 ファイル").arg(suffix);
  }
};

class JapaneseDatesModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // Column 3 of QFileSystemModel: the time last modified.
    if (role == Qt::DisplayRole && index.column() == 3) {
      // The file system model knows only its own indexes, so the proxy's index is mapped before
      // the time is asked for. The hour has no leading zero: 9:05, not 09:05.
      const QModelIndex source = mapToSource(index);
      if (const auto* fs = qobject_cast<const QFileSystemModel*>(sourceModel()))
        return QLocale(QLocale::Japanese, QLocale::Japan)
            .toString(fs->lastModified(source), QStringLiteral("yyyy/MM/dd H:mm"));
    }
    return QIdentityProxyModel::data(index, role);
  }
  // The proxy has the same columns as its source, so the section number goes there unchanged.
  // Before a source is set the answer is an empty QVariant.
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    return sourceModel() ? sourceModel()->headerData(section, o, role) : QVariant();
  }
};

}  // namespace

// Common ground of the open and save dialogs. The caller sets the mode, the folder and the name
// afterwards. The icon provider and the proxy model work in Qt's own dialog, so both depend on the
// native one being turned off.
std::unique_ptr<QFileDialog> JapaneseFileDialog(QWidget* parent, const QStringList& filters) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  // The system's own dialog would speak the system's language.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  auto* icons = new JapaneseIconProvider;
  dialog->setIconProvider(icons);
  // The dialog does not own its icon provider, and the provider is no QObject that could have a
  // parent. It is deleted on destroyed, which comes from the QObject base after the dialog's own
  // destructor has run.
  QObject::connect(dialog.get(), &QObject::destroyed, [icons] { delete icons; });
  dialog->setProxyModel(new JapaneseDatesModel(dialog.get()));
  dialog->setNameFilters(filters);
  // value(0) gives an empty string for an empty list, where an index would be out of range.
  dialog->selectNameFilter(filters.value(0));
  return dialog;
}

// Turns the "Name|pattern|" form into Qt's, where the patterns stand in parentheses with spaces
// between them: a description "JPEG" with *.jpg and *.jpeg becomes "JPEG (*.jpg *.jpeg)".
QStringList NameFilters(std::string_view filter) {
  QStringList out;
  for (const FilterEntry& e : ParseFilter(filter)) {
    QStringList patterns;
    for (const auto& p : e.patterns) patterns << FromUtf8(p);
    out << FromUtf8(e.description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return out;
}

// Lays a template out in pixels at a fixed size. The controls are children of the dialog and go
// with it. The caller runs the dialog; exec() gives the id of the button pressed, or
// QDialog::Rejected when it is closed in another way.
std::unique_ptr<QDialog> BuildDialog(const DialogTemplate& t, const QIcon& icon, QWidget* parent) {
  auto dialog =
      std::make_unique<QDialog>(parent, Qt::Dialog | Qt::WindowTitleHint |
                                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(FromUtf8(t.caption));
  QFont font;
  // Qt tries the families in order and takes glyphs that one lacks from the next, so the
  // template's own font comes first and the Japanese ones stand behind it.
  QStringList families{FromUtf8(t.font), QStringLiteral("MS Gothic")};
  for (const char* family : kJapaneseMonospace) families << QString::fromLatin1(family);
  families << QStringLiteral("monospace");
  font.setFamilies(families);
  font.setPointSize(t.point_size);
  dialog->setFont(font);
  // Dialog units from the font, as dialog templates define them.
  const QFontMetrics fm(font);
  // The average width of the 52 letters, rounded: 364 pixels give 364 / 26 = 14, and (14 + 1) / 2
  // = 7. With that base, 200 units across are 200 * 7 / 4 = 350 pixels. max() keeps a font without
  // usable metrics from making every size zero.
  const int base_x = std::max(1, (fm.horizontalAdvance(QStringLiteral(
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                      26 +
                                  1) /
                                     2);
  const int base_y = std::max(1, fm.height());
  auto px = [&](int x) { return x * base_x / 4; };
  auto py = [&](int y) { return y * base_y / 8; };
  dialog->setFixedSize(px(t.width), py(t.height));

  for (const DialogControl& c : t.controls) {
    const QRect rect(px(c.x), py(c.y), px(c.width), py(c.height));
    switch (c.kind) {
      case DialogControl::Kind::kIcon: {
        auto* label = new QLabel(dialog.get());
        label->setObjectName(QStringLiteral("icon"));
        // The icon is square with the shorter side of its rectangle, but at least 32 pixels, so it
        // can reach beyond the rectangle of the template.
        const int side = std::max(32, std::min(rect.width(), rect.height()));
        label->setPixmap(icon.pixmap(side, side));
        label->setGeometry(rect.x(), rect.y(), side, side);
        break;
      }
      case DialogControl::Kind::kText:
      case DialogControl::Kind::kTextNoPrefix: {
        auto* label = new QLabel(FromUtf8(c.text), dialog.get());
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A template's rectangle can be lower than a line of the font used here; the label then
        // gets the height of one full line, or the text would be cut off.
        label->setGeometry(rect.x(), rect.y(), rect.width(), std::max(rect.height(), fm.height()));
        break;
      }
      case DialogControl::Kind::kDefaultButton: {
        auto* button = new QPushButton(FromUtf8(c.text), dialog.get());
        button->setDefault(true);
        button->setAutoDefault(true);
        button->setGeometry(rect);
        const int id = c.id;
        QDialog* d = dialog.get();
        // The id becomes the result of exec(). It should not be 0, which is QDialog::Rejected and
        // which RunModal turns into kIdCancel.
        QObject::connect(button, &QPushButton::clicked, d, [d, id] { d->done(id); });
        break;
      }
    }
  }
  return dialog;
}

// Gives nullopt when the user cancels or the dialog names no file. The name is cut from the path
// in its local bytes, and before the path is moved into the result.
std::optional<ChosenFile> QtDialogs::OpenFile(std::string_view filter) {
  auto dialog = JapaneseFileDialog(parent_, NameFilters(filter));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog->selectedFiles().constFirst();
  if (path.isEmpty()) return std::nullopt;
  std::string local = LocalPath(path);
  std::string name = BaseName(local);
  return ChosenFile{std::move(local), std::move(name)};
}

std::optional<std::string> QtDialogs::SaveFile(std::string_view filter,
                                               std::string_view initial_name,
                                               std::string_view initial_dir) {
  // No default suffix: the name is used as typed; the dialog confirms
  // before overwriting. Choosing a filter gives the name the filter's first
  // suffix: the name is set after the filter, so that it stays as given.
  auto dialog = JapaneseFileDialog(parent_, NameFilters(filter));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!initial_dir.empty()) dialog->setDirectory(FromLocalPath(initial_dir));
  dialog->selectFile(FromLocalPath(initial_name));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return LocalPath(dialog->selectedFiles().constFirst());
}

// Yes is the default, so Enter keeps the user's work. Closing the box or pressing Esc gives
// kCancel and so neither saves nor discards.
SaveChanges QtDialogs::AskSaveChanges(std::string_view document_name) {
  auto box =
      PlainMessageBox(parent_, QMessageBox::Question, title_,
                      QStringLiteral("%1 への変更を保存しますか?").arg(FromUtf8(document_name)));
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Yes);
  const int answer = box->exec();
  if (answer == QMessageBox::Yes) return SaveChanges::kYes;
  if (answer == QMessageBox::No) return SaveChanges::kNo;
  return SaveChanges::kCancel;
}

int QtDialogs::RunModal(const DialogTemplate& dialog) {
  auto d = BuildDialog(dialog, icon_, parent_);
  const int result = d->exec();
  // QDialog::Rejected is 0, while the shell's cancel number is 2. Esc and the close button arrive
  // here as Rejected; kIdOk passes through unchanged.
  return result == QDialog::Rejected ? kIdCancel : result;
}

void QtDialogs::ReportFailure(std::string_view message) {
  auto box = PlainMessageBox(parent_, QMessageBox::Warning, title_, FromUtf8(message));
  box->setStandardButtons(QMessageBox::Ok);
  box->exec();
}

// Reads File1, File2 and so on up to the first number that is missing or empty: with File1, File2
// and File4 stored, two paths come back. The group has to be ended again, or later keys would be
// looked up inside it.
std::vector<std::string> QtSettings::RecentFiles() const {
  std::vector<std::string> files;
  settings_.beginGroup(QStringLiteral("Recent File List"));
  for (int i = 1;; ++i) {
    const QString value = settings_.value(QStringLiteral("File%1").arg(i)).toString();
    if (value.isEmpty()) break;
    files.push_back(value.toStdString());
  }
  settings_.endGroup();
  return files;
}

namespace {

// Moves the settings file of `old_organisation` to where those of
// `organisation` go, when only the old one is there; gives `organisation`.
const QString& TakeOverSettings(const QString& organisation, const QString& application,
                                const QString& old_organisation) {
  const QString now = QSettings(organisation, application).fileName();
  const QString before = QSettings(old_organisation, application).fileName();
  // A settings file already at the new place wins and the old one is left alone. Equal names mean
  // that there is nothing to move.
  if (now != before && !QFile::exists(now) && QFile::exists(before)) {
    // rename() does not create folders, so the new one is made first. rmdir() removes the old
    // folder only when it is empty, so other files in it stay.
    QDir().mkpath(QFileInfo(now).absolutePath());
    if (QFile::rename(before, now)) QDir().rmdir(QFileInfo(before).absolutePath());
  }
  return organisation;
}

}  // namespace

// The move happens while the constructor's argument is worked out, so the file is in its new place
// before settings_ opens it.
QtSettings::QtSettings(const QString& organisation, const QString& application,
                       const QString& old_organisation)
    : settings_(TakeOverSettings(organisation, application, old_organisation), application) {}

int QtSettings::Zoom() const {
  return settings_.value(QStringLiteral("View/Zoom"), 0).toInt();
}
void QtSettings::SetZoom(int steps) {
  settings_.setValue(QStringLiteral("View/Zoom"), steps);
  // sync() writes the value out now and does not wait for Qt's next write, so it survives a
  // program that ends abruptly. The other setters do the same.
  settings_.sync();
}
bool QtSettings::Wrap() const {
  return settings_.value(QStringLiteral("View/Wrap"), true).toBool();
}
void QtSettings::SetWrap(bool on) {
  settings_.setValue(QStringLiteral("View/Wrap"), on);
  settings_.sync();
}

QByteArray QtSettings::WindowGeometry() const {
  return settings_.value(QStringLiteral("Window/Geometry")).toByteArray();
}

void QtSettings::SetWindowGeometry(const QByteArray& geometry) {
  settings_.setValue(QStringLiteral("Window/Geometry"), geometry);
  settings_.sync();
}

void QtSettings::SetRecentFiles(const std::vector<std::string>& paths) {
  settings_.beginGroup(QStringLiteral("Recent File List"));
  // An empty key removes everything in the current group. Without this, a list of three written
  // over five would leave File4 and File5, and RecentFiles would read on into them.
  settings_.remove(QString());
  int i = 1;
  for (const auto& p : paths) settings_.setValue(QStringLiteral("File%1").arg(i++), FromUtf8(p));
  settings_.endGroup();
  settings_.sync();
}

// The view's text control on a QPlainTextEdit. It keeps the bytes it was
// given until the user edits the text, so that an unedited report saves
// back byte for byte.
class QtTextControl : public TextControl {
 public:
  QtTextControl(QPlainTextEdit* editor, QtFrameWindow* window) : editor_(editor), window_(window) {
    Watch();
  }
  // The connection's context is the editor, but its lambda uses this object. Were the connection
  // left in place, an edit after this object is gone would call into freed memory.
  ~QtTextControl() override { QObject::disconnect(changed_); }
  QtTextControl(const QtTextControl&) = delete;
  QtTextControl& operator=(const QtTextControl&) = delete;

  void SetText(std::string cp932) override {
    raw_ = std::move(cp932);
    edited_ = false;
    // setPlainText reports its change before it returns. While setting_ is true the handler in
    // Watch ignores that, so loading a text does not count as an edit.
    setting_ = true;
    editor_->setPlainText(DecodeForView(raw_));
    setting_ = false;
  }
  // A whole document, laid out where it is made: a report of megabytes
  // takes most of a second to lay out.
  class PreparedDocument : public Prepared {
   public:
    std::unique_ptr<QTextDocument> doc;
  };
  // Runs on the calling thread and touches no widget and no member. The plain-text layout is set
  // first because QPlainTextEdit accepts a document with that layout only.
  std::unique_ptr<Prepared> Prepare(const std::string& cp932) const override {
    auto prepared = std::make_unique<PreparedDocument>();
    prepared->doc = std::make_unique<QTextDocument>();
    prepared->doc->setDocumentLayout(new QPlainTextDocumentLayout(prepared->doc.get()));
    prepared->doc->setPlainText(DecodeForView(cp932));
    prepared->doc->setUndoRedoEnabled(true);
    // An object can be handed to another thread only by the thread it belongs to, and only without
    // a parent. So the document goes to the UI thread here, as the last step, and gets its parent
    // later in SetPreparedText.
    prepared->doc->moveToThread(QCoreApplication::instance()->thread());
    return prepared;
  }
  // Swaps in the document that Prepare made from the same bytes; the bytes are kept for Text() and
  // are not compared with it. A missing or foreign `prepared` falls back to SetText.
  void SetPreparedText(std::string cp932, std::unique_ptr<Prepared> prepared) override {
    auto* p = dynamic_cast<PreparedDocument*>(prepared.get());
    if (!p || !p->doc) {
      SetText(std::move(cp932));
      return;
    }
    raw_ = std::move(cp932);
    edited_ = false;
    setting_ = true;
    // The old document may be deleted below, so its connection is cut first and Watch makes one to
    // the new document at the end.
    QObject::disconnect(changed_);
    QTextDocument* current = editor_->document();
    // Both are noted before setDocument, which may itself delete the old document. The QPointer is
    // null in that case, and the document is not deleted twice.
    const bool ours = current->parent() == editor_;
    const QPointer<QTextDocument> alive = current;
    QTextDocument* doc = p->doc.release();
    // The view's font, wrap and tab stops are settings of its document.
    doc->setDefaultFont(editor_->font());
    // Has to be read while the old document still exists, that is, before setDocument.
    doc->setDefaultTextOption(current->defaultTextOption());
    doc->setParent(editor_);
    editor_->setDocument(doc);
    // The editor deletes only a document of its own making.
    if (ours && !alive.isNull()) delete current;
    Watch();
    setting_ = false;
  }
  // edited_ is cleared when a text is set and at no other time. Undoing back to the start
  // therefore still gives the encoded editor text, not the kept bytes.
  std::string Text() const override {
    return edited_ ? EncodeFromView(editor_->toPlainText()) : raw_;
  }
  void SetModifiedMark(bool on) override { editor_->document()->setModified(on); }
  bool ModifiedMark() const override { return editor_->document()->isModified(); }
  void SetUserEditHandler(std::function<void()> handler) override { on_edit_ = std::move(handler); }
  bool CanUndo() const override { return editor_->document()->isUndoAvailable(); }
  bool HasSelection() const override { return editor_->textCursor().hasSelection(); }
  bool CanPaste() const override { return editor_->canPaste(); }
  bool CanSelectAll() const override { return true; }
  void SelectAll() override { editor_->selectAll(); }
  bool CanFind() const override { return true; }
  void ShowFind() override { window_->ShowFind(); }
  void FindAgain(bool backward) override { window_->FindAgain(backward); }
  bool CanZoom() const override { return true; }
  void Zoom(int step) override { window_->Zoom(step); }
  bool CanWrap() const override { return true; }
  bool Wraps() const override { return window_->Wraps(); }
  void SetWrap(bool on) override { window_->SetWrap(on); }
  void Undo() override { editor_->undo(); }
  void Cut() override { editor_->cut(); }
  void Copy() override { editor_->copy(); }
  void Paste() override { editor_->paste(); }

 private:
  // User edits of the editor's document (a new one comes with each report).
  void Watch() {
    changed_ = QObject::connect(editor_->document(), &QTextDocument::contentsChange, editor_,
                                [this](int, int removed, int added) {
                                  // A signal that reports nothing removed and nothing added is no
                                  // edit. Undo, cut and paste change the document as well and come
                                  // through here like typing.
                                  if (setting_ || (removed == 0 && added == 0)) return;
                                  edited_ = true;
                                  if (on_edit_) on_edit_();
                                });
  }

  QPlainTextEdit* editor_;
  QtFrameWindow* window_;
  QMetaObject::Connection changed_;
  std::string raw_;
  bool edited_ = false;
  bool setting_ = false;
  std::function<void()> on_edit_;
};

// Printing of the editor's text on one printer kept for the program's run
// (the printer setup applies to later prints).
class QtPrinting : public Printing {
 public:
  QtPrinting(QPlainTextEdit* editor, PrintDialogs& dialogs, QWidget* parent)
      : editor_(editor), dialogs_(dialogs), parent_(parent) {}
  void Print(bool with_dialog) override {
    if (!MayPrint()) return;
    // The dialog writes the user's choices into printer_, which is why a cancelled dialog must
    // stop here, before the print.
    if (with_dialog && !dialogs_.Print(printer_, parent_)) return;
    editor_->print(&printer_);
  }
  void PrintPreview() override {
    if (!MayPrint()) return;
    dialogs_.Preview(printer_, parent_, [this](QPrinter* p) { editor_->print(p); });
  }
  void PrinterSetup() override { dialogs_.Setup(printer_, parent_); }

 private:
  // Laying out thousands of pages takes long and printing them more: the
  // user says first whether that is meant.
  bool MayPrint() {
    // Uses the printer's page size and resolution as they are now, so the same text can need a
    // question after a change of the printer setup and none before it. At kAskPages or fewer the
    // user is not asked.
    const int pages = EstimatePages(editor_->toPlainText(), editor_->font(), printer_);
    return pages <= PrintDialogs::kAskPages || dialogs_.ConfirmPages(pages, parent_);
  }

  QPlainTextEdit* editor_;
  PrintDialogs& dialogs_;
  QWidget* parent_;
  QPrinter printer_;
};

// Builds the widgets, then the text control and the printing on top of the editor, and last the
// signals that refresh the commands. `print_dialogs` is kept by reference and must outlive the
// window. Widgets made here have the window or one of its parts as parent and are deleted with it.
QtFrameWindow::QtFrameWindow(PrintDialogs& print_dialogs, const QIcon& icon)
    : editor_(new QPlainTextEdit(this)) {
  setWindowIcon(icon);
  // Long lines wrap at the window's width; no horizontal scrolling.
  editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor_->setFont(JapaneseFixedFont());
  // Drops go to the window, which takes a JPEG file and nothing else: no
  // URL or text is dropped into the report.
  editor_->setAcceptDrops(false);
  editor_->viewport()->setAcceptDrops(false);
  setAcceptDrops(true);
  editor_->setPlaceholderText(
      QStringLiteral("JPEG ファイルを開く (Ctrl+O) か、このウィンドウにドロップしてください。"));
  // The size that zoom steps are counted from, so it is taken after the font is set and not
  // changed by Zoom.
  base_font_ = editor_->font();
  // Ctrl and the wheel zoom the view, read-only or not.
  editor_->viewport()->installEventFilter(this);

  // The find bar, below the view until it is closed.
  find_bar_ = new QWidget(this);
  find_bar_->setObjectName(QStringLiteral("findBar"));
  auto* find_layout = new QHBoxLayout(find_bar_);
  find_layout->setContentsMargins(4, 2, 4, 2);
  find_layout->addWidget(new QLabel(QStringLiteral("検索:"), find_bar_));
  find_edit_ = new QLineEdit(find_bar_);
  find_edit_->setObjectName(QStringLiteral("findEdit"));
  find_edit_->setClearButtonEnabled(true);
  find_edit_->installEventFilter(this);
  find_layout->addWidget(find_edit_, 1);
  auto* previous = new QPushButton(QStringLiteral("前へ"), find_bar_);
  auto* next = new QPushButton(QStringLiteral("次へ"), find_bar_);
  previous->setAutoDefault(false);
  next->setAutoDefault(false);
  find_layout->addWidget(previous);
  find_layout->addWidget(next);
  find_case_ = new QCheckBox(QStringLiteral("大文字と小文字を区別"), find_bar_);
  find_layout->addWidget(find_case_);
  auto* close_find = new QToolButton(find_bar_);
  close_find->setText(QStringLiteral("×"));
  close_find->setToolTip(QStringLiteral("検索を閉じる (Esc)"));
  find_layout->addWidget(close_find);
  // A child hidden explicitly stays hidden when the window is shown; ShowFind brings it up.
  find_bar_->hide();
  connect(next, &QPushButton::clicked, this, [this] { FindAgain(false); });
  connect(previous, &QPushButton::clicked, this, [this] { FindAgain(true); });
  // Enter looks forwards and Shift+Enter backwards.
  connect(find_edit_, &QLineEdit::returnPressed, this,
          [this] { FindAgain(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
  // FindAgain colours the field when nothing is found; the colour goes as soon as the text
  // changes.
  connect(find_edit_, &QLineEdit::textChanged, this,
          [this] { find_edit_->setStyleSheet(QString()); });
  connect(close_find, &QToolButton::clicked, this, [this] {
    find_bar_->hide();
    editor_->setFocus();
  });

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(editor_, 1);
  column->addWidget(find_bar_);
  setCentralWidget(central);

  // The status bar: the fields, and the progress of a long analysis.
  progress_panel_ = new QWidget(this);
  auto* progress_layout = new QHBoxLayout(progress_panel_);
  progress_layout->setContentsMargins(0, 0, 0, 0);
  progress_label_ = new QLabel(progress_panel_);
  progress_label_->setTextFormat(Qt::PlainText);
  progress_bar_ = new QProgressBar(progress_panel_);
  // The range is per mille, the unit that the progress callback uses.
  progress_bar_->setRange(0, 1000);
  progress_bar_->setTextVisible(false);
  progress_bar_->setMaximumWidth(160);
  cancel_ = new QPushButton(QStringLiteral("中止 (Esc)"), progress_panel_);
  cancel_->setObjectName(QStringLiteral("cancelAnalysis"));
  progress_layout->addWidget(progress_label_);
  progress_layout->addWidget(progress_bar_);
  progress_layout->addWidget(cancel_);
  statusBar()->addPermanentWidget(progress_panel_);
  progress_panel_->hide();
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // BeginBusy may have been given no cancel function, and calling an empty std::function throws.
    if (busy_ && cancel_busy_) cancel_busy_();
  });
  // Esc cancels the analysis under way, else closes the find bar.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    if (busy_ && cancel_busy_) {
      cancel_busy_();
    } else if (find_bar_->isVisible()) {
      find_bar_->hide();
      editor_->setFocus();
    }
  });
  // The window asks for the progress ten times a second, so the work need not report anything to
  // the UI by itself. The panel appears once progress_delay_ms_ have passed; short work shows the
  // busy cursor and no more.
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(100);
  connect(progress_timer_, &QTimer::timeout, this, [this] {
    if (!busy_) return;
    if (!progress_panel_->isVisible() && busy_since_.elapsed() >= progress_delay_ms_)
      progress_panel_->show();
    const int per_mille = progress_ ? progress_() : -1;
    if (per_mille < 0) {
      // A range from 0 to 0 makes Qt show a moving bar without a value. The normal range is set
      // again as soon as a value is known: 250 then fills a quarter.
      progress_bar_->setRange(0, 0);
    } else {
      progress_bar_->setRange(0, 1000);
      progress_bar_->setValue(per_mille);
    }
  });

  text_ = std::make_unique<QtTextControl>(editor_, this);
  printing_ = std::make_unique<QtPrinting>(editor_, print_dialogs, this);
  resize(800, 600);

  // The edit commands' states follow the editor.
  auto refresh = [this] { RefreshCommands(); };
  connect(editor_, &QPlainTextEdit::copyAvailable, this, refresh);
  connect(editor_, &QPlainTextEdit::undoAvailable, this, refresh);
  connect(editor_, &QPlainTextEdit::selectionChanged, this, refresh);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, refresh);
}

// The override cursor belongs to the whole application. A window that goes while busy has to take
// its own back, or the busy cursor would stay.
QtFrameWindow::~QtFrameWindow() {
  if (busy_) QApplication::restoreOverrideCursor();
}

// Applies the stored wrap and zoom and from then on stores changes there; `settings` is not owned
// and must stay alive as long as the window uses it. Null stops the storing.
void QtFrameWindow::RememberGeometry(QtSettings* settings) {
  geometry_ = settings;
  if (!settings) return;
  // Read before the calls below: geometry_ is already set, so Zoom(0) writes 0 over the stored
  // value. The loop then goes back step by step and stops at the limits: with a base of 10 points,
  // a stored 100 ends at 38.
  const int zoom = settings->Zoom();
  SetWrap(settings->Wrap());
  zoom_ = 0;
  Zoom(0);
  for (int i = 0; i < std::abs(zoom); ++i) Zoom(zoom > 0 ? 1 : -1);
}

void QtFrameWindow::PostToUiThread(std::function<void()> task) {
  // Queued even when called on the UI thread, so the caller goes on first and the task runs from
  // the event loop. The window is the context: tasks still waiting when it is destroyed are
  // dropped.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// May be called again while busy, with a new text and new callbacks. Override cursors form a
// stack, so only the first call pushes one, to match the single restore in EndBusy. The panel is
// left to the timer.
void QtFrameWindow::BeginBusy(std::string_view what, std::function<int()> progress,
                              std::function<void()> cancel) {
  if (!busy_) QApplication::setOverrideCursor(Qt::BusyCursor);
  busy_ = true;
  progress_ = std::move(progress);
  cancel_busy_ = std::move(cancel);
  progress_label_->setText(FromUtf8(what));
  progress_bar_->setValue(0);
  busy_since_.start();
  progress_timer_->start();
}

void QtFrameWindow::EndBusy() {
  // A second EndBusy does nothing; otherwise it would take away an override cursor that is not its
  // own.
  if (!busy_) return;
  busy_ = false;
  // Emptying both callbacks keeps them from being called after the work and releases what they
  // hold.
  progress_ = {};
  cancel_busy_ = {};
  progress_timer_->stop();
  progress_panel_->hide();
  QApplication::restoreOverrideCursor();
}

// Labels are added as needed and reused, not removed. After four fields, a call with two hides the
// third and fourth, and a later call with four shows them again.
void QtFrameWindow::SetStatusFields(const std::vector<std::string>& fields) {
  while (status_labels_.size() < static_cast<qsizetype>(fields.size())) {
    auto* label = new QLabel(this);
    // Names from files are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    // Long texts are cut rather than keeping the window from getting narrow.
    label->setMinimumWidth(1);
    // The index is the number of labels so far, which puts the new one after them and before the
    // progress panel at the right end.
    statusBar()->insertPermanentWidget(static_cast<int>(status_labels_.size()), label);
    status_labels_ << label;
  }
  for (qsizetype i = 0; i < status_labels_.size(); ++i) {
    const bool used = i < static_cast<qsizetype>(fields.size());
    status_labels_[i]->setVisible(used);
    if (used) status_labels_[i]->setText(FromUtf8(fields[static_cast<std::size_t>(i)]));
  }
}

void QtFrameWindow::ShowStatusMessage(std::string_view message) {
  statusBar()->showMessage(FromUtf8(message), 5000);
}

void QtFrameWindow::ShowFind() {
  find_bar_->show();
  if (editor_->textCursor().hasSelection()) {
    const QString selected = editor_->textCursor().selectedText();
    // selectedText() has U+2029 where a line ends. A selection over several lines cannot be
    // matched by a one-line field, so the earlier search text stays.
    if (!selected.contains(QChar::ParagraphSeparator)) find_edit_->setText(selected);
  }
  find_edit_->setFocus();
  find_edit_->selectAll();
}

// Searches from the cursor, and when that fails once more from the other end of the document. A
// hit becomes the selection, and the next search goes on from there; a text that occurs once is
// found again in the same place. Returns false when nothing is found or the field is empty.
bool QtFrameWindow::FindAgain(bool backward) {
  const QString wanted = find_edit_->text();
  if (wanted.isEmpty()) {
    ShowFind();
    return false;
  }
  QTextDocument::FindFlags flags;
  if (backward) flags |= QTextDocument::FindBackward;
  if (find_case_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  QTextDocument* doc = editor_->document();
  QTextCursor found = doc->find(wanted, editor_->textCursor(), flags);
  if (found.isNull()) {
    // Round the end, as editors do.
    QTextCursor from(doc);
    // A new cursor stands at the start, which is right for a forward search. A backward one has to
    // begin at the end.
    if (backward) from.movePosition(QTextCursor::End);
    found = doc->find(wanted, from, flags);
  }
  if (found.isNull()) {
    find_edit_->setStyleSheet(QStringLiteral("QLineEdit { background: #f4c7c7; }"));
    statusBar()->showMessage(QStringLiteral("「%1」は見つかりません。").arg(wanted), 5000);
    QApplication::beep();
    return false;
  }
  find_edit_->setStyleSheet(QString());
  statusBar()->clearMessage();
  editor_->setTextCursor(found);
  editor_->centerCursor();
  return true;
}

void QtFrameWindow::Zoom(int step) {
  // One step is one point, from 6 points to 48 points.
  const double base = base_font_.pointSizeF() > 0 ? base_font_.pointSizeF() : 10.0;
  // 0 goes back to the normal size; any other step is added to the present zoom.
  const int wanted = step == 0 ? 0 : zoom_ + step;
  // For a base of 10 points the steps run from -4 to 38. The casts cut towards zero, so a base of
  // 10.5 gives -4 to 37, that is 6.5 to 47.5 points, within the limits. The font is worked out
  // from the base each time, so steps leave no rounding behind.
  const int steps = std::clamp(wanted, static_cast<int>(6 - base), static_cast<int>(48 - base));
  QFont font = base_font_;
  font.setPointSizeF(base + steps);
  editor_->setFont(font);
  zoom_ = steps;
  if (geometry_) geometry_->SetZoom(zoom_);
}

void QtFrameWindow::SetWrap(bool on) {
  editor_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // With wrapping off, lines can be wider than the window and the scroll bar is needed to reach
  // their ends.
  editor_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  if (geometry_) geometry_->SetWrap(on);
}

bool QtFrameWindow::Wraps() const {
  return editor_->lineWrapMode() != QPlainTextEdit::NoWrap;
}

bool QtFrameWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == find_edit_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // As with the window's Esc shortcut, running work is cancelled first, and the find bar closes
    // only when there is none to cancel.
    if (busy_ && cancel_busy_) {
      cancel_busy_();
    } else {
      find_bar_->hide();
      editor_->setFocus();
    }
    return true;
  }
  if (watched == editor_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
      const int delta = wheel->angleDelta().y();
      if (delta != 0) Zoom(delta > 0 ? 1 : -1);
      // The event ends here even when the vertical delta is 0, so the editor does not scroll or
      // zoom by itself as well. One wheel event is one step, however large its delta.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Replaces all menus and actions. A command that stands in several menus shares one action, with
// the label of its first item, so that its state is set in one place. Accelerators come last
// because they attach to the actions made for the menus.
void QtFrameWindow::SetMenus(const std::vector<Menu>& menus,
                             const std::vector<Accelerator>& accelerators) {
  menuBar()->clear();
  for (auto& [command, action] : actions_) delete action;
  actions_.clear();

  std::map<int, QActionGroup*> groups;
  auto make_action = [this, &groups](int command, const QString& label, int radio_group) {
    auto* action = new QAction(label, this);
    if (radio_group != 0) {
      QActionGroup*& group = groups[radio_group];
      // The group is a child of the first action in it and is deleted with that action when the
      // menus are set again.
      if (!group) group = new QActionGroup(action);
      group->setExclusive(true);
      action->setCheckable(true);
      action->setActionGroup(group);
    }
    connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    actions_[command] = action;
    addAction(action);  // shortcuts work with every menu closed
    return action;
  };
  for (const Menu& m : menus) {
    QMenu* menu = menuBar()->addMenu(FromUtf8(m.title));
    // The states are asked for again just before a menu opens, so it shows them as they are now.
    connect(menu, &QMenu::aboutToShow, this, [this] { RefreshCommands(); });
    for (const MenuItem& item : m.items) {
      if (item.command == 0) {
        menu->addSeparator();
        continue;
      }
      auto it = actions_.find(item.command);
      menu->addAction(it != actions_.end()
                          ? it->second
                          : make_action(item.command, FromUtf8(item.label), item.radio_group));
    }
  }
  // setShortcuts replaces an action's whole list, so the keys are collected per command first.
  // With Ctrl+C and Ctrl+Ins both given for one command, setting them one by one would keep the
  // last.
  std::map<int, QList<QKeySequence>> keys;
  for (const Accelerator& a : accelerators)
    keys[a.command] << QKeySequence(FromUtf8(a.keys), QKeySequence::PortableText);
  for (auto& [command, sequences] : keys) {
    QAction* action = Action(command);
    // A command with keys but no menu item gets an action without a label, which exists for its
    // shortcuts.
    if (!action) action = make_action(command, QString(), 0);
    action->setShortcuts(sequences);
  }
  RefreshCommands();
}

QAction* QtFrameWindow::Action(int command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

// A command that no target answers for keeps its last state. The update handler must not call
// SetMenus, which would empty the map during this loop.
void QtFrameWindow::RefreshCommands() {
  if (!target_) return;
  for (auto& [command, action] : actions_) {
    ActionUI ui(action);
    target_->OnUpdateCommand(command, ui);
  }
}

void QtFrameWindow::Run(int command) {
  if (target_) target_->OnCommand(command);
  RefreshCommands();
}

void QtFrameWindow::SetTitle(std::string_view utf8) {
  setWindowTitle(PlainTitle(FromUtf8(utf8)));
}

// Restores the stored geometry, or takes a default when there is none, and then makes sure that
// the window lies on the screen. A maximized or full-screen window is left as it is.
void QtFrameWindow::Show() {
  const QRect available = screen()->availableGeometry();
  if (!geometry_ || !restoreGeometry(geometry_->WindowGeometry())) {
    // The first time: the default size, with room left for the frame.
    resize(QSize(800, 600).boundedTo(available.size() * 9 / 10));
    move(available.center() - rect().center());
  }
  const bool fit = !isMaximized() && !isFullScreen();
  if (fit) setGeometry(FitToScreen(geometry(), available));
  show();
  // The frame's margins are known once the window is shown: the frame too
  // must fit.
  if (fit && !available.contains(frameGeometry())) {
    // setGeometry takes the area inside the frame, so the frame is fitted first and its margins
    // are taken off again. With a title bar of 30 pixels and a frame moved to the top edge, the
    // inside starts at 30.
    const QRect frame = frameGeometry(), inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    setGeometry(FitToScreen(frame, available).marginsRemoved(margins));
  }
  editor_->setFocus();
}

TextControl& QtFrameWindow::View() {
  return *text_;
}
Printing& QtFrameWindow::Printer() {
  return *printing_;
}

// Nothing is stored when the handler refuses; the geometry is saved only for a window that really
// closes.
void QtFrameWindow::closeEvent(QCloseEvent* event) {
  if (can_close_ && !can_close_()) {
    event->ignore();
    return;
  }
  if (geometry_) geometry_->SetWindowGeometry(saveGeometry());
  event->accept();
}

// The path of the one acceptable file in a drag, or an empty string when there are no or several
// URLs, the URL is not local, or the handler refuses it. It runs on each drag move, so `accepts`
// should be quick.
std::string QtFrameWindow::DroppableFile(const QMimeData* mime) const {
  if (!drop_.accepts || !mime || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().constFirst();
  if (!url.isLocalFile()) return {};
  const std::string path = LocalPath(url.toLocalFile());
  return drop_.accepts(path) ? path : std::string();
}

void QtFrameWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppableFile(event->mimeData()).empty()) {
    event->acceptProposedAction();
    return;
  }
  // The "no" cursor alone does not say why.
  statusBar()->showMessage(QStringLiteral("ここにドロップできるのは JPEG ファイル 1 つだけです。"),
                           5000);
  event->ignore();
}

void QtFrameWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppableFile(event->mimeData()).empty())
    event->ignore();
  else
    event->acceptProposedAction();
}

void QtFrameWindow::dropEvent(QDropEvent* event) {
  const std::string path = DroppableFile(event->mimeData());
  if (path.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // After the drop has ended: the analysis may ask a question first, and
  // the program that started the drag should not wait for the answer.
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        // The path was copied because the drag's data is gone by now. The handler is looked up at
        // this moment, so one that was cleared since the drop is not called.
        if (drop_.drop) drop_.drop(path);
        RefreshCommands();
      },
      Qt::QueuedConnection);
}

}  // namespace kalvoren::platform::qt
