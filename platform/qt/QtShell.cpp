#include "QtShell.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTranslator>
#include <QUrl>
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

class ActionUI : public CommandUI {
 public:
  explicit ActionUI(QAction* action) : action_(action) {}
  void Enable(bool on) override { action_->setEnabled(on); }
  void SetCheck(bool on) override {
    action_->setCheckable(on || action_->isCheckable());
    action_->setChecked(on);
  }

 private:
  QAction* action_;
};

}  // namespace

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  auto app = std::make_unique<QApplication>(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  auto* translator = new QTranslator(app.get());
  if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  return app;
}

QFont JapaneseFixedFont() {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
  for (const char* family : kJapaneseMonospace) {
    if (!installed.contains(QString::fromLatin1(family))) continue;
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::TypeWriter);
    if (fixed.pointSizeF() > 0) font.setPointSizeF(fixed.pointSizeF());
    return font;
  }
  return fixed;
}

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

QStringList NameFilters(std::string_view filter) {
  QStringList out;
  for (const FilterEntry& e : ParseFilter(filter)) {
    QStringList patterns;
    for (const auto& p : e.patterns) patterns << FromUtf8(p);
    out << FromUtf8(e.description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return out;
}

std::unique_ptr<QDialog> BuildDialog(const DialogTemplate& t, const QIcon& icon, QWidget* parent) {
  auto dialog =
      std::make_unique<QDialog>(parent, Qt::Dialog | Qt::WindowTitleHint |
                                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setWindowTitle(FromUtf8(t.caption));
  QFont font;
  QStringList families{FromUtf8(t.font), QStringLiteral("MS Gothic")};
  for (const char* family : kJapaneseMonospace) families << QString::fromLatin1(family);
  families << QStringLiteral("monospace");
  font.setFamilies(families);
  font.setPointSize(t.point_size);
  dialog->setFont(font);
  // Dialog units from the font, as dialog templates define them.
  const QFontMetrics fm(font);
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
        QObject::connect(button, &QPushButton::clicked, d, [d, id] { d->done(id); });
        break;
      }
    }
  }
  return dialog;
}

std::optional<ChosenFile> QtDialogs::OpenFile(std::string_view filter) {
  const QStringList filters = NameFilters(filter);
  QString selected = filters.value(0);
  const QString path = QFileDialog::getOpenFileName(parent_, QString(), QString(),
                                                    filters.join(QStringLiteral(";;")), &selected);
  if (path.isEmpty()) return std::nullopt;
  std::string local = LocalPath(path);
  std::string name = BaseName(local);
  return ChosenFile{std::move(local), std::move(name)};
}

