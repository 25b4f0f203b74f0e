// The Qt 6 Widgets and PrintSupport backend of the shell's platform layer.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QPrinter>
#include <QSettings>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Shell.h"

class QApplication;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QDialog;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileDialog;
class QMessageBox;
class QMimeData;
class QPlainTextEdit;
class QWidget;

namespace kalvoren::platform::qt {

// The application object of Qt. Qt sets the C library's locale from the
// environment; the report's "%g" needs a decimal point, so LC_NUMERIC is
// put back to "C" here. The program speaks Japanese whatever the locale:
// Qt's own dialogs and buttons take Qt's Japanese translations.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

// A monospace font with Japanese glyphs, the first of the known ones that is
// installed, so that digits and kana come from one font and lines keep one
// height; the system's fixed font when none is. At the fixed font's size.
QFont JapaneseFixedFont();

// `wanted` moved and shrunk as little as needed to lie inside `available`.
QRect FitToScreen(const QRect& wanted, const QRect& available);

// The print dialogs: a seam, so that tests can answer them.
class PrintDialogs {
 public:
  virtual ~PrintDialogs() = default;
  // True when the user chose to print.
  virtual bool Print(QPrinter& printer, QWidget* parent);
  // `paint` renders the pages onto the printer it is given.
  virtual void Preview(QPrinter& printer, QWidget* parent,
                       const std::function<void(QPrinter*)>& paint);
  virtual bool Setup(QPrinter& printer, QWidget* parent);
  // Asked before a print or preview of more than kAskPages pages: true
  // goes on.
  virtual bool ConfirmPages(int pages, QWidget* parent);
  static constexpr int kAskPages = 40;
};

// About how many pages `text` takes on `printer` in `font`, lines wrapped
// at the page's width, without laying the text out.
int EstimatePages(const QString& text, const QFont& font, QPrinter& printer);

// The plain-text form of a window title: Qt takes "[*]" for the mark of
// unsaved changes, so a literal one is doubled.
QString PlainTitle(const QString& title);

// A message box whose text is shown as given (never taken for markup).
std::unique_ptr<QMessageBox> PlainMessageBox(QWidget* parent, int icon, const QString& title,
                                             const QString& text);

// Qt's own file dialog, in Japanese whatever the locale (its type column
// and dates too), with `filters` as its name filters.
std::unique_ptr<QFileDialog> JapaneseFileDialog(QWidget* parent, const QStringList& filters);

// A "Name|pattern|...||" filter as QFileDialog name filters.
QStringList NameFilters(std::string_view filter);

// Builds a dialog from its template; `icon` stands for the icon control.
std::unique_ptr<QDialog> BuildDialog(const DialogTemplate& dialog, const QIcon& icon,
                                     QWidget* parent);

class QtDialogs : public Dialogs {
 public:
  QtDialogs(QIcon icon, QString app_title) : icon_(std::move(icon)), title_(std::move(app_title)) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  std::optional<ChosenFile> OpenFile(std::string_view filter) override;
  std::optional<std::string> SaveFile(std::string_view filter, std::string_view initial_name,
                                      std::string_view initial_dir) override;
  SaveChanges AskSaveChanges(std::string_view document_name) override;
  int RunModal(const DialogTemplate& dialog) override;
  void ReportFailure(std::string_view message) override;

 private:
  QIcon icon_;
  QString title_;
  QWidget* parent_ = nullptr;
};

// QSettings under organisation / application, recent files in the group
// "Recent File List" as File1, File2, ...
class QtSettings : public Settings {
 public:
  QtSettings(const QString& organisation, const QString& application)
      : settings_(organisation, application) {}
  // The same, first taking over the file kept under `old_organisation`
  // when there is none yet under `organisation` (once: it is moved).
  QtSettings(const QString& organisation, const QString& application,
             const QString& old_organisation);
  std::vector<std::string> RecentFiles() const override;
  void SetRecentFiles(const std::vector<std::string>& paths) override;
  QString FileName() const { return settings_.fileName(); }
  // The main window's size and position (QWidget::saveGeometry), in the
  // group "Window" beside the framework's own.
  QByteArray WindowGeometry() const;
  void SetWindowGeometry(const QByteArray& geometry);
  // The view's zoom (steps from the normal size) and line wrap, in "View".
  int Zoom() const;
  void SetZoom(int steps);
  bool Wrap() const;
  void SetWrap(bool on);

