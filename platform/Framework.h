// The document framework of the shell, free of any window system: the
// framework's command numbers, file filters, the recent-file list and the
// document base with its save, save-as and save-before-closing logic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileIo.h"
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
constexpr int kEditFind = 57636;
constexpr int kEditPaste = 57637;
constexpr int kEditSelectAll = 57642;
constexpr int kEditUndo = 57643;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
}  // namespace cmd

// The framework's filter for documents of any kind.
inline constexpr char kAllFilesFilter[] = "すべてのファイル (*.*)|*.*||";

// One entry of a "Name|pattern;pattern|...||" filter. `patterns` are the
// entry's patterns as a case-sensitive file system needs them: "*.*"
// becomes "*", each pattern also comes in lower case, and an entry for one
// JPEG extension takes them all (.jpg, .jpeg, .jpe, .jfif), so that no
// JPEG file is hidden by the spelling of its name.
struct FilterEntry {
  std::string description;
  std::vector<std::string> patterns;
};
std::vector<FilterEntry> ParseFilter(std::string_view filter);

// LoadWholeFile for a file the user named, which never waits: a FIFO, a
// device or a socket is refused before it is opened (as a file with no
// size), since opening or reading one can block the program.
LoadedFile LoadUserFile(const std::string& path);
// Why a load failed, one Japanese sentence.
std::string LoadFailureReason(const LoadedFile& file);
// The message box text for a file that could not be opened.
std::string OpenFailureMessage(const std::string& path, const LoadedFile& file);
// The message box text for a file that could not be written (errno holds
// the reason).
std::string WriteFailureMessage(const std::string& path, int os_error);
// Whether the loaded bytes begin as JPEG data does (FF D8).
bool HoldsJpegData(const LoadedFile& file);
// The same for a file on disk, reading only its first bytes; false for
// anything but a readable regular file.
bool HoldsJpegData(const std::string& path);
// Whether bytes are CP932 text that survives being shown and written back:
// valid CP932 that decodes and encodes to the same bytes, with no control
// characters but tab, line feed, form feed and carriage return.
bool IsCp932Text(std::string_view bytes);

// The path as the report's first line names it: control characters (C0,
// DEL, C1) as \xNN, as the command line shows them, so that a name cannot
// split the line; the rest as it is.
std::string ReportName(std::string_view path);
// A count with a comma between groups of three digits ("1,234,567").
std::string GroupedNumber(std::uint64_t n);

// The parts of a path (UTF-8, '/' between folders); the base name is the file's
// title (kalvoren::FileTitle), as the report names it.
std::string BaseName(const std::string& path);
std::string DirName(const std::string& path);  // "" when there is no folder
// A name with its extension (if any) replaced by ".txt".
std::string TextFileName(const std::string& name);

// The framework's recent-file list: most recent first, kept in Settings.
class RecentFileList {
 public:
  RecentFileList(Settings& settings, std::size_t size);
  void Add(const std::string& path);
  void Remove(const std::string& path);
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
// name until then); while the report of a file is shown, that file's name
// follows in brackets ("<name> (<file>) - <app>"); "*" comes first while
// the document has unsaved edits.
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
  // Makes `file`, loaded from path (UTF-8) by LoadUserFile, the document
  // through Serialize; a load failure (an empty file too) is told and
  // changes nothing. A document that is not CP932 text is never written back over
  // its file: saving it asks for a name.
  bool OnOpenDocument(const std::string& path, LoadedFile file);
  // The view now shows a new report of the file at `source` (UTF-8): the
  // document is new and untitled, its title names `source`, and its first
  // save suggests the source's name with .txt in the source's folder.
  void StartReport(const std::string& source);
  // Writes what Serialize stores to path, whole or not at all.
  bool OnSaveDocument(const std::string& path);

  // Save (as, when the document has no name yet or `ask_name`).
  bool DoSave(bool ask_name);
  // Before closing: asks to save when modified; false cancels the close.
  bool SaveModified();

  // The title shows an edited document with an asterisk before its name.
  void SetModifiedFlag(bool modified = true);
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
  void ShowTitle();

  Services s_;
  std::string path_;
  std::string title_;
  std::string report_of_;         // the file whose report is shown, if any
  std::string last_save_folder_;  // kept from one document to the next
  bool modified_ = false;
  bool not_text_ = false;  // loaded bytes that an edit would not keep
};

}  // namespace kalvoren::platform
