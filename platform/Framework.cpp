/*
 * Holds the shell's logic that needs no window: reading file filters, wording failures, testing
 * bytes, shaping names, and keeping a document with its name, title and edit state. Opening hands
 * a file's bytes to Serialize through a loading Archive and then names the document; saving runs
 * the same Serialize with a storing one. A successful open or DoSave ends in SetPathName, which
 * updates the path, the title and the recent list together. The kept path and the mark for
 * non-text bytes decide whether a plain save must ask for a name.
 */
#include "Framework.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "Cp932.h"
#include "FileSystem.h"
#include "kalvoren/Levels.h"

namespace kalvoren::platform {
namespace {

std::string Lower(std::string s) {
  // The cast keeps bytes above 0x7F, as in Japanese text, from reaching tolower as negative
  // values, for which it is undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Kept in lower case because IsJpegPattern compares them with a lowered pattern; ParseFilter makes
// the upper-case forms itself.
constexpr std::array<const char*, 4> kJpegPatterns{"*.jpg", "*.jpeg", "*.jpe", "*.jfif"};

bool IsJpegPattern(const std::string& lower) {
  return std::find(kJpegPatterns.begin(), kJpegPatterns.end(), lower) != kJpegPatterns.end();
}

// Drops empty and repeated patterns; the first of two equal ones keeps its place.
void AddPattern(std::vector<std::string>& patterns, std::string p) {
  if (!p.empty() && std::find(patterns.begin(), patterns.end(), p) == patterns.end())
    patterns.push_back(std::move(p));
}

// The system's reason for errno, in the program's language where we have it.
std::string ErrnoReason(int os_error) {
  switch (os_error) {
    case ENOENT:
      return "ファイルが見つかりません。";
    case EACCES:
    case EPERM:
      return "アクセスする権限がありません。";
    case EISDIR:
      return "フォルダーです。";
    case ENOTDIR:
      return "パスの途中にフォルダーでないものがあります。";
    case ENAMETOOLONG:
      return "ファイル名が長すぎます。";
    case ELOOP:
      return "シンボリックリンクが多すぎるか、循環しています。";
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return "ディスクに空きがありません。";
    case EROFS:
      return "読み取り専用のファイルシステムです。";
    case ENOMEM:
      return "メモリーが足りません。";
    case EIO:
      return "入出力エラーが発生しました。";
    default:
      return std::string("システムエラー: ") + std::strerror(os_error);
  }
}

}  // namespace

// Splits at the bars, then takes the fields in pairs, stopping at an empty description or one
// without a partner. "Photo|*.JPG;*.png||" gives the fields "Photo", "*.JPG;*.png" and "", hence
// one entry. Its patterns start as *.JPG, *.jpg, *.png; the JPEG pattern then adds *.jpeg, *.jpe,
// *.jfif and the upper-case forms not yet there.
std::vector<FilterEntry> ParseFilter(std::string_view filter) {
  std::vector<std::string_view> fields;
  while (!filter.empty()) {
    const auto bar = filter.find('|');
    fields.push_back(filter.substr(0, bar));
    if (bar == std::string_view::npos) break;
    filter.remove_prefix(bar + 1);
  }
  std::vector<FilterEntry> entries;
  for (std::size_t i = 0; i + 1 < fields.size() && !fields[i].empty(); i += 2) {
    FilterEntry e;
    e.description = std::string(fields[i]);
    std::string_view patterns = fields[i + 1];
    bool jpeg = false;
    while (!patterns.empty()) {
      const auto semi = patterns.find(';');
      std::string p(patterns.substr(0, semi));
      if (p == "*.*") p = "*";  // every name, with or without a dot
      const std::string lower = Lower(p);
      jpeg = jpeg || IsJpegPattern(lower);
      AddPattern(e.patterns, p);
      AddPattern(e.patterns, lower);
      if (semi == std::string_view::npos) break;
      patterns.remove_prefix(semi + 1);
    }
    // Runs after the entry's own patterns are read, so those stay first in the list.
    if (jpeg) {
      for (const char* p : kJpegPatterns) AddPattern(e.patterns, p);
      for (const char* p : kJpegPatterns) {
        std::string upper(p);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        AddPattern(e.patterns, upper);
      }
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

LoadedFile LoadUserFile(const std::string& path) {
  const FileStatus st = Status(path);
  // Only something that exists and is neither a regular file nor a folder is refused here. Missing
  // paths and folders go on to LoadWholeFile, whose result is returned unchanged.
  if (st.exists() && st.kind != FileKind::kRegular && st.kind != FileKind::kDirectory) {
    LoadedFile f;
    f.error = LoadError::kNotRegular;
    return f;
  }
  return LoadWholeFile(path);
}

std::string LoadFailureReason(const LoadedFile& file) {
  switch (file.error) {
    case LoadError::kNone:
      return {};
    case LoadError::kCannotOpen:
      return ErrnoReason(file.os_error);
    case LoadError::kIsDirectory:
      return "フォルダーです。ファイルを選んでください。";
    case LoadError::kNotRegular:
      return "通常のファイルではありません (FIFO、デバイスなど)。";
    case LoadError::kEmpty:
      return "空のファイルです (0 バイト)。";
    case LoadError::kTooLarge:
      return "大きすぎます (4 GiB から 1 バイトを引いた大きさ以上のファイルは開けません)。";
    case LoadError::kReadFailed:
      return "読み取りに失敗しました: " + ErrnoReason(file.os_error);
  }
  return {};
}

std::string OpenFailureMessage(const std::string& path, const LoadedFile& file) {
  return "ファイル「" + BaseName(path) + "」を開けませんでした。\n" + LoadFailureReason(file) +
         "\n\n" + path;
}

std::string WriteFailureMessage(const std::string& path, int os_error) {
  return "ファイル「" + BaseName(path) + "」に書き込めませんでした。\n" + ErrnoReason(os_error) +
         "\n\n" + path;
}

bool HoldsJpegData(const LoadedFile& file) {
  // The order matters: the bytes are looked at only once the load is known to have succeeded with
  // at least two of them.
  return file.ok() && file.size >= 2 && file.data[0] == 0xFF && file.data[1] == 0xD8;
}

// A missing path gives false, so OnSaveDocument can ask about a name that does not exist yet. A
// one-byte file fails the count test.
bool HoldsJpegData(const std::string& path) {
  if (Status(path).kind != FileKind::kRegular) return false;
  unsigned char head[2] = {};
  return ReadFileHead(path, head, 2) == 2 && head[0] == 0xFF && head[1] == 0xD8;
}

bool IsCp932Text(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass this test and are left to the round trip below.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) return false;
  }
  // Lossy conversion serves here because a character lost on the way makes the result differ from
  // the input.
  return ToCp932Lossy(Cp932ToUtf8(bytes, {false, false})) == bytes;
}

// C1 controls take two bytes in UTF-8, C2 followed by 80 to 9F. For C2 85 the lead byte is
// dropped, one escape for 85 is written and ++i steps past the second byte. C2 followed by A0 or
// more is an ordinary character and is copied, as is a C2 at the very end.
std::string ReportName(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F) {
      AppendEscapedByte(out, c);
    } else if (c == 0xC2 && i + 1 < path.size() &&
               static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(path[i + 1]) <= 0x9F) {
      AppendEscapedByte(out, static_cast<unsigned char>(path[++i]));  // U+0080 to U+009F
    } else {
      out += path[i];
    }
  }
  return out;
}

// Works from the right, so an inserted comma never shifts a position still to come: 1234567
// becomes 1234,567 at index 4, then 1,234,567 at index 1. Three digits or fewer stay as they are.
std::string GroupedNumber(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string BaseName(const std::string& path) {
  return std::string(FileTitle(path));
}

// FolderOf answers "." for a bare name; testing where the name starts turns that case into an
// empty string.
std::string DirName(const std::string& path) {
  return PathNameStart(path) == 0 ? std::string() : FolderOf(path);
}

// "a.tar.gz" gives "a.tar.txt" and "photo" gives "photo.txt". A dot in first place does not count
// as the start of an extension, so ".notes" gives ".notes.txt".
std::string TextFileName(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".txt";
}

RecentFileList::RecentFileList(Settings& settings, std::size_t size)
    : settings_(settings), size_(size), files_(settings.RecentFiles()) {
  // Shortens only the list in memory; Settings gets the shorter list at the next Add or Remove.
  if (files_.size() > size_) files_.resize(size_);
}

// Erasing first moves a known path to the front instead of listing it twice. With room for three,
// adding c to a, b, c gives c, a, b; adding d then gives d, c, a. Paths are compared as exact
// strings.
void RecentFileList::Add(const std::string& path) {
  files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
  files_.insert(files_.begin(), path);
  if (files_.size() > size_) files_.resize(size_);
  settings_.SetRecentFiles(files_);
}

void RecentFileList::Remove(const std::string& path) {
  files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
  settings_.SetRecentFiles(files_);
}

DocumentBase::DocumentBase(Services services) : s_(std::move(services)) {}

bool DocumentBase::OnNewDocument() {
  path_.clear();
  modified_ = false;
  not_text_ = false;
  report_of_.clear();
  // Comes after the resets because SetTitle builds the caption from modified_ and report_of_.
  SetTitle(s_.untitled_name);
  return true;
}

bool DocumentBase::OnOpenDocument(const std::string& path, LoadedFile file) {
  std::string bytes;
  if (!file.ok()) {
    s_.dialogs.ReportFailure(OpenFailureMessage(path, file));
    return false;
  }
  bytes.assign(reinterpret_cast<const char*>(file.data.get()), file.size);
  // Lets go of the loaded buffer before Serialize runs, so that the file's bytes are not held
  // twice.
  file = {};
  // Has to be tested before the bytes are moved into the Archive.
  not_text_ = !IsCp932Text(bytes);
  Archive ar = Archive::ForLoading(std::move(bytes));
  Serialize(ar);
  // Cleared after Serialize, so that a change flagged while loading does not count as an edit, and
  // before SetPathName shows the title.
  modified_ = false;
  report_of_.clear();
  SetPathName(path);
  return true;
}

void DocumentBase::StartReport(const std::string& source) {
  // The empty path is what makes the first save of the report ask for a name.
  path_.clear();
  modified_ = false;
  not_text_ = false;
  report_of_ = source;
  SetTitle(s_.untitled_name);
}

bool DocumentBase::OnSaveDocument(const std::string& path) {
  // A report never replaces a photograph, whatever name the user confirmed.
  if (HoldsJpegData(path)) {
    s_.dialogs.ReportFailure("ファイル「" + BaseName(path) +
                             "」は JPEG ファイルのため、上書きしませんでした。\n"
                             "別の名前を付けて保存してください。\n\n" +
                             path);
    return false;
  }
  Archive ar = Archive::ForStoring();
  Serialize(ar);
  if (WriteWholeFile(path, ar.Bytes().data(), ar.Bytes().size()) != WriteStatus::kOk) {
    s_.dialogs.ReportFailure(WriteFailureMessage(path, errno));
    return false;
  }
  // The marks change only after the write has succeeded, so a failed save leaves the document as
  // edited as before. The caption is not redrawn here; DoSave does that through SetPathName.
  modified_ = false;
  not_text_ = false;
  last_save_folder_ = DirName(path);
  return true;
}

// False means that the user cancelled or the write failed; in both cases the document keeps its
// path and title.
bool DocumentBase::DoSave(bool ask_name) {
  std::string path = path_;
  // Bytes that are not text were changed by being shown: they go back over
  // their file only when the user names it.
  if (ask_name || path.empty() || not_text_) {
    // The suggestion follows what is known: a named document offers its own folder and name, a
    // report of /p/cat.jpg offers cat.txt in /p, and anything else the title in the folder last
    // saved to. A loaded /p/a.dat that is not text offers a.txt, away from its own file.
    std::string folder = last_save_folder_, name = title_ + ".txt";
    if (!path_.empty()) {
      folder = DirName(path_);
      name = not_text_ ? TextFileName(BaseName(path_)) : BaseName(path_);
    } else if (!report_of_.empty()) {
      folder = DirName(report_of_);
      name = TextFileName(BaseName(report_of_));
    }
    auto chosen = s_.dialogs.SaveFile(kAllFilesFilter, name, folder);
    if (!chosen) return false;
    path = *chosen;
  }
  if (!OnSaveDocument(path)) return false;
  SetPathName(path);
  return true;
}

bool DocumentBase::SaveModified() {
  if (!modified_) return true;
  switch (s_.dialogs.AskSaveChanges(title_)) {
    case SaveChanges::kYes:
      // DoSave's result is passed on, so cancelling the file dialog or failing to write also
      // cancels the close.
      return DoSave(false);
    case SaveChanges::kNo:
      return true;
    case SaveChanges::kCancel:
      break;
  }
  return false;
}

// The result says whether the command belongs here, not whether the save succeeded; failures have
// already been shown by then.
bool DocumentBase::OnCommand(int command) {
  if (command == cmd::kFileSave) {
    DoSave(false);
    return true;
  }
  if (command == cmd::kFileSaveAs) {
    DoSave(true);
    return true;
  }
  return false;
}

bool DocumentBase::OnUpdateCommand(int command, CommandUI& ui) {
  if (command != cmd::kFileSave && command != cmd::kFileSaveAs) return false;
  ui.Enable(true);
  return true;
}

void DocumentBase::SetPathName(const std::string& path) {
  path_ = path;
  SetTitle(BaseName(path));
  s_.recent.Add(path);
}

void DocumentBase::SetModifiedFlag(bool modified) {
  // Further edits of a document already marked leave the caption alone.
  if (modified == modified_) return;
  modified_ = modified;
  ShowTitle();
}

void DocumentBase::SetTitle(std::string title) {
  title_ = std::move(title);
  ShowTitle();
}

// With the untitled name "Untitled", an edited report of cat.jpg shows "*Untitled (cat.jpg) -
// Kalvoren". Saving keeps report_of_, so the bracket stays after the document has a name.
void DocumentBase::ShowTitle() {
  const std::string source = report_of_.empty() ? "" : " (" + BaseName(report_of_) + ")";
  s_.frame.SetTitle((modified_ ? "*" : "") + title_ + source + " - " + s_.app_title);
}

}  // namespace kalvoren::platform
