// The document framework of the shell, free of any window system: the
// framework's command numbers, file filters, the recent-file list and the
// document base with its save, save-as and save-before-closing logic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Shell.h"

namespace kalvoren::platform {

// Command numbers of the framework's standard commands.
namespace cmd {
constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
constexpr int kFileSave = 57603;
constexpr int kFileSaveAs = 57604;
constexpr int kFilePrintSetup = 57606;
constexpr int kFilePrint = 57607;
constexpr int kFilePrintDirect = 57608;
constexpr int kFilePrintPreview = 57609;
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
}  // namespace cmd

// One entry of a "Name|pattern;pattern|...||" filter. `patterns` are the
// entry's patterns as a case-sensitive file system needs them: "*.*"
// becomes "*" and "*.JPG" also matches "*.jpg".
struct FilterEntry {
  std::string description;
  std::vector<std::string> patterns;
};
std::vector<FilterEntry> ParseFilter(std::string_view filter);

// The framework's recent-file list: most recent first, kept in Settings.
class RecentFileList {
 public:
  RecentFileList(Settings& settings, std::size_t size);
  void Add(const std::string& path);
  const std::vector<std::string>& Files() const { return files_; }

 private:
  Settings& settings_;
  std::size_t size_;
  std::vector<std::string> files_;
};

// What Serialize reads from or writes to: a file's bytes, whole.
class Archive {
 public:
  static Archive ForLoading(std::string bytes) { return Archive(false, std::move(bytes)); }
  static Archive ForStoring() { return Archive(true, {}); }
  bool IsStoring() const { return storing_; }
  const std::string& Bytes() const { return bytes_; }
  void Write(std::string_view bytes) { bytes_.append(bytes); }

 private:
  Archive(bool storing, std::string bytes) : storing_(storing), bytes_(std::move(bytes)) {}
  bool storing_;
  std::string bytes_;
};

// The document side of a single-document program. Its title follows the
// file it was last loaded from or saved to ("<name> - <app>", the untitled
// name until then).
class DocumentBase : public CommandTarget {
 public:
  struct Services {
    FrameWindow& frame;
    Dialogs& dialogs;
    RecentFileList& recent;
    std::string app_title;      // "Kalvoren"
    std::string untitled_name;  // shown until the document has a name
  };
  explicit DocumentBase(Services services);
  virtual ~DocumentBase() = default;
  DocumentBase(const DocumentBase&) = delete;
  DocumentBase& operator=(const DocumentBase&) = delete;

  virtual void Serialize(Archive& ar) = 0;
  // Resets the name and the modified flag; overrides call the base first.
  virtual bool OnNewDocument();
  // Loads the file at path (UTF-8) through Serialize. An empty file is an
  // empty document.
  bool OnOpenDocument(const std::string& path);
  // Writes what Serialize stores to path, whole or not at all.
  bool OnSaveDocument(const std::string& path);

  // Save (as, when the document has no name yet or `ask_name`).
  bool DoSave(bool ask_name);
  // Before closing: asks to save when modified; false cancels the close.
  bool SaveModified();

  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  bool IsModified() const { return modified_; }
  const std::string& PathName() const { return path_; }
  const std::string& Title() const { return title_; }

  bool OnCommand(int command) override;
  bool OnUpdateCommand(int command, CommandUI& ui) override;

 protected:
  Services& services() { return s_; }

 private:
  void SetPathName(const std::string& path);
  void SetTitle(std::string title);

  Services s_;
  std::string path_;
  std::string title_;
  bool modified_ = false;
};

}  // namespace kalvoren::platform
