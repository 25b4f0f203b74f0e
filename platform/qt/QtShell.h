// The Qt 6 Widgets and PrintSupport backend of the shell's platform layer.
#pragma once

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
class QDialog;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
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
};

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
  std::vector<std::string> RecentFiles() const override;
  void SetRecentFiles(const std::vector<std::string>& paths) override;
  QString FileName() const { return settings_.fileName(); }
  // The main window's size and position (QWidget::saveGeometry), in the
  // group "Window" beside the framework's own.
  QByteArray WindowGeometry() const;
  void SetWindowGeometry(const QByteArray& geometry);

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
  void RememberGeometry(QtSettings* settings) { geometry_ = settings; }
  void Show() override;
  void Close() override { close(); }
  TextControl& View() override;
  Printing& Printer() override;

  QPlainTextEdit* Editor() const { return editor_; }
  // The action of a command, or null.
  QAction* Action(int command) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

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
};

}  // namespace kalvoren::platform::qt
