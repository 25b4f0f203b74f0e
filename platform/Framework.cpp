#include "Framework.h"

#include <algorithm>
#include <cctype>

#include "FileIo.h"

namespace kalvoren::platform {
namespace {

constexpr char kAllFilesFilter[] = "すべてのファイル (*.*)|*.*||";
constexpr char kOpenFailed[] = "ファイルを開けませんでした。";
constexpr char kSaveFailed[] = "ファイルを保存できませんでした。";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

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
    while (!patterns.empty()) {
      const auto semi = patterns.find(';');
      std::string p(patterns.substr(0, semi));
      if (p == "*.*") p = "*";  // every name, with or without a dot
      if (!p.empty() && std::find(e.patterns.begin(), e.patterns.end(), p) == e.patterns.end())
        e.patterns.push_back(p);
      const std::string lower = Lower(p);
      if (std::find(e.patterns.begin(), e.patterns.end(), lower) == e.patterns.end())
        e.patterns.push_back(lower);
      if (semi == std::string_view::npos) break;
      patterns.remove_prefix(semi + 1);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

RecentFileList::RecentFileList(Settings& settings, std::size_t size)
    : settings_(settings), size_(size), files_(settings.RecentFiles()) {
  if (files_.size() > size_) files_.resize(size_);
}

void RecentFileList::Add(const std::string& path) {
  files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
  files_.insert(files_.begin(), path);
  if (files_.size() > size_) files_.resize(size_);
  settings_.SetRecentFiles(files_);
}

DocumentBase::DocumentBase(Services services) : s_(std::move(services)) {}

bool DocumentBase::OnNewDocument() {
  path_.clear();
  modified_ = false;
  SetTitle(s_.untitled_name);
  return true;
}

bool DocumentBase::OnOpenDocument(const std::string& path) {
  LoadedFile file = LoadWholeFile(path);
  std::string bytes;
  if (file.ok()) {
    bytes.assign(reinterpret_cast<const char*>(file.data.get()), file.size);
  } else if (file.error != LoadError::kEmpty) {
    s_.dialogs.ReportFailure(kOpenFailed);
    return false;
  }
  Archive ar = Archive::ForLoading(std::move(bytes));
  Serialize(ar);
  modified_ = false;
  SetPathName(path);
  return true;
}

bool DocumentBase::OnSaveDocument(const std::string& path) {
  Archive ar = Archive::ForStoring();
  Serialize(ar);
  if (WriteWholeFile(path, ar.Bytes().data(), ar.Bytes().size()) != WriteStatus::kOk) {
    s_.dialogs.ReportFailure(kSaveFailed);
    return false;
  }
  modified_ = false;
  return true;
}

bool DocumentBase::DoSave(bool ask_name) {
  std::string path = path_;
  if (ask_name || path.empty()) {
    auto chosen = s_.dialogs.SaveFile(kAllFilesFilter, path.empty() ? title_ : BaseName(path));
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
      return DoSave(false);
    case SaveChanges::kNo:
      return true;
    case SaveChanges::kCancel:
      break;
  }
  return false;
}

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

void DocumentBase::SetTitle(std::string title) {
  title_ = std::move(title);
  s_.frame.SetTitle(title_ + " - " + s_.app_title);
}

}  // namespace kalvoren::platform
