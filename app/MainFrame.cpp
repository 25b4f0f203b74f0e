#include "MainFrame.h"

#include <array>
#include <cerrno>

#include "Cp932.h"
#include "FileIo.h"
#include "Resources.h"

namespace platform = kalvoren::platform;

namespace {

struct LevelCommand {
  int command;
  std::int32_t CAnalysisContext::*level;
  std::int32_t value;
};

constexpr std::array<LevelCommand, 9> kLevelCommands{{
    {res::ID_JPEG_HIDDEN, &CAnalysisContext::m_nJpegLevel, 0},
    {res::ID_JPEG_SUMMARY, &CAnalysisContext::m_nJpegLevel, 1},
    {res::ID_JPEG_DETAIL, &CAnalysisContext::m_nJpegLevel, 2},
    {res::ID_EXIF_HIDDEN, &CAnalysisContext::m_nExifLevel, 0},
    {res::ID_EXIF_SUMMARY, &CAnalysisContext::m_nExifLevel, 1},
    {res::ID_EXIF_DETAIL, &CAnalysisContext::m_nExifLevel, 2},
    {res::ID_MAKER_HIDDEN, &CAnalysisContext::m_nMakerLevel, 0},
    {res::ID_MAKER_SUMMARY, &CAnalysisContext::m_nMakerLevel, 1},
    {res::ID_MAKER_DETAIL, &CAnalysisContext::m_nMakerLevel, 2},
}};

const LevelCommand* FindLevelCommand(int command) {
  for (const auto& c : kLevelCommands)
    if (c.command == command) return &c;
  return nullptr;
}

}  // namespace

CMainFrame::CMainFrame(platform::FrameWindow& window, platform::Dialogs& dialogs)
    : window_(window), dialogs_(dialogs) {
  SetReportSink(this);
  // The desktop shows the report alone: a map of a file of many markers
  // would take far more memory than the file.
  MapRecorder().SetNodeLimit(0);
}

CMainFrame::~CMainFrame() {
  ReleaseFileData();
}

void CMainFrame::OnFileOpen() {
  const auto chosen = dialogs_.OpenFile(res::kJpegFilter);
  if (!chosen) return;
  LoadAndAnalyze(*chosen);
}

bool CMainFrame::LoadAndAnalyze(const platform::ChosenFile& file) {
  return AnalyzeLoaded(file, platform::LoadUserFile(file.path));
}

bool CMainFrame::AnalyzeLoaded(const platform::ChosenFile& file, platform::LoadedFile loaded) {
  // Only a file that loaded may replace the report; the user may still keep
  // an edited one, and then everything stays as it was.
  if (loaded.ok() && !MayReplaceReport()) return false;
  ReleaseFileData();
  // The names stay those of the file asked for, even when it failed.
  SetSource(file.path);
  file_path_ = file.path;
  file_name_ = file.name;

  switch (loaded.error) {
    case platform::LoadError::kNone:
    case platform::LoadError::kCannotOpen:  // not opened: no size was taken
    case platform::LoadError::kIsDirectory:
      break;
    case platform::LoadError::kEmpty:
    case platform::LoadError::kNotRegular:  // no size: as a size of 0
    case platform::LoadError::kTooLarge:
    case platform::LoadError::kReadFailed:
      m_nFileSize = loaded.size_low32;
      break;
  }
  if (!loaded.ok()) {
    dialogs_.ReportFailure(platform::OpenFailureMessage(file.path, loaded));
    return false;
  }
  Run(GetLevels(), file.path, std::move(loaded.data), loaded.size);
  return true;
}

bool CMainFrame::MayReplaceReport() {
  return !doc_ || doc_->SaveModified();
}

void CMainFrame::OnLevel(int command) {
  const LevelCommand* c = FindLevelCommand(command);
  if (!c) return;
  if (m_pFileData && !MayReplaceReport()) return;
  this->*(c->level) = c->value;
  if (m_pFileData) AnalyzeFile();
}

void CMainFrame::OnThumbnail() {
  // A location not wholly inside the loaded data gives an empty view: the
  // command is disabled then, and nothing outside the data is ever written.
  const kalvoren::ByteView thumbnail = ThumbnailBytes();
  if (thumbnail.size == 0) return;
  const auto path =
      dialogs_.SaveFile(res::kJpegFilter, "_" + file_name_, platform::DirName(file_path_));
  if (!path) return;
  if (platform::WriteWholeFile(*path, thumbnail.data, thumbnail.size) != platform::WriteStatus::kOk)
    dialogs_.ReportFailure(platform::WriteFailureMessage(*path, errno));
}

void CMainFrame::TakeLines(std::string_view bytes, const std::vector<std::size_t>&) {
  // One byte past the limit tells that the report is longer than the view.
  const std::size_t keep = res::kViewLimit + 1;
  if (made_.size() < keep) made_.append(bytes.substr(0, keep - made_.size()));
}

void CMainFrame::OnReportReady() {
  // A report longer than the view holds is cut at a line end, and the
  // frame keeps only what it shows, so that saving and printing follow the
  // view and memory stays bounded.
  shown_ = std::move(made_);
  made_.clear();
  if (shown_.size() > res::kViewLimit) {
    const auto line_end = shown_.rfind("\r\n", res::kViewLimit - 2);
    shown_.resize(line_end == std::string::npos ? 0 : line_end + 2);
    shown_ += KTEXT(res::kViewCutNotice);
    shown_ += "\r\n";
    shown_.shrink_to_fit();
  }
  platform::TextControl& view = window_.View();
  view.SetText(shown_);
  view.SetModifiedMark(true);
  if (doc_) doc_->StartReport(file_path_);
}

bool CMainFrame::OnCommand(int command) {
  if (command == res::ID_FILE_OPEN_JPEG) {
    OnFileOpen();
  } else if (command == res::ID_THUMBNAIL) {
    OnThumbnail();
  } else if (FindLevelCommand(command)) {
    OnLevel(command);
  } else {
    return false;
  }
  return true;
}

bool CMainFrame::OnUpdateCommand(int command, platform::CommandUI& ui) {
  if (command == res::ID_THUMBNAIL) {
    ui.Enable(ThumbnailBytes().size != 0);
    ui.SetCheck(false);
    return true;
  }
  if (const LevelCommand* c = FindLevelCommand(command)) {
    ui.Enable(true);
    ui.SetCheck(this->*(c->level) == c->value);
    return true;
  }
  if (command != res::ID_FILE_OPEN_JPEG) return false;
  ui.Enable(true);
  return true;
}