 private:
  mutable QSettings settings_;
};

class QtTextControl;
class QtPrinting;

class QtFrameWindow : public QMainWindow, public FrameWindow {
 public:
  QtFrameWindow(PrintDialogs& print_dialogs, const QIcon& icon);
  ~QtFrameWindow() override;

  void SetMenus(const std::vector<Menu>& menus,
                const std::vector<Accelerator>& accelerators) override;
  void SetCommandTarget(CommandTarget* target) override { target_ = target; }
  void RefreshCommands() override;
  void SetTitle(std::string_view utf8) override;
  void SetCloseHandler(std::function<bool()> can_close) override {
    can_close_ = std::move(can_close);
  }
  void SetFileDropHandler(FileDrop handler) override { drop_ = std::move(handler); }
  // Show() opens the window where it was when it last closed (its default
  // size the first time), never larger than the screen; closing stores it.
  // The view's zoom and wrap come from the same settings and go back there.
  void RememberGeometry(QtSettings* settings);
  void Show() override;
  void Close() override { close(); }
  TextControl& View() override;
  Printing& Printer() override;
  bool RunsInBackground() const override { return true; }
  void PostToUiThread(std::function<void()> task) override;
  void BeginBusy(std::string_view what, std::function<int()> progress,
                 std::function<void()> cancel) override;
  void EndBusy() override;
  void SetStatusFields(const std::vector<std::string>& fields) override;
  void ShowStatusMessage(std::string_view message) override;

  QPlainTextEdit* Editor() const { return editor_; }
  // The action of a command, or null.
  QAction* Action(int command) const;
  bool Busy() const { return busy_; }
  QWidget* ProgressPanel() const { return progress_panel_; }
  QPushButton* CancelButton() const { return cancel_; }
  QWidget* FindBar() const { return find_bar_; }
  QLineEdit* FindEdit() const { return find_edit_; }
  QList<QLabel*> StatusLabels() const { return status_labels_; }

  // The view's commands that the text control offers.
  void ShowFind();
  // Looks for the find bar's text from the cursor on (or back), round the
  // end; false (and said in the status bar) when it is nowhere.
  bool FindAgain(bool backward);
  void Zoom(int step);
  int ZoomSteps() const { return zoom_; }
  void SetWrap(bool on);
  bool Wraps() const;
  // How long BeginBusy waits before it shows progress (400 ms).
  void SetProgressDelay(int ms) { progress_delay_ms_ = ms; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Run(int command);
  // The one local file of a drag the handler takes, or "".
  std::string DroppableFile(const QMimeData* mime) const;

  QPlainTextEdit* editor_;
  std::unique_ptr<QtTextControl> text_;
  std::unique_ptr<QtPrinting> printing_;
  std::map<int, QAction*> actions_;
  CommandTarget* target_ = nullptr;
  std::function<bool()> can_close_;
  FileDrop drop_;
  QtSettings* geometry_ = nullptr;

  QFont base_font_;
  int zoom_ = 0;
  QWidget* find_bar_ = nullptr;
  QLineEdit* find_edit_ = nullptr;
  QCheckBox* find_case_ = nullptr;
  QList<QLabel*> status_labels_;
  bool busy_ = false;
  QWidget* progress_panel_ = nullptr;
  QLabel* progress_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* progress_timer_ = nullptr;
  QElapsedTimer busy_since_;
  int progress_delay_ms_ = 400;
  std::function<int()> progress_;
  std::function<void()> cancel_busy_;
};

}  // namespace kalvoren::platform::qt