std::optional<std::string> QtDialogs::SaveFile(std::string_view filter,
                                               std::string_view initial_name,
                                               std::string_view initial_dir) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // No default suffix: the name is used as typed; the dialog confirms
  // before overwriting.
  const QStringList filters = NameFilters(filter);
  dialog.setNameFilters(filters);
  // Choosing a filter gives the name the filter's first suffix: the name
  // is set after the filter, so that it stays exactly as given.
  dialog.selectNameFilter(filters.value(0));
  if (!initial_dir.empty()) dialog.setDirectory(FromLocalPath(initial_dir));
  dialog.selectFile(FromLocalPath(initial_name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return LocalPath(dialog.selectedFiles().constFirst());
}

SaveChanges QtDialogs::AskSaveChanges(std::string_view document_name) {
  const auto answer = QMessageBox::question(
      parent_, title_, QStringLiteral("%1 への変更を保存しますか?").arg(FromUtf8(document_name)),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Yes) return SaveChanges::kYes;
  if (answer == QMessageBox::No) return SaveChanges::kNo;
  return SaveChanges::kCancel;
}

int QtDialogs::RunModal(const DialogTemplate& dialog) {
  auto d = BuildDialog(dialog, icon_, parent_);
  const int result = d->exec();
  return result == QDialog::Rejected ? kIdCancel : result;
}

void QtDialogs::ReportFailure(std::string_view message) {
  QMessageBox::warning(parent_, title_, FromUtf8(message));
}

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

QByteArray QtSettings::WindowGeometry() const {
  return settings_.value(QStringLiteral("Window/Geometry")).toByteArray();
}

void QtSettings::SetWindowGeometry(const QByteArray& geometry) {
  settings_.setValue(QStringLiteral("Window/Geometry"), geometry);
  settings_.sync();
}

void QtSettings::SetRecentFiles(const std::vector<std::string>& paths) {
  settings_.beginGroup(QStringLiteral("Recent File List"));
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
  explicit QtTextControl(QPlainTextEdit* editor) : editor_(editor) {
    changed_ = QObject::connect(editor_->document(), &QTextDocument::contentsChange, editor_,
                                [this](int, int removed, int added) {
                                  if (setting_ || (removed == 0 && added == 0)) return;
                                  edited_ = true;
                                  if (on_edit_) on_edit_();
                                });
  }
  ~QtTextControl() override { QObject::disconnect(changed_); }
  QtTextControl(const QtTextControl&) = delete;
  QtTextControl& operator=(const QtTextControl&) = delete;

  void SetText(std::string cp932) override {
    raw_ = std::move(cp932);
    edited_ = false;
    setting_ = true;
    editor_->setPlainText(DecodeForView(raw_));
    setting_ = false;
  }
  std::string Text() const override {
    return edited_ ? EncodeFromView(editor_->toPlainText()) : raw_;
  }
  void SetModifiedMark(bool on) override { editor_->document()->setModified(on); }
  bool ModifiedMark() const override { return editor_->document()->isModified(); }
  void SetUserEditHandler(std::function<void()> handler) override { on_edit_ = std::move(handler); }
  bool CanUndo() const override { return editor_->document()->isUndoAvailable(); }
  bool HasSelection() const override { return editor_->textCursor().hasSelection(); }
  bool CanPaste() const override { return editor_->canPaste(); }
  void Undo() override { editor_->undo(); }
  void Cut() override { editor_->cut(); }
  void Copy() override { editor_->copy(); }
  void Paste() override { editor_->paste(); }

 private:
  QPlainTextEdit* editor_;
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
    if (with_dialog && !dialogs_.Print(printer_, parent_)) return;
    editor_->print(&printer_);
  }
  void PrintPreview() override {
    dialogs_.Preview(printer_, parent_, [this](QPrinter* p) { editor_->print(p); });
  }
  void PrinterSetup() override { dialogs_.Setup(printer_, parent_); }

 private:
  QPlainTextEdit* editor_;
  PrintDialogs& dialogs_;
  QWidget* parent_;
  QPrinter printer_;
};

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
  setCentralWidget(editor_);
  text_ = std::make_unique<QtTextControl>(editor_);
  printing_ = std::make_unique<QtPrinting>(editor_, print_dialogs, this);
  resize(800, 600);

  // The edit commands' states follow the editor.
  auto refresh = [this] { RefreshCommands(); };
  connect(editor_, &QPlainTextEdit::copyAvailable, this, refresh);
  connect(editor_, &QPlainTextEdit::undoAvailable, this, refresh);
  connect(editor_, &QPlainTextEdit::selectionChanged, this, refresh);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, refresh);
}

QtFrameWindow::~QtFrameWindow() = default;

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
  std::map<int, QList<QKeySequence>> keys;
  for (const Accelerator& a : accelerators)
    keys[a.command] << QKeySequence(FromUtf8(a.keys), QKeySequence::PortableText);
  for (auto& [command, sequences] : keys) {
    QAction* action = Action(command);
    if (!action) action = make_action(command, QString(), 0);
    action->setShortcuts(sequences);
  }
  RefreshCommands();
}

QAction* QtFrameWindow::Action(int command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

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
  setWindowTitle(FromUtf8(utf8));
}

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

void QtFrameWindow::closeEvent(QCloseEvent* event) {
  if (can_close_ && !can_close_()) {
    event->ignore();
    return;
  }
  if (geometry_) geometry_->SetWindowGeometry(saveGeometry());
  event->accept();
}

std::string QtFrameWindow::DroppableFile(const QMimeData* mime) const {
  if (!drop_.accepts || !mime || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().constFirst();
  if (!url.isLocalFile()) return {};
  const std::string path = LocalPath(url.toLocalFile());
  return drop_.accepts(path) ? path : std::string();
}

void QtFrameWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppableFile(event->mimeData()).empty())
    event->ignore();
  else
    event->acceptProposedAction();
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
        if (drop_.drop) drop_.drop(path);
        RefreshCommands();
      },
      Qt::QueuedConnection);
}

}  // namespace kalvoren::platform::qt
